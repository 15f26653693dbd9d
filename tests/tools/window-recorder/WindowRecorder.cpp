#include "WindowRecorder.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace
{
// The window that an event is about (XAnyEvent's window is the one it was delivered to).
::Window subjectOf (const XEvent& event)
{
    switch (event.type)
    {
        case CreateNotify: return event.xcreatewindow.window;
        case MapNotify: return event.xmap.window;
        case UnmapNotify: return event.xunmap.window;
        case ConfigureNotify: return event.xconfigure.window;
        case ReparentNotify: return event.xreparent.window;
        case DestroyNotify: return event.xdestroywindow.window;
        default: return None;
    }
}

const char* nameOf (int type)
{
    switch (type)
    {
        case CreateNotify: return "create";
        case MapNotify: return "map";
        case UnmapNotify: return "unmap";
        case ConfigureNotify: return "configure";
        case ReparentNotify: return "reparent";
        case DestroyNotify: return "destroy";
        default: return nullptr;
    }
}

// Windows vanish between an event and the questions asked about them; such errors are expected.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

std::string quoted (const std::string& text)
{
    std::string result = "\"";
    for (const char c : text)
        result += (c == '"' || c == '\\' || static_cast<unsigned char> (c) < 0x20) ? '?' : c;
    return result + "\"";
}
} // namespace

bool WindowRecorder::State::operator== (const State& other) const
{
    return parent == other.parent && x == other.x && y == other.y && width == other.width && height == other.height
           && border == other.border && overrideRedirect == other.overrideRedirect && mapped == other.mapped;
}

WindowRecorder::WindowRecorder (Display* d, std::FILE* o)
    : display (d), out (o), root (XDefaultRootWindow (d)), netWmPidAtom (XInternAtom (d, "_NET_WM_PID", False))
{
    XSetErrorHandler (ignoreErrors);
}

void WindowRecorder::start (long long nowNs)
{
    XSelectInput (display, root, SubstructureNotifyMask);

    ::Window rootReturn = None, parentReturn = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display, root, &rootReturn, &parentReturn, &children, &count) != 0)
    {
        for (unsigned i = 0; i < count; ++i)
            track (children[i]).createdOnRoot = true;
        XFree (children);
    }
    XSync (display, False); // the selections are in force from here on

    std::fprintf (out, "%lld ready display=%s root=0x%lx screen=%dx%d\n", nowNs, XDisplayString (display), root,
                  XDisplayWidth (display, XDefaultScreen (display)),
                  XDisplayHeight (display, XDefaultScreen (display)));
    std::fflush (out);
}

void WindowRecorder::handle (const XEvent& event, long long nowNs)
{
    // A window manager also sends its clients made-up ConfigureNotify events, with positions on the
    // screen rather than in the parent; only what the server itself reports is recorded.
    const auto subject = subjectOf (event);
    const auto* what = nameOf (event.type);
    if (subject == None || what == nullptr || event.xany.send_event != 0)
        return;

    const bool duplicate = isSecondCopy (event);
    previous = event;
    hasPrevious = true;
    if (duplicate)
        return;

    catchUpBefore (event.xany.serial, nowNs);
    apply (event, subject);
    print (nowNs, what, subject);
    if (event.type == DestroyNotify)
    {
        windows.erase (subject);
        statesRead.erase (subject);
    }
}

// An event's serial is that of the last request of this client that the server had handled when the
// event happened. A state read by request N is newer than every event with a serial below N and older
// than the rest, so it takes effect between the two.
void WindowRecorder::catchUpBefore (unsigned long serial, long long nowNs)
{
    for (auto it = statesRead.begin(); it != statesRead.end();)
    {
        if (it->second.serial > serial)
        {
            ++it;
            continue;
        }
        const auto window = it->first;
        const auto read = it->second.state;
        it = statesRead.erase (it);

        auto& tracked = windows[window];
        if (read == tracked.state)
            continue;
        tracked.state = read;
        setParent (window, read.parent);
        print (nowNs, "state", window);
    }
}

void WindowRecorder::catchUp (long long nowNs) { catchUpBefore (~0UL, nowNs); }

WindowRecorder::Tracked& WindowRecorder::track (::Window window)
{
    const auto found = windows.find (window);
    if (found != windows.end())
        return found->second;

    auto& tracked = windows[window];
    follow (window);
    const auto read = statesRead.find (window);
    if (read != statesRead.end())
    {
        tracked.state = read->second.state;
        setParent (window, tracked.state.parent); // a map's elements stay where they are: tracked stays valid
    }
    return tracked;
}

void WindowRecorder::follow (::Window window)
{
    windows[window].owner = ownerPid (window);
    XSelectInput (display, window, StructureNotifyMask);
    StateRead read;
    read.serial = XNextRequest (display);
    if (readState (window, read.state))
        statesRead[window] = read;
}

bool WindowRecorder::readState (::Window window, State& state)
{
    ::Window rootReturn = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display, window, &rootReturn, &state.parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        XFree (children);

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return false;
    state.x = attributes.x;
    state.y = attributes.y;
    state.width = static_cast<unsigned> (attributes.width);
    state.height = static_cast<unsigned> (attributes.height);
    state.border = static_cast<unsigned> (attributes.border_width);
    state.overrideRedirect = attributes.override_redirect != 0;
    state.mapped = attributes.map_state != IsUnmapped;
    return true;
}

// The server hands one event first to the window it is about, then at once to that window's parent (and,
// for a reparent, to the other parent). Both copies reach this client when it listens on both windows.
bool WindowRecorder::isSecondCopy (const XEvent& event) const
{
    return hasPrevious && previous.type == event.type && previous.xany.serial == event.xany.serial
           && subjectOf (previous) == subjectOf (event) && previous.xany.window == subjectOf (previous)
           && event.xany.window != subjectOf (event);
}

void WindowRecorder::apply (const XEvent& event, ::Window subject)
{
    if (event.type == CreateNotify)
    {
        const auto& created = event.xcreatewindow;
        auto& tracked = windows[subject];
        tracked.state.parent = created.parent;
        tracked.state.x = created.x;
        tracked.state.y = created.y;
        tracked.state.width = static_cast<unsigned> (created.width);
        tracked.state.height = static_cast<unsigned> (created.height);
        tracked.state.border = static_cast<unsigned> (created.border_width);
        tracked.state.overrideRedirect = created.override_redirect != 0;
        tracked.createdOnRoot = created.parent == root;
        follow (subject);
        return;
    }

    auto& state = track (subject).state;
    switch (event.type)
    {
        case MapNotify:
            state.mapped = true;
            state.overrideRedirect = event.xmap.override_redirect != 0;
            break;
        case UnmapNotify: state.mapped = false; break;
        case ConfigureNotify:
            state.x = event.xconfigure.x;
            state.y = event.xconfigure.y;
            state.width = static_cast<unsigned> (event.xconfigure.width);
            state.height = static_cast<unsigned> (event.xconfigure.height);
            state.border = static_cast<unsigned> (event.xconfigure.border_width);
            break;
        case ReparentNotify:
            state.x = event.xreparent.x;
            state.y = event.xreparent.y;
            setParent (subject, event.xreparent.parent);
            break;
        default: break;
    }
}

void WindowRecorder::setParent (::Window window, ::Window parent)
{
    windows[window].state.parent = parent;
    if (parent == root || parent == None)
        return;
    track (parent);
    if (windows[window].createdOnRoot)
        windows[topOf (window)].held.insert (window);
}

void WindowRecorder::print (long long nowNs, const char* what, ::Window window)
{
    const auto& t = windows[window];
    const auto& s = t.state;
    int screenX = 0, screenY = 0;
    const bool placed = screenPosition (window, screenX, screenY);
    const auto pid = netWmPid (window);

    std::fprintf (out, "%lld %s 0x%lx parent=0x%lx top=0x%lx %ux%u%+d%+d border=%u ", nowNs, what, window, s.parent,
                  topOf (window), s.width, s.height, s.x, s.y, s.border);
    if (placed)
        std::fprintf (out, "screen=%d,%d ", screenX, screenY);
    else
        std::fprintf (out, "screen=? ");
    std::fprintf (out, "override=%d mapped=%d ", s.overrideRedirect ? 1 : 0, s.mapped ? 1 : 0);
    if (t.owner >= 0)
        std::fprintf (out, "owner=%ld ", t.owner);
    else
        std::fprintf (out, "owner=? ");
    if (pid >= 0)
        std::fprintf (out, "pid=%ld ", pid);
    else
        std::fprintf (out, "pid=- ");
    std::fprintf (out, "name=%s holds=%s\n", quoted (wmName (window)).c_str(), heldWindows (window).c_str());
    std::fflush (out);
}

// The top-left of the window's inside on the screen, from the positions the events reported.
bool WindowRecorder::screenPosition (::Window window, int& x, int& y) const
{
    x = y = 0;
    for (auto w = window; w != root;)
    {
        const auto found = windows.find (w);
        if (found == windows.end())
            return false;
        const auto& s = found->second.state;
        x += s.x + static_cast<int> (s.border);
        y += s.y + static_cast<int> (s.border);
        w = s.parent;
    }
    return true;
}

::Window WindowRecorder::topOf (::Window window) const
{
    for (auto w = window;;)
    {
        const auto found = windows.find (w);
        if (found == windows.end() || found->second.state.parent == root || found->second.state.parent == None)
            return w;
        w = found->second.state.parent;
    }
}

std::string WindowRecorder::heldWindows (::Window top) const
{
    std::string held;
    const auto found = windows.find (top);
    if (found != windows.end())
    {
        for (const auto window : found->second.held)
        {
            char id[32];
            std::snprintf (id, sizeof (id), "0x%lx", window);
            held += (held.empty() ? "" : ",") + std::string (id);
        }
    }
    return held.empty() ? "-" : held;
}

// The server knows which client made every window (a resource id names its client), and the pid of
// each local client; the window need not exist any more for this question.
long WindowRecorder::ownerPid (::Window window) const
{
    XResClientIdSpec pidQuery { window, XRES_CLIENT_ID_PID_MASK };
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds (display, 1, &pidQuery, &count, &values) != Success)
        return -1;
    long pid = -1;
    for (long i = 0; i < count; ++i)
        if (XResGetClientIdType (&values[i]) == XRES_CLIENT_ID_PID)
            pid = static_cast<long> (XResGetClientPid (&values[i]));
    XResClientIdsDestroy (count, values);
    return pid;
}

long WindowRecorder::netWmPid (::Window window) const
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, netWmPidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                            &data)
            == Success
        && data != nullptr)
    {
        if (type == XA_CARDINAL && format == 32 && items == 1)
            pid = *reinterpret_cast<const long*> (data); // Xlib hands 32-bit items over as longs
        XFree (data);
    }
    return pid;
}

std::string WindowRecorder::wmName (::Window window) const
{
    // Taken as it is stored: JUCE stores UTF8_STRING, which XFetchName would refuse.
    XTextProperty name {};
    std::string result;
    if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
    {
        result.assign (reinterpret_cast<const char*> (name.value), name.nitems);
        XFree (name.value);
    }
    return result;
}
