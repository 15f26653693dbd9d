/*
 * Encodes and decodes the bus socket's framing, where each frame is an 8-byte header (payload
 * length, then type, each a little-endian 32-bit word) followed by the payload. encodeFrame builds
 * one whole frame in a single buffer. FrameDecoder collects received bytes with feed and hands out
 * complete frames with next. It keeps a read offset into its buffer, so consumed bytes are only
 * dropped now and then rather than on every frame. PayloadWriter and PayloadReader build and parse
 * the fields inside a payload with the same little-endian encoding, a string being a 32-bit length
 * followed by its raw bytes.
 */
#include "WireFrame.h"

#include <cstring>

namespace tarnwick::seqbus
{

namespace
{
// Appends v least significant byte first: 0x01020304 appends 04 03 02 01.
void putU32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<std::uint8_t> (v >> shift));
}

// Assembles four bytes at p, lowest first; the caller must already know that four bytes are there.
std::uint32_t getU32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | static_cast<std::uint32_t> (p[1]) << 8
           | static_cast<std::uint32_t> (p[2]) << 16 | static_cast<std::uint32_t> (p[3]) << 24;
}
} // namespace

bool isKnownFrameType (std::uint32_t type)
{
    // Relies on the FrameType values running without gaps from Hello to Overrun, so a type added
    // after Overrun must also move this upper bound.
    return type >= static_cast<std::uint32_t> (FrameType::Hello)
           && type <= static_cast<std::uint32_t> (FrameType::Overrun);
}

std::string_view frameTypeName (FrameType type)
{
    switch (type)
    {
        case FrameType::Hello: return "hello";
        case FrameType::SetClientName: return "set-client-name";
        case FrameType::GetClientInfo: return "get-client-info";
        case FrameType::QueryNextClient: return "query-next-client";
        case FrameType::SystemInfo: return "system-info";
        case FrameType::CreatePort: return "create-port";
        case FrameType::DeletePort: return "delete-port";
        case FrameType::GetPortInfo: return "get-port-info";
        case FrameType::QueryNextPort: return "query-next-port";
        case FrameType::Subscribe: return "subscribe";
        case FrameType::Unsubscribe: return "unsubscribe";
        case FrameType::GetSubscription: return "get-subscription";
        case FrameType::QuerySubscribers: return "query-subscribers";
        case FrameType::Event: return "event";
        case FrameType::Reply: return "reply";
        case FrameType::Overrun: return "overrun";
    }
    // Reached only for a value outside the enum, such as a number cast to FrameType without
    // isKnownFrameType.
    return "unknown";
}

std::vector<std::uint8_t> encodeFrame (FrameType type, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out;
    out.reserve (frameHeaderSize + payload.size());
    // The length word counts the payload alone, not the header: a 3-byte payload gives an 11-byte
    // frame that starts 03 00 00 00.
    putU32 (out, static_cast<std::uint32_t> (payload.size()));
    putU32 (out, static_cast<std::uint32_t> (type));
    out.insert (out.end(), payload.begin(), payload.end());
    return out;
}

void FrameDecoder::feed (const std::uint8_t* data, std::size_t size)
{
    // Drop consumed bytes before growing, so the buffer stays near one frame.
    if (start_ > 0 && start_ == buffer_.size())
    {
        buffer_.clear();
        start_ = 0;
    }
    else if (start_ > 64 * 1024)
    {
        buffer_.erase (buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t> (start_));
        start_ = 0;
    }
    buffer_.insert (buffer_.end(), data, data + size);
}

std::optional<Frame> FrameDecoder::next()
{
    // failed_ is sticky: once a bad header is seen, no frame is ever returned again, even after
    // more feed calls.
    if (failed_ || buffered() < frameHeaderSize)
        return std::nullopt;
    const std::uint8_t* head = buffer_.data() + start_;
    const std::uint32_t length = getU32 (head);
    const std::uint32_t type = getU32 (head + 4);
    // The header is checked before waiting for the body, so a bad length fails at once instead of
    // waiting for gigabytes that will never be accepted.
    if (length > maxFramePayload || !isKnownFrameType (type))
    {
        failed_ = true;
        return std::nullopt;
    }
    // On a partial frame start_ is left alone, and the same header is read again on the next call.
    if (buffered() < frameHeaderSize + length)
        return std::nullopt;
    Frame frame;
    frame.type = static_cast<FrameType> (type);
    frame.payload.assign (head + frameHeaderSize, head + frameHeaderSize + length);
    // Moves past the whole frame; its bytes stay in buffer_ until a later feed drops them.
    start_ += frameHeaderSize + length;
    return frame;
}

PayloadWriter& PayloadWriter::u8 (std::uint8_t v)
{
    out_.push_back (v);
    return *this;
}

PayloadWriter& PayloadWriter::u32 (std::uint32_t v)
{
    putU32 (out_, v);
    return *this;
}

// Sends the two's complement bit pattern, so -1 goes out as FF FF FF FF and i32() on the reader
// gives back -1.
PayloadWriter& PayloadWriter::i32 (std::int32_t v) { return u32 (static_cast<std::uint32_t> (v)); }

PayloadWriter& PayloadWriter::str (std::string_view s)
{
    // Length prefix then the bytes, with no terminator: a two-character string takes 6 bytes.
    u32 (static_cast<std::uint32_t> (s.size()));
    out_.insert (out_.end(), s.begin(), s.end());
    return *this;
}

PayloadWriter& PayloadWriter::bytes (const std::uint8_t* data, std::size_t size)
{
    out_.insert (out_.end(), data, data + size);
    return *this;
}

bool PayloadReader::take (std::size_t n)
{
    // Written as size minus pos so that pos plus n cannot overflow; pos_ never passes the size.
    // Once ok_ is false, every later read fails and returns zero or empty.
    if (!ok_ || data_.size() - pos_ < n)
    {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t PayloadReader::u8()
{
    if (!take (1))
        return 0;
    return data_[pos_++];
}

std::uint32_t PayloadReader::u32()
{
    if (!take (4))
        return 0;
    const std::uint32_t v = getU32 (data_.data() + pos_);
    pos_ += 4;
    return v;
}

std::int32_t PayloadReader::i32() { return static_cast<std::int32_t> (u32()); }

std::string PayloadReader::str()
{
    const std::uint32_t size = u32();
    // If the length read failed, size is 0 but ok_ is already false, so this take still fails and
    // an empty string comes back.
    if (!take (size))
        return {};
    std::string s (reinterpret_cast<const char*> (data_.data() + pos_), size);
    pos_ += size;
    return s;
}

// Consumes everything left, so atEnd() is true afterwards; after an earlier failed read it returns
// empty and leaves pos_ alone.
std::vector<std::uint8_t> PayloadReader::rest()
{
    if (!ok_)
        return {};
    std::vector<std::uint8_t> r (data_.begin() + static_cast<std::ptrdiff_t> (pos_), data_.end());
    pos_ = data_.size();
    return r;
}

} // namespace tarnwick::seqbus
