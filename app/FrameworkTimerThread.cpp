#include "app/FrameworkTimerThread.h"

#include <juce_events/juce_events.h>

namespace
{
// A timer that has fired once proves that JUCE's timer thread runs.
class FirstTick : private juce::Timer
{
public:
    FirstTick() { startTimer (1); }
    ~FirstTick() override { stopTimer(); }

    bool hasFired() const { return fired; }

private:
    void timerCallback() override
    {
        fired = true;
        stopTimer();
    }

    bool fired = false;
};
} // namespace

void startFrameworkTimerThread()
{
    const FirstTick tick;

    // The loop dispatches nothing once a quit has been requested; start-up then ends anyway.
    while (!tick.hasFired() && juce::MessageManager::getInstance()->runDispatchLoopUntil (1))
    {
    }
}
