#pragma once

// A panel in this test process, meeting the virtual Tarnwick through the real
// JUCE MIDI code and the preloaded sequencer stand-in. Most tests run the timer
// passes themselves instead of waiting for the panel's 2000 ms timer; those that
// judge the timing keep the timer and run the message loop.
#include "VirtualMidiSystem.h"
#include "app/FrameworkTimerThread.h"
#include "support/MessageLoop.h"
#include "support/MidiDemoTestAccess.h"
#include "updater/DeviceMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <time.h>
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

// Now on the clock that stamps the device's record.
inline long long monotonicNs()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<long long> (now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline double msBetween (long long earlierNs, long long laterNs)
{
    return static_cast<double> (laterNs - earlierNs) / 1e6;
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
    // passes then come from the message loop (runMessageLoopUntil). The framework's timer
    // thread is started first, as the application does before it builds its window.
    void makeRunningPanel (const Bytes& table)
    {
        startFrameworkTimerThread();
        panel = std::make_unique<MidiDemo> (table.data(), static_cast<int> (table.size()));
    }

    void makeRunningPanel()
    {
        startFrameworkTimerThread();
        panel = std::make_unique<MidiDemo>();
    }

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
