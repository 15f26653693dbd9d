/*
 * Links one sequencer handle in this process to the bus over a Unix stream socket. open connects
 * and sends Hello, whose reply status becomes the client number. A reader thread, started in the
 * constructor, decodes every incoming frame: replies go to the single waiting request, and events
 * are queued against the input pool. Other threads send through writeAll and take events with
 * nextEvent, coordinating through mutex_ and changed_. The eventfd mirrors whether an event or an
 * overrun is waiting, so callers can poll it.
 */
#include "ShimConnection.h"

#include "BusProtocol.h"
#include "WriteJournal.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarnwick::seqshim
{

using seqbus::FrameType;

int ShimConnection::open (std::unique_ptr<ShimConnection>& out)
{
    // With the variable unset the result is -ENOENT, the same as when no bus listens in the
    // directory.
    const char* dir = std::getenv ("TARNWICK_MIDI_DIR");
    if (dir == nullptr)
        return -ENOENT;
    const std::string path = std::string (dir) + "/bus.sock";
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly sizeof sun_path long is
    // rejected too; the memcpy below copies size()+1 bytes to include that NUL.
    if (path.size() >= sizeof addr.sun_path)
        return -ENOENT;
    std::memcpy (addr.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof addr) != 0)
    {
        ::close (fd);
        // Any connect failure is reported as -ENOENT, matching what opening a missing sequencer
        // device returns.
        return -ENOENT;
    }
    // Nonblocking, so neither updateSignal's write nor its read can stall a thread that holds
    // mutex_.
    const int efd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (efd < 0)
    {
        ::close (fd);
        return -errno;
    }
    // The reader thread is already running once this returns, and request below needs it to
    // deliver the Hello reply.
    std::unique_ptr<ShimConnection> c (new ShimConnection (fd, efd));
    // On failure c goes out of scope here, and its destructor shuts the socket, joins the reader
    // and closes both descriptors.
    const int id = c->request (FrameType::Hello, {});
    if (id < 0)
        return -ENOENT; // the bus refused us (no free client number) or went away
    c->clientId_ = id;
    out = std::move (c);
    return 0;
}

ShimConnection::ShimConnection (int socketFd, int eventFd)
    : socketFd_ (socketFd), eventFd_ (eventFd), reader_ ([this] { readLoop(); })
{
}

ShimConnection::~ShimConnection()
{
    // Closing is synchronous, as on the sequencer: the bus sees our end of
    // stream, removes the client, then closes its side, which ends the reader.
    // So a client opened right after this one can get the same number.
    ::shutdown (socketFd_, SHUT_WR);
    {
        std::unique_lock<std::mutex> lock (mutex_);
        // Waits up to 2 s for readLoop to see the bus close its side and set disconnected_.
        changed_.wait_for (lock, std::chrono::seconds (2), [this] { return disconnected_; });
    }
    ::shutdown (socketFd_, SHUT_RDWR); // a bus that does not answer is not waited for
    // After SHUT_RDWR the reader's recv returns, so this join does not hang even when the bus
    // never answered.
    reader_.join();
    ::close (socketFd_);
    ::close (eventFd_);
}

// Reads up to 64 KiB per recv and dispatches frames. It stops on end of stream, on any error other
// than EINTR, or on a decoder failure. Setting disconnected_ then wakes every waiter: a pending
// request returns -ENODEV, and nextEvent does too once the queue is empty.
void ShimConnection::readLoop()
{
    seqbus::FrameDecoder decoder;
    std::vector<std::uint8_t> buffer (64 * 1024);
    for (;;)
    {
        const ssize_t n = ::recv (socketFd_, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        decoder.feed (buffer.data(), static_cast<std::size_t> (n));
        // One recv may carry several frames, so this drains every frame the decoder can complete
        // from what it has been fed.
        while (auto frame = decoder.next())
            onFrame (std::move (*frame));
        if (decoder.failed())
            break;
    }
    const std::lock_guard<std::mutex> lock (mutex_);
    disconnected_ = true;
    changed_.notify_all();
}

void ShimConnection::onFrame (seqbus::Frame&& frame)
{
    const std::lock_guard<std::mutex> lock (mutex_);
    switch (frame.type)
    {
        case FrameType::Reply:
            // Only one request is in flight (requestMutex_), so overwriting reply_ cannot lose
            // another caller's reply.
            reply_ = std::move (frame.payload);
            replyReady_ = true;
            break;
        case FrameType::Event:
            // An event is queued only if the pool accepts its data bytes, the payload minus the
            // header. For example, a payload of eventHeaderSize + 3 bytes takes 3. Short or
            // refused events are dropped here.
            if (frame.payload.size() >= seqbus::eventHeaderSize
                && pool_.take (frame.payload.size() - seqbus::eventHeaderSize))
                events_.push_back (std::move (frame.payload));
            break;
        case FrameType::Overrun: pool_.markOverrun(); break;
        default: break; // nothing else comes from the bus
    }
    updateSignal();
    changed_.notify_all();
}

// Changes the eventfd only on transitions. Writing 1 when something becomes available and reading
// it back when nothing is left keeps the counter at 0 or 1.
void ShimConnection::updateSignal()
{
    const bool want = !events_.empty() || pool_.overrun();
    if (want == signalled_)
        return;
    std::uint64_t value = 1;
    ssize_t done = want ? ::write (eventFd_, &value, sizeof value) : ::read (eventFd_, &value, sizeof value);
    (void) done;
    signalled_ = want;
}

int ShimConnection::writeAll (const std::vector<std::uint8_t>& bytes)
{
    // writeMutex_ keeps frames from different threads from interleaving on the stream, since send
    // may write only part of a frame per call.
    const std::lock_guard<std::mutex> lock (writeMutex_);
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error, reported as -ENODEV, instead of a
        // SIGPIPE.
        const ssize_t n = ::send (socketFd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return -ENODEV;
        }
        sent += static_cast<std::size_t> (n);
    }
    return 0;
}

int ShimConnection::request (FrameType type, const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>* body)
{
    // Held through the wait, so reply_ always belongs to the caller that sent the matching
    // request.
    const std::lock_guard<std::mutex> one (requestMutex_);
    // Requests are journaled by type only, with no bytes, before they go out.
    writeJournal::note (type, nullptr, 0);
    if (const int err = writeAll (seqbus::encodeFrame (type, payload)); err != 0)
        return err;
    std::unique_lock<std::mutex> lock (mutex_);
    // No timeout: only a reply or the reader ending the connection returns from here. A reply that
    // arrived before disconnection still wins.
    changed_.wait (lock, [this] { return replyReady_ || disconnected_; });
    if (!replyReady_)
        return -ENODEV;
    replyReady_ = false;
    seqbus::PayloadReader r (reply_);
    // The reply starts with a 32-bit status; a reply too short to hold it gives -EIO.
    const int status = r.i32();
    if (!r.ok())
        return -EIO;
    if (body != nullptr)
        *body = r.rest();
    return status;
}

int ShimConnection::sendEvent (const std::vector<std::uint8_t>& event)
{
    // Events shorter than the header are still sent but not journaled.
    if (event.size() >= seqbus::eventHeaderSize)
        writeJournal::note (FrameType::Event, event.data() + seqbus::eventHeaderSize,
                            event.size() - seqbus::eventHeaderSize);
    return writeAll (seqbus::encodeFrame (FrameType::Event, event));
}

int ShimConnection::nextEvent (bool block, std::vector<std::uint8_t>& event)
{
    std::unique_lock<std::mutex> lock (mutex_);
    if (block)
        changed_.wait (lock, [this] { return !events_.empty() || pool_.overrun() || disconnected_; });
    int result = 1;
    if (pool_.takeOverrun())
    {
        // As the sequencer does: what was queued at the overrun is discarded too.
        for (const auto& e : events_)
            pool_.give (e.size() - seqbus::eventHeaderSize);
        events_.clear();
        result = -ENOSPC;
    }
    else if (!events_.empty())
    {
        event = std::move (events_.front());
        events_.pop_front();
        pool_.give (event.size() - seqbus::eventHeaderSize);
    }
    else
    {
        result = disconnected_ ? -ENODEV : -EAGAIN;
    }
    // Clears the eventfd once the queue is empty and no overrun is pending.
    updateSignal();
    return result;
}

int ShimConnection::pendingEvents()
{
    const std::lock_guard<std::mutex> lock (mutex_);
    return static_cast<int> (events_.size());
}

} // namespace tarnwick::seqshim
