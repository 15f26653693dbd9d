#pragma once

#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

// Writes down, from the X server's own events, what happens to the windows of a screen: one line for
// every window created on the root and for every map, unmap, configure, reparent and destroy of a root
// child or of a window that a window manager moved off the root into its frame. Nothing is visible on
// the screen unless a root child is mapped, so these lines show every window that ever came into view.
//
// It listens for SubstructureNotify on the root and for StructureNotify on each window it follows (a
// client window's own map inside a frame reaches only the window itself and the frame). A line reads
//
//   <CLOCK_MONOTONIC ns> <event> 0x<window> parent=0x<id> top=0x<id> <w>x<h>+<x>+<y> border=<n>
//       screen=<x>,<y> override=<0|1> mapped=<0|1> owner=<pid> pid=<pid> name="<WM_NAME>" holds=<ids>
//
// (on one line), the window's state after the event: the geometry is relative to the parent, screen= is
// the top-left of the window's inside on the screen, top= the root child that contains it, owner= the
// process of the X client that created it (the server's own answer, X-Resource extension; ? when
// unknown), pid= its _NET_WM_PID (- if none), and holds= the client windows that a window manager has
// ever put inside this root child (- if none): a frame still counts as its client's once the client has
// gone. The time is the moment the event was read. The first line, "<ns> ready ...", comes once the
// selections have reached the server, so nothing that happens after it is missed.
//
// A window's own events reach the recorder only from the moment its selection reaches the server, and a
// window manager may reparent and move a new window before that. So the recorder reads each window's
// state once it listens, and where that differs from what the events so far said, prints a "state" line
// with what the server holds, before any later event (an event that came while the state was read may
// follow the line that already shows it).
class WindowRecorder
{
public:
    WindowRecorder (Display* display, std::FILE* out);

    void start (long long nowNs);
    void handle (const XEvent& event, long long nowNs);
    void catchUp (long long nowNs); // when no event is waiting: every state read is newer than them all

private:
    struct State
    {
        ::Window parent = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0;
        bool overrideRedirect = false, mapped = false;

        bool operator== (const State& other) const;
    };
    struct Tracked
    {
        State state;
        bool createdOnRoot = false; // a client's own top-level window, not a window manager's inner window
        long owner = -1;
        std::set<::Window> held; // for a root child: the client windows ever put inside it
    };
    struct StateRead
    {
        State state;
        unsigned long serial = 0; // events from this request on came after the reading
    };

    Tracked& track (::Window window);
    void follow (::Window window);
    bool readState (::Window window, State& state);
    void catchUpBefore (unsigned long serial, long long nowNs);
    bool isSecondCopy (const XEvent& event) const;
    void apply (const XEvent& event, ::Window subject);
    void setParent (::Window window, ::Window parent);

    void print (long long nowNs, const char* what, ::Window window);
    bool screenPosition (::Window window, int& x, int& y) const;
    ::Window topOf (::Window window) const;
    std::string heldWindows (::Window top) const;
    long ownerPid (::Window window) const;
    long netWmPid (::Window window) const;
    std::string wmName (::Window window) const;

    Display* display;
    std::FILE* out;
    ::Window root;
    Atom netWmPidAtom;
    std::map<::Window, Tracked> windows;
    std::map<::Window, StateRead> statesRead; // read since the window was followed, not yet applied
    XEvent previous {};
    bool hasPrevious = false;
};
