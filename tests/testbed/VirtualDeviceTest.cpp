// The virtual Tarnwick as a test steers it: version replies (plain, silent,
// late, replaced), port names and layouts, and a whole update with reboot.
#include "SeqClient.h"
#include "VirtualMidiSystem.h"
#include "support/SkipOrFail.h"

#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/FirmwareTableBuilder.h"
#include "updater/firmware/StandInFirmwareImage.h"

#include <gtest/gtest.h>

#include <thread>

using tarnwick::testbed::seqShimLoaded;
using tarnwick::testbed::VirtualMidiSystem;
using Bytes = std::vector<std::uint8_t>;

namespace
{
const Bytes versionRequest { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7 };
const Bytes updateStart { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x6F, 0x7E, 0x7E, 0xF7 };

Bytes reply (std::uint8_t typeMajor, std::uint8_t minor, std::uint8_t patch, std::uint8_t build)
{
    return { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04, typeMajor, minor, patch, 0x00, 0x00, 0x00, build, 0xF7 };
}

class VirtualDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!seqShimLoaded())
            SKIP_OR_FAIL_UNDER_CI ("libtarnwick-seqshim is not preloaded (run through ctest)");
    }

    void start (const std::vector<std::string>& args = { "--version", "0:1:0:99:31" })
    {
        ASSERT_EQ (midi.startDevice (args), "");
        app = std::make_unique<SeqClient> ("app", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE);
        ASSERT_TRUE (app->ok());
        ASSERT_NO_FATAL_FAILURE (attach());
    }

    // Connects the app's port both ways to the device's current client.
    void attach()
    {
        snd_seq_addr_t dev {};
        ASSERT_EQ (snd_seq_parse_address (app->seq, &dev, "Tarnwick"), 0);
        ASSERT_EQ (snd_seq_connect_from (app->seq, app->port, dev.client, 0), 0);
        ASSERT_EQ (snd_seq_connect_to (app->seq, app->port, dev.client, 0), 0);
    }

    // Port names and capabilities of the device's client, in port order.
    std::vector<std::pair<std::string, unsigned>> devicePorts()
    {
        std::vector<std::pair<std::string, unsigned>> out;
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca (&info);
        snd_seq_port_info_set_client (info, midi.deviceClient());
        snd_seq_port_info_set_port (info, -1);
        while (snd_seq_query_next_port (app->seq, info) == 0)
            out.emplace_back (snd_seq_port_info_get_name (info), snd_seq_port_info_get_capability (info));
        return out;
    }

    VirtualMidiSystem midi;
    std::unique_ptr<SeqClient> app;
};
} // namespace

TEST_F (VirtualDevice, AnswersTheVersionRequestAndRecordsIt)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "--version", "2:1:0:99:31" }));
    ASSERT_GT (app->sendSysex (versionRequest), 0);
    EXPECT_EQ (app->receiveSysex(), reply (0x21, 0x00, 0x63, 0x1F));
    const auto record = midi.record();
    ASSERT_FALSE (record.empty());
    EXPECT_EQ (record.back().bytes, versionRequest);
    EXPECT_GT (record.back().monotonicNs, 0);
}

TEST_F (VirtualDevice, SilentDelayedAndReplacedAnswers)
{
    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_EQ (midi.command ("silent on"), "ok silent on");
    ASSERT_GT (app->sendSysex (versionRequest), 0);
    EXPECT_EQ (app->receiveSysex (300), Bytes {});
    ASSERT_EQ (midi.command ("silent off"), "ok silent off");

    ASSERT_EQ (midi.command ("delay 600"), "ok delay 600");
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_GT (app->sendSysex (versionRequest), 0);
    EXPECT_EQ (app->receiveSysex (3000), reply (0x01, 0x00, 0x63, 0x1F));
    const std::chrono::duration<double, std::milli> answeredAfter = std::chrono::steady_clock::now() - sent;
    EXPECT_GE (answeredAfter.count(), 600.0) << "ms from the request to the delayed reply";
    ASSERT_EQ (midi.command ("delay 0"), "ok delay 0");

    // The next request only gets exactly these bytes; the one after is normal again.
    ASSERT_EQ (midi.command ("reply F0 00 21 54 00 11 7E 04 01 F7"), "ok reply F0 00 21 54 00 11 7E 04 01 F7");
    ASSERT_GT (app->sendSysex (versionRequest), 0);
    EXPECT_EQ (app->receiveSysex(), (Bytes { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04, 0x01, 0xF7 }));
    ASSERT_GT (app->sendSysex (versionRequest), 0);
    EXPECT_EQ (app->receiveSysex(), reply (0x01, 0x00, 0x63, 0x1F));
}

TEST_F (VirtualDevice, NamesAndPortLayouts)
{
    ASSERT_NO_FATAL_FAILURE (start());
    constexpr unsigned rw =
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    constexpr unsigned r = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    constexpr unsigned w = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    using Ports = std::vector<std::pair<std::string, unsigned>>;
    struct Case
    {
        const char* command;
        Ports expected;
    };
    const Case cases[] = {
        { "name Tarnwick 2", { { "Tarnwick 2", rw } } },
        { "name tarnwick", { { "tarnwick", rw } } },
        { "name My Tarnwick", { { "My Tarnwick", rw } } },
        { "name Tarnwick", { { "Tarnwick", rw } } },
        { "ports two", { { "Tarnwick", rw }, { "Tarnwick", rw } } },
        { "ports read-only", { { "Tarnwick", r } } },
        { "ports write-only", { { "Tarnwick", w } } },
        { "ports normal", { { "Tarnwick", rw } } },
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (midi.command (c.command), std::string ("ok ") + c.command);
        EXPECT_EQ (devicePorts(), c.expected) << c.command;
    }
}

TEST_F (VirtualDevice, SendsBurstsOfEachKind)
{
    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_EQ (midi.command ("burst 2 sysex 2000"), "ok burst 2 sysex 2000");
    for (int i = 0; i < 2; ++i)
    {
        const auto m = app->receiveSysex();
        ASSERT_EQ (m.size(), 2000u);
        EXPECT_EQ (m.front(), 0xF0);
        EXPECT_EQ (m.back(), 0xF7);
    }
    // A third would not fit a reader's 200-cell pool unread: lost, and reported.
    ASSERT_EQ (midi.command ("burst 3 sysex 2000"), "ok burst 3 sysex 2000");
    ASSERT_TRUE (app->readable (2000));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    snd_seq_event_t* lost = nullptr;
    EXPECT_EQ (snd_seq_event_input (app->seq, &lost), -ENOSPC);
    ASSERT_EQ (midi.command ("burst 5 sensing"), "ok burst 5 sensing");
    int sensing = 0;
    snd_seq_event_t* ev = nullptr;
    for (int i = 0; i < 100 && sensing < 5; ++i)
    {
        while (snd_seq_event_input (app->seq, &ev) >= 0 && ev != nullptr)
            sensing += ev->type == SND_SEQ_EVENT_SENSING;
        app->readable (20);
    }
    EXPECT_EQ (sensing, 5);
}

TEST_F (VirtualDevice, ValidUpdateRebootsIntoTheNewVersion)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "--version", "0:1:0:99:31", "--reboot-ms", "300" }));
    const auto image = makeStandInFirmwareImage();
    const auto table = buildFirmwareTable (image.data(), image.size());

    ASSERT_GT (app->sendSysex (updateStart), 0);
    int offset = 0, sent = 1;
    const int size = static_cast<int> (table.size());
    while (offset < size)
    {
        const int n = firmwareMessageLength (table.data(), size, offset);
        ASSERT_GT (app->sendSysex (Bytes (table.begin() + offset, table.begin() + offset + n)), 0);
        offset += n;
        // Stay within the device's input pool, as the updater's pauses do.
        if (++sent % 8 == 0)
        {
            ASSERT_TRUE (midi.waitForRecord ([&] (const auto& r) { return static_cast<int> (r.size()) > sent; }));
        }
    }
    ASSERT_TRUE (midi.waitForRecord (
        [] (const auto& r)
        {
            for (const auto& e : r)
                if (e.note.rfind ("update ok", 0) == 0)
                    return true;
            return false;
        }));
    bool standIn = false, unplugged = false;
    for (const auto& e : midi.record())
    {
        standIn |= e.note.find ("stand-in=yes") != std::string::npos;
        unplugged |= e.note == "unplugged reboot";
    }
    EXPECT_TRUE (standIn);
    EXPECT_TRUE (unplugged);

    ASSERT_TRUE (midi.waitForOutput ("event rebooted"));
    ASSERT_NO_FATAL_FAILURE (attach());
    ASSERT_GT (app->sendSysex (versionRequest), 0);
    EXPECT_EQ (app->receiveSysex(), reply (0x01, 0x01, 0x00, 0x20)); // 1.1.00 b32
}
