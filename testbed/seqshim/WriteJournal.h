#pragma once

#include "WireFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnwick::seqshim
{

// What this process writes to the bus, each stamped on CLOCK_MONOTONIC as it is written: every
// request by its type, every event with its MIDI bytes. A test in the same process times the
// program's pauses between two such stamps, ends that neither the bus's nor the device's
// scheduling can move closer together. The newest maxEntries are kept, so a long run stays small.
namespace writeJournal
{
inline constexpr std::size_t maxEntries = 4096;

// For an event, bytes are what follows the sequencer's event header (a SysEx's whole message).
void note (seqbus::FrameType type, const std::uint8_t* bytes, std::size_t size);

// One line a write, oldest first: "<ns> <type name>", and for an event " <hex bytes>".
std::string text();
} // namespace writeJournal

} // namespace tarnwick::seqshim
