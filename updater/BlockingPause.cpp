/*
 * Sleeps again for whatever is left until a deadline on the steady clock, which never goes
 * backwards, has passed; a zero or negative duration returns without sleeping.
 */
#include "updater/BlockingPause.h"

#include <thread>

void blockingPause (std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + duration;

    for (auto now = Clock::now(); now < deadline; now = Clock::now())
        std::this_thread::sleep_for (deadline - now);
}
