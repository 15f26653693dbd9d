#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::device
{

using Bytes = std::vector<std::uint8_t>;

struct FirmwareVersion
{
    int releaseType = 0;
    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;
};

// "RELEASE:MAJOR:MINOR:PATCH:BUILD", e.g. "0:1:0:99:31".
std::optional<FirmwareVersion> parseVersion (const std::string& text);

// The 17-byte version request: F0, manufacturer ID, 00 11 7E 04, eight 00, F7.
bool isVersionRequest (const Bytes& message);

// The 16-byte reply: byte 8 is releaseType << 4 | major, bytes 9 and 10 minor
// and patch, bytes 12..14 the build number as 7-bit digits, most significant first.
Bytes makeVersionReply (const FirmwareVersion& version);

// The update-start message: F0, manufacturer ID, 00 6F 7E 7E, F7.
bool isUpdateStart (const Bytes& message);

// Hex in both directions: "f0 7e" (lowercase, spaced) out, "F0 7E" or "f07e" in.
std::string toHex (const Bytes& bytes);
std::optional<Bytes> parseHex (const std::string& text);

} // namespace tarnwick::device
