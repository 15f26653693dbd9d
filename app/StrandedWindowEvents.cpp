// Reaches into JUCE's X11 layer, which the module offers to code that asks for it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/StrandedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// The hidden window that JUCE's event loop reads and otherwise ignores.
extern ::Window juce_messageWindowHandle;
} // namespace juce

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
    if (display == nullptr || juce::juce_messageWindowHandle == 0)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x11->xEventsQueued (display, QueuedAlready) == 0)
        return;

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = juce::juce_messageWindowHandle;
    wake.xclient.message_type = x11->xInternAtom (display, "TARNWICK_WAKE", False);
    wake.xclient.format = 32;
    x11->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
    x11->xFlush (display);
}
