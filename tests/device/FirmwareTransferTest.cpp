// The firmware transfer against the virtual device: a whole update of the
// embedded table, the click that cannot open a port, two updates of small tables
// on one panel, the pacing under the panel's own timer, and a device or panel that
// goes away in the middle.
#include "PanelOnVirtualDevice.h"
#include "support/CaseName.h"
#include "updater/ManufacturerId.h"
#include "updater/firmware/EmbeddedFirmwareTable.h"
#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/StandInFirmwareImage.h"

namespace
{
std::vector<Bytes> cutTable (const unsigned char* table, int size)
{
    std::vector<Bytes> messages;
    for (int offset = 0; offset < size;)
    {
        const int length = firmwareMessageLength (table, size, offset);
        messages.emplace_back (table + offset, table + offset + length);
        offset += length;
    }
    return messages;
}

Bytes sysex (std::initializer_list<std::uint8_t> body)
{
    Bytes message;
    message.reserve (4 + body.size() + 1);
    message.insert (message.end(), { 0xF0, manufacturerId[0], manufacturerId[1], manufacturerId[2] });
    message.insert (message.end(), body);
    message.push_back (0xF7);
    return message;
}

std::vector<Bytes> numberedMessages (int count)
{
    std::vector<Bytes> messages;
    for (int i = 0; i < count; ++i)
        messages.push_back (sysex ({ 0x00, 0x60, 0x52, static_cast<std::uint8_t> (i) }));
    return messages;
}

Bytes concatenate (const std::vector<Bytes>& messages)
{
    Bytes table;
    for (const auto& message : messages)
        table.insert (table.end(), message.begin(), message.end());
    return table;
}

std::string checksumText()
{
    const auto image = makeStandInFirmwareImage();
    char hex[9];
    std::snprintf (hex, sizeof hex, "%08x", firmwareImageChecksum (image.data(), image.size()));
    return hex;
}

class FirmwareTransferTest : public PanelOnVirtualDevice
{
protected:
    void connect()
    {
        if (panel == nullptr)
            makePanel();
        ASSERT_TRUE (status().startsWith ("Tarnwick Connected : ")) << status();
    }

    void click() { panel->buttonClicked (&Access::updateButton (*panel)); }

    // What the device received after the version requests.
    std::vector<Bytes> receivedSinceRequests() const
    {
        auto all = received();
        all.erase (std::remove (all.begin(), all.end(), versionRequestBytes()), all.end());
        return all;
    }
};

TEST_F (FirmwareTransferTest, WholeUpdateSendsTheTableThirtyMessagesAPassThenFindsTheNewVersion)
{
    startDevice();
    connect();
    const auto table = cutTable (embeddedFirmwareTable, embeddedFirmwareTableSize);
    ASSERT_EQ (table.size(), 513u);

    click();
    EXPECT_EQ (status(), "Tarnwick Updating");
    EXPECT_EQ (Access::progress (*panel), 1.0);
    EXPECT_TRUE (Access::hasOutput (*panel));
    EXPECT_TRUE (buttonEnabled()); // the transfer leaves the button as it was
    ASSERT_TRUE (waitForReceived (2));
    EXPECT_EQ (receivedSinceRequests(), std::vector<Bytes> { updateStartBytes() });

    const std::map<int, double> progressAfterPass { { 1, 16669 * 0.5 / 303816 },
                                                    { 17, 302269 * 0.5 / 303816 },
                                                    { 18, 303807 * 0.5 / 303816 } };
    constexpr int lastPass = 18;
    for (int passNumber = 1; passNumber <= lastPass; ++passNumber)
    {
        pass();
        EXPECT_EQ (status(), "Tarnwick Updating") << "pass " << passNumber;
        EXPECT_TRUE (buttonEnabled()) << "pass " << passNumber;
        EXPECT_EQ (Access::hasOutput (*panel), passNumber < lastPass) << "pass " << passNumber;
        EXPECT_EQ (Access::isUpdating (*panel), passNumber < lastPass) << "pass " << passNumber;
        if (progressAfterPass.count (passNumber) != 0)
        {
            EXPECT_DOUBLE_EQ (Access::progress (*panel), progressAfterPass.at (passNumber)) << "pass " << passNumber;
        }
        EXPECT_LT (Access::progress (*panel), 0.5);

        // The last pass's messages are counted below, after the device's reboot has been seen.
        if (passNumber < lastPass)
        {
            const auto sent = 30u * static_cast<std::size_t> (passNumber);
            ASSERT_TRUE (waitForReceived (2 + sent)) << "pass " << passNumber;
            EXPECT_EQ (receivedSinceRequests().size(), 1 + sent) << "pass " << passNumber;
        }
    }

    // The trailer completes the update: the device notes it and is gone while it reboots. The
    // pass that comes meanwhile is a search that finds nothing. It runs right after the note, so
    // that the test's own reading of the record cannot outlast the reboot.
    const auto isUpdateNote = [] (const tarnwick::testbed::RecordEntry& e) { return e.note.rfind ("update", 0) == 0; };
    ASSERT_TRUE (midi.waitForRecord ([&] (const auto& entries)
                                     { return std::any_of (entries.begin(), entries.end(), isUpdateNote); }));
    pass();
    EXPECT_EQ (status(), "Tarnwick Not Connected");
    EXPECT_DOUBLE_EQ (Access::progress (*panel), 303807 * 0.5 / 303816 + 0.1);

    auto sentTable = receivedSinceRequests();
    ASSERT_EQ (sentTable.size(), 1 + table.size());
    sentTable.erase (sentTable.begin());
    EXPECT_TRUE (sentTable == table) << "the table did not arrive byte for byte and in order";
    const auto record = midi.record();
    const auto note = std::find_if (record.begin(), record.end(), isUpdateNote);
    EXPECT_EQ (note->note, "update ok blocks=511 bytes=261416 checksum=" + checksumText() + " stand-in=yes");

    ASSERT_TRUE (midi.waitForOutput ("event rebooted"));
    pass();
    EXPECT_EQ (status(), "Tarnwick Connected : 1.1.00 b32");
    EXPECT_EQ (Access::progress (*panel), 0.0);
}

TEST_F (FirmwareTransferTest, ClickWithoutAnOutputPortSendsNothingAndKeepsTheBarFull)
{
    startDevice();
    connect();
    command ("ports read-only");

    const auto startedNs = monotonicNs();
    click();
    const auto clickMs = msBetween (startedNs, monotonicNs());
    // The pause after the status text, but not the second: that belongs to an opened port only.
    // The click's own work besides is a few port look-ups, far under a second even when loaded.
    printTiming ("the click", { clickMs });
    EXPECT_GE (clickMs, 1000.0);
    EXPECT_LT (clickMs, 2000.0);

    EXPECT_EQ (status(), "Tarnwick Updating");
    EXPECT_EQ (Access::progress (*panel), 1.0);
    EXPECT_TRUE (Access::isUpdating (*panel));
    EXPECT_FALSE (Access::hasOutput (*panel));

    pass();
    EXPECT_EQ (status(), "Tarnwick Not Connected");
    EXPECT_EQ (Access::progress (*panel), 1.0);
    pass();
    EXPECT_EQ (Access::progress (*panel), 1.0);

    command ("ports normal");
    pass();
    EXPECT_TRUE (status().startsWith ("Tarnwick Connected : "));
    EXPECT_EQ (Access::progress (*panel), 0.0);
    juce::Thread::sleep (200);
    EXPECT_TRUE (receivedSinceRequests().empty());
}

TEST_F (FirmwareTransferTest, ClicksDuringATransferDoNothing)
{
    startDevice();
    connect();
    click();
    pass();
    const auto offset = Access::transferOffset (*panel);

    click();
    EXPECT_EQ (Access::transferOffset (*panel), offset);
    EXPECT_EQ (status(), "Tarnwick Updating");
    ASSERT_TRUE (waitForReceived (1 + 1 + 30));
    juce::Thread::sleep (200);
    EXPECT_EQ (count (updateStartBytes()), 1u);
}

struct SmallTable
{
    const char* what;
    std::vector<Bytes> messages;
    int passes;                // passes until the transfer ends
    std::vector<Bytes> onWire; // what the device sees of the table in one update
};

class SmallTableTest : public FirmwareTransferTest, public testing::WithParamInterface<SmallTable>
{
};

// Two updates on one panel: each sends the update-start message and the whole table.
TEST_P (SmallTableTest, EachUpdateSendsEveryMessageAndClosesThePortInThePassThatReachesTheEnd)
{
    const auto& c = GetParam();
    startDevice();
    const auto table = concatenate (c.messages);
    makePanel (table);

    for (int update = 1; update <= 2; ++update)
    {
        connect();
        click();
        for (int passNumber = 1; passNumber <= c.passes; ++passNumber)
        {
            EXPECT_TRUE (Access::hasOutput (*panel)) << c.what << ", update " << update << ", pass " << passNumber;
            pass();
        }
        EXPECT_FALSE (Access::hasOutput (*panel)) << c.what << ", update " << update;
        EXPECT_FALSE (Access::isUpdating (*panel)) << c.what << ", update " << update;
        EXPECT_EQ (Access::transferOffset (*panel), static_cast<int> (table.size())) << c.what << ", update " << update;

        pass(); // the search takes over
        EXPECT_TRUE (status().startsWith ("Tarnwick Connected : ")) << c.what << ", update " << update;
    }

    std::vector<Bytes> oneUpdate { updateStartBytes() };
    oneUpdate.insert (oneUpdate.end(), c.onWire.begin(), c.onWire.end());
    std::vector<Bytes> twoUpdates = oneUpdate;
    twoUpdates.insert (twoUpdates.end(), oneUpdate.begin(), oneUpdate.end());
    ASSERT_TRUE (waitForReceived (2 + twoUpdates.size())) << c.what;
    juce::Thread::sleep (100);
    EXPECT_EQ (receivedSinceRequests(), twoUpdates) << c.what;
}

const Bytes unterminated { 0xF0, manufacturerId[0], manufacturerId[1], manufacturerId[2], 0x00, 0x60, 0x52 };

INSTANTIATE_TEST_SUITE_P (
    Tables, SmallTableTest,
    testing::Values (SmallTable { "empty table", {}, 1, {} },
                     SmallTable { "one message", numberedMessages (1), 1, numberedMessages (1) },
                     SmallTable { "exactly 30 messages", numberedMessages (30), 1, numberedMessages (30) },
                     SmallTable { "31 messages", numberedMessages (31), 2, numberedMessages (31) },
                     // The unterminated rest never reaches the device, nor spoils the next message.
                     SmallTable { "last message without its end byte",
                                  { numberedMessages (1)[0], unterminated },
                                  1,
                                  numberedMessages (1) }),
    NamedByWhat());

// The stamps of the click's and the transfer's writes to the bus (BusWrites.h).
struct TransferWrites
{
    long long firstNs = -1;             // the click's first write, once its first pause is over
    long long updateStartNs = -1;       // the update-start message
    std::vector<long long> tableNs;     // each table message
    std::vector<long long> nextWriteNs; // the write after each table message, once its pause is over
};

TransferWrites transferWrites (const std::vector<tarnwick::testbed::BusWrite>& writes, const std::vector<Bytes>& table)
{
    TransferWrites stamps;
    for (const auto& write : writes)
    {
        if (stamps.firstNs < 0)
            stamps.firstNs = write.monotonicNs;
        if (stamps.nextWriteNs.size() < stamps.tableNs.size())
            stamps.nextWriteNs.push_back (write.monotonicNs);

        if (!write.isEvent())
            continue;
        if (stamps.updateStartNs < 0 && write.bytes == updateStartBytes())
            stamps.updateStartNs = write.monotonicNs;
        else if (stamps.updateStartNs >= 0 && stamps.tableNs.size() < table.size()
                 && write.bytes == table[stamps.tableNs.size()])
            stamps.tableNs.push_back (write.monotonicNs);
    }
    return stamps;
}

// The pacing, with the panel's own timer: the click's two pauses, a pause after each table
// message, the first pass as soon as the click returns, and the passes one timer period apart.
// Each pause is timed from the panel's write just before it, or the click's start, to its write
// just after it, or the click's return: so load can only lengthen what is measured, and each is
// bounded from below by its own length. The timer is judged loosely (expectTimerPeriod).
TEST_F (FirmwareTransferTest, UpdateIsPacedByTheClicksPausesAndThePanelsTimer)
{
    startDevice();
    const auto messages = numberedMessages (91); // four passes: 30, 30, 30 and 1
    const auto table = concatenate (messages);
    makeRunningPanel (table);
    connect();

    // The click comes 200 ms after a pass of the running timer (each pass rewrites the status
    // line), so the timer falls due during the click's pauses, as it does for most clicks.
    Access::statusLabel (*panel).setText ({}, juce::dontSendNotification);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return status().isNotEmpty(); }, 5s));
    runMessageLoopFor (200);

    const auto clickNs = monotonicNs();
    click();
    const auto clickEndNs = monotonicNs();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return !Access::isUpdating (*panel); }, 30s));
    ASSERT_TRUE (waitForReceived (1 + 1 + messages.size()));

    const auto stamps = transferWrites (tarnwick::testbed::busWritesSince (clickNs), messages);
    ASSERT_GE (stamps.updateStartNs, 0);
    ASSERT_EQ (stamps.tableNs.size(), messages.size());
    ASSERT_EQ (stamps.nextWriteNs.size(), messages.size()) << "the output was not closed after the last message";
    const auto& t = stamps.tableNs;

    // The pause after the status text: nothing reaches the bus before it is over. The one after
    // the update-start message, which the click holds before it returns.
    const double afterStatusMs = msBetween (clickNs, stamps.firstNs);
    const double afterUpdateStartMs = msBetween (stamps.updateStartNs, clickEndNs);
    EXPECT_GE (afterStatusMs, 1000.0) << "the pause after the status text";
    EXPECT_GE (afterUpdateStartMs, 1000.0) << "the pause after the update-start message";

    // The timer fell due during the click's pauses, so its first pass runs as soon as the click
    // has returned: far sooner than the period that a timer restarted by the click would add.
    EXPECT_LT (msBetween (clickEndNs, t[0]), 1000.0);
    printTiming ("the pause after the status text; after the update-start message; click's end to the first "
                 "table message",
                 { afterStatusMs, afterUpdateStartMs, msBetween (clickEndNs, t[0]) });

    // 50 ms after each table message, up to the next write: the next message, the next pass's
    // first one or, after the last, the closing of the output.
    std::vector<double> pauses;
    for (std::size_t i = 0; i < t.size(); ++i)
    {
        pauses.push_back (msBetween (t[i], stamps.nextWriteNs[i]));
        EXPECT_GE (pauses.back(), 50.0) << "the pause after table message " << i;
    }
    printTiming ("the shortest pause after a table message", { *std::min_element (pauses.begin(), pauses.end()) });

    // Each pass one timer period after the one before.
    std::vector<long long> passStartNs;
    for (std::size_t first = 0; first < t.size(); first += 30)
        passStartNs.push_back (t[first]);
    printTiming ("gaps between passes", gapsMs (passStartNs));
    expectTimerPeriod (gapsMs (passStartNs));
}

TEST_F (FirmwareTransferTest, FirstTableMessageSetsTheBarToExactlyZero)
{
    startDevice();
    const auto table = concatenate (numberedMessages (1));
    makePanel (table);
    connect();
    click();
    pass();
    EXPECT_EQ (Access::progress (*panel), 0.0);
}

TEST_F (FirmwareTransferTest, DeviceUnpluggedMidTransferIsNotNoticedUntilTheEnd)
{
    startDevice();
    const auto table = concatenate (numberedMessages (95));
    makePanel (table);
    connect();
    click();
    pass();
    ASSERT_TRUE (waitForReceived (1 + 1 + 30));
    command ("unplug");

    for (int passNumber = 2; passNumber <= 4; ++passNumber)
    {
        pass();
        EXPECT_EQ (status(), "Tarnwick Updating");
    }
    EXPECT_FALSE (Access::hasOutput (*panel));
    EXPECT_FALSE (Access::isUpdating (*panel));

    pass();
    EXPECT_EQ (status(), "Tarnwick Not Connected");
    command ("plug");
    pass();
    EXPECT_TRUE (status().startsWith ("Tarnwick Connected : "));
}

TEST_F (FirmwareTransferTest, PanelDestroyedMidTransferClosesThePortAndSendsNothingMore)
{
    startDevice();
    connect();
    click();
    pass();
    ASSERT_TRUE (waitForReceived (1 + 1 + 30));

    panel.reset();
    juce::Thread::sleep (300);
    EXPECT_EQ (receivedSinceRequests().size(), 1u + 30u);
}
} // namespace
