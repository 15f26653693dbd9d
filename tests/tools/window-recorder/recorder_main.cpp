// tarnwick-window-recorder: prints the life of the screen's windows, one line per X event, until it is
// stopped (see WindowRecorder.h for the lines). With --now it prints its clock's present reading
// instead, so that a script can stamp a moment, such as a program's start, on the same time scale.
#include "WindowRecorder.h"

#include <X11/extensions/XRes.h>

#include <cstdio>
#include <cstring>
#include <time.h>

namespace
{
long long monotonicNanoseconds()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return static_cast<long long> (ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 2 && std::strcmp (argv[1], "--now") == 0)
    {
        std::printf ("%lld\n", monotonicNanoseconds());
        return 0;
    }
    if (argc != 1)
    {
        std::fprintf (stderr, "usage: tarnwick-window-recorder [--now]   (records the windows of $DISPLAY)\n");
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "tarnwick-window-recorder: cannot open the display\n");
        return 1;
    }
    int eventBase = 0, errorBase = 0;
    if (XResQueryExtension (display, &eventBase, &errorBase) == 0)
    {
        std::fprintf (stderr, "tarnwick-window-recorder: the server has no X-Resource extension\n");
        return 1;
    }

    WindowRecorder recorder (display, stdout);
    recorder.start (monotonicNanoseconds());
    for (;;)
    {
        XEvent event {};
        XNextEvent (display, &event);
        recorder.handle (event, monotonicNanoseconds());
        if (XPending (display) == 0)
            recorder.catchUp (monotonicNanoseconds());
    }
}
