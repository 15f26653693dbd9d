/*
 * Builds a firmware table from a raw image: a header, then one data message per 512-byte block
 * packed into 7-bit bytes, then a trailer. An empty image gives only the header and trailer, which
 * checkFirmwareFraming rejects.
 */
#include "updater/firmware/FirmwareTableBuilder.h"

#include "updater/ManufacturerId.h"
#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/SevenBitPacking.h"

#include <algorithm>

namespace
{
void appendMessage (std::vector<unsigned char>& table, unsigned char kind2, unsigned char kind3,
                    const std::vector<unsigned char>& payload)
{
    table.push_back (sysexStartByte);
    table.insert (table.end(), manufacturerId.begin(), manufacturerId.end());
    table.insert (table.end(), { 0x00, 0x60, kind2, kind3 });
    table.insert (table.end(), payload.begin(), payload.end());
    table.push_back (sysexEndByte);
}
} // namespace

std::vector<unsigned char> buildFirmwareTable (const unsigned char* image, std::size_t imageSize)
{
    std::vector<unsigned char> table;
    // Every message has 9 bytes of framing: 8 before its payload, the end byte after.
    const auto blocks = (imageSize + firmwareBlockSize - 1) / firmwareBlockSize;
    table.reserve ((blocks + 2) * firmwareControlMessageLength + sevenBitPackedSize (imageSize));

    // Header and trailer have empty payloads, so each comes out at 9 bytes, as the framing check
    // demands.
    appendMessage (table, 0x51, 0x00, {});

    for (std::size_t start = 0; start < imageSize; start += firmwareBlockSize)
        appendMessage (table, 0x52, 0x00,
                       packSevenBit (image + start, std::min (firmwareBlockSize, imageSize - start)));

    appendMessage (table, 0x52, 0x01, {});
    return table;
}
