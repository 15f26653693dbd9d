#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// Whether a test that cannot get what it needs may skip: yes on a developer's desk, where the skip
// prints its reason; no under CI=true, where a skip would pass for a test that never ran.
inline bool skipsAreAllowed()
{
    const char* ci = std::getenv ("CI");
    return ci == nullptr || std::strcmp (ci, "true") != 0;
}

// Skips the current test with REASON, or fails it under CI=true.
#define SKIP_OR_FAIL_UNDER_CI(reason)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (skipsAreAllowed())                                                                                         \
            GTEST_SKIP() << reason;                                                                                    \
        else                                                                                                           \
            FAIL() << reason << " (under CI=true nothing may skip)";                                                   \
    } while (false)
