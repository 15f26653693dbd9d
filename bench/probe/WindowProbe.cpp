// tarnwick-bench-window-probe: starts a GUI program and measures, from the X
// server's side, the time from exec to its window being mapped; then, on
// request, what the program costs while it sits idle (CPU time, context
// switches of all its threads, peak resident memory).
//
//   tarnwick-bench-window-probe --title NAME [--size WxH] [--idle-seconds S] [--settle-ms MS] -- PROGRAM [ARGS...]
//
// The window counts once a window titled NAME with a client area of WxH
// (default 400x200) is mapped.
//
// Prints "key value" lines: startup_ms (and its two CLOCK_MONOTONIC ends), with
// --idle-seconds cpu_s_per_min and wakeups_per_s (voluntary + involuntary
// context switches of all its threads) and vm_hwm_kb (peak resident memory
// after the idle time); without it vm_hwm_at_map_kb.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
int wantedWidth = 400; // the program's content size; both the program and the floor have it
int wantedHeight = 200;

double monotonicMs()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<double> (now.tv_sec) * 1e3 + static_cast<double> (now.tv_nsec) / 1e6;
}

// WM_NAME as raw bytes: JUCE sets it as UTF8_STRING, which XFetchName does not return.
// A viewable window with the title and the wanted client size.
bool hasTitle (Display* display, Window window, const std::string& title)
{
    XTextProperty name {};
    XWindowAttributes attributes {};

    // Only the window asked for counts: viewable, with the title and the client size given.
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable
        || attributes.width != wantedWidth || attributes.height != wantedHeight)
        return false;

    if (XGetWMName (display, window, &name) == 0 || name.value == nullptr)
        return false;

    const std::string text (reinterpret_cast<const char*> (name.value), name.nitems);
    XFree (name.value);
    return text == title;
}

// A window manager maps its frame around the program's window, so the title
// may sit on a child of the window that the root reports as mapped.
bool windowOrChildHasTitle (Display* display, Window window, const std::string& title, int depth = 0)
{
    if (hasTitle (display, window, title))
        return true;

    if (depth > 3)
        return false;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = windowOrChildHasTitle (display, children[i], title, depth + 1);

        if (children != nullptr)
            XFree (children);
    }

    return found;
}

int ignoreXErrors (Display*, XErrorEvent*) { return 0; } // a window may vanish while we look at it

struct ProcessCost
{
    double cpuSeconds = 0;
    long long contextSwitches = 0;
    long long vmHwmKb = 0;
};

// utime + stime of the whole thread group, in seconds.
double cpuSecondsOf (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (stat, text);
    const auto afterName = text.rfind (')');

    if (afterName == std::string::npos)
        return 0;

    std::istringstream fields (text.substr (afterName + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;

    // Fields from the state (3rd) on; utime and stime are the 14th and 15th.
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            utime = std::stoull (field);
        if (index == 15)
            stime = std::stoull (field);
    }

    return static_cast<double> (utime + stime) / static_cast<double> (sysconf (_SC_CLK_TCK));
}

long long statusField (const std::string& path, const std::string& key)
{
    std::ifstream status (path);
    std::string line;

    while (std::getline (status, line))
        if (line.compare (0, key.size(), key) == 0)
            return std::atoll (line.c_str() + key.size());

    return 0;
}

ProcessCost costOf (pid_t pid)
{
    ProcessCost cost;
    cost.cpuSeconds = cpuSecondsOf (pid);
    const auto base = "/proc/" + std::to_string (pid);
    cost.vmHwmKb = statusField (base + "/status", "VmHWM:");

    // Each thread's own switches; the process's status holds the main thread's alone.
    if (auto* tasks = opendir ((base + "/task").c_str()))
    {
        while (auto* entry = readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;

            const auto status = base + "/task/" + entry->d_name + "/status";
            cost.contextSwitches +=
                statusField (status, "voluntary_ctxt_switches:") + statusField (status, "nonvoluntary_ctxt_switches:");
        }

        closedir (tasks);
    }

    return cost;
}

void stopChild (pid_t child)
{
    kill (child, SIGTERM);

    for (int i = 0; i < 100; ++i)
    {
        if (waitpid (child, nullptr, WNOHANG) == child)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
}

int usage()
{
    std::fprintf (stderr, "usage: tarnwick-bench-window-probe --title NAME [--idle-seconds S] [--settle-ms MS] "
                          "[--size WxH] -- PROGRAM [ARGS...]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    std::string title;
    double idleSeconds = 0;
    int settleMs = 1000;
    int programIndex = -1;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "--")
        {
            programIndex = i + 1;
            break;
        }

        if (i + 1 >= argc)
            return usage();

        if (arg == "--title")
            title = argv[++i];
        else if (arg == "--idle-seconds")
            idleSeconds = std::atof (argv[++i]);
        else if (arg == "--size")
            std::sscanf (argv[++i], "%dx%d", &wantedWidth, &wantedHeight);
        else if (arg == "--settle-ms")
            settleMs = std::atoi (argv[++i]);
        else
            return usage();
    }

    if (title.empty() || programIndex < 0 || programIndex >= argc)
        return usage();

    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "tarnwick-bench-window-probe: no X display\n");
        return 2;
    }

    XSetErrorHandler (ignoreXErrors);
    const Window root = XDefaultRootWindow (display);
    // Listening before the program starts, so no map can come too early to be seen.
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, False);

    const double startMs = monotonicMs();
    const pid_t child = fork();

    if (child == 0)
    {
        close (ConnectionNumber (display));
        execvp (argv[programIndex], argv + programIndex);
        std::_Exit (127);
    }

    double mappedMs = -1;
    const double deadlineMs = startMs + 30000;
    pollfd connection { ConnectionNumber (display), POLLIN, 0 };

    while (mappedMs < 0 && monotonicMs() < deadlineMs)
    {
        while (XPending (display) > 0 && mappedMs < 0)
        {
            XEvent event {};
            XNextEvent (display, &event);

            if (event.type == CreateNotify && event.xcreatewindow.parent == root)
            {
                // The program's window starts as a child of the root; once the window manager
                // reparents it, its own map, size and title changes come to us only from itself.
                const auto created = event.xcreatewindow.window;
                XSelectInput (display, created, StructureNotifyMask | PropertyChangeMask);
                if (hasTitle (display, created, title)) // it may have changed before we listened
                    mappedMs = monotonicMs();
            }
            else if (event.type == MapNotify || event.type == ConfigureNotify || event.type == PropertyNotify)
            {
                // A frame mapped around the window makes it viewable without an event of its own.
                const auto window = event.type == MapNotify         ? event.xmap.window
                                    : event.type == ConfigureNotify ? event.xconfigure.window
                                                                    : event.xproperty.window;
                if (windowOrChildHasTitle (display, window, title))
                    mappedMs = monotonicMs();
            }
        }

        // A safety net for a map that reached us as no event at all: the whole tree after 100 ms
        // without events (each look is many round trips, so not on every event).
        if (mappedMs < 0 && poll (&connection, 1, 100) == 0 && windowOrChildHasTitle (display, root, title))
            mappedMs = monotonicMs();

        if (waitpid (child, nullptr, WNOHANG) == child)
        {
            std::fprintf (stderr, "tarnwick-bench-window-probe: %s exited before its window showed\n",
                          argv[programIndex]);
            return 1;
        }
    }

    if (mappedMs < 0)
    {
        std::fprintf (stderr, "tarnwick-bench-window-probe: no window titled \"%s\" within 30 s\n", title.c_str());
        stopChild (child);
        return 1;
    }

    std::printf ("startup_ms %.2f\n", mappedMs - startMs);
    // On the clock of the virtual device's record, to place its messages against start-up.
    std::printf ("exec_monotonic_ms %.3f\nmapped_monotonic_ms %.3f\n", startMs, mappedMs);

    if (idleSeconds > 0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
        const auto before = costOf (child);
        const double beforeMs = monotonicMs();
        std::this_thread::sleep_for (std::chrono::duration<double> (idleSeconds));
        const auto after = costOf (child);
        const double seconds = (monotonicMs() - beforeMs) / 1e3;

        std::printf ("cpu_s_per_min %.4f\n", (after.cpuSeconds - before.cpuSeconds) * 60.0 / seconds);
        std::printf ("wakeups_per_s %.2f\n",
                     static_cast<double> (after.contextSwitches - before.contextSwitches) / seconds);
    }

    // Peak memory after the idle time, so that runs of one length compare; without it, at the map.
    std::printf ("%s %lld\n", idleSeconds > 0 ? "vm_hwm_kb" : "vm_hwm_at_map_kb", costOf (child).vmHwmKb);

    std::fflush (stdout);
    stopChild (child);
    XCloseDisplay (display);
    return 0;
}
