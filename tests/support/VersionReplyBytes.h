#pragma once

#include "updater/ManufacturerId.h"

#include <cstdint>
#include <vector>

// A 16-byte version reply as the device sends it, with the given bytes 8 to 14.
inline std::vector<std::uint8_t> versionReplyBytes (std::uint8_t b8, std::uint8_t b9, std::uint8_t b10,
                                                    std::uint8_t b11, std::uint8_t b12, std::uint8_t b13,
                                                    std::uint8_t b14)
{
    return { 0xF0,
             manufacturerId[0],
             manufacturerId[1],
             manufacturerId[2],
             0x00,
             0x11,
             0x7E,
             0x04,
             b8,
             b9,
             b10,
             b11,
             b12,
             b13,
             b14,
             0xF7 };
}
