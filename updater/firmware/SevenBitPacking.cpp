/*
 * Converts between raw bytes and the 7-bit SysEx encoding: packing emits a top-bits byte and up to
 * 7 low-7-bit bytes per group, and unpacking reverses this while refusing malformed input.
 */
#include "updater/firmware/SevenBitPacking.h"

#include <algorithm>

namespace
{
constexpr std::size_t groupSize = 7;
}

// E.g. 10 raw bytes form 2 groups, so they pack into 12 bytes.
std::size_t sevenBitPackedSize (std::size_t rawSize) { return rawSize + (rawSize + groupSize - 1) / groupSize; }

std::vector<unsigned char> packSevenBit (const unsigned char* raw, std::size_t rawSize)
{
    std::vector<unsigned char> packed;
    packed.reserve (sevenBitPackedSize (rawSize));

    for (std::size_t start = 0; start < rawSize; start += groupSize)
    {
        const auto count = std::min (groupSize, rawSize - start);
        unsigned int topBits = 0;

        for (std::size_t i = 0; i < count; ++i)
            topBits |= static_cast<unsigned int> (raw[start + i] >> 7) << i;

        packed.push_back (static_cast<unsigned char> (topBits));

        for (std::size_t i = 0; i < count; ++i)
            packed.push_back (static_cast<unsigned char> (raw[start + i] & 0x7F));
    }

    return packed;
}

std::optional<std::vector<unsigned char>> unpackSevenBit (const unsigned char* packed, std::size_t packedSize)
{
    std::vector<unsigned char> raw;
    raw.reserve (packedSize);

    for (std::size_t start = 0; start < packedSize; start += groupSize + 1)
    {
        // start < packedSize, so the subtraction never underflows; a trailing group of 4 packed
        // bytes gives count 3.
        const auto count = std::min (groupSize, packedSize - start - 1);
        const unsigned int topBits = packed[start];

        // count == 0: a lone top-bits byte; bits at or above count: top bits for
        // bytes the group does not have.
        if (count == 0 || (topBits >> count) != 0)
            return std::nullopt;

        for (std::size_t i = 0; i < count; ++i)
        {
            const unsigned int low = packed[start + 1 + i];

            if (low > 0x7F)
                return std::nullopt;

            // Bit i of topBits restores the top bit of byte i.
            raw.push_back (static_cast<unsigned char> (low | (((topBits >> i) & 1U) << 7)));
        }
    }

    return raw;
}
