// tarnwick-bench-transfer: whole firmware updates from a panel in this process
// to the virtual Tarnwick, timed by the device's own CLOCK_MONOTONIC stamps of
// what it received. The panel runs with its real 2000 ms timer; the click is a
// direct call of the button handler on the message thread, stamped on the same clock.
//
//   tarnwick-bench-transfer [--runs N] [--messages M] [--gaps PATH]
//
// --messages M sends only the table's first M messages (quick runs; the device
// then rejects the stream, which does not change its stamps). Prints, per run,
// "run <n> key value" lines; --gaps writes every gap as "run index gap_ms pass in_pass".
// Then times the sends alone, in this process: "send_... value" lines.
#include "VirtualMidiSystem.h"
#include "support/MidiDemoTestAccess.h"
#include "updater/DeviceMessages.h"
#include "updater/firmware/EmbeddedFirmwareTable.h"
#include "updater/firmware/FirmwareFraming.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
using Access = MidiDemoTestAccess;
using Bytes = std::vector<std::uint8_t>;

constexpr int messagesPerPass = 30;
constexpr double messagePauseMs = 50;
constexpr double passPeriodMs = 2000;
constexpr double clickPausesMs = 1000 + 1000; // after the status text, after the update-start message

long long monotonicNs()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<long long> (now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort (values.begin(), values.end());
    const auto index = static_cast<std::size_t> (fraction * static_cast<double> (values.size() - 1) + 0.5);
    return values[std::min (index, values.size() - 1)];
}

int tableLengthOfFirstMessages (int count)
{
    int offset = 0;
    for (int i = 0; i < count && offset < embeddedFirmwareTableSize; ++i)
        offset += firmwareMessageLength (embeddedFirmwareTable, embeddedFirmwareTableSize, offset);
    return offset;
}

bool runLoopUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return true;
}

// One update: connect, click, wait until the last table message is sent; prints its figures.
bool measureOneUpdate (int run, int tableSize, tarnwick::testbed::VirtualMidiSystem& midi, std::FILE* gaps)
{
    auto panel = std::make_unique<MidiDemo> (embeddedFirmwareTable, tableSize);

    // The panel's own timer passes find the device (the first one ran in the constructor).
    if (!runLoopUntil ([&] { return Access::deviceConnected (*panel) && Access::deviceVersion (*panel).isNotEmpty(); },
                       10000))
    {
        std::fprintf (stderr, "tarnwick-bench-transfer: the panel did not find the device\n");
        return false;
    }

    // The timer starts once the message loop runs; the click comes at a different point of its
    // period in each run, as a user's does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300 + (run * 677) % 2000);

    const long long clickNs = monotonicNs();
    panel->buttonClicked (&Access::updateButton (*panel));

    if (!runLoopUntil ([&] { return !Access::isUpdating (*panel); }, 600000))
    {
        std::fprintf (stderr, "tarnwick-bench-transfer: the transfer did not finish\n");
        return false;
    }

    // The last message may still be on its way through the bus.
    const auto startMessage = makeUpdateStartMessage();
    const Bytes startBytes (startMessage.begin(), startMessage.end());
    std::vector<long long> tableNs;
    long long startNs = -1;
    const int expected = [&]
    {
        int count = 0;
        for (int offset = 0; offset < tableSize; ++count)
            offset += firmwareMessageLength (embeddedFirmwareTable, tableSize, offset);
        return count;
    }();

    midi.waitForRecord (
        [&] (const auto& entries)
        {
            startNs = -1;
            tableNs.clear();
            for (const auto& entry : entries)
            {
                if (entry.isNote() || entry.monotonicNs < clickNs)
                    continue;
                if (startNs < 0 && entry.bytes == startBytes)
                    startNs = entry.monotonicNs;
                else if (startNs >= 0)
                    tableNs.push_back (entry.monotonicNs);
            }
            return static_cast<int> (tableNs.size()) >= expected;
        },
        std::chrono::milliseconds (5000));

    if (startNs < 0 || static_cast<int> (tableNs.size()) != expected)
    {
        std::fprintf (stderr, "tarnwick-bench-transfer: the device recorded %zu of %d table messages\n", tableNs.size(),
                      expected);
        return false;
    }

    const auto ms = [] (long long ns) { return static_cast<double> (ns) / 1e6; };
    std::vector<double> inPassGaps, passStarts, passSendMs;

    for (std::size_t i = 0; i < tableNs.size(); ++i)
    {
        const auto pass = i / messagesPerPass;
        const bool firstOfPass = i % messagesPerPass == 0;
        const double gap = i == 0 ? ms (tableNs[0] - startNs) : ms (tableNs[i] - tableNs[i - 1]);

        if (firstOfPass)
            passStarts.push_back (ms (tableNs[i]));
        else
            inPassGaps.push_back (gap);

        if (gaps != nullptr)
            std::fprintf (gaps, "%d %zu %.3f %zu %d\n", run, i, gap, pass, firstOfPass ? 0 : 1);
    }

    // A pass's own send time: its span beyond the pauses between its messages.
    for (std::size_t first = 0; first < tableNs.size(); first += messagesPerPass)
    {
        const auto last = std::min (first + messagesPerPass, tableNs.size()) - 1;
        passSendMs.push_back (ms (tableNs[last] - tableNs[first])
                              - static_cast<double> (last - first) * messagePauseMs);
    }

    std::vector<double> passIntervals, sendPerMessage;
    for (std::size_t i = 1; i < passStarts.size(); ++i)
        passIntervals.push_back (passStarts[i] - passStarts[i - 1]);
    for (const auto gap : inPassGaps)
        sendPerMessage.push_back (gap - messagePauseMs);

    // Floor: the click's two pauses, then the first pass at once (the timer fell due during them),
    // one pass every period after it, 50 ms between the last pass's messages.
    const auto passes = passStarts.size();
    const auto lastPassMessages = tableNs.size() - (passes - 1) * messagesPerPass;
    const double floorMs = clickPausesMs + static_cast<double> (passes - 1) * passPeriodMs
                           + static_cast<double> (lastPassMessages - 1) * messagePauseMs;

    const auto print = [run] (const char* key, double value) { std::printf ("run %d %s %.3f\n", run, key, value); };
    print ("table_messages", static_cast<double> (tableNs.size()));
    print ("passes", static_cast<double> (passes));
    print ("click_to_start_ms", ms (startNs - clickNs));
    print ("start_to_first_table_ms", ms (tableNs.front() - startNs));
    print ("gap_median_ms", percentile (inPassGaps, 0.5));
    print ("gap_p99_ms", percentile (inPassGaps, 0.99));
    print ("gap_max_ms", percentile (inPassGaps, 1.0));
    print ("pass_interval_median_ms", percentile (passIntervals, 0.5));
    print ("pass_interval_min_ms", percentile (passIntervals, 0.0));
    print ("pass_interval_max_ms", percentile (passIntervals, 1.0));
    print ("total_ms", ms (tableNs.back() - clickNs));
    print ("total_floor_ms", floorMs);
    print ("send_per_message_median_ms", percentile (sendPerMessage, 0.5));
    print ("send_per_message_p99_ms", percentile (sendPerMessage, 0.99));
    print ("send_per_pass_median_ms", percentile (passSendMs, 0.5));
    std::fflush (stdout);
    return true;
}

// The sends alone: every table message through MidiOutput::sendMessageNow to the device, as the
// transfer step makes them, each call timed on its own. A short pause between them lets the
// device take each message before the next, as the 50 ms do in a real transfer.
bool measureSends (int tableSize, tarnwick::testbed::VirtualMidiSystem& midi)
{
    auto output = juce::MidiOutput::openDevice (midi.deviceIdentifier());

    if (output == nullptr)
    {
        std::fprintf (stderr, "tarnwick-bench-transfer: cannot open the device's port %s\n",
                      midi.deviceIdentifier().c_str());
        return false;
    }

    const auto startMessage = makeUpdateStartMessage();
    output->sendMessageNow (juce::MidiMessage (startMessage.data(), static_cast<int> (startMessage.size()), 0.0));
    std::vector<double> perMessageUs;

    for (int offset = 0; offset < tableSize;)
    {
        const int length = firmwareMessageLength (embeddedFirmwareTable, tableSize, offset);
        const juce::MidiMessage message (embeddedFirmwareTable + offset, length, 0.0);
        const long long before = monotonicNs();
        output->sendMessageNow (message);
        perMessageUs.push_back (static_cast<double> (monotonicNs() - before) / 1e3);
        offset += length;
        juce::Thread::sleep (5);
    }

    std::vector<double> perPassMs;
    for (std::size_t first = 0; first + messagesPerPass <= perMessageUs.size(); first += messagesPerPass)
    {
        double sum = 0;
        for (std::size_t i = first; i < first + messagesPerPass; ++i)
            sum += perMessageUs[i];
        perPassMs.push_back (sum / 1e3);
    }

    double totalUs = 0;
    for (const auto us : perMessageUs)
        totalUs += us;

    std::printf ("send_call_median_us %.2f\n", percentile (perMessageUs, 0.5));
    std::printf ("send_call_p99_us %.2f\n", percentile (perMessageUs, 0.99));
    std::printf ("send_call_max_us %.2f\n", percentile (perMessageUs, 1.0));
    std::printf ("send_full_pass_median_ms %.4f\n", percentile (perPassMs, 0.5));
    std::printf ("send_all_messages_ms %.3f\n", totalUs / 1e3);
    std::fflush (stdout);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // The sequencer stand-in must serve this process's JUCE; without it, run again with it preloaded.
    if (!tarnwick::testbed::seqShimLoaded())
    {
        const auto preload = tarnwick::testbed::seqShimPath();
        setenv ("LD_PRELOAD", preload.c_str(), 1);
        execv ("/proc/self/exe", argv);
        std::perror ("tarnwick-bench-transfer: execv");
        return 2;
    }

    int runs = 1;
    int messages = -1;
    const char* gapsPath = nullptr;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--runs") == 0)
            runs = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--messages") == 0)
            messages = std::atoi (argv[i + 1]);
        else if (std::strcmp (argv[i], "--gaps") == 0)
            gapsPath = argv[i + 1];
    }

    const int tableSize = messages > 0 ? tableLengthOfFirstMessages (messages) : embeddedFirmwareTableSize;
    std::FILE* gaps = gapsPath != nullptr ? std::fopen (gapsPath, "w") : nullptr;

    tarnwick::testbed::VirtualMidiSystem midi;
    // A short reboot, so the next run need not wait long for the device to come back.
    if (const auto error = midi.startDevice ({ "--reboot-ms", "300" }); !error.empty())
    {
        std::fprintf (stderr, "tarnwick-bench-transfer: %s\n", error.c_str());
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    bool ok = true;

    for (int run = 1; run <= runs && ok; ++run)
    {
        ok = measureOneUpdate (run, tableSize, midi, gaps);

        // After a whole update the device reboots; the next run starts once it is back.
        if (ok && tableSize == embeddedFirmwareTableSize)
            midi.waitForOutput ("event rebooted", std::chrono::milliseconds (10000));
    }

    if (ok)
        ok = measureSends (tableSize, midi);

    if (gaps != nullptr)
        std::fclose (gaps);
    return ok ? 0 : 1;
}
