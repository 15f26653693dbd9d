// Any bytes as one incoming MIDI message through the reply parser. Only a
// reply (0xF0 first, 0x04 in byte 7, 15 bytes or more) gives a text; the text
// is the one its fields spell, whatever their values, and the bytes that are
// no field (1 to 6, 11, 15 on, and 10 when the major number is 0) change
// nothing. ASan's exact-size input buffer catches any read past the message.

#include "updater/DeviceMessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void require (bool condition)
{
    if (!condition)
        std::abort();
}

// printf's "%02d", built without it.
std::string twoDigits (int n) { return n >= 0 && n < 10 ? "0" + std::to_string (n) : std::to_string (n); }

// The text for the fields, composed independently of the formatter:
// "<major>.<minor>.<patch> b<build>" (major 0: "1.0.<minor>"), then the
// release type's suffix (1 Beta, 2 Alpha, 3 Demo, anything else none).
std::string expectedText (int releaseType, int major, int minor, int patch, int buildNumber)
{
    std::string text = major != 0 ? std::to_string (major) + "." + std::to_string (minor) + "." + twoDigits (patch)
                                  : "1.0." + twoDigits (minor);
    text += " b" + std::to_string (buildNumber);
    switch (releaseType)
    {
        case 1: return text + " Beta";
        case 2: return text + " Alpha";
        case 3: return text + " Demo";
        default: return text;
    }
}

void checkReply (const std::uint8_t* data, int size)
{
    const auto text = versionTextFromReply (data, size);

    const bool isReply = size >= versionReplyMinimumSize && data[0] == 0xF0 && data[7] == 0x04;
    require (text.has_value() == isReply);
    if (size < versionReplyMinimumSize)
        return;

    if (isReply)
    {
        const int major = data[8] & 0x0F;
        const int buildNumber = data[12] * 16384 + data[13] * 128 + data[14];
        require (text->toStdString() == expectedText (data[8] >> 4, major, data[9], data[10], buildNumber));
    }

    // The same message cut to 15 bytes, with every byte that is no field
    // changed, reads the same. A buffer of its own so ASan sees its end.
    std::vector<std::uint8_t> fieldsOnly (data, data + versionReplyMinimumSize);
    for (const int i : { 1, 2, 3, 4, 5, 6, 11 })
        fieldsOnly[static_cast<std::size_t> (i)] ^= 0x5A;
    if ((data[8] & 0x0F) == 0)
        fieldsOnly[10] ^= 0x5A;
    require (versionTextFromReply (fieldsOnly.data(), versionReplyMinimumSize) == text);
}

// The formatter on its own, with any numbers a caller could pass.
void checkFormatter (const std::uint8_t* data, std::size_t size)
{
    std::int32_t fields[5];
    if (size < sizeof fields)
        return;
    std::memcpy (fields, data, sizeof fields);
    const auto text = formatDeviceVersion (fields[0], fields[1], fields[2], fields[3], fields[4]);
    require (text.toStdString() == expectedText (fields[0], fields[1], fields[2], fields[3], fields[4]));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0; // longer messages add nothing: only bytes 0 to 14 are read

    checkReply (data, static_cast<int> (size));
    checkFormatter (data, size);
    return 0;
}
