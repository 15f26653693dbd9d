#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// SysEx payloads carry only 7-bit bytes. Each group of up to 7 raw bytes is sent
// as one byte holding the group's top bits, followed by the group's bytes with
// their top bit cleared. In the top-bits byte, bit i (value 1 << i) is the top
// bit of byte i of the group; bits for bytes the group does not have are 0.
// The last group is short when the raw size is not a multiple of 7.

// Packed size of rawSize bytes: one extra byte per started group of 7.
std::size_t sevenBitPackedSize (std::size_t rawSize);

std::vector<unsigned char> packSevenBit (const unsigned char* raw, std::size_t rawSize);

// The raw bytes, or nothing when the input is not a packing: a byte with the top
// bit set, a top-bits byte with no bytes after it, or a top bit given for a byte
// that the group does not have.
std::optional<std::vector<unsigned char>> unpackSevenBit (const unsigned char* packed, std::size_t packedSize);
