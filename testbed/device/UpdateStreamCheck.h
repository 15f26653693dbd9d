#pragma once

#include "VersionMessages.h"

#include <cstdint>
#include <string>

namespace tarnwick::device
{

// Follows an update as the device receives it: the update-start message, then
// the firmware table's header, data messages and trailer. Each message is
// checked for framing, manufacturer ID, kind and order; data payloads are
// unpacked into the image.
class UpdateStreamCheck
{
public:
    enum class Step
    {
        notMine,   // not part of an update: the caller handles it
        accepted,  // taken as the next part of the update
        completed, // the trailer of a valid update arrived: see result()
        failed     // the update is broken: see result(); the check starts over
    };

    Step take (const Bytes& message);
    bool inProgress() const { return state_ != State::idle; }

    // One line for the record: "update ok blocks=N bytes=M checksum=xxxxxxxx
    // stand-in=yes|no" or "update failed at message N: REASON".
    const std::string& result() const { return result_; }
    const Bytes& image() const { return image_; }

private:
    enum class State
    {
        idle,
        awaitHeader,
        awaitData,
        inData
    };
    Step fail (const std::string& reason);

    State state_ = State::idle;
    int messages_ = 0;
    int blocks_ = 0;
    bool shortBlockSeen_ = false;
    Bytes image_;
    std::string result_;
};

} // namespace tarnwick::device
