#pragma once

#include "MessageRecord.h"
#include "SequencerPorts.h"
#include "UpdateStreamCheck.h"
#include "VersionMessages.h"

#include <deque>
#include <optional>
#include <string>

namespace tarnwick::device
{

struct DeviceOptions
{
    FirmwareVersion version { 0, 1, 0, 99, 31 };
    FirmwareVersion versionAfterUpdate { 0, 1, 1, 0, 32 };
    std::string portName = "Tarnwick";
    PortLayout layout = PortLayout::normal;
    std::string recordPath;
    int rebootMs = 3000;
};

// The virtual Tarnwick: answers version requests, records what it receives,
// checks update streams and reboots after a good one, and obeys the test
// commands that arrive as lines on its standard input.
class VirtualDevice
{
public:
    explicit VirtualDevice (DeviceOptions options) : options_ (std::move (options)) {}

    // Serves until "quit" or the end of standard input; the exit code.
    int run();

private:
    struct Timed
    {
        long long dueNs;
        Bytes message;
    };

    bool plug();
    void unplug (const std::string& why);
    void onMessage (const Bytes& message);
    void answer (Bytes reply);
    std::string command (const std::string& line); // the reply line
    std::string burst (int count, const std::string& kind, int length);
    void serviceTimers();
    int pollTimeoutMs() const;

    DeviceOptions options_;
    FirmwareVersion current_ = options_.version;
    SequencerPorts ports_;
    MessageRecord record_;
    UpdateStreamCheck update_;
    bool silent_ = false;
    int delayMs_ = 0;
    std::optional<Bytes> nextReply_;
    std::deque<Timed> outbox_;           // replies held back by "delay"
    std::optional<long long> rebootDue_; // when the rebooted device plugs back in
    bool quit_ = false;
};

} // namespace tarnwick::device
