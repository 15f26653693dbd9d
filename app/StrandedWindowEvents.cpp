// Reaches into JUCE's X11 layer and its event loop's own entry points, which the modules offer to
// code that asks for them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/StrandedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
constexpr int checkIntervalMs = 100;
}

StrandedWindowEvents::StrandedWindowEvents() { startTimer (checkIntervalMs); }

StrandedWindowEvents::~StrandedWindowEvents() { stopTimer(); }

void StrandedWindowEvents::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x11->xEventsQueued (display, QueuedAlready) == 0)
            return;
    }

    // What the loop runs when the connection polls readable: it reads and dispatches every queued event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
}
