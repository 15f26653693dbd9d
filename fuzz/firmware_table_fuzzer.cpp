// Any bytes as a firmware table. The transfer's cut must cover the table
// exactly, message by message, and never step past its end. The build's
// framing check must pass exactly the tables that a plain reading of the
// format accepts, and report its fault in the first broken message. A table
// that passes must unpack to an image whose own table passes and reads back
// the same, and a payload that unpacks must be the packing of what it gives.

#include "updater/ManufacturerId.h"
#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/FirmwareTableBuilder.h"
#include "updater/firmware/FirmwareTableReader.h"
#include "updater/firmware/SevenBitPacking.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void require (bool condition)
{
    if (!condition)
        std::abort();
}

// Offsets outside the table give 0, so a caller's loop ends instead of reading on.
void checkOutsideOffsets (const unsigned char* table, int size)
{
    for (const int offset : { -1, INT_MIN, size, size + 1, INT_MAX })
        require (firmwareMessageLength (table, size, offset) == 0);
}

// From any offset: a positive length that stops at the first 0xF7, or at the
// table's end when there is none.
void checkLengthFrom (const unsigned char* table, int size, int offset)
{
    const int length = firmwareMessageLength (table, size, offset);
    require (length > 0 && length <= size - offset);
    const int last = offset + length - 1;
    require (table[last] == sysexEndByte || last == size - 1);
    require (std::memchr (table + offset, sysexEndByte, static_cast<std::size_t> (length - 1)) == nullptr);
}

// The transfer's walk from 0; returns where each message starts.
std::vector<int> cutTable (const unsigned char* table, int size)
{
    std::vector<int> starts;
    int offset = 0;
    while (offset < size)
    {
        checkLengthFrom (table, size, offset);
        starts.push_back (offset);
        offset += firmwareMessageLength (table, size, offset);
    }
    require (offset == size);
    return starts;
}

enum class Kind
{
    header,
    data,
    trailer,
    broken
};

// One message read straight from the format's description, without the
// library: 0xF0, the ID, 7-bit bytes, a known kind in bytes 4..7, 0xF7 last;
// header and trailer exactly 9 bytes.
Kind readMessage (const unsigned char* m, int length)
{
    if (length < 9 || m[0] != 0xF0 || m[length - 1] != 0xF7)
        return Kind::broken;
    for (int i = 1; i < length - 1; ++i)
        if (m[i] >= 0x80)
            return Kind::broken;
    if (m[1] != manufacturerId[0] || m[2] != manufacturerId[1] || m[3] != manufacturerId[2])
        return Kind::broken;
    if (m[4] != 0x00 || m[5] != 0x60)
        return Kind::broken;
    if (m[6] == 0x51 && m[7] == 0x00)
        return length == 9 ? Kind::header : Kind::broken;
    if (m[6] == 0x52 && m[7] == 0x00)
        return Kind::data;
    if (m[6] == 0x52 && m[7] == 0x01)
        return length == 9 ? Kind::trailer : Kind::broken;
    return Kind::broken;
}

// The whole table: a header, one data message or more, a trailer, nothing else.
bool tableIsWellFormed (const unsigned char* table, int size, const std::vector<int>& starts)
{
    if (starts.size() < 3)
        return false;
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        const int end = i + 1 < starts.size() ? starts[i + 1] : size;
        const Kind expected = i == 0 ? Kind::header : i + 1 == starts.size() ? Kind::trailer : Kind::data;
        if (readMessage (table + starts[i], end - starts[i]) != expected)
            return false;
    }
    return true;
}

// The fault lies in the table, and every message wholly before the one that
// holds it is sound on its own: the check reports the first fault, not a later one.
void checkFault (const FramingFault& fault, const unsigned char* table, int size, const std::vector<int>& starts)
{
    require (!fault.reason.empty());
    require (size == 0 ? fault.offset == 0 : fault.offset >= 0 && fault.offset < size);
    for (std::size_t i = 0; i + 1 < starts.size() && starts[i + 1] <= fault.offset; ++i)
        require (readMessage (table + starts[i], starts[i + 1] - starts[i]) != Kind::broken);
}

// A payload that unpacks is the packing of what it unpacks to: the packing
// has one spelling per image, so nothing else may be taken for one.
void checkPayloads (const unsigned char* table, int size, const std::vector<int>& starts)
{
    for (const int start : starts)
    {
        const int length = firmwareMessageLength (table, size, start);
        if (firmwareMessageKind (table + start, length) != FirmwareMessageKind::data)
            continue;
        const auto* payload = table + start + firmwarePayloadOffset;
        const auto payloadSize = static_cast<std::size_t> (length - firmwarePayloadOffset - 1);
        if (const auto block = unpackSevenBit (payload, payloadSize))
        {
            const auto again = packSevenBit (block->data(), block->size());
            require (again.size() == payloadSize && std::equal (again.begin(), again.end(), payload));
        }
    }
}

// The image read back from a table that passed: its own table passes, cuts
// into messages that fit a block each and reads back as the same image.
void checkRepacking (const std::vector<unsigned char>& image)
{
    const auto table = buildFirmwareTable (image.data(), image.size());
    const int size = static_cast<int> (table.size());
    require (!checkFirmwareFraming (table.data(), size).has_value());

    const auto starts = cutTable (table.data(), size);
    const std::size_t blocks = (image.size() + firmwareBlockSize - 1) / firmwareBlockSize;
    require (starts.size() == blocks + 2);
    const int longest = firmwareControlMessageLength + static_cast<int> (sevenBitPackedSize (firmwareBlockSize));
    for (const int start : starts)
        require (firmwareMessageLength (table.data(), size, start) <= longest);

    const auto again = unpackFirmwareTable (table.data(), size);
    require (again.has_value() && *again == image);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const int tableSize = static_cast<int> (size);

    checkOutsideOffsets (data, tableSize);
    const auto starts = cutTable (data, tableSize);
    // Offsets inside a message too: the cut holds from wherever a walk resumes.
    if (tableSize > 0)
        for (const int offset : { tableSize / 2, tableSize - 1, static_cast<int> (data[0]) % tableSize })
            checkLengthFrom (data, tableSize, offset);

    if (const auto fault = checkFirmwareFraming (data, tableSize))
    {
        require (!tableIsWellFormed (data, tableSize, starts));
        checkFault (*fault, data, tableSize, starts);
        require (!unpackFirmwareTable (data, tableSize).has_value());
        return 0;
    }

    require (tableIsWellFormed (data, tableSize, starts));
    checkPayloads (data, tableSize, starts);
    // An empty image (data messages without payload) is left out: its table
    // would have no data message at all, which the check rejects.
    if (const auto image = unpackFirmwareTable (data, tableSize); image && !image->empty())
        checkRepacking (*image);
    return 0;
}
