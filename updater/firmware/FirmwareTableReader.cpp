/*
 * Recovers the raw image from a firmware table: once the full framing check passes, it steps
 * through the messages by their 0xF7 ends, then unpacks and appends each data payload.
 */
#include "updater/firmware/FirmwareTableReader.h"

#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/SevenBitPacking.h"

std::optional<std::vector<unsigned char>> unpackFirmwareTable (const unsigned char* table, int tableSize)
{
    if (checkFirmwareFraming (table, tableSize))
        return std::nullopt;

    std::vector<unsigned char> image;

    for (int offset = 0; offset < tableSize;)
    {
        // The framing check has passed, so every message ends in 0xF7 and this length never runs
        // past the table.
        const int length = firmwareMessageLength (table, tableSize, offset);

        if (firmwareMessageKind (table + offset, length) == FirmwareMessageKind::data)
        {
            // The payload lies between the kind bytes and the end byte.
            const auto block = unpackSevenBit (table + offset + firmwarePayloadOffset,
                                               static_cast<std::size_t> (length - firmwarePayloadOffset - 1));
            if (!block)
                return std::nullopt;

            image.insert (image.end(), block->begin(), block->end());
        }

        offset += length;
    }

    return image;
}
