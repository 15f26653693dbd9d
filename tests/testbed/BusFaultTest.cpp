// Faults at the bus: garbage, truncated frames, and a client that dies in the
// middle of sending. The bus and its other clients carry on.
#include "SeqClient.h"
#include "VirtualMidiSystem.h"
#include "WireFrame.h"
#include "support/SkipOrFail.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

using tarnwick::testbed::seqShimLoaded;
using tarnwick::testbed::VirtualMidiSystem;

namespace
{
int rawConnect (const std::string& dir)
{
    // Connects straight to the bus socket in the given directory, without the sequencer library.
    // Tests can then send bytes no well-behaved client would send. The result is -1 when the
    // connect fails.
    const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string path = dir + "/bus.sock";
    std::memcpy (addr.sun_path, path.c_str(), path.size() + 1);
    if (connect (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof addr) != 0)
    {
        close (fd);
        return -1;
    }
    return fd;
}

// True when the bus has closed its side (read gives EOF) within the time.
bool closedByBus (int fd)
{
    // Any data the bus sends is read and discarded until EOF or a reset. A 2 s receive timeout
    // ends the loop with false.
    timeval tv { 2, 0 };
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    for (;;)
    {
        const ssize_t n = recv (fd, &c, 1, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
}

class BusFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!seqShimLoaded())
            SKIP_OR_FAIL_UNDER_CI ("libtarnwick-seqshim is not preloaded (run through ctest)");
        ASSERT_EQ (midi.startDevice(), "");
        // The app subscribes to the device's port, so the device's output reaches it.
        app = std::make_unique<SeqClient> ("app", SND_SEQ_PORT_CAP_WRITE);
        ASSERT_TRUE (app->ok());
        snd_seq_addr_t dev {};
        ASSERT_EQ (snd_seq_parse_address (app->seq, &dev, "Tarnwick"), 0);
        deviceClient = dev.client;
        ASSERT_EQ (snd_seq_connect_from (app->seq, app->port, dev.client, dev.port), 0);
    }

    // The bus still routes: the device answers a message it is sent.
    void expectBusStillServes()
    {
        // Signal 0 only checks that the bus process still exists.
        ASSERT_EQ (kill (midi.busPid(), 0), 0) << "the bus died";
        SeqClient probe ("probe", SND_SEQ_PORT_CAP_READ);
        ASSERT_TRUE (probe.ok());
        // Checks both directions: the device's send must reach the app, and the probe's SysEx must
        // be recorded by the device.
        ASSERT_EQ (snd_seq_connect_to (probe.seq, probe.port, deviceClient, 0), 0);
        ASSERT_EQ (midi.command ("send F0 7D 01 F7"), "ok send F0 7D 01 F7");
        EXPECT_EQ (app->receiveSysex(), (std::vector<std::uint8_t> { 0xF0, 0x7D, 0x01, 0xF7 }));
        const std::vector<std::uint8_t> hello { 0xF0, 0x7D, 0x02, 0xF7 };
        ASSERT_GT (probe.sendSysex (hello), 0);
        EXPECT_TRUE (midi.waitForRecord ([&] (const auto& r) { return !r.empty() && r.back().bytes == hello; }));
    }

    VirtualMidiSystem midi;
    std::unique_ptr<SeqClient> app;
    int deviceClient = -1;
};
} // namespace

TEST_F (BusFaults, GarbageOnTheSocketDropsOnlyThatClient)
{
    // A fixed seed makes the 20 rounds of 1 to 4000 random bytes the same on every run.
    std::mt19937 random (42);
    for (int round = 0; round < 20; ++round)
    {
        const int fd = rawConnect (midi.midiDirectory());
        ASSERT_GE (fd, 0);
        std::vector<std::uint8_t> junk (1 + random() % 4000);
        for (auto& b : junk)
            b = static_cast<std::uint8_t> (random());
        (void) !send (fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        close (fd);
    }
    expectBusStillServes();
}

TEST_F (BusFaults, MalformedFramesAreAnsweredByDisconnecting)
{
    using namespace tarnwick::seqbus;
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    PayloadWriter tooShortName;
    tooShortName.u32 (1000);
    const Case cases[] = {
        { "unknown type", { 4, 0, 0, 0, 200, 0, 0, 0, 1, 2, 3, 4 } },
        { "oversized length", { 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0 } },
        { "reply from a client", encodeFrame (FrameType::Reply, { 0, 0, 0, 0 }) },
        { "string past the end", encodeFrame (FrameType::SetClientName, tooShortName.data()) },
        { "event shorter than its header", encodeFrame (FrameType::Event, { 1, 2, 3 }) },
    };
    for (const auto& c : cases)
    {
        const int fd = rawConnect (midi.midiDirectory());
        ASSERT_GE (fd, 0);
        // Each case is sent whole on a fresh connection. The bus must answer it by closing that
        // connection.
        ASSERT_EQ (send (fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t> (c.bytes.size()));
        EXPECT_TRUE (closedByBus (fd)) << c.what;
        close (fd);
    }
    expectBusStillServes();
}

TEST_F (BusFaults, TruncatedFrameThenSilenceBlocksNobody)
{
    using namespace tarnwick::seqbus;
    // Half a frame, the connection left open: the bus must not wait for the rest.
    const auto frame = encodeFrame (FrameType::Event, std::vector<std::uint8_t> (600, 0x11));
    const int stalled = rawConnect (midi.midiDirectory());
    ASSERT_GE (stalled, 0);
    // The connection stays open holding half a frame while the bus is checked. The bus must keep
    // serving the others rather than wait for the rest.
    ASSERT_GT (send (stalled, frame.data(), frame.size() / 2, MSG_NOSIGNAL), 0);
    expectBusStillServes();
    close (stalled); // and then it goes away mid-frame
    expectBusStillServes();
}

TEST_F (BusFaults, ClientKilledWhileSendingVanishesAndOthersGoOn)
{
    // The device floods long SysEx, then dies without closing anything.
    const std::string burst = "burst 300 sysex 3000";
    // The short burst is waited for, so the device is known to be answering. The long one gets
    // only 1 ms, so the device is killed while it is still sending.
    ASSERT_EQ (midi.command ("burst 5 sysex 3000"), "ok burst 5 sysex 3000");
    midi.command (burst, std::chrono::milliseconds (1)); // do not wait for it
    midi.killDevice();

    // Its client, ports and subscriptions go.
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca (&info);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i)
    {
        // Asks for the first client after deviceClient - 1. The device is gone when the query
        // fails or returns a different client. This is tried up to 200 times at 10 ms.
        snd_seq_client_info_set_client (info, deviceClient - 1);
        gone = snd_seq_query_next_client (app->seq, info) != 0 || snd_seq_client_info_get_client (info) != deviceClient;
        if (!gone)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_TRUE (gone);
    // What arrived before the death arrived whole.
    snd_seq_event_t* ev = nullptr;
    // Drains every event that reached the app. Each one must carry the full 3000 bytes, never a
    // fragment cut off by the kill.
    while (snd_seq_event_input (app->seq, &ev) != -EAGAIN)
    {
        if (ev != nullptr)
        {
            EXPECT_EQ (ev->data.ext.len, 3000u);
        }
    }

    // A new device must be able to join the same bus, subscribe and be served as before.
    ASSERT_EQ (midi.startDevice(), "");
    snd_seq_addr_t dev {};
    ASSERT_EQ (snd_seq_parse_address (app->seq, &dev, "Tarnwick"), 0);
    deviceClient = dev.client;
    ASSERT_EQ (snd_seq_connect_from (app->seq, app->port, dev.client, dev.port), 0);
    expectBusStillServes();
}
