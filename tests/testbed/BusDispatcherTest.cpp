// Requests and events as the bus process handles them, without sockets.
#include "BusDispatcher.h"
#include "BusProtocol.h"

#include <sound/asequencer.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace tarnwick::seqbus;

namespace
{
// Builds an event as raw bytes: an snd_seq_event header followed directly by the data. The
// header's ext.len carries the data length, and the variable-length flag is set.
std::vector<std::uint8_t> sysexEvent (int sourcePort, const std::vector<std::uint8_t>& data)
{
    snd_seq_event ev {};
    ev.type = SNDRV_SEQ_EVENT_SYSEX;
    ev.flags = SNDRV_SEQ_EVENT_LENGTH_VARIABLE;
    ev.queue = SNDRV_SEQ_QUEUE_DIRECT;
    ev.source.client = 77; // wrong on purpose: the bus stamps the real sender
    ev.source.port = static_cast<unsigned char> (sourcePort);
    ev.dest.client = SNDRV_SEQ_ADDRESS_SUBSCRIBERS;
    ev.data.ext.len = static_cast<unsigned> (data.size());
    std::vector<std::uint8_t> bytes (sizeof ev + data.size());
    std::memcpy (bytes.data(), &ev, sizeof ev);
    std::copy (data.begin(), data.end(), bytes.begin() + sizeof ev);
    return bytes;
}

// A dispatcher over its own tables with no sockets. Out collects every frame one handle call
// produces, each tagged with the client it is for.
struct Bus
{
    SequencerTables tables;
    BusDispatcher dispatcher { tables };
    std::vector<Outgoing> out;

    bool send (int client, FrameType type, const PayloadWriter& w)
    {
        // Cleared first, so out only ever holds the frames of the latest request.
        out.clear();
        return dispatcher.handle (client, Frame { type, w.data() }, out);
    }
    int status() const
    {
        // The reply's first i32 is taken as the status. at(0) throws if the request produced no
        // frame.
        const Frame reply = decodeOne (out.at (0).bytes);
        PayloadReader r (reply.payload);
        return r.i32();
    }
    static Frame decodeOne (const std::vector<std::uint8_t>& bytes)
    {
        FrameDecoder d;
        d.feed (bytes.data(), bytes.size());
        // Assumes the bytes hold one complete frame, since the result of next() is used without a
        // check.
        return *d.next();
    }
};

PayloadWriter portRequest (const std::string& name, unsigned caps)
{
    PortRecord p;
    p.addr.port = -1;
    p.name = name;
    p.capability = caps;
    PayloadWriter w;
    writePort (w, p);
    return w;
}
} // namespace

TEST (BusDispatcher, SysexReachesEverySubscriberWhole)
{
    Bus bus;
    const int dev = *bus.tables.addClient (1);
    const int app = *bus.tables.addClient (2);
    ASSERT_TRUE (bus.send (dev, FrameType::CreatePort, portRequest ("Tarnwick", 0x63)));
    // Zero status means the port was created.
    EXPECT_EQ (bus.status(), 0);
    ASSERT_TRUE (bus.send (app, FrameType::CreatePort, portRequest ("Tarnwick", cap::write)));
    PayloadWriter sub;
    writeSubscription (sub, { { dev, 0 }, { app, 0 }, 0, 0 });
    ASSERT_TRUE (bus.send (app, FrameType::Subscribe, sub));
    EXPECT_EQ (bus.status(), 0);

    // 595 bytes of SysEx, so the test checks that a long message passes through whole, not only
    // its header.
    const std::vector<std::uint8_t> reply (595, 0x11);
    PayloadWriter ev;
    const auto bytes = sysexEvent (0, reply);
    ev.bytes (bytes.data(), bytes.size());
    ASSERT_TRUE (bus.send (dev, FrameType::Event, ev));
    ASSERT_EQ (bus.out.size(), 1u);
    EXPECT_EQ (bus.out[0].client, app);
    EXPECT_TRUE (bus.out[0].isEvent);

    const Frame f = Bus::decodeOne (bus.out[0].bytes);
    ASSERT_EQ (f.payload.size(), sizeof (snd_seq_event) + reply.size());
    snd_seq_event got {};
    std::memcpy (&got, f.payload.data(), sizeof got);
    // The source is the sending client even though the event claimed 77, and the destination is
    // the subscriber.
    EXPECT_EQ (got.source.client, dev);
    EXPECT_EQ (got.source.port, 0);
    EXPECT_EQ (got.dest.client, app);
    EXPECT_EQ (got.dest.port, 0);
    EXPECT_EQ (std::vector<std::uint8_t> (f.payload.begin() + sizeof got, f.payload.end()), reply);
}

TEST (BusDispatcher, MalformedRequestsAreRefused)
{
    Bus bus;
    const int c = *bus.tables.addClient (1);
    PayloadWriter shortName;
    shortName.u32 (50).u8 ('x'); // claims 50 bytes, carries 1
    PayloadWriter extra;
    extra.i32 (0).i32 (0).i32 (0); // GetClientInfo takes one field
    auto lyingEvent = sysexEvent (0, { 0xF0, 0xF7 });
    lyingEvent.pop_back(); // ext.len says 2, one byte follows
    PayloadWriter lying;
    lying.bytes (lyingEvent.data(), lyingEvent.size());
    PayloadWriter tiny;
    tiny.u8 (1);

    // Each malformed request is refused with false, and none of them produces a reply, as the
    // empty out below shows.
    EXPECT_FALSE (bus.send (c, FrameType::SetClientName, shortName));
    EXPECT_FALSE (bus.send (c, FrameType::GetClientInfo, extra));
    EXPECT_FALSE (bus.send (c, FrameType::Event, lying));
    EXPECT_FALSE (bus.send (c, FrameType::Event, tiny));
    EXPECT_FALSE (bus.send (c, FrameType::Reply, {}));
    EXPECT_TRUE (bus.out.empty());
}

TEST (BusDispatcher, EventFromAPortTheSenderDoesNotOwnGoesNowhere)
{
    Bus bus;
    const int c = *bus.tables.addClient (1);
    PayloadWriter ev;
    const auto bytes = sysexEvent (5, { 0xF0, 0xF7 });
    ev.bytes (bytes.data(), bytes.size());
    // An event from a port the sender does not own is accepted without error, but it goes to no
    // one.
    EXPECT_TRUE (bus.send (c, FrameType::Event, ev));
    EXPECT_TRUE (bus.out.empty());
}
