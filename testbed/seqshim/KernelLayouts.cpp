// The info structures in the kernel's layout, and the plain accessors on them
// that the supported programs import.
#include "InfoRecords.h"
#include "ShimExport.h"

#include <sound/asequencer.h>

#include <algorithm>
#include <cstring>

// These empty derived structs complete the opaque names that alsa-lib forward-declares, with the
// kernel's layout, because they add no members of their own. sizeof and member access in this file
// therefore go straight to the kernel structures.
struct _snd_seq_client_info : snd_seq_client_info
{
};
struct _snd_seq_port_info : snd_seq_port_info
{
};
struct _snd_seq_system_info : snd_seq_system_info
{
};
struct _snd_seq_port_subscribe : snd_seq_port_subscribe
{
};
struct _snd_seq_query_subscribe : snd_seq_query_subs
{
};

namespace tarnwick::seqshim
{

namespace
{
// Zero-fills the whole array and then copies at most N-1 bytes. The name is therefore always
// NUL-terminated, a longer name is cut short, and no stale bytes remain after it.
template <std::size_t N>
void copyName (char (&to)[N], const std::string& from)
{
    std::memset (to, 0, N);
    std::memcpy (to, from.data(), std::min (from.size(), N - 1));
}

// Narrows to the 8-bit client, port and queue fields of the kernel layout; values above 255 wrap,
// so 256 becomes 0.
unsigned char byte (int v) { return static_cast<unsigned char> (v); }
} // namespace

int clientOf (const _snd_seq_client_info* info) { return info->client; }

void store (_snd_seq_client_info* info, const seqbus::ClientRecord& r)
{
    info->client = r.client;
    // Any type other than kernel is reported as USER_CLIENT.
    info->type = r.type == seqbus::ClientType::kernel ? KERNEL_CLIENT : USER_CLIENT;
    copyName (info->name, r.name);
    info->num_ports = r.numPorts;
    info->card = r.card;
    info->pid = r.pid;
}

seqbus::Address addressOf (const _snd_seq_port_info* info) { return { info->addr.client, info->addr.port }; }

void store (_snd_seq_port_info* info, const seqbus::PortRecord& r)
{
    // Address fields are single bytes in the kernel layout, hence byte() on both parts.
    info->addr.client = byte (r.addr.client);
    info->addr.port = byte (r.addr.port);
    copyName (info->name, r.name);
    info->capability = r.capability;
    info->type = r.type;
    info->midi_channels = r.midiChannels;
    info->midi_voices = r.midiVoices;
    info->synth_voices = r.synthVoices;
    info->read_use = r.readUse;
    info->write_use = r.writeUse;
}

void store (_snd_seq_system_info* info, const seqbus::SystemRecord& r)
{
    info->queues = r.queues;
    info->clients = r.clients;
    info->ports = r.ports;
    info->channels = r.channels;
    info->cur_clients = r.curClients;
    info->cur_queues = r.curQueues;
}

seqbus::Subscription load (const _snd_seq_port_subscribe* info)
{
    seqbus::Subscription s;
    s.sender = { info->sender.client, info->sender.port };
    s.dest = { info->dest.client, info->dest.port };
    // Flags and queue are taken as the caller set them, and the subscribe paths forward them to
    // the bus unchanged.
    s.flags = info->flags;
    s.queue = info->queue;
    return s;
}

void store (_snd_seq_port_subscribe* info, const seqbus::Subscription& r)
{
    // Only flags and queue are written back. Sender and dest keep the caller's values, which
    // snd_seq_get_port_subscription sent as the key of the lookup.
    info->flags = r.flags;
    info->queue = byte (r.queue);
}

SubsQueryRequest load (const _snd_seq_query_subscribe* info)
{
    SubsQueryRequest q;
    q.root = { info->root.client, info->root.port };
    // Any type other than SNDRV_SEQ_QUERY_SUBS_WRITE, including an unset one, is read as a read
    // query.
    q.type = info->type == SNDRV_SEQ_QUERY_SUBS_WRITE ? seqbus::SubsQuery::write : seqbus::SubsQuery::read;
    q.index = info->index;
    return q;
}

void store (_snd_seq_query_subscribe* info, const seqbus::SubsQueryResult& r)
{
    // A READ query lists where the root sends to, a WRITE query where it hears from.
    const seqbus::Address other =
        info->type == SNDRV_SEQ_QUERY_SUBS_WRITE ? r.subscription.sender : r.subscription.dest;
    // num_subs carries the bus's total count for the root, and addr holds the peer chosen above,
    // not the root.
    info->num_subs = r.numSubs;
    info->addr.client = byte (other.client);
    info->addr.port = byte (other.port);
    info->queue = byte (r.subscription.queue);
    info->flags = r.subscription.flags;
}

} // namespace tarnwick::seqshim

// Plain accessors. alsa-lib declares them with its own names for these types;
// the C ABI is the same.
using ClientInfo = _snd_seq_client_info;
using PortInfo = _snd_seq_port_info;
using SystemInfo = _snd_seq_system_info;
using PortSubscribe = _snd_seq_port_subscribe;
using QuerySubscribe = _snd_seq_query_subscribe;
using Addr = snd_seq_addr;

// Each sizeof accessor reports the kernel-layout size, so callers that size storage with these
// functions get room for the whole structure used here.
TARNWICK_SHIM_EXPORT size_t snd_seq_client_info_sizeof() { return sizeof (ClientInfo); }
TARNWICK_SHIM_EXPORT int snd_seq_client_info_get_client (const ClientInfo* i) { return i->client; }
TARNWICK_SHIM_EXPORT void snd_seq_client_info_set_client (ClientInfo* i, int client) { i->client = client; }
// Returns a pointer into the structure itself; it stays valid only as long as that structure does.
TARNWICK_SHIM_EXPORT const char* snd_seq_client_info_get_name (ClientInfo* i) { return i->name; }
TARNWICK_SHIM_EXPORT int snd_seq_client_info_get_type (const ClientInfo* i) { return i->type; }
TARNWICK_SHIM_EXPORT int snd_seq_client_info_get_card (const ClientInfo* i) { return i->card; }
TARNWICK_SHIM_EXPORT int snd_seq_client_info_get_pid (const ClientInfo* i) { return i->pid; }
TARNWICK_SHIM_EXPORT int snd_seq_client_info_get_num_ports (const ClientInfo* i) { return i->num_ports; }

TARNWICK_SHIM_EXPORT size_t snd_seq_port_info_sizeof() { return sizeof (PortInfo); }
TARNWICK_SHIM_EXPORT const Addr* snd_seq_port_info_get_addr (const PortInfo* i) { return &i->addr; }
TARNWICK_SHIM_EXPORT int snd_seq_port_info_get_client (const PortInfo* i) { return i->addr.client; }
TARNWICK_SHIM_EXPORT int snd_seq_port_info_get_port (const PortInfo* i) { return i->addr.port; }
TARNWICK_SHIM_EXPORT const char* snd_seq_port_info_get_name (const PortInfo* i) { return i->name; }
TARNWICK_SHIM_EXPORT unsigned int snd_seq_port_info_get_capability (const PortInfo* i) { return i->capability; }
// Stores only the low 8 bits of client, as the kernel address has one byte per part.
TARNWICK_SHIM_EXPORT void snd_seq_port_info_set_client (PortInfo* i, int client)
{
    i->addr.client = static_cast<unsigned char> (client);
}
TARNWICK_SHIM_EXPORT void snd_seq_port_info_set_port (PortInfo* i, int port)
{
    i->addr.port = static_cast<unsigned char> (port);
}

TARNWICK_SHIM_EXPORT size_t snd_seq_system_info_sizeof() { return sizeof (SystemInfo); }
TARNWICK_SHIM_EXPORT int snd_seq_system_info_get_cur_clients (const SystemInfo* i) { return i->cur_clients; }

TARNWICK_SHIM_EXPORT size_t snd_seq_port_subscribe_sizeof() { return sizeof (PortSubscribe); }
// Copies the address by value into the structure; the caller's Addr can be freed afterwards.
TARNWICK_SHIM_EXPORT void snd_seq_port_subscribe_set_sender (PortSubscribe* i, const Addr* a) { i->sender = *a; }
TARNWICK_SHIM_EXPORT void snd_seq_port_subscribe_set_dest (PortSubscribe* i, const Addr* a) { i->dest = *a; }
TARNWICK_SHIM_EXPORT void snd_seq_port_subscribe_set_queue (PortSubscribe* i, int q)
{
    i->queue = static_cast<unsigned char> (q);
}

namespace
{
// Sets bit when on is non-zero and clears it otherwise, leaving every other bit unchanged.
void setFlag (unsigned int& flags, unsigned int bit, int on) { flags = on != 0 ? flags | bit : flags & ~bit; }
} // namespace

TARNWICK_SHIM_EXPORT void snd_seq_port_subscribe_set_exclusive (PortSubscribe* i, int v)
{
    // These flags reach the bus through load() when the subscription is made.
    setFlag (i->flags, SNDRV_SEQ_PORT_SUBS_EXCLUSIVE, v);
}
TARNWICK_SHIM_EXPORT void snd_seq_port_subscribe_set_time_update (PortSubscribe* i, int v)
{
    setFlag (i->flags, SNDRV_SEQ_PORT_SUBS_TIMESTAMP, v);
}
TARNWICK_SHIM_EXPORT void snd_seq_port_subscribe_set_time_real (PortSubscribe* i, int v)
{
    setFlag (i->flags, SNDRV_SEQ_PORT_SUBS_TIME_REAL, v);
}

TARNWICK_SHIM_EXPORT size_t snd_seq_query_subscribe_sizeof() { return sizeof (QuerySubscribe); }
// The getters read what store() filled in from the last snd_seq_query_port_subscribers call.
TARNWICK_SHIM_EXPORT const Addr* snd_seq_query_subscribe_get_root (const QuerySubscribe* i) { return &i->root; }
TARNWICK_SHIM_EXPORT const Addr* snd_seq_query_subscribe_get_addr (const QuerySubscribe* i) { return &i->addr; }
TARNWICK_SHIM_EXPORT int snd_seq_query_subscribe_get_index (const QuerySubscribe* i) { return i->index; }
TARNWICK_SHIM_EXPORT int snd_seq_query_subscribe_get_queue (const QuerySubscribe* i) { return i->queue; }
TARNWICK_SHIM_EXPORT int snd_seq_query_subscribe_get_exclusive (const QuerySubscribe* i)
{
    return (i->flags & SNDRV_SEQ_PORT_SUBS_EXCLUSIVE) != 0;
}
TARNWICK_SHIM_EXPORT int snd_seq_query_subscribe_get_time_update (const QuerySubscribe* i)
{
    return (i->flags & SNDRV_SEQ_PORT_SUBS_TIMESTAMP) != 0;
}
TARNWICK_SHIM_EXPORT int snd_seq_query_subscribe_get_time_real (const QuerySubscribe* i)
{
    return (i->flags & SNDRV_SEQ_PORT_SUBS_TIME_REAL) != 0;
}
TARNWICK_SHIM_EXPORT void snd_seq_query_subscribe_set_root (QuerySubscribe* i, const Addr* a) { i->root = *a; }
// The type is stored raw; load() treats only SNDRV_SEQ_QUERY_SUBS_WRITE as a write query.
TARNWICK_SHIM_EXPORT void snd_seq_query_subscribe_set_type (QuerySubscribe* i, int type) { i->type = type; }
TARNWICK_SHIM_EXPORT void snd_seq_query_subscribe_set_index (QuerySubscribe* i, int index) { i->index = index; }
