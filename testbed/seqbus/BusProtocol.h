#pragma once

#include "SequencerTables.h"
#include "WireFrame.h"

namespace tarnwick::seqbus
{

// Field order of the records inside request and reply payloads. Readers set
// the PayloadReader's ok() to false on a short payload.
void writeAddress (PayloadWriter& w, Address a);
Address readAddress (PayloadReader& r);
void writeClient (PayloadWriter& w, const ClientRecord& c);
ClientRecord readClient (PayloadReader& r);
void writePort (PayloadWriter& w, const PortRecord& p);
PortRecord readPort (PayloadReader& r);
void writeSubscription (PayloadWriter& w, const Subscription& s);
Subscription readSubscription (PayloadReader& r);

// What snd_seq_system_info reports.
struct SystemRecord
{
    int queues = 32;
    int clients = maxClients;
    int ports = maxPortsPerClient;
    int channels = 256;
    int curClients = 0;
    int curQueues = 0;
};

void writeSystem (PayloadWriter& w, const SystemRecord& s);
SystemRecord readSystem (PayloadReader& r);

// Events carry the sequencer's 28-byte event header followed by the
// variable-length data, if any.
inline constexpr std::size_t eventHeaderSize = 28;

} // namespace tarnwick::seqbus
