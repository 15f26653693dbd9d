/*
 * Validates and parses the SysEx firmware table. checkFirmwareFraming walks the table one message
 * at a time: it finds each 0xF7, checks the bytes in between, and hands the message to
 * checkMessageFields for ID, length and kind. It then enforces the order: header first, at least
 * one data message, trailer last and nothing after it. firmwareMessageKind and
 * firmwareMessageLength are lighter helpers that FirmwareTableReader uses once a table has passed
 * this check.
 */
#include "updater/firmware/FirmwareFraming.h"

#include "updater/ManufacturerId.h"

#include <cstring>
#include <utility>

namespace
{
constexpr unsigned char headerKind[] { 0x00, 0x60, 0x51, 0x00 };
constexpr unsigned char dataKind[] { 0x00, 0x60, 0x52, 0x00 };
constexpr unsigned char trailerKind[] { 0x00, 0x60, 0x52, 0x01 };

// Compares bytes 4..7 against a kind, so the caller must first make sure the message holds at
// least 8 bytes.
bool hasKind (const unsigned char* message, const unsigned char (&kind)[4])
{
    return std::memcmp (message + 4, kind, sizeof kind) == 0;
}

FramingFault fault (int offset, std::string reason) { return { offset, std::move (reason) }; }

// The fault of the single message [offset, offset + length), which ends with 0xF7
// and has only 7-bit bytes inside.
std::optional<FramingFault> checkMessageFields (const unsigned char* table, int offset, int length)
{
    const auto* message = table + offset;

    // The ID bytes that lie before the end byte; a shorter message fails below.
    for (int i = 1; i <= static_cast<int> (manufacturerId.size()) && i < length - 1; ++i)
        if (message[i] != manufacturerId[static_cast<std::size_t> (i - 1)])
            return fault (offset + i, "wrong manufacturer ID");

    // This is checked after the ID loop, so a short message with a wrong ID byte reports that
    // byte's offset instead.
    if (length < firmwareControlMessageLength)
        return fault (offset, "message of " + std::to_string (length) + " bytes is too short to name its kind");

    const auto kind = firmwareMessageKind (message, length);

    if (kind == FirmwareMessageKind::unknown)
        return fault (offset + 4, "unknown message kind");

    // Only data messages may be longer than 9 bytes; header and trailer carry no payload.
    if (kind != FirmwareMessageKind::data && length != firmwareControlMessageLength)
        return fault (offset, std::string (kind == FirmwareMessageKind::header ? "header" : "trailer") + " message is "
                                  + std::to_string (length) + " bytes long, not 9");

    return std::nullopt;
}
} // namespace

FirmwareMessageKind firmwareMessageKind (const unsigned char* message, int length)
{
    if (length < firmwareControlMessageLength)
        return FirmwareMessageKind::unknown;
    if (hasKind (message, headerKind))
        return FirmwareMessageKind::header;
    if (hasKind (message, dataKind))
        return FirmwareMessageKind::data;
    if (hasKind (message, trailerKind))
        return FirmwareMessageKind::trailer;
    return FirmwareMessageKind::unknown;
}

int firmwareMessageLength (const unsigned char* table, int tableSize, int offset)
{
    if (offset < 0 || offset >= tableSize)
        return 0;

    const auto remaining = static_cast<std::size_t> (tableSize - offset);
    // memchr is bounded by remaining, so the search stops at the table's end.
    const auto* end = static_cast<const unsigned char*> (std::memchr (table + offset, sysexEndByte, remaining));

    // A last message without 0xF7 runs to the table's end.
    return end == nullptr ? tableSize - offset : static_cast<int> (end - (table + offset)) + 1;
}

std::optional<FramingFault> checkFirmwareFraming (const unsigned char* table, int tableSize)
{
    // An empty table, or a negative size, is refused before table[0] is read.
    if (tableSize <= 0)
        return fault (0, "empty table");

    if (table[0] != sysexStartByte)
        return fault (0, "first byte is not 0xF0");

    int messageIndex = 0;
    int dataMessages = 0;
    int lastOffset = 0;
    bool trailerSeen = false;

    for (int offset = 0; offset < tableSize; ++messageIndex)
    {
        if (table[offset] != sysexStartByte)
            return fault (offset, "message does not begin with 0xF0");

        // A trailer sets trailerSeen, so any later message that starts with 0xF0 is rejected here.
        if (trailerSeen)
            return fault (offset, "message after the trailer");

        // Find the end byte; any other byte with the top bit set is a fault, and
        // an 0xF0 there means the previous message lost its end byte.
        int end = offset + 1;
        for (; end < tableSize && table[end] != sysexEndByte; ++end)
            if ((table[end] & 0x80) != 0)
                return fault (end, table[end] == sysexStartByte ? "0xF0 inside a message (missing 0xF7 end byte)"
                                                                : "byte with the top bit set inside a message");

        // Running off the end means the last message has no 0xF7; e.g. the 5-byte table F0 00 21
        // 54 00 faults at offset 4.
        if (end == tableSize)
            return fault (tableSize - 1, "last byte is not 0xF7 (the last message has no end byte)");

        const int length = end - offset + 1;

        // The scan above guarantees that the message ends in 0xF7 with only 7-bit bytes in
        // between, and checkMessageFields relies on that.
        if (auto messageFault = checkMessageFields (table, offset, length))
            return messageFault;

        // messageIndex counts messages, so index 0 must be the header, and a trailer needs at
        // least one data message before it.
        switch (firmwareMessageKind (table + offset, length))
        {
            case FirmwareMessageKind::header:
                if (messageIndex != 0)
                    return fault (offset, "header message after the first message");
                break;
            case FirmwareMessageKind::data:
                if (messageIndex == 0)
                    return fault (offset, "first message is not the header");
                ++dataMessages;
                break;
            case FirmwareMessageKind::trailer:
                if (messageIndex == 0)
                    return fault (offset, "first message is not the header");
                if (dataMessages == 0)
                    return fault (offset, "trailer before any data message");
                trailerSeen = true;
                break;
            case FirmwareMessageKind::unknown: break; // rejected by checkMessageFields
        }

        lastOffset = offset;
        offset = end + 1;
    }

    // lastOffset is the start of the final message, so the fault points at the message that should
    // have been the trailer.
    if (!trailerSeen)
        return fault (lastOffset, "last message is not the trailer");

    return std::nullopt;
}
