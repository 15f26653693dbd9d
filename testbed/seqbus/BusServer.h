#pragma once

#include "BusDispatcher.h"
#include "SequencerTables.h"
#include "WireFrame.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::seqbus
{

// The bus process's socket side: accepts clients on a Unix socket, reads their
// frames without ever blocking on one, and queues what goes back in bounded
// per-client buffers. Whatever a client sends, only that client suffers.
class BusServer
{
public:
    // Events that would push a client's pending output past this are dropped
    // and the client is told it overran.
    static constexpr std::size_t outputBound = 4 * 1024 * 1024;

    explicit BusServer (std::string socketPath) : socketPath_ (std::move (socketPath)) {}
    ~BusServer();
    BusServer (const BusServer&) = delete;
    BusServer& operator= (const BusServer&) = delete;

    // Binds and listens; an empty string on success, else the reason.
    std::string listen();
    // Serves until `stopFd` becomes readable.
    void run (int stopFd);

private:
    struct Connection
    {
        int client = 0;
        FrameDecoder decoder;
        std::vector<std::uint8_t> output;
        std::size_t outputStart = 0;
        bool overrunPending = false;
        bool broken = false; // owes more replies than it reads: dropped
    };

    void accept();
    bool readFrom (int fd, Connection& c); // false: drop the connection
    bool flush (int fd, Connection& c);
    void queue (const Outgoing& o);
    void drop (int fd);
    std::size_t pending (const Connection& c) const { return c.output.size() - c.outputStart; }

    std::string socketPath_;
    int listenFd_ = -1;
    SequencerTables tables_;
    BusDispatcher dispatcher_ { tables_ };
    std::map<int, Connection> connections_; // by socket
    std::map<int, int> socketOfClient_;
};

} // namespace tarnwick::seqbus
