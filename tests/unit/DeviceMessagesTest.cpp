/*
 * Tests versionTextFromReply on replies built from the values of bytes 8 to 14, the release-type
 * suffixes of formatDeviceVersion, and the exact bytes of both outgoing messages. The helpers
 * below change, lengthen or shorten such a reply so that each case shows one rule of the parser.
 */
#include "updater/DeviceMessages.h"
#include "support/CaseName.h"
#include "support/VersionReplyBytes.h"
#include "updater/ManufacturerId.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

// Byte 8 holds the release type in its high nibble and the major in its low one, bytes 9 and 10
// the minor and patch, and bytes 12 to 14 the build number; the parser never reads byte 11.
Bytes reply (std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11, std::uint8_t b12, std::uint8_t b13,
             std::uint8_t b14)
{
    return versionReplyBytes (b8, b9, b10, b11, b12, b13, b14);
}

// at() throws on an index past the reply's end rather than writing outside it.
Bytes withBytes (Bytes bytes, std::initializer_list<std::pair<std::size_t, juce::uint8>> changes)
{
    for (auto [index, value] : changes)
        bytes.at (index) = value;
    return bytes;
}

// Inserts four bytes ahead of the last one, so the reply still ends with its closing byte.
Bytes withExtraBytes (Bytes bytes)
{
    bytes.insert (bytes.end() - 1, { 0x11, 0x22, 0x33, 0x7F });
    return bytes;
}

// The reply's first count - 1 bytes, then the end byte: a message of count bytes.
Bytes cutShort (const Bytes& bytes, std::size_t count)
{
    // cutShort (beta, 15) keeps bytes 0 to 13 and puts 0xF7 at index 14, where the parser reads
    // the build number's low byte.
    Bytes shortened (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (count - 1));
    shortened.push_back (0xF7);
    return shortened;
}

std::optional<juce::String> parse (const Bytes& bytes)
{
    // An empty vector may give a null data(), so the parser has to reject it on its size alone.
    return versionTextFromReply (bytes.data(), static_cast<int> (bytes.size()));
}

struct ReplyCase
{
    const char* what;
    Bytes bytes;
    const char* text; // nullptr: not a version reply
};

class VersionReplyTest : public testing::TestWithParam<ReplyCase>
{
};

TEST_P (VersionReplyTest, GivesTheDeviceVersionText)
{
    const auto& c = GetParam();
    const auto text = parse (c.bytes);

    if (c.text == nullptr)
        EXPECT_FALSE (text.has_value()) << c.what << ": " << text.value_or ("").toStdString();
    else
        EXPECT_EQ (text.value_or ("<none>"), juce::String (c.text)) << c.what;
}

// Release type 1 and major 1, minor 2, patch 5 and build number 40: the reply that several cases
// change.
const Bytes beta = reply (0x11, 2, 5, 0, 0, 0, 40);

// In worked example 2, 0x20 gives release type 2 (Alpha) and major 0, so the text reads 1.0.03,
// patch 9 is dropped and byte 11's 0x55 is ignored; the build number is 2 * 128 + 5 = 261. The
// 15-byte reply reads its closing 0xF7 as the build's low byte, giving 247. The 14-byte and 8-byte
// replies fail the length check whatever byte 7 holds.
INSTANTIATE_TEST_SUITE_P (
    Replies, VersionReplyTest,
    testing::Values (
        ReplyCase { "worked example 1", beta, "1.2.05 b40 Beta" },
        ReplyCase { "worked example 2", reply (0x20, 3, 9, 0x55, 0, 2, 5), "1.0.03 b261 Alpha" },
        ReplyCase { "worked example 3", reply (0x32, 10, 123, 0, 1, 0, 0), "2.10.123 b16384 Demo" },
        ReplyCase { "worked example 4", reply (0x04, 0, 7, 0x7F, 0, 1, 0), "4.0.07 b128" },
        ReplyCase { "worked example 5", reply (0x53, 4, 1, 0, 0, 0, 7), "3.4.01 b7" },
        ReplyCase { "worked example 6", reply (0x00, 12, 0x42, 0, 0, 0, 0), "1.0.12 b0" },
        ReplyCase { "patch ignored with major 0", reply (0x00, 12, 0x7F, 0, 0, 0, 0), "1.0.12 b0" },
        ReplyCase {
            "bytes 1 to 6 and 11 ignored",
            withBytes (beta, { { 1, 0x7F }, { 2, 0 }, { 3, 0x12 }, { 4, 0x7F }, { 5, 0 }, { 6, 0 }, { 11, 0x7F } }),
            "1.2.05 b40 Beta" },
        ReplyCase { "bytes from 15 on ignored", withExtraBytes (beta), "1.2.05 b40 Beta" },
        ReplyCase { "release type 0", reply (0x01, 2, 5, 0, 0, 0, 40), "1.2.05 b40" },
        ReplyCase { "release type 4", reply (0x41, 2, 5, 0, 0, 0, 40), "1.2.05 b40" },
        ReplyCase { "release type 9", reply (0x91, 2, 5, 0, 0, 0, 40), "1.2.05 b40" },
        ReplyCase { "release type 15", reply (0xF1, 2, 5, 0, 0, 0, 40), "1.2.05 b40" },
        ReplyCase { "minor and patch of 100 or more", reply (0x01, 200, 100, 0, 0, 0, 1), "1.200.100 b1" },
        ReplyCase { "major 15", reply (0x0F, 0, 0, 0, 0, 0, 0), "15.0.00 b0" },
        ReplyCase { "largest 7-bit build number", reply (0x01, 1, 0, 0, 0x7F, 0x7F, 0x7F), "1.1.00 b2097151" },
        ReplyCase { "reply of exactly 15 bytes: its end byte counts in the build number", cutShort (beta, 15),
                    "1.2.05 b247 Beta" },
        ReplyCase { "14 bytes with 0x04 in byte 7", cutShort (beta, 14), nullptr },
        ReplyCase { "8 bytes", cutShort (beta, 8), nullptr }, ReplyCase { "one byte", Bytes { 0xF0 }, nullptr },
        ReplyCase { "empty", Bytes {}, nullptr },
        ReplyCase { "another value in byte 7", withBytes (beta, { { 7, 0x05 } }), nullptr },
        ReplyCase { "not a SysEx", withBytes (beta, { { 0, 0x90 } }), nullptr },
        ReplyCase { "channel message", Bytes { 0x90, 0x3C, 0x64 }, nullptr }),
    NamedByWhat());

// Every call uses major 1, so the text takes the full major.minor.patch form, and patch 0 prints
// as two digits, 00.
TEST (VersionTextTest, SuffixesFollowTheReleaseType)
{
    EXPECT_EQ (formatDeviceVersion (1, 1, 1, 0, 32), "1.1.00 b32 Beta");
    EXPECT_EQ (formatDeviceVersion (2, 1, 1, 0, 32), "1.1.00 b32 Alpha");
    EXPECT_EQ (formatDeviceVersion (3, 1, 1, 0, 32), "1.1.00 b32 Demo");
    EXPECT_EQ (formatDeviceVersion (0, 1, 1, 0, 32), "1.1.00 b32");
}

// The expected bytes are written out in full; byte 7's 0x04 comes from makeVersionRequest's
// default argument.
TEST (OutgoingMessagesTest, VersionRequestIsItsSeventeenBytes)
{
    const Bytes expected { 0xF0,
                           manufacturerId[0],
                           manufacturerId[1],
                           manufacturerId[2],
                           0x00,
                           0x11,
                           0x7E,
                           0x04,
                           0x00,
                           0x00,
                           0x00,
                           0x00,
                           0x00,
                           0x00,
                           0x00,
                           0x00,
                           0xF7 };
    const auto request = makeVersionRequest();
    EXPECT_EQ (Bytes (request.begin(), request.end()), expected);
}

TEST (OutgoingMessagesTest, UpdateStartMessageIsItsNineBytes)
{
    const Bytes expected {
        0xF0, manufacturerId[0], manufacturerId[1], manufacturerId[2], 0x00, 0x6F, 0x7E, 0x7E, 0xF7
    };
    const auto message = makeUpdateStartMessage();
    EXPECT_EQ (Bytes (message.begin(), message.end()), expected);
}
} // namespace
