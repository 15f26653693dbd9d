#pragma once

#include <juce_events/juce_events.h>

// JUCE's Linux event loop reads X events only when the X connection's descriptor
// polls readable. An Xlib call that waits for a reply also reads the events that
// arrived with it into Xlib's own queue, and there they wait until some later
// event makes the descriptor readable again. While a firmware transfer holds the
// message thread, the window manager's close can be stranded that way for many
// seconds. This timer looks for events left in that queue and, when there are
// some, sends one more event to the program through the X server, so that the
// event loop wakes and reads them all.
class StrandedWindowEvents : private juce::Timer
{
public:
    StrandedWindowEvents();
    ~StrandedWindowEvents() override;

    StrandedWindowEvents (const StrandedWindowEvents&) = delete;
    StrandedWindowEvents& operator= (const StrandedWindowEvents&) = delete;

private:
    void timerCallback() override;
};
