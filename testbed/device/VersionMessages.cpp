/*
 * Builds and recognises the device's fixed SysEx messages by their exact byte layout, and converts
 * between byte vectors and hex text. Version text is parsed and range-checked so that every field
 * fits the bit fields of the reply.
 */
#include "VersionMessages.h"

#include "updater/ManufacturerId.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace tarnwick::device
{

namespace
{
bool startsWithMaker (const Bytes& m)
{
    return m.size() >= 4 && m[0] == 0xF0 && m[1] == manufacturerId[0] && m[2] == manufacturerId[1]
           && m[3] == manufacturerId[2];
}

// Keeps the low seven bits, so 200 becomes 72.
std::uint8_t seven (int v) { return static_cast<std::uint8_t> (v & 0x7F); }
} // namespace

std::optional<FirmwareVersion> parseVersion (const std::string& text)
{
    FirmwareVersion v;
    char tail = 0;
    // The trailing %c catches extra text: "0:1:0:99:31x" fills tail, sscanf returns 6, and the
    // text is rejected.
    if (std::sscanf (text.c_str(), "%d:%d:%d:%d:%d%c", &v.releaseType, &v.major, &v.minor, &v.patch, &v.build, &tail)
        != 5)
        return std::nullopt;
    // The ranges match the reply: releaseType 3 bits, major 4 bits, minor and patch 7 bits each,
    // and build three 7-bit digits, so it must be below 2097152.
    if (v.releaseType < 0 || v.releaseType > 7 || v.major < 0 || v.major > 15 || v.minor < 0 || v.minor > 127
        || v.patch < 0 || v.patch > 127 || v.build < 0 || v.build >= 128 * 128 * 128)
        return std::nullopt;
    return v;
}

bool isVersionRequest (const Bytes& m)
{
    // Fixed length and header; the loop below also requires bytes 8 to 15 to be zero.
    if (m.size() != 17 || !startsWithMaker (m) || m[4] != 0x00 || m[5] != 0x11 || m[6] != 0x7E || m[7] != 0x04
        || m[16] != 0xF7)
        return false;
    for (std::size_t i = 8; i < 16; ++i)
        if (m[i] != 0x00)
            return false;
    return true;
}

Bytes makeVersionReply (const FirmwareVersion& v)
{
    // Build 31 gives the digits 00 00 1F. Build 200 gives 00 01 48, because 200 >> 7 is 1 and 200
    // & 0x7F is 72.
    return { 0xF0,
             manufacturerId[0],
             manufacturerId[1],
             manufacturerId[2],
             0x00,
             0x11,
             0x7E,
             0x04,
             static_cast<std::uint8_t> ((v.releaseType & 0x07) << 4 | (v.major & 0x0F)),
             seven (v.minor),
             seven (v.patch),
             0x00,
             seven (v.build >> 14),
             seven (v.build >> 7),
             seven (v.build),
             0xF7 };
}

bool isUpdateStart (const Bytes& m)
{
    return m.size() == 9 && startsWithMaker (m) && m[4] == 0x00 && m[5] == 0x6F && m[6] == 0x7E && m[7] == 0x7E
           && m[8] == 0xF7;
}

std::string toHex (const Bytes& bytes)
{
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // %02x on a byte writes two lowercase digits plus a terminator, which the four-character
        // buffer holds.
        std::snprintf (two, sizeof two, "%02x", bytes[i]);
        if (i > 0)
            out += ' ';
        out += two;
    }
    return out;
}

std::optional<Bytes> parseHex (const std::string& text)
{
    std::string digits;
    for (const char c : text)
    {
        // Whitespace anywhere is skipped, so "f0 7e" and "f07e" give the same bytes; an empty or
        // all-space text gives an empty vector.
        if (std::isspace (static_cast<unsigned char> (c)) != 0)
            continue;
        if (std::isxdigit (static_cast<unsigned char> (c)) == 0)
            return std::nullopt;
        digits += c;
    }
    // An odd digit count, such as "f07", is rejected rather than padded.
    if (digits.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back (static_cast<std::uint8_t> (std::stoi (digits.substr (i, 2), nullptr, 16)));
    return out;
}

} // namespace tarnwick::device
