#pragma once

#include <juce_events/juce_events.h>

// JUCE's Linux event loop reads X events only when the X connection's descriptor
// polls readable. An Xlib call that waits for a reply or looks for one kind of
// event (the repaints' wait for their shared-memory completions among them) also
// reads the events that arrived with it into Xlib's own queue, and there they wait
// until some later event makes the descriptor readable again; at each turn of the
// loop another such call may take that event too. While a firmware transfer holds
// the message thread, the window manager's close can be stranded that way for the
// rest of the transfer. This timer looks for events left in that queue and hands
// them to the event loop's own X handler, which reads and dispatches them all.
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
