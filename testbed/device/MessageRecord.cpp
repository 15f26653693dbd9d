/*
 * Appends timestamped hex lines and "#" note lines to a file opened once through open, flushing
 * after each line. If open was never called, failed, or got an empty path, every write returns
 * without doing anything; the destructor closes whatever was opened.
 */
#include "MessageRecord.h"

#include <time.h>

namespace tarnwick::device
{

long long monotonicNanoseconds()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    // Seconds times 10^9 plus nanoseconds gives one monotonic count; 2 s and 5 ns give 2000000005.
    return static_cast<long long> (ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool MessageRecord::open (const std::string& path)
{
    if (path.empty())
        return true;
    file_ = std::fopen (path.c_str(), "a");
    return file_ != nullptr;
}

MessageRecord::~MessageRecord()
{
    if (file_ != nullptr)
        std::fclose (file_);
}

void MessageRecord::message (const Bytes& bytes)
{
    if (file_ == nullptr)
        return;
    std::fprintf (file_, "%lld %s\n", monotonicNanoseconds(), toHex (bytes).c_str());
    std::fflush (file_);
}

void MessageRecord::note (const std::string& text)
{
    if (file_ == nullptr)
        return;
    std::fprintf (file_, "# %s\n", text.c_str());
    std::fflush (file_);
}

} // namespace tarnwick::device
