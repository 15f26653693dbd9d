/*
 * Fetches the write journal's text through a C symbol looked up at run time and parses it back
 * into BusWrite records. monotonicNs reads the same clock, so a test can take a start stamp in the
 * journal's time base.
 */
#include "BusWrites.h"

#include <dlfcn.h>
#include <time.h>

#include <sstream>

namespace tarnwick::testbed
{

namespace
{
using JournalReader = std::size_t (*) (char*, std::size_t);

// The stand-in's journal as text; it may grow between asking for its length and copying it.
std::string journalText()
{
    // RTLD_DEFAULT searches every loaded object; without the sequencer library loaded the lookup
    // is null and callers get no writes.
    const auto read = reinterpret_cast<JournalReader> (dlsym (RTLD_DEFAULT, "tarnwick_seqshim_write_journal"));
    if (read == nullptr)
        return {};
    std::string text;
    // The first call, with no buffer, asks for the length. If the journal grew meanwhile, the
    // reader reports a larger length and the loop retries: asked 100, now 130, so it retries with
    // 130.
    for (auto length = read (nullptr, 0);;)
    {
        text.assign (length, '\0');
        length = read (text.data(), text.size());
        if (length <= text.size())
        {
            text.resize (length);
            return text;
        }
    }
}
} // namespace

long long monotonicNs()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<long long> (now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::vector<BusWrite> busWritesSince (long long sinceNs)
{
    std::vector<BusWrite> writes;
    std::istringstream lines (journalText());
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream fields (line);
        BusWrite write;
        // Lines without a stamp and a type, or stamped before sinceNs, are skipped. std::stoul
        // throws on a token that is not hex.
        if (!(fields >> write.monotonicNs >> write.what) || write.monotonicNs < sinceNs)
            continue;
        for (std::string hex; fields >> hex;)
            write.bytes.push_back (static_cast<std::uint8_t> (std::stoul (hex, nullptr, 16)));
        writes.push_back (std::move (write));
    }
    return writes;
}

} // namespace tarnwick::testbed
