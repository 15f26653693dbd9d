#pragma once

// A panel in this test process, meeting the virtual Tarnwick through the real
// JUCE MIDI code and the preloaded sequencer stand-in. Most tests run the timer
// passes themselves instead of waiting for the panel's 2000 ms timer; those that
// judge the timing keep the timer and run the message loop.
#include "BusWrites.h"
#include "VirtualMidiSystem.h"
#include "support/MessageLoop.h"
#include "support/MidiDemoTestAccess.h"
#include "updater/DeviceMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using Access = MidiDemoTestAccess;
using namespace std::chrono_literals;

inline Bytes versionRequestBytes()
{
    const auto request = makeVersionRequest();
    return { request.begin(), request.end() };
}

inline Bytes updateStartBytes()
{
    const auto message = makeUpdateStartMessage();
    return { message.begin(), message.end() };
}

using tarnwick::testbed::monotonicNs;

inline double msBetween (long long earlierNs, long long laterNs)
{
    return static_cast<double> (laterNs - earlierNs) / 1e6;
}

// The gaps between consecutive time stamps, in ms.
inline std::vector<double> gapsMs (const std::vector<long long>& stampsNs)
{
    std::vector<double> gaps;
    for (std::size_t i = 1; i < stampsNs.size(); ++i)
        gaps.push_back (msBetween (stampsNs[i - 1], stampsNs[i]));
    return gaps;
}

// Values with one decimal, for messages.
inline std::string listed (const std::vector<double>& values)
{
    std::string text;
    for (const auto value : values)
    {
        char number[32];
        std::snprintf (number, sizeof number, "%s%.1f", text.empty() ? "" : " ", value);
        text += number;
    }
    return text;
}

// Prints what a timed test measured (ctest -V shows it), for whoever sets or checks its bounds.
inline void printTiming (const char* what, const std::vector<double>& values)
{
    std::printf ("[   timing ] %s: %s ms\n", what, listed (values).c_str());
}

// The bounds on the gaps between passes of the panel's 2000 ms timer. JUCE's timer is not a
// sleep: after it found the message thread held, it may deliver a pass up to about 300 ms early,
// and under load any amount late. So each gap is bounded from below loosely (a 1500 ms period
// still falls under it), and the period from above only by the mean of several gaps.
constexpr double shortestTimerGapMs = 1600.0;
constexpr double longestMeanTimerGapMs = 2250.0;

inline void expectTimerPeriod (const std::vector<double>& gaps)
{
    ASSERT_GE (gaps.size(), 3u) << "too few gaps to judge a period: " << listed (gaps);
    for (std::size_t i = 0; i < gaps.size(); ++i)
        EXPECT_GE (gaps[i], shortestTimerGapMs) << "gap " << i << " of " << listed (gaps);
    const double mean = std::accumulate (gaps.begin(), gaps.end(), 0.0) / static_cast<double> (gaps.size());
    EXPECT_LE (mean, longestMeanTimerGapMs) << "mean of " << listed (gaps);
}

class PanelOnVirtualDevice : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (tarnwick::testbed::seqShimLoaded()) << "the sequencer stand-in is not preloaded";
        const auto error = midi.startBus();
        ASSERT_EQ (error, "") << error;
    }

    void TearDown() override { panel.reset(); }

    void startDevice (const std::vector<std::string>& args = {})
    {
        const auto error = midi.startDevice (args);
        ASSERT_EQ (error, "") << error;
    }

    void command (const std::string& line) { ASSERT_EQ (midi.command (line), "ok " + line); }

    // Builds the panel (its constructor runs the first pass) and stops its timer.
    void makePanel()
    {
        panel = std::make_unique<MidiDemo>();
        Access::stopTimer (*panel);
        expectNoInputEnabled();
    }

    void makePanel (const Bytes& table)
    {
        makeRunningPanel (table);
        Access::stopTimer (*panel);
    }

    // Builds the panel around the table and leaves its 2000 ms timer running; the
    // passes then come from the message loop (runMessageLoopUntil).
    void makeRunningPanel (const Bytes& table)
    {
        panel = std::make_unique<MidiDemo> (table.data(), static_cast<int> (table.size()));
    }

    void makeRunningPanel() { panel = std::make_unique<MidiDemo>(); }

    // Runs the message loop, timer passes included, until done holds; false on timeout.
    static bool runMessageLoopUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        for (const auto deadline = std::chrono::steady_clock::now() + timeout; !done();)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            runMessageLoopFor (10);
        }
        return true;
    }

    // One timer pass, then what every pass must leave behind: the device's input disabled.
    void pass()
    {
        Access::runTimerPass (*panel);
        expectNoInputEnabled();
    }

    void expectNoInputEnabled()
    {
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            EXPECT_FALSE (Access::deviceManager (*panel).isMidiInputDeviceEnabled (input.identifier)) << input.name;
    }

    // Delivers what waits in the message queue: log hand-offs and refreshes.
    static void deliverQueuedMessages() { runMessageLoopFor (100); }

    juce::String status() { return Access::statusLabel (*panel).getText(); }
    bool buttonEnabled() { return Access::updateButton (*panel).isEnabled(); }

    std::vector<Bytes> received() const { return midi.receivedMessages(); }

    std::size_t count (const Bytes& message) const
    {
        const auto all = received();
        return static_cast<std::size_t> (std::count (all.begin(), all.end(), message));
    }

    // Waits until the device has recorded at least n messages.
    bool waitForReceived (std::size_t n, std::chrono::milliseconds timeout = 5s) const
    {
        return midi.waitForRecord (
            [n] (const auto& entries)
            {
                return static_cast<std::size_t> (
                           std::count_if (entries.begin(), entries.end(), [] (const auto& e) { return !e.isNote(); }))
                       >= n;
            },
            timeout);
    }

    // Waits until the device has recorded message at least n times.
    bool waitForCount (const Bytes& message, std::size_t n, std::chrono::milliseconds timeout = 5s) const
    {
        return midi.waitForRecord (
            [&] (const auto& entries)
            {
                return static_cast<std::size_t> (std::count_if (entries.begin(), entries.end(),
                                                                [&] (const auto& e) { return e.bytes == message; }))
                       >= n;
            },
            timeout);
    }

    tarnwick::testbed::VirtualMidiSystem midi;
    std::unique_ptr<MidiDemo> panel;
};
