/*
 * Keeps a bounded in-process log of bus writes, each stamped on CLOCK_MONOTONIC, and renders it as
 * text. note copies the bytes and appends an entry under the journal's mutex, dropping the oldest
 * entry at maxEntries. text formats every entry under the same mutex. Both share a single heap
 * Journal created on first use.
 */
#include "WriteJournal.h"

#include <time.h>

#include <deque>
#include <mutex>
#include <vector>

namespace tarnwick::seqshim::writeJournal
{

namespace
{
struct Entry
{
    long long monotonicNs;
    seqbus::FrameType type;
    std::vector<std::uint8_t> bytes;
};

struct Journal
{
    std::mutex mutex;
    std::deque<Entry> entries;
};

// Never destroyed: a client may still write while the process's static objects go.
Journal& journal()
{
    static auto* const instance = new Journal;
    return *instance;
}

long long monotonicNow()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    // Whole nanoseconds; for example, tv_sec 2 and tv_nsec 5 give 2000000005.
    return static_cast<long long> (now.tv_sec) * 1000000000LL + now.tv_nsec;
}
} // namespace

void note (seqbus::FrameType type, const std::uint8_t* bytes, std::size_t size)
{
    // Copied before the lock is taken, keeping the locked part short. A null pointer with size 0,
    // as request passes, gives an empty copy.
    std::vector<std::uint8_t> copy (bytes, bytes + size);
    auto& j = journal();
    const std::lock_guard<std::mutex> lock (j.mutex);
    // Equality is enough, because each call adds one entry only after dropping at most one.
    if (j.entries.size() == maxEntries)
        j.entries.pop_front();
    // Stamped under the lock, so the journal's order is its stamps' order whichever threads write.
    j.entries.push_back ({ monotonicNow(), type, std::move (copy) });
}

std::string text()
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    auto& j = journal();
    const std::lock_guard<std::mutex> lock (j.mutex);
    std::string out;
    for (const auto& entry : j.entries)
    {
        out += std::to_string (entry.monotonicNs);
        out += ' ';
        out += seqbus::frameTypeName (entry.type);
        for (const auto byte : entry.bytes)
        {
            out += ' ';
            // Each byte becomes two lowercase hex digits: 0x90 gives "90", 0x3C gives "3c".
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0x0F];
        }
        out += '\n';
    }
    return out;
}

} // namespace tarnwick::seqshim::writeJournal
