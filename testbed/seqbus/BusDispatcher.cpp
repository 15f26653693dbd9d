/*
 * Turns each decoded request frame from one client into table calls and a single Reply frame, and
 * fans each Event frame out to the ports it is addressed to. handle() reads the request's fields
 * with a PayloadReader, asks SequencerTables for the answer, and packs a status followed by any
 * record into a Reply queued for that same client. Event frames get no reply: route() rewrites the
 * event header for each target and queues one Event frame per target, marked so the server may
 * drop it when that target lags. A false return from either means the frame was malformed.
 */
#include "BusDispatcher.h"

#include "BusProtocol.h"

#include <sound/asequencer.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::seqbus
{

// The header is copied straight between the payload and this struct with memcpy, so the bus's
// header size and the kernel struct's must agree.
static_assert (sizeof (snd_seq_event) == eventHeaderSize, "the event header is the sequencer's");

namespace
{
// Every reply payload starts with the 32-bit status, then the body bytes the handler wrote; the
// false flag keeps replies from being dropped like a lagging client's events.
Outgoing reply (int client, int status, const PayloadWriter& body = {})
{
    PayloadWriter w;
    w.i32 (status);
    const auto& b = body.data();
    w.bytes (b.data(), b.size());
    return { client, encodeFrame (FrameType::Reply, w.data()), false };
}
} // namespace

bool BusDispatcher::handle (int client, const Frame& frame, std::vector<Outgoing>& out)
{
    PayloadReader r (frame.payload);
    PayloadWriter body;
    int status = 0;
    switch (frame.type)
    {
        // Hello answers with the caller's own client number as its status.
        case FrameType::Hello: status = client; break;
        case FrameType::SetClientName:
        {
            const std::string name = r.str();
            status = tables_.setClientName (client, name);
            break;
        }
        case FrameType::GetClientInfo:
        case FrameType::QueryNextClient:
        {
            const int which = r.i32();
            const auto result =
                frame.type == FrameType::GetClientInfo ? tables_.clientInfo (which) : tables_.nextClient (which);
            status = result.status;
            writeClient (body, result.value);
            break;
        }
        case FrameType::SystemInfo:
        {
            SystemRecord s;
            s.curClients = tables_.clientCount();
            writeSystem (body, s);
            break;
        }
        case FrameType::CreatePort:
        {
            const auto result = tables_.createPort (client, readPort (r));
            // On success the status is the new port's number, so a client can learn its port from
            // the status alone; on failure it is the negative error.
            status = result.status == 0 ? result.value.addr.port : result.status;
            writePort (body, result.value);
            break;
        }
        case FrameType::DeletePort: status = tables_.deletePort (client, r.i32()); break;
        case FrameType::GetPortInfo:
        case FrameType::QueryNextPort:
        {
            const Address a = readAddress (r);
            const auto result =
                frame.type == FrameType::GetPortInfo ? tables_.portInfo (a) : tables_.nextPort (a.client, a.port);
            status = result.status;
            writePort (body, result.value);
            break;
        }
        case FrameType::Subscribe: status = tables_.subscribe (client, readSubscription (r)); break;
        case FrameType::Unsubscribe:
        {
            const Subscription s = readSubscription (r);
            status = tables_.unsubscribe (client, s.sender, s.dest);
            break;
        }
        case FrameType::GetSubscription:
        {
            const Subscription s = readSubscription (r);
            const auto result = tables_.subscription (s.sender, s.dest);
            status = result.status;
            writeSubscription (body, result.value);
            break;
        }
        case FrameType::QuerySubscribers:
        {
            const Address root = readAddress (r);
            // Only a zero byte asks for read subscribers; any other value asks for write
            // subscribers.
            const SubsQuery type = r.u8() == 0 ? SubsQuery::read : SubsQuery::write;
            const int index = r.i32();
            const auto result = tables_.querySubscribers (root, type, index);
            status = result.status;
            body.i32 (result.value.numSubs);
            writeSubscription (body, result.value.subscription);
            break;
        }
        case FrameType::Event: return route (client, frame.payload, out);
        case FrameType::Reply:
        case FrameType::Overrun: return false; // only the bus sends these
    }
    // A request that ran out of bytes or left bytes unread is malformed: the body built so far is
    // discarded and no reply is sent.
    if (!r.ok() || !r.atEnd())
        return false;
    out.push_back (reply (client, status, body));
    return true;
}

bool BusDispatcher::route (int client, const std::vector<std::uint8_t>& event, std::vector<Outgoing>& out)
{
    // The payload must hold a whole header, and the data after it must match the header: a
    // variable event needs ext.len equal to those bytes (28 + 10 bytes with len 10 passes), and a
    // fixed event must have none.
    if (event.size() < eventHeaderSize)
        return false;
    snd_seq_event header;
    std::memcpy (&header, event.data(), eventHeaderSize);
    const bool variable = (header.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARIABLE;
    const std::size_t dataSize = event.size() - eventHeaderSize;
    if (variable ? header.data.ext.len != dataSize : dataSize != 0)
        return false;

    // The sequencer stamps the sender's own number on every event.
    header.source.client = static_cast<unsigned char> (client);
    const Address source { client, header.source.port };
    if (!tables_.portExists (source))
        return true; // not a port of the sender: nothing to deliver

    std::vector<Address> targets;
    // A subscribers address fans out to every subscription of the source port; a direct address
    // reaches its port only if that port exists, otherwise nothing is delivered and the frame
    // still counts as well formed.
    if (header.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS)
        targets = tables_.subscribersOf (source);
    else if (tables_.portExists ({ header.dest.client, header.dest.port }))
        targets.push_back ({ header.dest.client, header.dest.port });

    for (const Address& to : targets)
    {
        // Each target gets its own copy with the destination rewritten, so a subscriber sees its
        // own address as dest rather than the subscribers address.
        header.dest.client = static_cast<unsigned char> (to.client);
        header.dest.port = static_cast<unsigned char> (to.port);
        std::vector<std::uint8_t> copy (event);
        std::memcpy (copy.data(), &header, eventHeaderSize);
        out.push_back ({ to.client, encodeFrame (FrameType::Event, copy), true });
    }
    return true;
}

} // namespace tarnwick::seqbus
