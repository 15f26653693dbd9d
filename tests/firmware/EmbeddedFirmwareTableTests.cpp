#include "updater/ManufacturerId.h"
#include "updater/firmware/EmbeddedFirmwareTable.h"
#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/FirmwareTableBuilder.h"
#include "updater/firmware/FirmwareTableReader.h"
#include "updater/firmware/StandInFirmwareImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Message
{
    int offset;
    int length;

    bool operator== (const Message& other) const { return offset == other.offset && length == other.length; }
};

void PrintTo (const Message& m, std::ostream* os) { *os << "{offset " << m.offset << ", length " << m.length << "}"; }

// Cuts the table the way the transfer does: from offset 0, each message up to its 0xF7.
std::vector<Message> cutEmbeddedTable()
{
    std::vector<Message> messages;
    // Inside the table the length is never 0 (the length tests give 0 only at or past the end), so
    // each step moves forward and the walk stops where the last message ends.
    for (int offset = 0; offset < embeddedFirmwareTableSize;)
    {
        const int length = firmwareMessageLength (embeddedFirmwareTable, embeddedFirmwareTableSize, offset);
        messages.push_back ({ offset, length });
        offset += length;
    }
    return messages;
}

TEST (EmbeddedFirmwareTable, CutsInto513MessagesOfTheExpectedLengthsAndOffsets)
{
    ASSERT_EQ (embeddedFirmwareTableSize, 303816);

    // Laid out as a 9-byte header, 510 data messages of 595 bytes (a 512-byte block packed to 586,
    // plus 9), one of 348 (296 packed to 339, plus 9), then the 9-byte trailer: 9 + 510 × 595 =
    // 303459, + 348 = 303807, + 9 = 303816.
    std::vector<Message> expected { { 0, 9 } };
    for (int k = 1; k <= 510; ++k)
        expected.push_back ({ 9 + (k - 1) * 595, 595 });
    expected.push_back ({ 303459, 348 });
    expected.push_back ({ 303807, 9 });

    const auto messages = cutEmbeddedTable();
    EXPECT_EQ (messages, expected);

    ASSERT_EQ (messages.size(), 513u);
    EXPECT_EQ (messages[1], (Message { 9, 595 }));
    // The last full-size data message: 9 + 509 × 595 = 302864.
    EXPECT_EQ (messages[510], (Message { 302864, 595 }));
    EXPECT_EQ (messages.back().offset + messages.back().length, embeddedFirmwareTableSize);
}

TEST (EmbeddedFirmwareTable, EveryMessageIsFramedAndCarriesTheManufacturerId)
{
    for (const auto& m : cutEmbeddedTable())
    {
        SCOPED_TRACE (m.offset);
        const auto* message = embeddedFirmwareTable + m.offset;

        EXPECT_EQ (message[0], 0xF0);
        EXPECT_EQ (message[m.length - 1], 0xF7);
        EXPECT_EQ (std::memcmp (message + 1, manufacturerId.data(), manufacturerId.size()), 0);

        // ASSERT ends the whole test at the first top-bit byte, so a bad message reports once
        // rather than once per byte.
        for (int i = 1; i < m.length - 1; ++i)
            ASSERT_LT (message[i], 0x80) << "at byte " << i;
    }
}

TEST (EmbeddedFirmwareTable, MessageKindsAreHeaderThenDataThenTrailer)
{
    const struct
    {
        int offset;
        FirmwareMessageKind kind;
    } cases[] {
        { 0, FirmwareMessageKind::header },       { 9, FirmwareMessageKind::data },
        { 302864, FirmwareMessageKind::data },    { 303459, FirmwareMessageKind::data },
        { 303807, FirmwareMessageKind::trailer },
    };

    for (const auto& c : cases)
        EXPECT_EQ (
            firmwareMessageKind (embeddedFirmwareTable + c.offset,
                                 firmwareMessageLength (embeddedFirmwareTable, embeddedFirmwareTableSize, c.offset)),
            c.kind)
            << "at offset " << c.offset;

    // An empty result means no fault, so EXPECT_FALSE passes only on a well-formed table.
    EXPECT_FALSE (checkFirmwareFraming (embeddedFirmwareTable, embeddedFirmwareTableSize));
}

TEST (EmbeddedFirmwareTable, IsThePackedStandInImage)
{
    const auto image = makeStandInFirmwareImage();
    const auto table = buildFirmwareTable (image.data(), image.size());

    ASSERT_EQ (table.size(), static_cast<std::size_t> (embeddedFirmwareTableSize));
    EXPECT_EQ (std::memcmp (table.data(), embeddedFirmwareTable, table.size()), 0);
}

TEST (EmbeddedFirmwareTable, UnpacksToTheStandInImageAndItsChecksum)
{
    const auto image = makeStandInFirmwareImage();
    const auto unpacked = unpackFirmwareTable (embeddedFirmwareTable, embeddedFirmwareTableSize);

    ASSERT_TRUE (unpacked);
    EXPECT_EQ (*unpacked, image);
    EXPECT_EQ (firmwareImageChecksum (unpacked->data(), unpacked->size()),
               firmwareImageChecksum (image.data(), image.size()));
}

TEST (FirmwareTableReading, RejectsBrokenTablesAndPayloads)
{
    // 0x82 is the only byte with its top bit set, so the built payload's top-bits byte is 0x02.
    const std::vector<unsigned char> image { 0x01, 0x82, 0x03 };
    auto table = buildFirmwareTable (image.data(), image.size());
    ASSERT_EQ (unpackFirmwareTable (table.data(), static_cast<int> (table.size())), image);

    // Payload at 17: top-bits byte 0x02, then 01 02 03. A top bit for a fourth byte
    // keeps the framing but is no packing.
    table[17] = 0x0A;
    // The framing check still passes because 0x0A is below 0x80; only unpacking sees that bit 3
    // names a byte that is not there.
    EXPECT_FALSE (checkFirmwareFraming (table.data(), static_cast<int> (table.size())));
    EXPECT_FALSE (unpackFirmwareTable (table.data(), static_cast<int> (table.size())));

    table[17] = 0x02;
    // With the top-bits byte restored, a low byte of 0x81 breaks the seven-bit rule, and unpacking
    // refuses it.
    table[18] = 0x81;
    EXPECT_FALSE (unpackFirmwareTable (table.data(), static_cast<int> (table.size())));
}

TEST (StandInFirmwareImage, IsTitledAndOfTheFirmwareSize)
{
    const auto image = makeStandInFirmwareImage();
    // 261416 = 510 × 512 + 296, the block sizes carried by the table's data messages.
    ASSERT_EQ (image.size(), 261416u);
    // The image starts with a NUL-terminated title, read here as a C string.
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (image.data())), "TARNWICK STAND-IN FIRMWARE 1.1.00 b32");
    EXPECT_EQ (makeStandInFirmwareImage(), image);
}

TEST (FirmwareImageChecksum, IsCrc32Ieee)
{
    const struct
    {
        const char* text;
        std::uint32_t crc;
    } cases[] { { "", 0x00000000U },
                { "a", 0xE8B7BE43U },
                { "123456789", 0xCBF43926U },
                { "The quick brown fox jumps over the lazy dog", 0x414FA339U } };

    // These are the standard CRC-32 check values, and the empty input gives 0.
    for (const auto& c : cases)
        EXPECT_EQ (firmwareImageChecksum (reinterpret_cast<const unsigned char*> (c.text), std::strlen (c.text)), c.crc)
            << c.text;
}
} // namespace
