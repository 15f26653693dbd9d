#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// The SysEx messages that the panel and the device exchange.
constexpr int versionRequestSize = 17;
constexpr int updateStartMessageSize = 9;
constexpr int versionReplyMinimumSize = 15;

// The version request with the given value in byte 7; the request on the wire has 0x04 there.
std::array<juce::uint8, versionRequestSize> makeVersionRequest (juce::uint8 byte7 = 0x04);
std::array<juce::uint8, updateStartMessageSize> makeUpdateStartMessage();

// The device's version text for the fields of a version reply, e.g. "1.2.05 b40 Beta".
juce::String formatDeviceVersion (int releaseType, int major, int minor, int patch, int buildNumber);

// The version text of a version reply, or nothing when the bytes are not one.
// A reply begins 0xF0, has 0x04 in byte 7 and is at least 15 bytes long; shorter
// messages are not replies, so no byte past the end is ever read.
std::optional<juce::String> versionTextFromReply (const juce::uint8* data, int size);
