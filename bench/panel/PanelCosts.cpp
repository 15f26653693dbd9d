// tarnwick-bench-panel: what the panel's message handling costs, in this
// process, with no MIDI system needed.
//  - The MIDI input thread's cost per incoming message: the hand-off to the
//    message thread plus the version parse, for a version reply, a note and a
//    595-byte SysEx, against posting an empty message (the framework's floor).
//  - The log's memory per entry, from the allocator's figures.
//  - The time to paint the log's visible rows with 10, 10,000 and 1,000,000
//    entries in the store.
// Prints "key value" lines; scripts/bench runs it several times and takes medians.
//   tarnwick-bench-panel [--quick] [--snapshot PNG]   (PNG: the last paint, to see the rows drawn)
#include "support/MidiDemoTestAccess.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Access = MidiDemoTestAccess;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

juce::MidiMessage versionReply()
{
    const juce::uint8 bytes[] { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04,
                                0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x20, 0xF7 };
    return juce::MidiMessage (bytes, static_cast<int> (sizeof bytes), 0.0);
}

juce::MidiMessage longSysex()
{
    std::vector<juce::uint8> bytes (595, 0x11);
    bytes.front() = 0xF0;
    bytes[1] = 0x00;
    bytes[2] = 0x21;
    bytes[3] = 0x54;
    bytes.back() = 0xF7;
    return juce::MidiMessage (bytes.data(), static_cast<int> (bytes.size()), 0.0);
}

struct EmptyMessage : juce::CallbackMessage
{
    void messageCallback() override {}
};

// Posted after each timed call: once it has run, the message thread has taken everything before it.
struct Marker : juce::CallbackMessage
{
    explicit Marker (std::atomic<int>& counter) : handled (counter) {}
    void messageCallback() override { handled.fetch_add (1, std::memory_order_release); }
    std::atomic<int>& handled;
};

// Lets the message thread take everything queued, so the next measurement starts from an empty queue.
void drainQueue() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

struct CallCost
{
    double medianNs = 0;
    double p99Ns = 0;
};

// What one call of each kind costs a MIDI input thread, timed call by call, the kinds taken in
// turn so that any drift of the machine meets them all alike. Each call meets a sleeping message
// thread and an empty queue, as a message from a device does: the input thread waits, untimed,
// until the message thread has handled what the call handed over and gone back to sleep.
std::vector<CallCost> costPerCall (int rounds, const std::vector<std::function<void()>>& calls)
{
    std::vector<std::vector<double>> perCall (calls.size());
    std::atomic<int> handled { 0 };
    std::atomic<bool> finished { false };

    std::thread inputThread (
        [&]
        {
            int posted = 0;

            for (int round = 0; round < rounds; ++round)
            {
                for (std::size_t kind = 0; kind < calls.size(); ++kind)
                {
                    const auto start = Clock::now();
                    calls[kind]();
                    const auto end = Clock::now();
                    perCall[kind].push_back (std::chrono::duration<double, std::nano> (end - start).count());

                    // Two markers: the first follows the hand-off, the second whatever the hand-off
                    // posted in turn (the log's refresh). Then a moment for the thread to fall asleep.
                    for (int marker = 0; marker < 2; ++marker)
                    {
                        (new Marker (handled))->post();
                        ++posted;
                        while (handled.load (std::memory_order_acquire) < posted)
                            std::this_thread::yield();
                    }
                    std::this_thread::sleep_for (std::chrono::microseconds (50));
                }
            }
            finished = true;
        });

    while (!finished)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    inputThread.join();
    drainQueue();

    std::vector<CallCost> costs;
    for (auto& times : perCall)
    {
        std::sort (times.begin(), times.end());
        costs.push_back ({ times[times.size() / 2], times[times.size() * 99 / 100] });
    }
    return costs;
}

std::unique_ptr<MidiDemo> makePanel()
{
    auto panel = std::make_unique<MidiDemo>();
    Access::stopTimer (*panel);
    return panel;
}

// Appends as the message thread does when a hand-off arrives.
void appendToLog (MidiDemo& panel, const juce::MidiMessage& message, int count)
{
    for (int i = 0; i < count; ++i)
        MidiDemo::IncomingMessageCallback (&panel, message).messageCallback();
}

size_t bytesInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double bytesPerEntry (const juce::MidiMessage& message, int count)
{
    auto panel = makePanel();
    const auto before = bytesInUse();
    appendToLog (*panel, message, count);
    const auto after = bytesInUse();
    return static_cast<double> (after - before) / count;
}

// Microseconds to paint the log's list (its visible rows) into an image, with `entries` in the store.
double paintMicroseconds (int entries, int paints, const char* snapshotPath = nullptr)
{
    auto panel = makePanel();
    auto& list = Access::messageListBox (*panel);
    // The window gives the list no room, so it gets a size of its own here: ten rows, so that
    // every store below fills the same rows and only the store's size differs.
    list.setBounds (0, 0, 400, 10 * list.getRowHeight());
    appendToLog (*panel, juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)), entries);
    drainQueue(); // the refresh: new row count, scrolled to the last row

    juce::Image image (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    std::vector<double> times;

    for (int i = 0; i < paints; ++i)
    {
        juce::Graphics g (image);
        const auto start = Clock::now();
        list.paintEntireComponent (g, false);
        times.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
    }

    if (snapshotPath != nullptr)
    {
        juce::FileOutputStream out (juce::File::getCurrentWorkingDirectory().getChildFile (snapshotPath));
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    return median (times);
}
} // namespace

int main (int argc, char** argv)
{
    bool quick = false;
    const char* snapshotPath = nullptr;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp (argv[i], "--snapshot") == 0 && i + 1 < argc)
            snapshotPath = argv[++i];
    }
    juce::ScopedJuceInitialiser_GUI juce;

    {
        auto panel = makePanel();
        const int calls = quick ? 2000 : 10000; // of each kind
        const auto reply = versionReply();
        const auto note = juce::MidiMessage::noteOn (1, 60, juce::uint8 (100));
        const auto sysex = longSysex();
        const auto print = [] (const char* name, CallCost cost)
        { std::printf ("input_%s_ns %.1f\ninput_%s_p99_ns %.1f\n", name, cost.medianNs, name, cost.p99Ns); };

        costPerCall (calls / 10, { [] { (new EmptyMessage())->post(); } }); // warms up the queue and the allocator

        const auto costs =
            costPerCall (calls, { [] { (new EmptyMessage())->post(); }, [&] { Access::receive (*panel, reply); },
                                  [&] { Access::receive (*panel, note); }, [&] { Access::receive (*panel, sysex); } });
        print ("floor", costs[0]);
        print ("reply", costs[1]);
        print ("note", costs[2]);
        print ("sysex", costs[3]);
    }

    std::printf ("log_note_bytes_per_entry %.1f\n",
                 bytesPerEntry (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)), quick ? 100000 : 1000000));
    std::printf ("log_sysex_bytes_per_entry %.1f\n", bytesPerEntry (longSysex(), quick ? 10000 : 100000));
    std::printf ("midi_message_size %zu\n", sizeof (juce::MidiMessage));

    const int paints = quick ? 50 : 200;
    std::printf ("paint_10_us %.1f\n", paintMicroseconds (10, paints));
    std::printf ("paint_10000_us %.1f\n", paintMicroseconds (10000, paints));
    std::printf ("paint_1000000_us %.1f\n", paintMicroseconds (1000000, paints, snapshotPath));
    return 0;
}
