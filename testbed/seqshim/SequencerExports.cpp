// The sequencer API on a snd_seq_t handle, served by the bus instead of the
// kernel. Helpers that libasound builds from other snd_seq_* calls are whole
// here too: calls inside libasound would not reach this library.
#include "BusProtocol.h"
#include "InfoRecords.h"
#include "ShimConnection.h"
#include "ShimExport.h"
#include "WriteJournal.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

using tarnwick::seqbus::Address;
using tarnwick::seqbus::FrameType;
using tarnwick::seqbus::PayloadReader;
using tarnwick::seqbus::PayloadWriter;
using tarnwick::seqshim::ShimConnection;

// The object behind snd_seq_t, owning the bus connection, which is closed when snd_seq_close
// deletes it. current and currentBytes hold the event last handed out. For a variable-length
// event, current.data.ext.ptr points into currentBytes, so both stay valid only until the next
// snd_seq_event_input on this handle.
struct _snd_seq
{
    std::unique_ptr<ShimConnection> connection;
    bool nonblocking = false;
    snd_seq_event_t current {}; // what the last snd_seq_event_input returned
    std::vector<std::uint8_t> currentBytes;
};

// Lets a test see that this library, not libasound, serves the process.
TARNWICK_SHIM_EXPORT const int tarnwick_seqshim_loaded = 1;

// Lets a test in this process read what it wrote to the bus (WriteJournal.h): copies at most
// capacity bytes of the journal's text into buffer and returns the text's whole length.
TARNWICK_SHIM_EXPORT std::size_t tarnwick_seqshim_write_journal (char* buffer, std::size_t capacity)
{
    // Returns the whole length even when the copy is cut short, so a caller can pass a null buffer
    // first to learn the size; no terminator is added.
    const auto text = tarnwick::seqshim::writeJournal::text();
    if (buffer != nullptr)
        std::memcpy (buffer, text.data(), std::min (capacity, text.size()));
    return text.size();
}

namespace
{
int ask (snd_seq_t* seq, FrameType type, const PayloadWriter& w, std::vector<std::uint8_t>* body = nullptr)
{
    // Returns the status of the bus's reply; when body is non-null it receives the reply's
    // payload.
    return seq->connection->request (type, w.data(), body);
}

int subscribe (snd_seq_t* seq, FrameType type, Address sender, Address dest, unsigned flags = 0, int queue = 0)
{
    PayloadWriter w;
    tarnwick::seqbus::writeSubscription (w, { sender, dest, flags, queue });
    return ask (seq, type, w);
}

int nextClient (snd_seq_t* seq, int after, tarnwick::seqbus::ClientRecord& out)
{
    PayloadWriter w;
    w.i32 (after);
    std::vector<std::uint8_t> body;
    const int status = ask (seq, FrameType::QueryNextClient, w, &body);
    // The record is parsed even when the status failed. A negative bus status wins over a short
    // body, and 0 is returned only when both succeed.
    PayloadReader r (body);
    out = tarnwick::seqbus::readClient (r);
    return status < 0 ? status : (r.ok() ? 0 : -EIO);
}

// "NAME", "NAME:PORT", "CLIENT:PORT" or "CLIENT.PORT"; a name matches exactly
// first, else the first client whose name starts with it.
int resolveClient (snd_seq_t* seq, const std::string& text, int& client)
{
    // Text starting with a digit must be a whole decimal number from 0 to 255: "128" gives 128,
    // "12x" gives -EINVAL. No bus lookup is made on this path, so seq may be null here.
    if (!text.empty() && std::isdigit (static_cast<unsigned char> (text[0])) != 0)
    {
        char* end = nullptr;
        const long n = std::strtol (text.c_str(), &end, 10);
        if (*end != '\0' || n < 0 || n > 255)
            return -EINVAL;
        client = static_cast<int> (n);
        return 0;
    }
    if (seq == nullptr || text.empty())
        return -EINVAL;
    int prefixMatch = -1;
    tarnwick::seqbus::ClientRecord c;
    // Walks the clients in the bus's order, starting after -1, and returns on the first exact name
    // match. Any failure of nextClient, the end of the list included, ends the walk.
    for (int after = -1; nextClient (seq, after, c) == 0; after = c.client)
    {
        if (c.name == text)
        {
            client = c.client;
            return 0;
        }
        // Compares at most text.size() characters of the name, so "Synth" matches a client named
        // "Synth A". Only the first such client is kept.
        if (prefixMatch < 0 && c.name.compare (0, text.size(), text) == 0)
            prefixMatch = c.client;
    }
    if (prefixMatch < 0)
        return -ENOENT;
    client = prefixMatch;
    return 0;
}
} // namespace

// name and streams are ignored: every handle is one bus connection. On failure *handle stays
// nullptr.
TARNWICK_SHIM_EXPORT int snd_seq_open (snd_seq_t** handle, const char* name, int streams, int mode)
{
    (void) name;
    (void) streams;
    if (handle == nullptr)
        return -EINVAL;
    *handle = nullptr;
    std::unique_ptr<ShimConnection> connection;
    if (const int err = ShimConnection::open (connection); err < 0)
        return err;
    auto* seq = new _snd_seq;
    seq->connection = std::move (connection);
    // The mode only decides whether snd_seq_event_input blocks.
    seq->nonblocking = (mode & SND_SEQ_NONBLOCK) != 0;
    *handle = seq;
    return 0;
}

TARNWICK_SHIM_EXPORT int snd_seq_close (snd_seq_t* seq)
{
    delete seq;
    return 0;
}

TARNWICK_SHIM_EXPORT int snd_seq_nonblock (snd_seq_t* seq, int nonblock)
{
    seq->nonblocking = nonblock != 0;
    return 0;
}

// The client number that the connection reports for this handle.
TARNWICK_SHIM_EXPORT int snd_seq_client_id (snd_seq_t* seq) { return seq->connection->clientId(); }

TARNWICK_SHIM_EXPORT int snd_seq_set_client_name (snd_seq_t* seq, const char* name)
{
    PayloadWriter w;
    w.str (name != nullptr ? name : "");
    return ask (seq, FrameType::SetClientName, w);
}

TARNWICK_SHIM_EXPORT int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps,
                                                     unsigned int type)
{
    tarnwick::seqbus::PortRecord port;
    // A port number of -1 asks the bus to pick one; channels and voices are fixed at 16 and 64,
    // and the result is the bus's reply status.
    port.addr = { seq->connection->clientId(), -1 };
    port.name = name != nullptr ? name : "";
    port.capability = caps;
    port.type = type;
    port.midiChannels = 16;
    port.midiVoices = 64;
    PayloadWriter w;
    tarnwick::seqbus::writePort (w, port);
    return ask (seq, FrameType::CreatePort, w);
}

TARNWICK_SHIM_EXPORT int snd_seq_delete_simple_port (snd_seq_t* seq, int port)
{
    PayloadWriter w;
    w.i32 (port);
    return ask (seq, FrameType::DeletePort, w);
}

TARNWICK_SHIM_EXPORT int snd_seq_connect_from (snd_seq_t* seq, int myPort, int srcClient, int srcPort)
{
    // connect_from subscribes the remote port to this client's port, and connect_to the other way
    // round; both use no flags and queue 0.
    return subscribe (seq, FrameType::Subscribe, { srcClient, srcPort }, { seq->connection->clientId(), myPort });
}

TARNWICK_SHIM_EXPORT int snd_seq_connect_to (snd_seq_t* seq, int myPort, int destClient, int destPort)
{
    return subscribe (seq, FrameType::Subscribe, { seq->connection->clientId(), myPort }, { destClient, destPort });
}

TARNWICK_SHIM_EXPORT int snd_seq_subscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub)
{
    const auto s = tarnwick::seqshim::load (sub);
    return subscribe (seq, FrameType::Subscribe, s.sender, s.dest, s.flags, s.queue);
}

TARNWICK_SHIM_EXPORT int snd_seq_unsubscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub)
{
    const auto s = tarnwick::seqshim::load (sub);
    // Only sender and dest are sent; the caller's flags and queue are not used here.
    return subscribe (seq, FrameType::Unsubscribe, s.sender, s.dest);
}

TARNWICK_SHIM_EXPORT int snd_seq_get_port_subscription (snd_seq_t* seq, snd_seq_port_subscribe_t* sub)
{
    PayloadWriter w;
    tarnwick::seqbus::writeSubscription (w, tarnwick::seqshim::load (sub));
    std::vector<std::uint8_t> body;
    // The caller's sender and dest are the key, and on success only flags and queue are written
    // back into sub.
    const int status = ask (seq, FrameType::GetSubscription, w, &body);
    if (status < 0)
        return status;
    PayloadReader r (body);
    const auto found = tarnwick::seqbus::readSubscription (r);
    if (!r.ok())
        return -EIO;
    tarnwick::seqshim::store (sub, found);
    return 0;
}

TARNWICK_SHIM_EXPORT int snd_seq_query_port_subscribers (snd_seq_t* seq, snd_seq_query_subscribe_t* query)
{
    const auto q = tarnwick::seqshim::load (query);
    PayloadWriter w;
    tarnwick::seqbus::writeAddress (w, q.root);
    // The query type goes as one byte, 0 for read and 1 for write, followed by the index.
    w.u8 (q.type == tarnwick::seqbus::SubsQuery::read ? 0 : 1).i32 (q.index);
    std::vector<std::uint8_t> body;
    const int status = ask (seq, FrameType::QuerySubscribers, w, &body);
    if (status < 0)
        return status;
    PayloadReader r (body);
    tarnwick::seqbus::SubsQueryResult result;
    // The reply is the count followed by the subscription at the requested index.
    result.numSubs = r.i32();
    result.subscription = tarnwick::seqbus::readSubscription (r);
    if (!r.ok())
        return -EIO;
    tarnwick::seqshim::store (query, result);
    return 0;
}

namespace
{
int portRequest (snd_seq_t* seq, FrameType type, Address at, snd_seq_port_info_t* info)
{
    PayloadWriter w;
    tarnwick::seqbus::writeAddress (w, at);
    std::vector<std::uint8_t> body;
    const int status = ask (seq, type, w, &body);
    if (status < 0)
        return status;
    PayloadReader r (body);
    const auto port = tarnwick::seqbus::readPort (r);
    if (!r.ok())
        return -EIO;
    tarnwick::seqshim::store (info, port);
    return 0;
}
} // namespace

TARNWICK_SHIM_EXPORT int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info)
{
    return portRequest (seq, FrameType::GetPortInfo, { client, port }, info);
}

TARNWICK_SHIM_EXPORT int snd_seq_query_next_port (snd_seq_t* seq, snd_seq_port_info_t* info)
{
    // The address already in info is the starting point. The reply overwrites info with the next
    // port, so repeated calls walk through the ports.
    return portRequest (seq, FrameType::QueryNextPort, tarnwick::seqshim::addressOf (info), info);
}

TARNWICK_SHIM_EXPORT int snd_seq_query_next_client (snd_seq_t* seq, snd_seq_client_info_t* info)
{
    tarnwick::seqbus::ClientRecord c;
    // The client already in info is the one to continue after, so repeated calls walk through the
    // clients the same way.
    const int status = nextClient (seq, tarnwick::seqshim::clientOf (info), c);
    if (status < 0)
        return status;
    tarnwick::seqshim::store (info, c);
    return 0;
}

TARNWICK_SHIM_EXPORT int snd_seq_system_info (snd_seq_t* seq, snd_seq_system_info_t* info)
{
    std::vector<std::uint8_t> body;
    // The request has an empty payload.
    const int status = ask (seq, FrameType::SystemInfo, {}, &body);
    if (status < 0)
        return status;
    PayloadReader r (body);
    const auto s = tarnwick::seqbus::readSystem (r);
    if (!r.ok())
        return -EIO;
    tarnwick::seqshim::store (info, s);
    return 0;
}

TARNWICK_SHIM_EXPORT int snd_seq_parse_address (snd_seq_t* seq, snd_seq_addr_t* addr, const char* arg)
{
    if (addr == nullptr || arg == nullptr)
        return -EINVAL;
    std::string text (arg);
    int port = 0;
    // The port is the text after the first ':' or '.', and it must be a non-empty decimal from 0
    // to 255. With no separator the port is 0: "20:1" gives client 20 port 1, and "Synth" gives
    // port 0.
    if (const auto sep = text.find_first_of (":."); sep != std::string::npos)
    {
        const std::string portText = text.substr (sep + 1);
        char* end = nullptr;
        const long n = std::strtol (portText.c_str(), &end, 10);
        if (portText.empty() || *end != '\0' || n < 0 || n > 255)
            return -EINVAL;
        port = static_cast<int> (n);
        // Cuts the port part off, so that only the client part goes to resolveClient.
        text.resize (sep);
    }
    int client = 0;
    if (const int err = resolveClient (seq, text, client); err < 0)
        return err;
    addr->client = static_cast<unsigned char> (client);
    addr->port = static_cast<unsigned char> (port);
    return 0;
}

TARNWICK_SHIM_EXPORT int snd_seq_poll_descriptors_count (snd_seq_t* seq, short events)
{
    (void) seq;
    (void) events;
    // Always one descriptor, the one snd_seq_poll_descriptors fills in.
    return 1;
}

TARNWICK_SHIM_EXPORT int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* pfds, unsigned int space,
                                                   short events)
{
    // With no room, nothing is written and 0 is returned.
    if (space < 1)
        return 0;
    // Input is pending exactly while the eventfd is readable; the bus takes
    // output at any time, as an eventfd is always writable.
    pfds[0].fd = seq->connection->pollFd();
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}

TARNWICK_SHIM_EXPORT int snd_seq_event_input (snd_seq_t* seq, snd_seq_event_t** ev)
{
    if (ev == nullptr)
        return -EINVAL;
    *ev = nullptr;
    std::vector<std::uint8_t> bytes;
    // Blocks unless the handle is nonblocking; a negative status from the connection is passed
    // straight back.
    const int status = seq->connection->nextEvent (!seq->nonblocking, bytes);
    if (status < 0)
        return status;
    seq->currentBytes = std::move (bytes);
    // The fixed header is copied out of the received bytes. The variable data follows the header
    // in the same buffer, so ext.ptr is pointed there in place of the sender's own pointer value.
    std::memcpy (&seq->current, seq->currentBytes.data(), sizeof seq->current);
    if (snd_seq_ev_is_variable (&seq->current))
        seq->current.data.ext.ptr = seq->currentBytes.data() + sizeof seq->current;
    *ev = &seq->current;
    return 1;
}

TARNWICK_SHIM_EXPORT int snd_seq_event_input_pending (snd_seq_t* seq, int fetchSequencer)
{
    // The reader thread has already fetched whatever the bus sent.
    (void) fetchSequencer;
    return seq->connection->pendingEvents();
}

TARNWICK_SHIM_EXPORT int snd_seq_event_output_direct (snd_seq_t* seq, snd_seq_event_t* ev)
{
    static_assert (sizeof (snd_seq_event_t) == tarnwick::seqbus::eventHeaderSize, "the sequencer's event header");
    // Only variable-length events carry extra bytes, ext.len of them.
    const std::size_t extra = snd_seq_ev_is_variable (ev) ? ev->data.ext.len : 0;
    // The header plus its data must fit in one frame payload; anything larger gets -ENOMEM before
    // anything is sent.
    if (extra > tarnwick::seqbus::maxFramePayload - sizeof *ev)
        return -ENOMEM;
    std::vector<std::uint8_t> bytes (sizeof *ev + extra);
    snd_seq_event_t header = *ev;
    // The source client is set to this connection's id whatever the caller put there; the source
    // port is kept.
    header.source.client = static_cast<unsigned char> (seq->connection->clientId());
    std::memcpy (bytes.data(), &header, sizeof header);
    if (extra > 0)
        std::memcpy (bytes.data() + sizeof header, ev->data.ext.ptr, extra);
    if (const int err = seq->connection->sendEvent (bytes); err < 0)
        return err;
    // On success returns the number of bytes sent, header plus data.
    return static_cast<int> (bytes.size());
}

// There is nothing to free: the events handed out live inside the handle.
TARNWICK_SHIM_EXPORT int snd_seq_free_event (snd_seq_event_t* ev)
{
    (void) ev;
    return 0;
}
