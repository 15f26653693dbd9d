// The stand-in seen through alsa-lib's API in this (preloaded) process: two
// clients, events between them, the input descriptor, the input pool, load,
// and concurrent use of one handle.
#include "BusWrites.h"
#include "SeqClient.h"
#include "VirtualMidiSystem.h"
#include "support/SkipOrFail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using tarnwick::testbed::busWritesSince;
using tarnwick::testbed::monotonicNs;
using tarnwick::testbed::seqShimLoaded;
using tarnwick::testbed::VirtualMidiSystem;

namespace
{
// Frames size bytes with 0xF0 and 0xF7 around a 7-bit body derived from seed. For example, seed 1
// puts 32 at index 1. Seeds that differ modulo 128 give different bodies. size must be at least 2.
std::vector<std::uint8_t> sysex (std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> m (size);
    m.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < size; ++i)
        m[i] = static_cast<std::uint8_t> ((i * 31 + seed) & 0x7F);
    m.back() = 0xF7;
    return m;
}

class StandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!seqShimLoaded())
            SKIP_OR_FAIL_UNDER_CI ("libtarnwick-seqshim is not preloaded (run through ctest)");
        // startBus returns an empty string on success.
        ASSERT_EQ (midi.startBus(), "");
    }

    // sender's port -> receiver's port, subscribed by the receiver.
    void connect (SeqClient& sender, SeqClient& receiver)
    {
        ASSERT_TRUE (sender.ok());
        ASSERT_TRUE (receiver.ok());
        // The receiver subscribes itself to the sender's port; 0 means the subscription was made.
        ASSERT_EQ (snd_seq_connect_from (receiver.seq, receiver.port, sender.id, sender.port), 0);
    }

    VirtualMidiSystem midi;
};
} // namespace

TEST (StandInWithoutBus, OpenFailsAsWithoutASequencer)
{
    if (!seqShimLoaded())
        SKIP_OR_FAIL_UNDER_CI ("libtarnwick-seqshim is not preloaded (run through ctest)");
    VirtualMidiSystem midi; // restores the environment afterwards
    // Points the library at a directory that does not exist, so there is no bus to reach.
    setenv ("TARNWICK_MIDI_DIR", "/nonexistent/tarnwick", 1);
    // Non-null before the call, so the test can see the failed open reset it to null.
    snd_seq_t* seq = reinterpret_cast<snd_seq_t*> (1);
    EXPECT_EQ (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), -ENOENT);
    EXPECT_EQ (seq, nullptr);
}

TEST_F (StandIn, SysexArrivesWholeAndTheDescriptorTellsExactlyWhenInputWaits)
{
    SeqClient dev ("dev", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    SeqClient app ("app", SND_SEQ_PORT_CAP_WRITE);
    ASSERT_NO_FATAL_FAILURE (connect (dev, app));

    snd_seq_event_t* ev = reinterpret_cast<snd_seq_event_t*> (1);
    // Empty non-blocking input gives -EAGAIN and also clears the pointer.
    EXPECT_EQ (snd_seq_event_input (app.seq, &ev), -EAGAIN);
    EXPECT_EQ (ev, nullptr);
    EXPECT_FALSE (app.readable (0));

    const auto first = sysex (600, 1), second = sysex (17, 2);
    // alsa-lib reports the bytes written: a 28-byte event record plus the payload, so 628 for the
    // 600-byte message.
    ASSERT_EQ (dev.sendSysex (first), static_cast<int> (28 + first.size()));
    ASSERT_EQ (dev.sendSysex (second), static_cast<int> (28 + second.size()));
    ASSERT_TRUE (app.readable (2000));
    // Readable can turn true as soon as the first event lands, so this waits up to about a second
    // until both events are pending.
    for (int i = 0; i < 100 && snd_seq_event_input_pending (app.seq, 0) < 2; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (snd_seq_event_input_pending (app.seq, 0), 2);

    ASSERT_EQ (snd_seq_event_input (app.seq, &ev), 1);
    ASSERT_NE (ev, nullptr);
    EXPECT_EQ (ev->type, SND_SEQ_EVENT_SYSEX);
    // Source and destination must name the two clients' ports exactly.
    EXPECT_EQ (ev->source.client, dev.id);
    EXPECT_EQ (ev->source.port, dev.port);
    EXPECT_EQ (ev->dest.client, app.id);
    EXPECT_EQ (ev->dest.port, app.port);
    const auto* d = static_cast<const std::uint8_t*> (ev->data.ext.ptr);
    EXPECT_EQ (std::vector<std::uint8_t> (d, d + ev->data.ext.len), first);
    EXPECT_TRUE (app.readable (0)) << "one event still waits";

    EXPECT_EQ (app.receiveSysex(), second);
    EXPECT_FALSE (app.readable (0)) << "nothing waits any more";
    EXPECT_EQ (snd_seq_event_input_pending (app.seq, 0), 0);
}

TEST_F (StandIn, SysexLongerThanTheInputPoolIsLostAndTheNextReadReportsIt)
{
    SeqClient dev ("dev", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    SeqClient app ("app", SND_SEQ_PORT_CAP_WRITE);
    ASSERT_NO_FATAL_FAILURE (connect (dev, app));

    // 5573 bytes need 201 cells, one more than the 200-cell pool tested below, so the message
    // cannot be taken in.
    ASSERT_GT (dev.sendSysex (sysex (5573, 0)), 0);
    ASSERT_TRUE (app.readable (2000));
    snd_seq_event_t* ev = nullptr;
    // The loss is reported once as -ENOSPC, and the next read finds nothing waiting.
    EXPECT_EQ (snd_seq_event_input (app.seq, &ev), -ENOSPC);
    EXPECT_EQ (snd_seq_event_input (app.seq, &ev), -EAGAIN);

    // 5572 bytes take exactly 200 cells and still arrive whole.
    const auto longest = sysex (5572, 3);
    ASSERT_GT (dev.sendSysex (longest), 0);
    EXPECT_EQ (app.receiveSysex(), longest);
}

TEST_F (StandIn, TenThousandSysexOf595BytesArriveCompleteAndInOrder)
{
    SeqClient dev ("dev", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    SeqClient app ("app", SND_SEQ_PORT_CAP_WRITE);
    ASSERT_NO_FATAL_FAILURE (connect (dev, app));

    constexpr int count = 10000;
    // At most 8 messages in flight: 8 x 23 cells fit the receiver's 200-cell
    // pool, as on the sequencer, where more would overrun a slow reader.
    constexpr int window = 8;
    std::atomic<int> received { 0 };
    // -1 means every message matched so far; otherwise it holds the index of the first bad one.
    std::atomic<int> wrong { -1 };
    std::thread reader (
        [&]
        {
            while (received < count)
            {
                // A 5000 ms timeout yields an empty vector, which never equals the expected
                // message and is therefore recorded as wrong.
                const auto got = app.receiveSysex (5000);
                if (got != sysex (595, static_cast<unsigned> (received.load())))
                {
                    wrong = received.load();
                    return;
                }
                ++received;
            }
        });
    // Sending stops as soon as the reader has given up.
    for (int i = 0; i < count && wrong < 0; ++i)
    {
        // Waits while eight messages are unread, for example i = 8 with received = 0, so at most
        // eight are ever in flight.
        while (i - received >= window && wrong < 0)
            std::this_thread::yield();
        ASSERT_GT (dev.sendSysex (sysex (595, static_cast<unsigned> (i))), 0);
    }
    reader.join();
    EXPECT_EQ (wrong, -1) << "message " << wrong << " was lost, cut or out of order";
    EXPECT_EQ (received, count);
}

TEST_F (StandIn, InputThreadAndQueryingThreadShareOneHandle)
{
    SeqClient dev ("dev", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    SeqClient app ("app", SND_SEQ_PORT_CAP_WRITE);
    ASSERT_NO_FATAL_FAILURE (connect (dev, app));

    constexpr int count = 2000;
    std::atomic<bool> done { false };
    std::atomic<int> badQueries { 0 };
    std::thread querying (
        [&]
        {
            snd_seq_port_info_t* info = nullptr;
            snd_seq_port_info_alloca (&info);
            while (!done)
            {
                snd_seq_port_info_set_client (info, dev.id);
                // Port -1 asks for the first port after none, which is port 0, dev's only port.
                snd_seq_port_info_set_port (info, -1);
                // Counts a failed query, or one that returns a name other than dev's.
                if (snd_seq_query_next_port (app.seq, info) != 0
                    || std::string (snd_seq_port_info_get_name (info)) != "dev")
                    ++badQueries;
            }
        });
    int received = 0;
    for (int i = 0; i < count; ++i)
    {
        ASSERT_GT (dev.sendSysex (sysex (40, static_cast<unsigned> (i))), 0);
        // The main thread reads on the same app.seq the querying thread is using, and each message
        // must still arrive intact.
        if (app.receiveSysex() == sysex (40, static_cast<unsigned> (i)))
            ++received;
    }
    done = true;
    querying.join();
    EXPECT_EQ (received, count);
    EXPECT_EQ (badQueries, 0);
}

TEST_F (StandIn, ParseAddressResolvesNamesAsAlsaDoes)
{
    SeqClient exact ("Tarnwick");
    SeqClient longer ("Tarnwick 2");
    SeqClient other ("My Tarnwick");
    snd_seq_addr_t a {};
    struct Case
    {
        const char* text;
        int client, port;
    };
    // The cases are an exact name, a name containing a space, the prefix "My" of "My Tarnwick", a
    // name with a port suffix (port 3 need not exist), and a numeric client.port taken as given.
    for (const Case c : { Case { "Tarnwick", exact.id, 0 }, Case { "Tarnwick 2", longer.id, 0 },
                          Case { "My", other.id, 0 }, Case { "Tarnwick:3", exact.id, 3 }, Case { "130.1", 130, 1 } })
    {
        ASSERT_EQ (snd_seq_parse_address (exact.seq, &a, c.text), 0) << c.text;
        EXPECT_EQ (a.client, c.client) << c.text;
        EXPECT_EQ (a.port, c.port) << c.text;
    }
    EXPECT_LT (snd_seq_parse_address (exact.seq, &a, "Nobody"), 0);
}

TEST_F (StandIn, ClosingAClientTakesItsSubscriptionsAlong)
{
    SeqClient app ("app", SND_SEQ_PORT_CAP_WRITE);
    auto dev = std::make_unique<SeqClient> ("dev", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    ASSERT_NO_FATAL_FAILURE (connect (*dev, app));
    snd_seq_query_subscribe_t* q = nullptr;
    snd_seq_query_subscribe_alloca (&q);
    // The root is app's own port. The write-subscriber query at index 0 must find dev as the
    // sender.
    snd_seq_addr_t root { static_cast<unsigned char> (app.id), static_cast<unsigned char> (app.port) };
    snd_seq_query_subscribe_set_root (q, &root);
    snd_seq_query_subscribe_set_type (q, SND_SEQ_QUERY_SUBS_WRITE);
    snd_seq_query_subscribe_set_index (q, 0);
    ASSERT_EQ (snd_seq_query_port_subscribers (app.seq, q), 0);
    EXPECT_EQ (snd_seq_query_subscribe_get_addr (q)->client, dev->id);

    dev.reset();
    // The bus handles the close in its own time; the query sees it soon after.
    int status = 0;
    // Stops at the first nonzero status. -ENOENT means index 0 no longer exists once dev's close
    // has gone through.
    for (int i = 0; i < 100 && (status = snd_seq_query_port_subscribers (app.seq, q)) == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (status, -ENOENT);
}

TEST_F (StandIn, StoppedBusMakesCallsFailWithoutHanging)
{
    SeqClient app ("app", SND_SEQ_PORT_CAP_WRITE);
    ASSERT_TRUE (app.ok());
    // The bus stops after the client is already connected, so later calls must fail on a live
    // handle.
    midi.stopBus();
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca (&info);
    EXPECT_LT (snd_seq_query_next_client (app.seq, info), 0);
    EXPECT_FALSE (app.readable (100)) << "no input pretends to wait";
    snd_seq_event_t* ev = nullptr;
    EXPECT_LT (snd_seq_event_input (app.seq, &ev), 0);
}

// The journal of what this process writes to the bus: each request and event in order, stamped
// as it is written, and only the newest writes kept however many are made.
TEST_F (StandIn, WriteJournalStampsEachRequestAndEventAsWrittenAndKeepsTheNewest)
{
    // Writes stamped before this point are excluded from the journal check.
    const auto startNs = monotonicNs();
    SeqClient app ("app", SND_SEQ_PORT_CAP_READ);
    ASSERT_TRUE (app.ok());
    const auto message = sysex (17, 4);
    ASSERT_GT (app.sendSysex (message), 0);
    const auto sentNs = monotonicNs();
    // The 20 ms pause puts the delete's stamp after pausedNs, clearly apart from the event's
    // stamp.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const auto pausedNs = monotonicNs();
    ASSERT_EQ (snd_seq_delete_simple_port (app.seq, app.port), 0);
    const auto deletedNs = monotonicNs();

    const auto writes = busWritesSince (startNs);
    std::vector<std::string> kinds;
    for (const auto& write : writes)
        kinds.push_back (write.what);
    // The constructor produces the first three writes, sendSysex the event, and deleting the port
    // the last.
    ASSERT_EQ (kinds, (std::vector<std::string> { "hello", "set-client-name", "create-port", "event", "delete-port" }));
    EXPECT_EQ (writes[3].bytes, message);
    EXPECT_TRUE (writes[2].bytes.empty()) << "a request carries no bytes";
    for (std::size_t i = 1; i < writes.size(); ++i)
        EXPECT_LE (writes[i - 1].monotonicNs, writes[i].monotonicNs) << "write " << i;
    EXPECT_LE (writes[3].monotonicNs, sentNs);
    EXPECT_GE (writes[4].monotonicNs, pausedNs);
    EXPECT_LE (writes[4].monotonicNs, deletedNs);

    SeqClient more ("more", SND_SEQ_PORT_CAP_READ);
    ASSERT_TRUE (more.ok());
    // 5000 more writes exceed the 4096 kept. Only the newest remain, and the last of them is the
    // final SysEx, the one with seed 4999.
    constexpr unsigned count = 5000;
    for (unsigned i = 0; i < count; ++i)
        ASSERT_GT (more.sendSysex (sysex (9, i)), 0);
    // Since 0 selects every write still kept.
    const auto kept = busWritesSince (0);
    EXPECT_EQ (kept.size(), 4096u);
    EXPECT_EQ (kept.back().bytes, sysex (9, count - 1));
}
