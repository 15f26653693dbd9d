#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The firmware image that the application carries in place of the device's real
// firmware: standInFirmwareImageTitle and a zero byte, then bytes from a
// xorshift32 generator with a fixed seed until the image is 261,416 bytes long.

inline constexpr std::size_t standInFirmwareImageSize = 261416;
inline constexpr char standInFirmwareImageTitle[] = "TARNWICK STAND-IN FIRMWARE 1.1.00 b32";

std::vector<unsigned char> makeStandInFirmwareImage();

// CRC-32 (IEEE 802.3, reflected, as used by zlib and PNG): the checksum by which
// a receiver tells that it got the image unchanged.
std::uint32_t firmwareImageChecksum (const unsigned char* data, std::size_t size);
