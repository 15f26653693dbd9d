// The pauses last their whole time while signals arrive: the quit signals' handler runs on the
// message thread, the thread that pauses, and each signal it takes ends a single sleep early.
#include "updater/BlockingPause.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::atomic<int> signalsHandled { 0 };

extern "C" void countSignal (int) { ++signalsHandled; }

double msBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

struct HandlerCase
{
    const char* what;
    int flags;
};

void PrintTo (const HandlerCase& handler, std::ostream* out) { *out << handler.what; }

class BlockingPauseTest : public testing::TestWithParam<HandlerCase>
{
protected:
    void SetUp() override
    {
        signalsHandled = 0;
        struct sigaction action
        {
        };
        action.sa_handler = countSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = GetParam().flags;
        ASSERT_EQ (sigaction (SIGUSR1, &action, &previous), 0);
    }

    void TearDown() override { sigaction (SIGUSR1, &previous, nullptr); }

    struct sigaction previous
    {
    };
};

TEST_P (BlockingPauseTest, LastsItsWholeTimeWhileSignalsInterruptItsSleep)
{
    constexpr auto pause = 600ms;
    constexpr int signalsToSend = 5;
    std::atomic<bool> pausing { false }, signalsSent { false };
    Clock::time_point startedAt, endedAt;

    // The pausing thread stays until every signal is sent, so none can reach a thread that is gone.
    std::thread pauser (
        [&]
        {
            startedAt = Clock::now();
            pausing = true;
            blockingPause (pause);
            endedAt = Clock::now();
            while (!signalsSent)
                std::this_thread::sleep_for (1ms);
        });

    while (!pausing)
        std::this_thread::yield();
    std::vector<double> sentAtMs;
    int sendFailures = 0;
    for (int i = 1; i <= signalsToSend; ++i)
    {
        std::this_thread::sleep_for (60ms);
        sendFailures += pthread_kill (pauser.native_handle(), SIGUSR1) != 0;
        sentAtMs.push_back (msBetween (startedAt, Clock::now()));

        // One at a time: a signal sent while the one before is still pending would merge with it.
        for (const auto giveUp = Clock::now() + 5s; signalsHandled < i && Clock::now() < giveUp;)
            std::this_thread::sleep_for (1ms);
    }
    signalsSent = true;
    pauser.join();
    ASSERT_EQ (sendFailures, 0);

    const double pausedMs = msBetween (startedAt, endedAt);
    std::printf ("[   timing ] paused %.1f ms; signals sent at %.1f .. %.1f ms\n", pausedMs, sentAtMs.front(),
                 sentAtMs.back());
    EXPECT_GE (pausedMs, 600.0) << "a signal ended the pause early";
    EXPECT_EQ (signalsHandled, signalsToSend) << "the signals did not all reach the pausing thread";
}

INSTANTIATE_TEST_SUITE_P (
    Handlers, BlockingPauseTest,
    // SA_RESTART as the quit signals' handler has it; it restarts reads and writes, never a sleep.
    testing::Values (HandlerCase { "SA_RESTART", SA_RESTART }, HandlerCase { "no flags", 0 }), NamedByWhat());
} // namespace
