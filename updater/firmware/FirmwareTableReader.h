#pragma once

#include <optional>
#include <vector>

// The image that a firmware table carries: the unpacked payloads of its data
// messages, in order. Nothing when the table fails the framing check or a
// payload is not a valid 7-bit packing.
std::optional<std::vector<unsigned char>> unpackFirmwareTable (const unsigned char* table, int tableSize);
