#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::testbed
{

// One write of this process to the virtual MIDI bus, as the preloaded stand-in journals it:
// stamped on CLOCK_MONOTONIC, the clock of the device's record, when it was written. A pause
// of the program timed between two writes holds nothing of the bus's or the device's own
// scheduling, so load can only lengthen it.
struct BusWrite
{
    long long monotonicNs = 0;
    std::string what;                // the request ("create-port", "delete-port", ...) or "event"
    std::vector<std::uint8_t> bytes; // an event's MIDI bytes

    bool isEvent() const { return what == "event"; }
};

// Now on CLOCK_MONOTONIC, the clock of the bus writes and of the device's record.
long long monotonicNs();

// What this process has written to the bus (the stand-in keeps its newest 4096 writes), oldest
// first, from sinceNs on; empty when the stand-in is not loaded.
std::vector<BusWrite> busWritesSince (long long sinceNs);

} // namespace tarnwick::testbed
