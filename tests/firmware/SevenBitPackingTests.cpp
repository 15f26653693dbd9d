/*
 * Tests the seven-bit packing of firmware payloads. Raw bytes go in groups of up to seven, each
 * led by a byte whose bit i holds the top bit of the group's byte i and followed by the bytes' low
 * seven bits. Exact packings, round trips over every last-group size, the packed size and refusal
 * of impossible input are checked.
 */
#include "updater/firmware/SevenBitPacking.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes pack (const Bytes& raw) { return packSevenBit (raw.data(), raw.size()); }
std::optional<Bytes> unpack (const Bytes& packed) { return unpackSevenBit (packed.data(), packed.size()); }

// Bytes with every top-bit pattern across groups.
Bytes patternOfSize (std::size_t size)
{
    Bytes raw (size);
    for (std::size_t i = 0; i < size; ++i)
        raw[i] = static_cast<unsigned char> ((i * 0x9D + 0x3B) & 0xFF);
    return raw;
}

TEST (SevenBitPacking, PacksTopBitsFirstWithBitIForByteI)
{
    const struct
    {
        Bytes raw;
        Bytes packed;
    } cases[] {
        { {}, {} },
        { { 0x80 }, { 0x01, 0x00 } },
        { { 0x12, 0xFF, 0x7F }, { 0x02, 0x12, 0x7F, 0x7F } },
        { { 0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87 }, { 0x55, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07 } },
        { { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE },
          { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x7E } },
    };

    for (const auto& c : cases)
    {
        // For example, 0x81 0x02 0x83 0x04 0x85 0x06 0x87 packs to 0x55, bits 0, 2, 4 and 6, ahead
        // of the low bits. Eight bytes make a full group of seven and then a group of one.
        EXPECT_EQ (pack (c.raw), c.packed);
        EXPECT_EQ (unpack (c.packed), c.raw);
    }
}

TEST (SevenBitPacking, RoundTripsEverySizeOfLastGroup)
{
    // 0 to 7 bytes in the last group, including the firmware's 512 and 296-byte blocks.
    for (std::size_t size : { 0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 13u, 14u, 15u, 296u, 512u })
    {
        SCOPED_TRACE (size);
        const auto raw = patternOfSize (size);
        const auto packed = pack (raw);

        EXPECT_EQ (packed.size(), sevenBitPackedSize (size));
        for (auto byte : packed)
            ASSERT_LT (byte, 0x80);
        EXPECT_EQ (unpack (packed), raw);
    }

    // 512 bytes make 73 full groups (584 packed) plus one byte (2), giving 586; 296 bytes make 42
    // groups (336) plus two bytes (3), giving 339.
    EXPECT_EQ (sevenBitPackedSize (512), 586u);
    EXPECT_EQ (sevenBitPackedSize (296), 339u);
}

TEST (SevenBitUnpacking, RejectsWhatNoPackingProduces)
{
    const struct
    {
        const char* what;
        Bytes packed;
    } cases[] {
        { "top-bit byte among the low bytes", { 0x00, 0x01, 0x80 } },
        { "top-bit byte as the top-bits byte", { 0x80, 0x01 } },
        { "lone top-bits byte", { 0x00 } },
        { "lone top-bits byte after a full group", { 0x00, 1, 2, 3, 4, 5, 6, 7, 0x00 } },
        { "top bit for a byte the short group lacks", { 0x04, 0x01, 0x02 } },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (unpack (c.packed)) << c.what;
}
} // namespace
