#include "UpdateStreamCheck.h"

#include "updater/ManufacturerId.h"
#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/FirmwareTableBuilder.h"
#include "updater/firmware/SevenBitPacking.h"
#include "updater/firmware/StandInFirmwareImage.h"

#include <cstdio>

namespace tarnwick::device
{

namespace
{
bool wellFramed (const Bytes& m)
{
    // Needs F0 first and F7 last, with every byte between them below 0x80; a two-byte F0 F7
    // passes.
    if (m.size() < 2 || m.front() != sysexStartByte || m.back() != sysexEndByte)
        return false;
    for (std::size_t i = 1; i + 1 < m.size(); ++i)
        if ((m[i] & 0x80) != 0)
            return false;
    return true;
}

bool fromMaker (const Bytes& m)
{
    // Bytes 1 to 3 must match the three manufacturer ID bytes.
    return m.size() >= 4 && m[1] == manufacturerId[0] && m[2] == manufacturerId[1] && m[3] == manufacturerId[2];
}
} // namespace

UpdateStreamCheck::Step UpdateStreamCheck::fail (const std::string& reason)
{
    result_ = "update failed at message " + std::to_string (messages_) + ": " + reason;
    state_ = State::idle;
    image_.clear();
    return Step::failed;
}

UpdateStreamCheck::Step UpdateStreamCheck::take (const Bytes& m)
{
    if (state_ == State::idle)
    {
        if (!isUpdateStart (m))
            return Step::notMine;
        state_ = State::awaitHeader;
        // The start message counts as message 1, so failure reports count from it.
        messages_ = 1;
        blocks_ = 0;
        shortBlockSeen_ = false;
        image_.clear();
        return Step::accepted;
    }

    // Counted before any check, so a failure names the message that caused it.
    ++messages_;
    if (!wellFramed (m))
        return fail ("bad framing");
    if (!fromMaker (m))
        return fail ("wrong manufacturer ID");
    const auto kind = firmwareMessageKind (m.data(), static_cast<int> (m.size()));
    // Header and trailer must both be exactly the control message length.
    const bool controlLength = m.size() == static_cast<std::size_t> (firmwareControlMessageLength);

    if (state_ == State::awaitHeader)
    {
        if (kind != FirmwareMessageKind::header || !controlLength)
            return fail ("expected the table header");
        state_ = State::awaitData;
        return Step::accepted;
    }

    // A data message is accepted both in awaitData and in inData.
    if (kind == FirmwareMessageKind::data)
    {
        const auto* payload = m.data() + firmwarePayloadOffset;
        const auto payloadSize = m.size() - static_cast<std::size_t> (firmwarePayloadOffset) - 1;
        const auto block = unpackSevenBit (payload, payloadSize);
        if (!block)
            return fail ("data payload is not a 7-bit packing");
        // Every block but the last is full size.
        if (block->empty() || block->size() > firmwareBlockSize || shortBlockSeen_)
            return fail ("data block of " + std::to_string (block->size()) + " bytes");
        // Once a short block is seen, any further data block fails, so only the last block may be
        // short. With block size N, blocks of N, N and 10 bytes pass, but any block after the 10
        // fails.
        shortBlockSeen_ = block->size() < firmwareBlockSize;
        image_.insert (image_.end(), block->begin(), block->end());
        ++blocks_;
        state_ = State::inData;
        return Step::accepted;
    }

    // A trailer completes the update only after at least one data block; the awaitHeader state was
    // already handled above.
    if (kind == FirmwareMessageKind::trailer && controlLength && state_ == State::inData)
    {
        const auto checksum = firmwareImageChecksum (image_.data(), image_.size());
        const auto standIn = makeStandInFirmwareImage();
        char hex[9];
        // Eight hex digits plus the terminator fill the nine-character buffer exactly.
        std::snprintf (hex, sizeof hex, "%08x", checksum);
        result_ = "update ok blocks=" + std::to_string (blocks_) + " bytes=" + std::to_string (image_.size())
                  + " checksum=" + hex + " stand-in=" + (image_ == standIn ? "yes" : "no");
        state_ = State::idle;
        return Step::completed;
    }
    // A trailer in awaitData gets its own reason; any other kind, a second header included, falls
    // through to the generic failure.
    if (kind == FirmwareMessageKind::trailer && state_ == State::awaitData)
        return fail ("trailer before any data message");
    return fail ("unexpected message kind");
}

} // namespace tarnwick::device
