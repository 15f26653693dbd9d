// Reaches into JUCE's X11 layer, which the module offers to code that asks for it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/KeepWindowsUnmapped.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// JUCE sends every MapWindow through the entry of its table of Xlib functions; while this lives, the
// entry does nothing. Only the message thread talks to the X server, so no other caller meets it.
class MapRequestsDropped
{
public:
    MapRequestsDropped() : x11 (*juce::X11Symbols::getInstance()), mapWindow (x11.xMapWindow)
    {
        x11.xMapWindow = [] (::Display*, ::Window) {};
    }
    ~MapRequestsDropped() { x11.xMapWindow = mapWindow; }

    MapRequestsDropped (const MapRequestsDropped&) = delete;
    MapRequestsDropped& operator= (const MapRequestsDropped&) = delete;

private:
    juce::X11Symbols& x11;
    const juce::X11Symbols::XMapWindow mapWindow;
};
} // namespace

void runKeepingWindowsUnmapped (const std::function<void()>& step)
{
    const MapRequestsDropped dropped;
    step();
}
