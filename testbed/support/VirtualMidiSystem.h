#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::testbed
{

// One line of the device's record: a received message with its
// CLOCK_MONOTONIC time stamp, or a "# ..." note about the device itself.
struct RecordEntry
{
    long long monotonicNs = 0;
    std::vector<std::uint8_t> bytes;
    std::string note; // without the "# "; empty for a message

    bool isNote() const { return !note.empty(); }
};

std::vector<RecordEntry> parseRecord (const std::string& text);

// True when libtarnwick-seqshim serves this process's sequencer calls. A test
// that needs the stand-in checks this first, so it can never pass by finding
// no ports at all.
bool seqShimLoaded();
// The path of the shim this build made, for LD_PRELOAD.
std::string seqShimPath();

using namespace std::chrono_literals;

// A private virtual MIDI system for one test: its own bus in a fresh 0700
// directory (TARNWICK_MIDI_DIR is set in this process while it lives, so the
// preloaded shim here talks to it) and, on request, a virtual Tarnwick device
// steered through its command lines. Everything it started stops with it.
class VirtualMidiSystem
{
public:
    VirtualMidiSystem();
    ~VirtualMidiSystem();
    VirtualMidiSystem (const VirtualMidiSystem&) = delete;
    VirtualMidiSystem& operator= (const VirtualMidiSystem&) = delete;

    // Each returns an empty string on success, else what went wrong.
    std::string startBus();
    // Arguments as for tarnwick-virtual-device; --record is added. Waits for
    // the device's "ready" line, so its port exists on return.
    std::string startDevice (const std::vector<std::string>& args = {});

    void stopBus();       // SIGTERM, as when the MIDI system goes away
    void stopDevice();    // "quit", then waits for it to exit
    void killDevice();    // SIGKILL: the device dies without closing anything
    bool deviceRunning(); // false once it has exited

    // Sends one command line and waits for the device's answer to it:
    // "ok <line>" or "error ..."; an empty string when none came in time.
    std::string command (const std::string& line, std::chrono::milliseconds timeout = 5s);
    // Waits for a line of the device's output that starts with prefix
    // (e.g. "event rebooted"); false on timeout.
    bool waitForOutput (const std::string& prefix, std::chrono::milliseconds timeout = 10s);

    std::vector<RecordEntry> record() const;
    // Re-reads the record until pred accepts it; false on timeout.
    bool waitForRecord (const std::function<bool (const std::vector<RecordEntry>&)>& pred,
                        std::chrono::milliseconds timeout = 5s) const;
    // The received messages alone, in order.
    std::vector<std::vector<std::uint8_t>> receivedMessages() const;

    const std::string& midiDirectory() const { return dir_; }
    std::string recordPath() const { return dir_ + "/device.record"; }
    pid_t busPid() const { return busPid_; }
    pid_t devicePid() const { return devicePid_; }
    // The device's sequencer client number as it last plugged in, and the
    // "client-port" identifier under which JUCE lists its first port.
    int deviceClient() const;
    std::string deviceIdentifier() const { return std::to_string (deviceClient()) + "-0"; }

private:
    std::string readLine (std::chrono::milliseconds timeout);

    std::string dir_;
    std::string previousMidiDir_;
    bool hadMidiDir_ = false;
    pid_t busPid_ = -1;
    pid_t devicePid_ = -1;
    int deviceClient_ = -1;
    int deviceIn_ = -1;
    int deviceOut_ = -1;
    std::string outBuffer_;
};

} // namespace tarnwick::testbed
