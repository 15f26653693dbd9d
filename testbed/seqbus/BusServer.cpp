/*
 * Runs the bus's single-threaded event loop over a Unix stream socket. listen() must succeed
 * before run(); run() polls the stop descriptor, the listening socket and each connection, accepts
 * new clients into the tables, reads and dispatches their frames, and flushes their output. Each
 * connection owns a frame decoder and an output buffer; queue() finds a client's socket through
 * socketOfClient_, which accept() and drop() keep in step with connections_. Dropping a connection
 * also removes its client, ports and subscriptions from the tables.
 */
#include "BusServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::seqbus
{

namespace
{
const FrameType overrunType = FrameType::Overrun;

bool fillAddress (const std::string& path, sockaddr_un& addr)
{
    std::memset (&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating zero, so a path as long as sun_path is
    // rejected.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy (addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

BusServer::~BusServer()
{
    // Each drop removes the client from the tables and closes its socket; the socket path is
    // unlinked only if listen() left a listening descriptor.
    while (!connections_.empty())
        drop (connections_.begin()->first);
    if (listenFd_ >= 0)
    {
        ::close (listenFd_);
        ::unlink (socketPath_.c_str());
    }
}

std::string BusServer::listen()
{
    sockaddr_un addr {};
    if (!fillAddress (socketPath_, addr))
        return socketPath_ + ": path too long";
    // A socket left by a bus that died is removed; one that answers is in use.
    const int probe = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0)
    {
        // A successful connect means a live server owns the path; a refused or missing one leaves
        // the path to be replaced by the rename below.
        const bool inUse = ::connect (probe, reinterpret_cast<const sockaddr*> (&addr), sizeof addr) == 0;
        ::close (probe);
        if (inUse)
            return socketPath_ + ": another bus is running";
    }
    // Bound and listening under a temporary name first, then renamed: whoever
    // sees bus.sock can connect at once.
    const std::string staging = socketPath_ + ".new";
    sockaddr_un stagingAddr {};
    if (!fillAddress (staging, stagingAddr))
        return staging + ": path too long";
    ::unlink (staging.c_str());
    listenFd_ = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return std::string ("socket: ") + std::strerror (errno);
    // rename() puts the listening socket in place of any stale one at the final path in a single
    // step.
    if (::bind (listenFd_, reinterpret_cast<const sockaddr*> (&stagingAddr), sizeof stagingAddr) != 0
        || ::listen (listenFd_, 64) != 0 || ::rename (staging.c_str(), socketPath_.c_str()) != 0)
    {
        // errno is read before close and unlink can overwrite it.
        const std::string why = socketPath_ + ": " + std::strerror (errno);
        ::close (listenFd_);
        ::unlink (staging.c_str());
        listenFd_ = -1;
        return why;
    }
    return {};
}

void BusServer::run (int stopFd)
{
    std::vector<pollfd> fds;
    for (;;)
    {
        // The poll set is rebuilt each pass: slot 0 is the stop descriptor, slot 1 the listener,
        // then one slot per connection, asking for POLLOUT only while output is pending.
        fds.clear();
        fds.push_back ({ stopFd, POLLIN, 0 });
        fds.push_back ({ listenFd_, POLLIN, 0 });
        for (const auto& [fd, c] : connections_)
            fds.push_back ({ fd, static_cast<short> (POLLIN | (pending (c) > 0 ? POLLOUT : 0)), 0 });
        if (::poll (fds.data(), fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the stop descriptor, an error or hangup included, ends the loop.
        if (fds[0].revents != 0)
            return;
        if ((fds[1].revents & POLLIN) != 0)
            accept();
        for (std::size_t i = 2; i < fds.size(); ++i)
        {
            auto it = connections_.find (fds[i].fd);
            if (it == connections_.end() || fds[i].revents == 0)
                continue; // dropped while serving an earlier one
            // Pending output is flushed before reading, and a failure of either step drops the
            // connection.
            const bool alive =
                ((fds[i].revents & POLLOUT) == 0 || flush (fds[i].fd, it->second))
                && ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || readFrom (fds[i].fd, it->second));
            if (!alive)
                drop (fds[i].fd);
        }
    }
}

void BusServer::accept()
{
    for (;;)
    {
        // The listener is non-blocking, so the loop takes every waiting connection and stops when
        // accept4 fails, as it does with EAGAIN once none are left.
        const int fd = ::accept4 (listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ucred cred {};
        socklen_t len = sizeof cred;
        // The peer's process id goes into the client record, or -1 when its credentials cannot be
        // read.
        const int pid = ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : -1;
        const auto client = tables_.addClient (pid);
        if (!client)
        {
            ::close (fd); // every client number is taken
            continue;
        }
        Connection c;
        c.client = *client;
        connections_.emplace (fd, std::move (c));
        socketOfClient_[*client] = fd;
    }
}

bool BusServer::readFrom (int fd, Connection& c)
{
    // At most 16 reads of 64 KiB, 1 MiB per wake-up; data left in the socket keeps it readable for
    // the next poll.
    std::uint8_t buffer[64 * 1024];
    // Bounded work per wake-up so one busy sender cannot starve the others.
    for (int round = 0; round < 16; ++round)
    {
        const ssize_t n = ::recv (fd, buffer, sizeof buffer, 0);
        // Zero bytes means the peer closed; an empty socket reports EAGAIN and keeps the
        // connection.
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.decoder.feed (buffer, static_cast<std::size_t> (n));
        std::vector<Outgoing> out;
        while (auto frame = c.decoder.next())
        {
            out.clear();
            if (!dispatcher_.handle (c.client, *frame, out))
                return false;
            for (const auto& o : out)
                queue (o);
            // queue() may have marked this very client broken while its own replies backed up, so
            // the check follows every frame.
            if (c.broken)
                return false;
        }
        if (c.decoder.failed())
            return false;
    }
    return true;
}

void BusServer::queue (const Outgoing& o)
{
    auto s = socketOfClient_.find (o.client);
    if (s == socketOfClient_.end())
        return;
    Connection& c = connections_.at (s->second);
    if (o.isEvent)
    {
        // Example: with 4 MiB less 100 bytes pending, a 200-byte event is dropped, and the next
        // event that fits is preceded by an Overrun frame so the client learns of the gap.
        if (pending (c) + o.bytes.size() > outputBound)
        {
            c.overrunPending = true;
            return;
        }
        if (c.overrunPending)
        {
            const auto marker = encodeFrame (overrunType, {});
            c.output.insert (c.output.end(), marker.begin(), marker.end());
            c.overrunPending = false;
        }
    }
    else if (pending (c) > 2 * outputBound)
    {
        // Replies are never dropped; once more than twice the bound is pending the client is
        // marked broken, and readFrom then drops it.
        c.broken = true;
        return;
    }
    c.output.insert (c.output.end(), o.bytes.begin(), o.bytes.end());
    // Try at once: most clients read promptly and this saves a poll round.
    if (!flush (s->second, c))
        c.overrunPending = true; // the socket is broken; its read side will report it
}

bool BusServer::flush (int fd, Connection& c)
{
    while (pending (c) > 0)
    {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE that would
        // end the bus process.
        const ssize_t n = ::send (fd, c.output.data() + c.outputStart, pending (c), MSG_NOSIGNAL);
        if (n < 0)
        {
            // A full socket is not an error: the rest waits for POLLOUT.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            return false;
        }
        c.outputStart += static_cast<std::size_t> (n);
    }
    if (pending (c) == 0)
    {
        c.output.clear();
        c.outputStart = 0;
    }
    else if (c.outputStart > outputBound)
    {
        // The sent prefix is erased only once it exceeds the bound, so the buffer is not shifted
        // after every partial send.
        c.output.erase (c.output.begin(), c.output.begin() + static_cast<std::ptrdiff_t> (c.outputStart));
        c.outputStart = 0;
    }
    return true;
}

void BusServer::drop (int fd)
{
    auto it = connections_.find (fd);
    if (it == connections_.end())
        return;
    // Its ports and every subscription that involves them vanish with it.
    tables_.removeClient (it->second.client);
    socketOfClient_.erase (it->second.client);
    connections_.erase (it);
    ::close (fd);
}

} // namespace tarnwick::seqbus
