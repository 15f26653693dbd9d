#pragma once

#include <functional>

// Runs `step` while JUCE's X11 layer sends no MapWindow request, so that no window becomes visible
// during it; everything else the step does is left as it is. On the message thread only.
//
// For framework calls that replace a hidden window's native peer: TopLevelWindow::recreateDesktopWindow,
// which setUsingNativeTitleBar and setResizable call, brings the new peer to the front, and on Linux
// LinuxComponentPeer::toFront (true) maps it although the component is still hidden. The map request
// cannot be taken back afterwards: under a window manager it becomes a MapRequest to the manager, which
// then maps the window whatever the program sends after it, an UnmapWindow included.
void runKeepingWindowsUnmapped (const std::function<void()>& step);
