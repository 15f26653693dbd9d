#pragma once

#include "SequencerTables.h"
#include "WireFrame.h"

#include <cstdint>
#include <vector>

namespace tarnwick::seqbus
{

// A frame for one client's socket. Events may be dropped when that client
// lags; replies never are.
struct Outgoing
{
    int client = 0;
    std::vector<std::uint8_t> bytes;
    bool isEvent = false;
};

// Answers one client's requests from the tables and routes its events. The
// socket side is the bus server's; this part is tested without sockets.
class BusDispatcher
{
public:
    explicit BusDispatcher (SequencerTables& tables) : tables_ (tables) {}

    // False when the frame is malformed: the caller then drops that client.
    bool handle (int client, const Frame& frame, std::vector<Outgoing>& out);

private:
    bool route (int client, const std::vector<std::uint8_t>& event, std::vector<Outgoing>& out);
    SequencerTables& tables_;
};

} // namespace tarnwick::seqbus
