#pragma once

#include "VersionMessages.h"

#include <cstdio>
#include <string>

namespace tarnwick::device
{

// The machine-readable record of what the device received: one line per
// message, "<CLOCK_MONOTONIC ns> <hex bytes>", and "# <what happened>" lines
// for device events. Each line is flushed so a test can read it at once.
class MessageRecord
{
public:
    bool open (const std::string& path); // an empty path records nothing
    ~MessageRecord();
    void message (const Bytes& bytes);
    void note (const std::string& text);

private:
    std::FILE* file_ = nullptr;
};

long long monotonicNanoseconds();

} // namespace tarnwick::device
