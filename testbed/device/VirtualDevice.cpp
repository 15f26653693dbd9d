/*
 * Runs a simulated MIDI device steered by line commands on standard input. run opens the record,
 * plugs the ports, then loops on poll over stdin and the sequencer descriptors. Each received
 * message is recorded; version requests are answered, and everything else goes to the update
 * check. When an update completes, the new version is swapped in and the device unplugs until a
 * reboot timer plugs it back. Replies can be delayed through an outbox, replaced once by a "reply"
 * command, or suppressed by silence, and serviceTimers sends whatever is due after each pass.
 */
#include "VirtualDevice.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace tarnwick::device
{

namespace
{
// Each line is flushed at once, so a process reading the pipe sees responses without waiting for a
// buffer to fill.
void say (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

long long msToNs (long long ms) { return ms * 1000000LL; }
} // namespace

bool VirtualDevice::plug()
{
    std::string error;
    if (!ports_.open (options_.portName, options_.layout, error))
    {
        std::fprintf (stderr, "tarnwick-virtual-device: %s\n", error.c_str());
        return false;
    }
    // The note goes to the record only when a record file is open.
    record_.note ("plugged client=" + std::to_string (ports_.clientId()) + " name=" + options_.portName);
    return true;
}

void VirtualDevice::unplug (const std::string& why)
{
    if (!ports_.isOpen())
        return;
    ports_.close();
    // Pending delayed replies are dropped on unplug, so none of them go out after a later plug.
    outbox_.clear();
    record_.note (why);
}

void VirtualDevice::answer (Bytes reply)
{
    // A reply set by the "reply" command replaces only the next answer and is then cleared.
    if (nextReply_)
    {
        reply = *nextReply_;
        nextReply_.reset();
    }
    // With a delay, the reply is queued with its due time for serviceTimers; otherwise it is sent
    // at once.
    if (delayMs_ > 0)
        outbox_.push_back ({ monotonicNanoseconds() + msToNs (delayMs_), std::move (reply) });
    else
        ports_.send (reply);
}

void VirtualDevice::onMessage (const Bytes& message)
{
    record_.message (message);
    // Version requests are recorded and answered, unless silent, but never reach the update check,
    // even in the middle of an update.
    if (isVersionRequest (message))
    {
        if (!silent_)
            answer (makeVersionReply (current_));
        return;
    }
    switch (update_.take (message))
    {
        case UpdateStreamCheck::Step::notMine:
        case UpdateStreamCheck::Step::accepted: break;
        case UpdateStreamCheck::Step::failed: record_.note (update_.result()); break;
        case UpdateStreamCheck::Step::completed:
            record_.note (update_.result());
            // The new firmware starts: the device is gone for a while, then back.
            current_ = options_.versionAfterUpdate;
            unplug ("unplugged reboot");
            // The reboot is timed from now, and serviceTimers plugs the device back in once that
            // time passes.
            rebootDue_ = monotonicNanoseconds() + msToNs (options_.rebootMs);
            break;
    }
}

std::string VirtualDevice::burst (int count, const std::string& kind, int length)
{
    for (int i = 0; i < count; ++i)
    {
        // "channel" sends note-ons that cycle through 16 channels and 128 notes at velocity 0x40;
        // i = 17 gives 91 11 40.
        if (kind == "channel")
            ports_.send ({ static_cast<std::uint8_t> (0x90 | (i % 16)), static_cast<std::uint8_t> (i % 128), 0x40 });
        else if (kind == "sensing")
            ports_.send ({ 0xFE });
        else if (kind == "sysex")
        {
            // Non-commercial ID 7D: nobody's product, so nothing may act on it.
            Bytes m (static_cast<std::size_t> (std::max (length, 3)), 0);
            // Lengths below 3 are raised to 3 so that F0, 7D and F7 fit. The bytes between them
            // count up from position plus i, masked to 7 bits.
            m.front() = 0xF0;
            m[1] = 0x7D;
            for (std::size_t b = 2; b + 1 < m.size(); ++b)
                m[b] = static_cast<std::uint8_t> ((b + static_cast<std::size_t> (i)) & 0x7F);
            m.back() = 0xF7;
            ports_.send (m);
        }
        else
            return "error burst kind must be channel, sensing or sysex";
    }
    // An empty string tells command that the burst succeeded; an unknown kind is caught on the
    // first pass, so nothing is sent for it.
    return {};
}

std::string VirtualDevice::command (const std::string& line)
{
    std::istringstream in (line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline (in, rest);
    // Strips leading spaces, so "delay  50" and "delay 50" read the same.
    rest.erase (0, rest.find_first_not_of (' '));

    if (verb == "plug")
    {
        // plug on a device that is already open succeeds without doing anything.
        if (!ports_.isOpen() && !plug())
            return "error plug failed";
    }
    else if (verb == "unplug")
        unplug ("unplugged");
    else if (verb == "silent")
    {
        if (rest != "on" && rest != "off")
            return "error silent on|off";
        silent_ = rest == "on";
    }
    else if (verb == "delay")
        delayMs_ = std::max (0, std::atoi (rest.c_str()));
    else if (verb == "reply" || verb == "send")
    {
        // The same hex parsing serves both verbs: reply stores the bytes for the next answer,
        // while send puts them out now.
        const auto bytes = parseHex (rest);
        if (!bytes || bytes->empty())
            return "error " + verb + " needs hex bytes";
        if (verb == "reply")
            nextReply_ = *bytes;
        else if (!ports_.send (*bytes))
            return "error send failed";
    }
    else if (verb == "burst")
    {
        // length keeps its default of 1024 when omitted and only matters for sysex.
        int count = 0, length = 1024;
        std::string kind;
        std::istringstream args (rest);
        args >> count >> kind;
        // Read separately, so a missing length leaves 1024; a count that fails to parse stays 0
        // and is rejected below.
        args >> length;
        if (count <= 0)
            return "error burst N KIND [LENGTH]";
        if (auto err = burst (count, kind, length); !err.empty())
            return err;
    }
    else if (verb == "name" || verb == "ports")
    {
        if (verb == "name")
        {
            if (rest.empty())
                return "error name NAME";
            // name only updates the options; the replug below makes the new name visible.
            options_.portName = rest;
        }
        else if (rest == "normal")
            options_.layout = PortLayout::normal;
        else if (rest == "two")
            options_.layout = PortLayout::twoPorts;
        else if (rest == "read-only")
            options_.layout = PortLayout::readOnly;
        else if (rest == "write-only")
            options_.layout = PortLayout::writeOnly;
        else
            return "error ports normal|two|read-only|write-only";
        // Shown anew: a device that re-enumerates under the new description.
        const bool wasOpen = ports_.isOpen();
        // unplug does nothing when the device is already unplugged, and only a device that was
        // open gets plugged again, so a change made while unplugged waits for the next plug.
        unplug ("unplugged");
        if (wasOpen && !plug())
            return "error plug failed";
    }
    else if (verb == "quit")
        quit_ = true;
    else
        return "error unknown command " + verb;
    // Every success echoes the command, so the controller can match each response to its line.
    return "ok " + line;
}

void VirtualDevice::serviceTimers()
{
    const long long now = monotonicNanoseconds();
    // Sends every reply whose due time has passed, taken from the front of the queue.
    while (!outbox_.empty() && outbox_.front().dueNs <= now)
    {
        ports_.send (outbox_.front().message);
        outbox_.pop_front();
    }
    if (rebootDue_ && *rebootDue_ <= now)
    {
        // The timer is cleared before plugging, so a failed plug is not retried and the device
        // stays unplugged.
        rebootDue_.reset();
        if (plug())
            say ("event rebooted");
    }
}

int VirtualDevice::pollTimeoutMs() const
{
    long long due = -1;
    if (!outbox_.empty())
        due = outbox_.front().dueNs;
    if (rebootDue_)
        due = due < 0 ? *rebootDue_ : std::min (due, *rebootDue_);
    // With no timer pending the result is -1, and poll waits for input with no time limit.
    if (due < 0)
        return -1;
    // Adds a millisecond so poll does not wake just short of the due time: 2.5 ms ahead gives 2 +
    // 1 = 3, and a time more than a millisecond past gives 0.
    return static_cast<int> (std::max (0LL, (due - monotonicNanoseconds()) / 1000000LL + 1));
}

int VirtualDevice::run()
{
    // Exit code 2 for a record failure and 1 for a plug failure let a caller tell the two apart.
    if (!record_.open (options_.recordPath))
    {
        std::fprintf (stderr, "tarnwick-virtual-device: cannot write %s\n", options_.recordPath.c_str());
        return 2;
    }
    if (!plug())
        return 1;
    say ("ready client=" + std::to_string (ports_.clientId()));

    std::string input;
    std::vector<pollfd> fds;
    while (!quit_)
    {
        // The list is rebuilt on every pass because plugging and unplugging change the sequencer
        // descriptors; stdin always sits at index 0.
        fds.assign (1, pollfd { STDIN_FILENO, POLLIN, 0 });
        ports_.addPollDescriptors (fds);
        // An interrupted poll just runs the loop again.
        if (poll (fds.data(), fds.size(), pollTimeoutMs()) < 0 && errno != EINTR)
            return 1;
        // receive is called on every pass, even after a timeout, and returns nothing while the
        // ports are closed.
        for (const auto& m : ports_.receive())
            onMessage (m);
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0)
        {
            char buffer[4096];
            const ssize_t n = read (STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break; // whoever steers us has gone
            input.append (buffer, static_cast<std::size_t> (n));
            // Only complete lines are handled; a partial line stays in input until its newline
            // arrives.
            for (auto eol = input.find ('\n'); eol != std::string::npos; eol = input.find ('\n'))
            {
                std::string line = input.substr (0, eol);
                input.erase (0, eol + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    say (command (line));
                // Lines still buffered after quit are not handled.
                if (quit_)
                    break;
            }
        }
        // Runs on every pass, whether poll woke for input or timed out.
        serviceTimers();
    }
    // The final note puts the quit into the record file.
    unplug ("unplugged quit");
    return 0;
}

} // namespace tarnwick::device
