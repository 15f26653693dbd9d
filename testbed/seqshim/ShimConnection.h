#pragma once

#include "InputPool.h"
#include "WireFrame.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::seqshim
{

// One sequencer handle's link to the bus. A reader thread owns the socket's
// input: replies go to the one request that waits for them, events into the
// input pool's queue. So an input thread reading events and another thread
// querying ports never read each other's frames. The eventfd is readable
// exactly while an event (or an overrun report) is waiting.
class ShimConnection
{
public:
    // Connects to $TARNWICK_MIDI_DIR/bus.sock; -ENOENT when no bus runs there,
    // as opening a missing sequencer device gives.
    static int open (std::unique_ptr<ShimConnection>& out);
    ~ShimConnection();
    ShimConnection (const ShimConnection&) = delete;
    ShimConnection& operator= (const ShimConnection&) = delete;

    int clientId() const { return clientId_; }
    int pollFd() const { return eventFd_; }

    // Sends one request and waits for its reply; returns the reply's status
    // and leaves the rest of the reply in `body`.
    int request (seqbus::FrameType type, const std::vector<std::uint8_t>& payload,
                 std::vector<std::uint8_t>* body = nullptr);
    int sendEvent (const std::vector<std::uint8_t>& event);

    // 1 and the event's bytes; -EAGAIN when empty and not blocking; -ENOSPC
    // once after events were lost; -ENODEV when the bus is gone.
    int nextEvent (bool block, std::vector<std::uint8_t>& event);
    int pendingEvents();

private:
    ShimConnection (int socketFd, int eventFd);
    void readLoop();
    void onFrame (seqbus::Frame&& frame);
    void updateSignal(); // with mutex_ held
    int writeAll (const std::vector<std::uint8_t>& bytes);

    int socketFd_;
    int eventFd_;
    int clientId_ = -1;
    std::thread reader_;

    std::mutex writeMutex_;   // one frame at a time on the socket
    std::mutex requestMutex_; // one request in flight

    std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    bool replyReady_ = false;
    std::vector<std::uint8_t> reply_;
    std::deque<std::vector<std::uint8_t>> events_;
    seqbus::InputPool pool_;
    bool signalled_ = false;
    bool disconnected_ = false;
};

} // namespace tarnwick::seqshim
