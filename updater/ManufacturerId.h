#pragma once

#include <array>
#include <cstdint>

// The device maker's three-byte MIDI manufacturer ID, in bytes 1 to 3 of every
// message that the updater sends and of every firmware table message.
inline constexpr std::array<std::uint8_t, 3> manufacturerId { 0x00, 0x21, 0x54 };
