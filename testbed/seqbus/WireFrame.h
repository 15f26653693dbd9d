#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::seqbus
{

// What a frame on the bus socket carries. Requests travel from a client to the
// bus and each gets exactly one Reply; Event travels both ways; Overrun goes
// from the bus to a client whose events had to be dropped.
enum class FrameType : std::uint32_t
{
    Hello = 1,
    SetClientName,
    GetClientInfo,
    QueryNextClient,
    SystemInfo,
    CreatePort,
    DeletePort,
    GetPortInfo,
    QueryNextPort,
    Subscribe,
    Unsubscribe,
    GetSubscription,
    QuerySubscribers,
    Event,
    Reply,
    Overrun,
};

bool isKnownFrameType (std::uint32_t type);
// The type's name in lower case with hyphens ("create-port"), as logs and journals print it.
std::string_view frameTypeName (FrameType type);

// Frame header: payload length then type, both 32-bit little-endian.
inline constexpr std::size_t frameHeaderSize = 8;
// Large enough for any SysEx a client can take in, small enough to bound memory.
inline constexpr std::size_t maxFramePayload = 256 * 1024;

struct Frame
{
    FrameType type {};
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> encodeFrame (FrameType type, const std::vector<std::uint8_t>& payload);

// Cuts a byte stream into frames. A header with an unknown type or an
// oversized length makes the stream unusable: the peer is misbehaving.
class FrameDecoder
{
public:
    void feed (const std::uint8_t* data, std::size_t size);
    std::optional<Frame> next();
    bool failed() const { return failed_; }
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool failed_ = false;
};

// Appends little-endian fields to a payload.
class PayloadWriter
{
public:
    PayloadWriter& u8 (std::uint8_t v);
    PayloadWriter& u32 (std::uint32_t v);
    PayloadWriter& i32 (std::int32_t v);
    PayloadWriter& str (std::string_view s);
    PayloadWriter& bytes (const std::uint8_t* data, std::size_t size);
    const std::vector<std::uint8_t>& data() const { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

// Reads fields back; every read is bounds-checked and a short payload sets
// ok() to false instead of reading past the end.
class PayloadReader
{
public:
    explicit PayloadReader (const std::vector<std::uint8_t>& payload) : data_ (payload) {}
    std::uint8_t u8();
    std::uint32_t u32();
    std::int32_t i32();
    std::string str();
    std::vector<std::uint8_t> rest();
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == data_.size(); }

private:
    bool take (std::size_t n);
    const std::vector<std::uint8_t>& data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace tarnwick::seqbus
