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
    startDevice ({ "--reboot-ms", "1500" });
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
    for (int passNumber = 1; passNumber <= 18; ++passNumber)
    {
        pass();
        const auto sent = std::min<std::size_t> (30u * static_cast<std::size_t> (passNumber), 513u);
        ASSERT_TRUE (waitForReceived (2 + sent)) << "pass " << passNumber;
        EXPECT_EQ (receivedSinceRequests().size(), 1 + sent) << "pass " << passNumber;
        EXPECT_EQ (status(), "Tarnwick Updating") << "pass " << passNumber;
        EXPECT_TRUE (buttonEnabled()) << "pass " << passNumber;
        EXPECT_EQ (Access::hasOutput (*panel), passNumber < 18) << "pass " << passNumber;
        EXPECT_EQ (Access::isUpdating (*panel), passNumber < 18) << "pass " << passNumber;
        if (progressAfterPass.count (passNumber) != 0)
        {
            EXPECT_DOUBLE_EQ (Access::progress (*panel), progressAfterPass.at (passNumber)) << "pass " << passNumber;
        }
        EXPECT_LT (Access::progress (*panel), 0.5);
    }

    auto sentTable = receivedSinceRequests();
    sentTable.erase (sentTable.begin());
    EXPECT_TRUE (sentTable == table) << "the table did not arrive byte for byte and in order";

    ASSERT_TRUE (midi.waitForRecord (
        [] (const auto& entries)
        {
            return std::any_of (entries.begin(), entries.end(),
                                [] (const auto& e) { return e.note.rfind ("update", 0) == 0; });
        }));
    const auto record = midi.record();
    const auto note =
        std::find_if (record.begin(), record.end(), [] (const auto& e) { return e.note.rfind ("update", 0) == 0; });
    EXPECT_EQ (note->note, "update ok blocks=511 bytes=261416 checksum=" + checksumText() + " stand-in=yes");

    // The device reboots: the next pass is a search that finds nothing yet.
    pass();
    EXPECT_EQ (status(), "Tarnwick Not Connected");
    EXPECT_DOUBLE_EQ (Access::progress (*panel), 303807 * 0.5 / 303816 + 0.1);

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

    const auto started = std::chrono::steady_clock::now();
    click();
    const auto clickTook = std::chrono::steady_clock::now() - started;
    EXPECT_LT (clickTook, 2000ms); // the second pause belongs to an opened port only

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

// When the device received the update-start message and each table message after a
// moment, on the clock of its record.
struct UpdateStamps
{
    long long updateStartNs = -1;
    std::vector<long long> tableNs;
};

UpdateStamps stampsSince (const std::vector<tarnwick::testbed::RecordEntry>& record, long long sinceNs,
                          const std::vector<Bytes>& table)
{
    UpdateStamps stamps;
    for (const auto& entry : record)
    {
        if (entry.isNote() || entry.monotonicNs < sinceNs)
            continue;
        if (stamps.updateStartNs < 0 && entry.bytes == updateStartBytes())
            stamps.updateStartNs = entry.monotonicNs;
        else if (stamps.updateStartNs >= 0 && stamps.tableNs.size() < table.size()
                 && entry.bytes == table[stamps.tableNs.size()])
            stamps.tableNs.push_back (entry.monotonicNs);
    }
    return stamps;
}

// The pacing, from the device's time stamps, with the panel's own timer: the click's two
// pauses, a pause after each table message, and the passes one timer period apart. Lower
// bounds are tight where only a fault can go below them (a late stamp of an earlier message
// aside); upper bounds leave room for a loaded machine, which only ever delays.
TEST_F (FirmwareTransferTest, UpdateIsPacedByTheClicksPausesAndThePanelsTimer)
{
    startDevice();
    const auto messages = numberedMessages (61); // three passes: 30, 30 and 1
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
    ASSERT_TRUE (runMessageLoopUntil ([this] { return !Access::isUpdating (*panel); }, 20s));
    ASSERT_TRUE (waitForReceived (1 + 1 + messages.size()));

    const auto stamps = stampsSince (midi.record(), clickNs, messages);
    ASSERT_GE (stamps.updateStartNs, 0);
    ASSERT_EQ (stamps.tableNs.size(), messages.size());
    const auto& t = stamps.tableNs;

    // The pause after the status text, and the one after the update-start message, which the
    // click holds before it returns (less the stamp's delay behind the send); the timer's first
    // pass comes later still.
    EXPECT_GE (msBetween (clickNs, stamps.updateStartNs), 1000.0);
    EXPECT_LT (msBetween (clickNs, stamps.updateStartNs), 1500.0);
    EXPECT_GE (msBetween (clickNs, clickEndNs), 2000.0);
    EXPECT_GE (msBetween (stamps.updateStartNs, clickEndNs), 950.0);
    EXPECT_GE (msBetween (stamps.updateStartNs, t[0]), 1000.0);

    // 50 ms after each table message of a pass: every gap holds a pause (a late stamp of the
    // earlier message shortens one gap, by 14 ms seen on a loaded machine), and a pass's gaps add
    // up to all of its pauses (only a late stamp of its first message can take anything off).
    for (std::size_t first = 0; first < t.size(); first += 30)
    {
        const auto last = std::min (first + 30, t.size()) - 1;
        for (auto i = first + 1; i <= last; ++i)
            EXPECT_GE (msBetween (t[i - 1], t[i]), 20.0) << "table message " << i;
        EXPECT_GE (msBetween (t[first], t[last]), static_cast<double> (last - first) * 50.0 - 50.0)
            << "pass from message " << first;
    }

    // Each pass one timer period after the one before.
    for (std::size_t first = 30; first < t.size(); first += 30)
    {
        EXPECT_GE (msBetween (t[first - 30], t[first]), 1900.0) << "pass from message " << first;
        EXPECT_LE (msBetween (t[first - 30], t[first]), 2250.0) << "pass from message " << first;
    }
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
