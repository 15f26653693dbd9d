// Any bytes from up to three clients into the bus: the frame decoder and the
// dispatcher, driven as the bus server drives them for each connection.
// Whatever a client sends:
//  - the decoder cuts the stream exactly as a plain reading of the header
//    does, losing and repeating nothing, also across its buffer compaction;
//  - a malformed frame gets no answer; a request gets one reply, to its sender,
//    that reads back whole with the shim's record readers;
//  - an event reaches only existing ports, each at most once, unchanged but
//    for the sender's number and the target, and only along subscriptions
//    when sent to the subscribers;
//  - the tables stay consistent: use counts match the subscriptions, no two
//    subscriptions join the same ports and none names a port that is gone.
//
// Input: chunks of [op][length][length bytes]. The op's low bits (mod 3) name
// the client whose socket the bytes arrive on; with its top bit set, the next
// byte k first puts a well-formed frame of 64 KiB + k bytes on that socket,
// which no short input could spell, so the decoder's compaction runs too.

#include "BusDispatcher.h"
#include "BusProtocol.h"
#include "SequencerTables.h"
#include "WireFrame.h"

#include <sound/asequencer.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using namespace tarnwick::seqbus;

void require (bool condition)
{
    if (!condition)
        std::abort();
}

std::uint32_t littleEndian32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | static_cast<std::uint32_t> (p[1]) << 8
           | static_cast<std::uint32_t> (p[2]) << 16 | static_cast<std::uint32_t> (p[3]) << 24;
}

struct Connection
{
    int client = -1;
    std::unique_ptr<FrameDecoder> decoder;
    std::vector<std::uint8_t> unread; // what the decoder holds, by this model's reading
};

// The frame at the front of the unread bytes: whole, not yet complete, or a
// header no decoder may accept.
enum class Front
{
    whole,
    incomplete,
    bad
};

Front front (const std::vector<std::uint8_t>& unread)
{
    if (unread.size() < frameHeaderSize)
        return Front::incomplete;
    const std::uint32_t length = littleEndian32 (unread.data());
    const std::uint32_t type = littleEndian32 (unread.data() + 4);
    if (length > maxFramePayload || type < static_cast<std::uint32_t> (FrameType::Hello)
        || type > static_cast<std::uint32_t> (FrameType::Overrun))
        return Front::bad;
    return unread.size() >= frameHeaderSize + length ? Front::whole : Front::incomplete;
}

// A decoded frame is the front of the unread bytes, to the byte.
void takeFrame (Connection& c, const Frame& frame)
{
    require (front (c.unread) == Front::whole);
    const auto bytes = encodeFrame (frame.type, frame.payload);
    require (std::equal (bytes.begin(), bytes.end(), c.unread.begin()));
    c.unread.erase (c.unread.begin(), c.unread.begin() + static_cast<std::ptrdiff_t> (bytes.size()));
}

// Once next() gives nothing, the decoder has failed exactly on a bad header,
// or holds exactly the unread bytes of an incomplete frame.
void checkDecoderState (const Connection& c)
{
    if (c.decoder->failed())
        require (front (c.unread) == Front::bad);
    else
        require (front (c.unread) == Front::incomplete && c.decoder->buffered() == c.unread.size());
}

// One whole frame of the expected type, nothing more.
std::vector<std::uint8_t> decodeOne (const std::vector<std::uint8_t>& bytes, FrameType type)
{
    FrameDecoder decoder;
    decoder.feed (bytes.data(), bytes.size());
    auto frame = decoder.next();
    require (frame.has_value() && !decoder.failed() && decoder.buffered() == 0);
    require (frame->type == type);
    return frame->payload;
}

// The reply to a request: its status, then the body that the shim reads for
// that request, all of it.
void checkReply (int sender, const Frame& request, const Outgoing& o, const SequencerTables& tables)
{
    require (!o.isEvent && o.client == sender);
    const auto payload = decodeOne (o.bytes, FrameType::Reply);
    PayloadReader r (payload);
    const int status = r.i32();
    PayloadReader asked (request.payload);

    switch (request.type)
    {
        case FrameType::Hello: require (status == sender); break;
        case FrameType::GetClientInfo:
        case FrameType::QueryNextClient:
        {
            const int which = asked.i32();
            const auto record = readClient (r);
            if (status == 0)
                require (request.type == FrameType::GetClientInfo ? record.client == which : record.client > which);
            break;
        }
        case FrameType::SystemInfo: readSystem (r); break;
        case FrameType::CreatePort:
        {
            const auto port = readPort (r);
            if (status >= 0)
                require (port.addr == (Address { sender, status }) && tables.portExists (port.addr));
            break;
        }
        case FrameType::GetPortInfo:
        case FrameType::QueryNextPort:
        {
            const auto want = readAddress (asked);
            const auto port = readPort (r);
            if (status == 0)
                require (request.type == FrameType::GetPortInfo ? port.addr == want : port.addr.client == want.client);
            break;
        }
        case FrameType::GetSubscription: readSubscription (r); break;
        case FrameType::QuerySubscribers:
            r.i32();
            readSubscription (r);
            break;
        case FrameType::SetClientName:
        case FrameType::DeletePort:
        case FrameType::Subscribe:
        case FrameType::Unsubscribe:
        case FrameType::Event:
        case FrameType::Reply:
        case FrameType::Overrun: break;
    }
    require (r.ok() && r.atEnd());
}

// The events an event frame fans out to.
void checkEvents (int sender, const Frame& frame, const std::vector<Outgoing>& out, const SequencerTables& tables)
{
    snd_seq_event sent;
    std::memcpy (&sent, frame.payload.data(), eventHeaderSize);
    const Address source { sender, sent.source.port };
    const bool toSubscribers = sent.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS;

    if (!tables.portExists (source))
        require (out.empty());
    else if (toSubscribers)
        require (static_cast<int> (out.size()) == tables.querySubscribers (source, SubsQuery::read, 0).value.numSubs);
    else
        require (out.size() == (tables.portExists ({ sent.dest.client, sent.dest.port }) ? 1u : 0u));

    std::vector<Address> targets;
    for (const auto& o : out)
    {
        require (o.isEvent);
        auto delivered = decodeOne (o.bytes, FrameType::Event);
        require (delivered.size() == frame.payload.size());
        snd_seq_event header;
        std::memcpy (&header, delivered.data(), eventHeaderSize);
        const Address to { header.dest.client, header.dest.port };

        require (header.source.client == sender && header.source.port == sent.source.port);
        require (to.client == o.client && tables.portExists (to));
        if (toSubscribers)
            require (tables.subscription (source, to).status == 0);
        else
            require (to == (Address { sent.dest.client, sent.dest.port }));
        require (std::find (targets.begin(), targets.end(), to) == targets.end());
        targets.push_back (to);

        // Everything else arrives as it was sent.
        const auto same = [&] (std::size_t from, std::size_t to_)
        {
            return std::equal (delivered.begin() + static_cast<std::ptrdiff_t> (from),
                               delivered.begin() + static_cast<std::ptrdiff_t> (to_),
                               frame.payload.begin() + static_cast<std::ptrdiff_t> (from));
        };
        require (same (0, offsetof (snd_seq_event, source)));
        require (same (offsetof (snd_seq_event, data), delivered.size()));
    }
}

// Walks the tables the way a client does (next client, next port) and checks
// every port's use counts against the subscriptions that name it.
void checkTables (const SequencerTables& tables)
{
    int clients = 0;
    for (auto c = tables.nextClient (-1); c.status == 0; c = tables.nextClient (c.value.client))
    {
        require (++clients <= maxClients);
        int ports = 0;
        for (auto p = tables.nextPort (c.value.client, -1); p.status == 0;
             p = tables.nextPort (c.value.client, p.value.addr.port))
        {
            require (++ports <= maxPortsPerClient && p.value.addr.client == c.value.client);
            const auto& port = p.value;
            for (const auto type : { SubsQuery::read, SubsQuery::write })
            {
                const int count = tables.querySubscribers (port.addr, type, 0).value.numSubs;
                require (count == (type == SubsQuery::read ? port.readUse : port.writeUse));
                std::vector<Address> others; // one subscription per pair of ports
                for (int i = 0; i < count; ++i)
                {
                    const auto s = tables.querySubscribers (port.addr, type, i).value.subscription;
                    require (tables.portExists (s.sender) && tables.portExists (s.dest));
                    const Address other = type == SubsQuery::read ? s.dest : s.sender;
                    require (std::find (others.begin(), others.end(), other) == others.end());
                    others.push_back (other);
                }
            }
        }
        require (ports == c.value.numPorts);
    }
    require (clients == tables.clientCount());
}

// The server's accept: a fresh client number and an empty decoder.
void connect (Connection& c, SequencerTables& tables, int pid)
{
    const auto number = tables.addClient (pid);
    require (number.has_value()); // three clients never use up the numbers
    c.client = *number;
    c.decoder = std::make_unique<FrameDecoder>();
    c.unread.clear();
}

// The server's read: every complete frame to the dispatcher; a malformed frame
// or a broken stream drops the client, which then connects again.
void receive (Connection& c, const std::vector<std::uint8_t>& bytes, SequencerTables& tables, BusDispatcher& dispatcher,
              int pid)
{
    c.decoder->feed (bytes.data(), bytes.size());
    c.unread.insert (c.unread.end(), bytes.begin(), bytes.end());

    bool drop = false;
    std::vector<Outgoing> out;
    while (auto frame = c.decoder->next())
    {
        takeFrame (c, *frame);
        out.clear();
        if (!dispatcher.handle (c.client, *frame, out))
        {
            require (out.empty());
            drop = true;
            break;
        }
        if (frame->type == FrameType::Event)
        {
            checkEvents (c.client, *frame, out, tables);
        }
        else
        {
            require (out.size() == 1);
            checkReply (c.client, *frame, out.front(), tables);
        }
    }
    if (!drop)
        checkDecoderState (c);

    if (drop || c.decoder->failed())
    {
        // Its ports and every subscription that names them go with it.
        tables.removeClient (c.client);
        require (tables.clientInfo (c.client).status != 0);
        connect (c, tables, pid);
    }
    checkTables (tables);
}

// A well-formed request far larger than any short input: a client name the
// tables clip. Spelt from unsigned bytes, so the copy is a plain memmove.
std::vector<std::uint8_t> longFrame (std::uint8_t k)
{
    static const std::vector<std::uint8_t> letters (64 * 1024 + 255, 'n');
    const std::size_t length = 64 * 1024 + std::size_t { k };
    PayloadWriter name;
    name.u32 (static_cast<std::uint32_t> (length)).bytes (letters.data(), length);
    return encodeFrame (FrameType::SetClientName, name.data());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    SequencerTables tables;
    BusDispatcher dispatcher (tables);
    std::array<Connection, 3> connections;
    for (std::size_t i = 0; i < connections.size(); ++i)
        connect (connections[i], tables, static_cast<int> (1000 + i));

    int longFrames = 0;
    std::size_t pos = 0;
    std::vector<std::uint8_t> bytes;
    while (pos + 2 <= size)
    {
        const std::uint8_t op = data[pos++];
        const std::size_t slot = (op & 0x7F) % connections.size();
        bytes.clear();
        if ((op & 0x80) != 0 && longFrames < 4)
        {
            ++longFrames;
            bytes = longFrame (data[pos++]);
        }
        std::size_t length = 0;
        if (pos < size)
        {
            length = data[pos++];
            length = std::min (length, size - pos);
        }
        bytes.insert (bytes.end(), data + pos, data + pos + length);
        pos += length;
        receive (connections[slot], bytes, tables, dispatcher, static_cast<int> (1000 + slot));
    }

    // Hanging up every client leaves only the system client, its ports unused.
    for (auto& c : connections)
        tables.removeClient (c.client);
    require (tables.clientCount() == 1);
    checkTables (tables);
    for (const int port : { 0, 1 })
    {
        const auto p = tables.portInfo ({ systemClient, port });
        require (p.status == 0 && p.value.readUse == 0 && p.value.writeUse == 0);
    }
    return 0;
}
