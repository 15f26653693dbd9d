// tarnwick-seqbus-bench: SysEx throughput from one client to another through
// the bus, as figures (messages/s, bytes/s). Starts its own private bus and
// re-runs itself with the shim preloaded when it is not.
//   tarnwick-seqbus-bench [COUNT] [SIZE]     defaults 10000 595
#include "VirtualMidiSystem.h"

#include <alsa/asoundlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Opens a nonblocking duplex client under the given name with one application port of the given
// capabilities. It reports the client id and port number through id and port, and returns nullptr
// when the sequencer cannot be opened.
snd_seq_t* openClient (const char* name, unsigned caps, int& id, int& port)
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return nullptr;
    snd_seq_set_client_name (seq, name);
    id = snd_seq_client_id (seq);
    port = snd_seq_create_simple_port (seq, name, caps, SND_SEQ_PORT_TYPE_APPLICATION);
    return seq;
}
} // namespace

int main (int argc, char** argv)
{
    // Without the shim the benchmark would not run against its own bus, so it sets LD_PRELOAD and
    // replaces itself with the same binary and arguments; execv returns only on failure.
    if (!tarnwick::testbed::seqShimLoaded())
    {
        const std::string preload = tarnwick::testbed::seqShimPath();
        setenv ("LD_PRELOAD", preload.c_str(), 1);
        execv ("/proc/self/exe", argv);
        std::perror ("execv");
        return 1;
    }
    const int count = argc > 1 ? std::atoi (argv[1]) : 10000;
    // Clamped to at least 2 so that the F0 start byte and the F7 end byte below land on different
    // positions.
    const std::size_t size = std::max<std::size_t> (2, argc > 2 ? static_cast<std::size_t> (std::atoi (argv[2])) : 595);

    tarnwick::testbed::VirtualMidiSystem midi;
    if (const auto err = midi.startBus(); !err.empty())
    {
        std::fprintf (stderr, "%s\n", err.c_str());
        return 1;
    }
    int senderId = 0, senderPort = 0, receiverId = 0, receiverPort = 0;
    snd_seq_t* sender = openClient ("sender", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, senderId, senderPort);
    snd_seq_t* receiver = openClient ("receiver", SND_SEQ_PORT_CAP_WRITE, receiverId, receiverPort);
    // Connects the receiver's port to the sender's port, so events the sender addresses to its
    // subscribers reach the receiver.
    if (sender == nullptr || receiver == nullptr
        || snd_seq_connect_from (receiver, receiverPort, senderId, senderPort) < 0)
        return 1;

    std::vector<std::uint8_t> message (size, 0x55);
    message[0] = 0xF0;
    message[size - 1] = 0xF7;
    // As many in flight as the receiver's 200-cell input pool holds.
    const int window = std::max (1, static_cast<int> (200 / (1 + (size + 27) / 28)));
    // Atomic because the reader thread counts while the sending loop reads the count to hold
    // itself back.
    std::atomic<int> received { 0 };
    std::atomic<std::size_t> bytes { 0 };

    const auto start = std::chrono::steady_clock::now();
    // The clock starts before the reader thread exists, so the measured time also covers starting
    // that thread.
    std::thread reader (
        [&]
        {
            pollfd p {};
            snd_seq_poll_descriptors (receiver, &p, 1, POLLIN);
            while (received < count)
            {
                // The one-second timeout lets the loop check the count again even without a
                // wakeup. The inner loop then drains every event already queued and stops when
                // input reports an error, such as nothing left.
                poll (&p, 1, 1000);
                snd_seq_event_t* ev = nullptr;
                while (snd_seq_event_input (receiver, &ev) >= 0 && ev != nullptr)
                {
                    bytes += ev->data.ext.len;
                    ++received;
                }
            }
        });
    for (int i = 0; i < count; ++i)
    {
        // Keeps at most window messages ahead of the reader. With the default 595 bytes, (595 +
        // 27) / 28 is 22, plus one is 23, and 200 / 23 gives a window of 8.
        while (i - received >= window)
            std::this_thread::yield();
        snd_seq_event_t ev;
        snd_seq_ev_clear (&ev);
        ev.type = SND_SEQ_EVENT_SYSEX;
        ev.flags = static_cast<unsigned char> (SND_SEQ_EVENT_LENGTH_VARIABLE);
        ev.data.ext.len = static_cast<unsigned> (message.size());
        // The event only points at the shared buffer, and direct output hands it over at once
        // without the client's output buffer.
        ev.data.ext.ptr = message.data();
        snd_seq_ev_set_source (&ev, static_cast<unsigned char> (senderPort));
        // Addressed to subscribers and scheduled directly, so the event skips any queue and goes
        // to the connected receiver.
        snd_seq_ev_set_subs (&ev);
        snd_seq_ev_set_direct (&ev);
        snd_seq_event_output_direct (sender, &ev);
    }
    reader.join();
    // The elapsed time runs up to the reader's last event, because the reader has been joined by
    // now.
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("%d SysEx of %zu bytes in %.3f s (window %d): %.0f messages/s, %.0f bytes/s\n", count, size, seconds,
                 window, count / seconds, static_cast<double> (bytes.load()) / seconds);
    snd_seq_close (sender);
    snd_seq_close (receiver);
    // Exit status 1 reports that fewer messages arrived than were sent.
    return received == count ? 0 : 1;
}
