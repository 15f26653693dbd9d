#pragma once

#include <optional>
#include <string>

// The firmware table is a plain concatenation of SysEx messages: each runs from
// its 0xF0 up to and including the next 0xF7, with only 7-bit bytes between.
// Every message carries manufacturerId in bytes 1 to 3 and its kind in bytes 4
// to 7: one header, then at least one data message, then one trailer.

inline constexpr unsigned char sysexStartByte = 0xF0;
inline constexpr unsigned char sysexEndByte = 0xF7;

// Header and trailer are 9 bytes; a data message's payload starts at byte 8.
inline constexpr int firmwareControlMessageLength = 9;
inline constexpr int firmwarePayloadOffset = 8;

enum class FirmwareMessageKind
{
    header,  // bytes 4..7: 00 60 51 00
    data,    // bytes 4..7: 00 60 52 00
    trailer, // bytes 4..7: 00 60 52 01
    unknown
};

// The kind named by bytes 4..7 of a message of the given length (unknown when
// the message is too short to hold them).
FirmwareMessageKind firmwareMessageKind (const unsigned char* message, int length);

// Bytes from offset up to and including the first 0xF7 at or after it, or up to
// the table's end when none follows; 0 when offset lies outside the table.
// Never reads at or past tableSize.
int firmwareMessageLength (const unsigned char* table, int tableSize, int offset);

struct FramingFault
{
    int offset;         // byte offset in the table of the first fault
    std::string reason; // what is wrong there, e.g. "byte with the top bit set inside a message"
};

// The first framing fault of the table, or nothing when the table is well formed.
std::optional<FramingFault> checkFirmwareFraming (const unsigned char* table, int tableSize);
