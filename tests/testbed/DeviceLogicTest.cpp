// The virtual device's message logic: version request and reply bytes, and
// the update stream check against tables built by the firmware library.
#include "UpdateStreamCheck.h"
#include "VersionMessages.h"
#include "VirtualMidiSystem.h"

#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/FirmwareTableBuilder.h"
#include "updater/firmware/StandInFirmwareImage.h"

#include <gtest/gtest.h>

using namespace tarnwick::device;

namespace
{
// VersionRequestIsRecognisedExactly flips every one of these seventeen bytes in turn, so each byte
// takes part in the match, including the zero fields.
const Bytes versionRequest { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7 };
// Sent before the table's messages. Without it, a fresh check answers notMine to the table header,
// as the last step of BrokenUpdateStreamsFail shows.
const Bytes updateStart { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x6F, 0x7E, 0x7E, 0xF7 };

// The table cut into its messages.
std::vector<Bytes> messagesOf (const std::vector<unsigned char>& table)
{
    std::vector<Bytes> out;
    int offset = 0;
    const int size = static_cast<int> (table.size());
    while (offset < size)
    {
        // The length of the message that starts at offset is read from the table itself. Each
        // slice copies exactly those bytes, so the messages cover the table in order. Each length
        // must be at least one, or offset never advances.
        const int n = firmwareMessageLength (table.data(), size, offset);
        out.emplace_back (table.begin() + offset, table.begin() + offset + n);
        offset += n;
    }
    return out;
}

UpdateStreamCheck::Step feed (UpdateStreamCheck& check, const std::vector<Bytes>& messages)
{
    // An empty list returns notMine. Otherwise the loop stops at the first step other than
    // accepted (completed or failed) and returns it. If every message is accepted, it returns
    // accepted.
    auto step = UpdateStreamCheck::Step::notMine;
    for (const auto& m : messages)
        if ((step = check.take (m)) != UpdateStreamCheck::Step::accepted)
            break;
    return step;
}
} // namespace

TEST (DeviceLogic, VersionRequestIsRecognisedExactly)
{
    EXPECT_TRUE (isVersionRequest (versionRequest));
    for (std::size_t i = 0; i < versionRequest.size(); ++i)
    {
        Bytes changed = versionRequest;
        // Any single-bit change must be rejected, whichever byte it hits, the framing bytes 0xF0
        // and 0xF7 included.
        changed[i] ^= 0x01;
        EXPECT_FALSE (isVersionRequest (changed)) << "byte " << i;
    }
    Bytes longer = versionRequest;
    // One extra zero before the final 0xF7 keeps the prefix and the ending but changes the length,
    // so this message must not match.
    longer.insert (longer.end() - 1, 0x00);
    EXPECT_FALSE (isVersionRequest (longer));
}

TEST (DeviceLogic, VersionReplyBytes)
{
    const auto v = parseVersion ("2:1:0:99:31");
    ASSERT_TRUE (v.has_value());
    // The fourth field, 99, appears as 0x63 at index 10. The build, 31, appears as the digits 0,
    // 0, 0x1F at indexes 12 to 14.
    EXPECT_EQ (makeVersionReply (*v), (Bytes { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04, 0x21, 0x00, 0x63, 0x00,
                                               0x00, 0x00, 0x1F, 0xF7 }));
    // The build number as three 7-bit digits, most significant first.
    EXPECT_EQ (makeVersionReply ({ 0, 1, 1, 0, 3 * 16384 + 5 * 128 + 7 })[12], 3);
    // 3 * 16384 + 5 * 128 + 7 = 49799. Because 16384 is 128 squared, this splits into the digits
    // 3, 5 and 7.
    EXPECT_EQ (makeVersionReply ({ 0, 1, 1, 0, 3 * 16384 + 5 * 128 + 7 })[13], 5);
    EXPECT_EQ (makeVersionReply ({ 0, 1, 1, 0, 3 * 16384 + 5 * 128 + 7 })[14], 7);
    // Rejected, in order: only four fields; a second field of 16; a build that is not a number;
    // and build 2097152, which is 128 cubed and would need a fourth 7-bit digit.
    for (const char* bad : { "1:2:3:4", "0:16:0:0:0", "0:1:0:0:x", "0:1:0:0:2097152" })
        EXPECT_FALSE (parseVersion (bad).has_value()) << bad;
}

TEST (DeviceLogic, ValidUpdateOfTheStandInImageCompletes)
{
    const auto image = makeStandInFirmwareImage();
    auto messages = messagesOf (buildFirmwareTable (image.data(), image.size()));
    messages.insert (messages.begin(), updateStart);

    UpdateStreamCheck check;
    EXPECT_EQ (feed (check, messages), UpdateStreamCheck::Step::completed);
    // The check reassembles the data blocks, and the result must equal the image byte for byte.
    EXPECT_EQ (check.image(), image);
    char hex[9];
    std::snprintf (hex, sizeof hex, "%08x", firmwareImageChecksum (image.data(), image.size()));
    // 261416 bytes make 510 full blocks of 512 (261120 bytes) plus a last block of 296, hence
    // blocks=511. The checksum is formatted as eight zero-padded lowercase hex digits.
    EXPECT_EQ (check.result(), "update ok blocks=511 bytes=261416 checksum=" + std::string (hex) + " stand-in=yes");
    EXPECT_FALSE (check.inProgress());
}

TEST (DeviceLogic, BrokenUpdateStreamsFail)
{
    const Bytes image (1500, 0xA5); // three blocks, the last one short
    const auto table = messagesOf (buildFirmwareTable (image.data(), image.size()));
    ASSERT_EQ (table.size(), 5u); // header, 3 data, trailer
    auto with = [&] (std::vector<Bytes> m)
    {
        m.insert (m.begin(), updateStart);
        return m;
    };
    struct Case
    {
        const char* what;
        std::vector<Bytes> messages;
        std::string reason;
    };
    // Changing byte 2 of the first data message must be reported as a wrong manufacturer ID.
    Bytes wrongMaker = table[1];
    wrongMaker[2] = 0x22;
    Bytes topBit = table[1];
    // 0x80 inside the SysEx body is a byte with its top bit set, which 7-bit data framing does not
    // allow.
    topBit[20] = 0x80;
    // Each case starts with update-start, and feed stops at the first message that fails. table[3]
    // is the short block, so sending it before table[1] fails: only the last block may be short.
    const Case cases[] = {
        { "no header", with ({ table[1], table[2] }), "expected the table header" },
        { "trailer first", with ({ table[0], table[4] }), "trailer before any data message" },
        { "wrong manufacturer", with ({ table[0], wrongMaker }), "wrong manufacturer ID" },
        { "top bit inside", with ({ table[0], topBit }), "bad framing" },
        { "short block not last", with ({ table[0], table[3], table[1] }), "data block of 512 bytes" },
        { "header twice", with ({ table[0], table[0] }), "unexpected message kind" },
    };
    for (const auto& c : cases)
    {
        UpdateStreamCheck check;
        EXPECT_EQ (feed (check, c.messages), UpdateStreamCheck::Step::failed) << c.what;
        EXPECT_NE (check.result().find (c.reason), std::string::npos) << c.what << ": " << check.result();
    }
    UpdateStreamCheck check;
    EXPECT_EQ (check.take (table[0]), UpdateStreamCheck::Step::notMine) << "a header without update-start";
}

TEST (DeviceLogic, RecordLinesParse)
{
    // A line starting with "# " becomes a note without that prefix. Any other line gives a
    // timestamp in nanoseconds followed by hex bytes.
    const auto entries = tarnwick::testbed::parseRecord ("# plugged client=128 name=Tarnwick\n"
                                                         "123456789 f0 7e 7f 06 01 f7\n");
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].note, "plugged client=128 name=Tarnwick");
    EXPECT_EQ (entries[1].monotonicNs, 123456789);
    EXPECT_EQ (entries[1].bytes, (Bytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));
}
