/*
 * Generates a fixed firmware image deterministically, first the title and then xorshift32 output,
 * and computes a CRC-32 over any byte range using a 256-entry table built on first use.
 */
#include "updater/firmware/StandInFirmwareImage.h"

#include <array>

std::vector<unsigned char> makeStandInFirmwareImage()
{
    std::vector<unsigned char> image (standInFirmwareImageTitle,
                                      standInFirmwareImageTitle
                                          + sizeof standInFirmwareImageTitle); // with its zero byte
    image.reserve (standInFirmwareImageSize);

    // xorshift32 (Marsaglia, shifts 13, 17, 5); each step gives the image its low byte.
    std::uint32_t state = 0x54524E57; // "TRNW"

    // The seed is fixed, so every call yields the same bytes and the image's checksum never
    // changes between calls.
    while (image.size() < standInFirmwareImageSize)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image.push_back (static_cast<unsigned char> (state & 0xFFU));
    }

    return image;
}

namespace
{
std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table {};

    // Each entry is byte n run through 8 shift-and-conditional-XOR steps, which is the bytewise
    // form of the reflected CRC.
    for (std::uint32_t n = 0; n < table.size(); ++n)
    {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }

    return table;
}
} // namespace

std::uint32_t firmwareImageChecksum (const unsigned char* data, std::size_t size)
{
    // Built on the first call; a function-local static is initialised only once, even with
    // concurrent callers.
    static const auto table = makeCrcTable();
    std::uint32_t crc = 0xFFFFFFFFU;

    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFU] ^ (crc >> 8);

    return crc ^ 0xFFFFFFFFU;
}
