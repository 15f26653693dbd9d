#pragma once

#include <cstddef>
#include <vector>

// Each data message carries one block of the image, packed 7 bits to a byte.
inline constexpr std::size_t firmwareBlockSize = 512;

// The firmware table for an image: the header message, one data message per
// 512-byte block (the last block may be shorter), then the trailer.
std::vector<unsigned char> buildFirmwareTable (const unsigned char* image, std::size_t imageSize);
