/*
 * Tests the framing helpers on small hand-built tables. firmwareMessageLength measures one message
 * from an offset, and firmwareMessageKind reads a message's kind. checkFirmwareFraming returns
 * nothing for a well-formed table and otherwise the first fault, with its offset and reason.
 * Broken tables come from changing or removing one byte of a built 50-byte table, or from
 * concatenating header, data and trailer messages in wrong orders. Each parameterised case is
 * named through PrintTo and the suite's name lambda.
 */
#include "updater/ManufacturerId.h"
#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/FirmwareTableBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

int sizeOf (const Bytes& bytes) { return static_cast<int> (bytes.size()); }

//------------------------------------------------------------------------------
struct LengthCase
{
    const char* name;
    Bytes table;
    int offset;
    // Counts the bytes up to and including the first 0xF7 from the offset, or to the table's end
    // if there is none; it is 0 for an empty table or an offset at, past or before its bounds.
    int expected;
};

void PrintTo (const LengthCase& c, std::ostream* os) { *os << c.name; }

class FirmwareMessageLength : public testing::TestWithParam<LengthCase>
{
};

TEST_P (FirmwareMessageLength, CountsUpToAndIncludingTheFirstEndByte)
{
    const auto& c = GetParam();
    EXPECT_EQ (firmwareMessageLength (c.table.data(), sizeOf (c.table), c.offset), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    SmallTables, FirmwareMessageLength,
    testing::Values (LengthCase { "firstMessage", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7 }, 0, 3 },
                     LengthCase { "secondMessage", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7 }, 3, 4 },
                     LengthCase { "endByteAtOffset", { 0xF0, 0x01, 0xF7 }, 2, 1 },
                     LengthCase { "noEndByteRunsToTableEnd", { 0xF0, 0x01, 0x02, 0x03 }, 0, 4 },
                     LengthCase { "lastMessageWithoutEndByte", { 0xF0, 0xF7, 0xF0, 0x05, 0x06 }, 2, 3 },
                     LengthCase { "offsetAtTableEnd", { 0xF0, 0x01, 0xF7 }, 3, 0 },
                     LengthCase { "offsetPastTableEnd", { 0xF0, 0x01, 0xF7 }, 4, 0 },
                     LengthCase { "negativeOffset", { 0xF0, 0x01, 0xF7 }, -1, 0 },
                     LengthCase { "emptyTable", {}, 0, 0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (FirmwareMessageLengthBounds, NeverReadsPastTheGivenSize)
{
    // The 0xF7 right after the given size must not be found.
    const Bytes buffer { 0xF0, 0x01, 0x02, 0xF7 };
    // A size of 3 hides the 0xF7 at index 3, so the length runs to the given end: 3.
    EXPECT_EQ (firmwareMessageLength (buffer.data(), 3, 0), 3);
}

//------------------------------------------------------------------------------
// A well-formed table of 50 bytes: header at 0 (9 bytes), one data message at 9
// (32 bytes: a 20-byte image packed into 23), trailer at 41 (9 bytes).
Bytes smallTable()
{
    Bytes image (20);
    // 0x70 + 7i runs from 0x70 to 0xF5, so the first three bytes have a clear top bit and the rest
    // a set one, which exercises the top-bits byte.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char> (0x70 + i * 7);
    return buildFirmwareTable (image.data(), image.size());
}

Bytes controlMessage (unsigned char kind2, unsigned char kind3)
{
    // Nine bytes: 0xF0, the three ID bytes, 0x00 0x60, two kind bytes, then 0xF7. The check
    // accepts this as a header or trailer.
    return { 0xF0, manufacturerId[0], manufacturerId[1], manufacturerId[2], 0x00, 0x60, kind2, kind3, 0xF7 };
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

const Bytes header = controlMessage (0x51, 0x00);
const Bytes trailer = controlMessage (0x52, 0x01);
// The kind bytes are 0x52 0x00, followed by the payload 0x00 0x11 (a top-bits byte of 0 and one
// byte 0x11), for 11 bytes in all. So header plus data ends at 20, and adding the trailer ends at
// 29.
const Bytes data = { 0xF0, manufacturerId[0], manufacturerId[1], manufacturerId[2], 0x00, 0x60, 0x52, 0x00, 0x00, 0x11,
                     0xF7 };

TEST (FirmwareFramingCheck, AcceptsWellFormedTables)
{
    const auto table = smallTable();
    ASSERT_EQ (table.size(), 50u);
    EXPECT_FALSE (checkFirmwareFraming (table.data(), sizeOf (table)));

    // Data messages may follow one another, any number of them between header and trailer.
    const auto twoDataMessages = concat ({ header, data, data, trailer });
    EXPECT_FALSE (checkFirmwareFraming (twoDataMessages.data(), sizeOf (twoDataMessages)));
}

struct FaultCase
{
    const char* name;
    Bytes table;
    // Where the check places the fault. For a byte-level fault it is the bad byte, and for a
    // length or order fault the start of the offending message. For a kind fault it is the kind's
    // first byte, byte four of the message.
    int offset;
    const char* reason;
};

void PrintTo (const FaultCase& c, std::ostream* os) { *os << c.name; }

Bytes withByte (Bytes table, std::size_t offset, unsigned char value)
{
    // The table is taken by value and the changed copy returned, so each case alters its own fresh
    // smallTable().
    table[offset] = value;
    return table;
}

Bytes withoutByte (Bytes table, std::size_t offset)
{
    table.erase (table.begin() + static_cast<std::ptrdiff_t> (offset));
    return table;
}

class FirmwareFramingFault : public testing::TestWithParam<FaultCase>
{
};

TEST_P (FirmwareFramingFault, NamesTheOffsetOfTheFirstFault)
{
    const auto& c = GetParam();
    const auto fault = checkFirmwareFraming (c.table.data(), sizeOf (c.table));
    // ASSERT here, because fault-> would read an empty result if a broken table were accepted.
    ASSERT_TRUE (fault);
    EXPECT_EQ (fault->offset, c.offset);
    EXPECT_EQ (fault->reason, c.reason);
}

// Offsets follow the 50-byte layout. The data message's ID sits at 10..12, the trailer's at
// 42..44, and the data kind starts at 13, so changing byte 15 reports 13. Removing byte 40, the
// data message's 0xF7, leaves the trailer's 0xF0 at 40 inside it. In the concatenated tables the
// second message starts at 9, the third at 20 and the fourth at 29.
INSTANTIATE_TEST_SUITE_P (
    BrokenTables, FirmwareFramingFault,
    testing::Values (
        FaultCase { "empty", {}, 0, "empty table" },
        FaultCase { "firstByteNotStart", withByte (smallTable(), 0, 0x00), 0, "first byte is not 0xF0" },
        FaultCase { "topBitByteInHeader", withByte (smallTable(), 5, 0x80), 5,
                    "byte with the top bit set inside a message" },
        FaultCase { "topBitByteInPayload", withByte (smallTable(), 20, 0x85), 20,
                    "byte with the top bit set inside a message" },
        FaultCase { "lastByteNotEnd", withByte (smallTable(), 49, 0x00), 49,
                    "last byte is not 0xF7 (the last message has no end byte)" },
        FaultCase { "lastByteMissing", withoutByte (smallTable(), 49), 48,
                    "last byte is not 0xF7 (the last message has no end byte)" },
        FaultCase { "dataMessageEndMissing", withoutByte (smallTable(), 40), 40,
                    "0xF0 inside a message (missing 0xF7 end byte)" },
        FaultCase { "strayByteBetweenMessages", concat ({ header, { 0x00 }, data, trailer }), 9,
                    "message does not begin with 0xF0" },
        FaultCase { "wrongIdInHeader", withByte (smallTable(), 1, 0x7D), 1, "wrong manufacturer ID" },
        FaultCase { "wrongIdInDataMessage", withByte (smallTable(), 12, 0x00), 12, "wrong manufacturer ID" },
        FaultCase { "wrongIdInTrailer", withByte (smallTable(), 43, 0x00), 43, "wrong manufacturer ID" },
        FaultCase { "messageTooShort", concat ({ header, { 0xF0, manufacturerId[0], 0xF7 }, data, trailer }), 9,
                    "message of 3 bytes is too short to name its kind" },
        FaultCase { "unknownKind", withByte (smallTable(), 15, 0x53), 13, "unknown message kind" },
        FaultCase { "kindByte4NotZero", withByte (smallTable(), 13, 0x01), 13, "unknown message kind" },
        FaultCase { "headerTooLong", concat ({ withoutByte (header, 8), { 0x00, 0xF7 }, data, trailer }), 0,
                    "header message is 10 bytes long, not 9" },
        FaultCase { "trailerTooLong", concat ({ header, data, withoutByte (trailer, 8), { 0x00, 0xF7 } }), 20,
                    "trailer message is 10 bytes long, not 9" },
        FaultCase { "noHeader", concat ({ data, trailer }), 0, "first message is not the header" },
        FaultCase { "trailerFirst", concat ({ trailer, data, trailer }), 0, "first message is not the header" },
        FaultCase { "secondHeader", concat ({ header, data, header, trailer }), 20,
                    "header message after the first message" },
        FaultCase { "noDataMessage", concat ({ header, trailer }), 9, "trailer before any data message" },
        FaultCase { "noTrailer", concat ({ header, data, data }), 20, "last message is not the trailer" },
        FaultCase { "messageAfterTrailer", concat ({ header, data, trailer, data }), 29, "message after the trailer" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (FirmwareMessageKindOf, ReadsBytesFourToSeven)
{
    EXPECT_EQ (firmwareMessageKind (header.data(), sizeOf (header)), FirmwareMessageKind::header);
    EXPECT_EQ (firmwareMessageKind (data.data(), sizeOf (data)), FirmwareMessageKind::data);
    EXPECT_EQ (firmwareMessageKind (trailer.data(), sizeOf (trailer)), FirmwareMessageKind::trailer);
    // Cut to 8 bytes, the same header bytes read as unknown, so the kind depends on the given
    // length as well as on bytes four to seven.
    EXPECT_EQ (firmwareMessageKind (header.data(), 8), FirmwareMessageKind::unknown);
}
} // namespace
