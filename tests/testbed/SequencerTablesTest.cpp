// The bus's tables against the sequencer's numbering, iteration order and
// subscription rules.
#include "SequencerTables.h"
#include "InputPool.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tarnwick::seqbus;

namespace
{
PortRecord port (const std::string& name, unsigned caps)
{
    // Port -1 leaves the number to createPort, which picks the lowest free one, as the ports test
    // shows.
    PortRecord p;
    p.addr.port = -1;
    p.name = name;
    p.capability = caps;
    return p;
}

// All four bits, so the port can be read, written and subscribed in either direction.
constexpr unsigned duplexSubs = cap::read | cap::write | cap::subsRead | cap::subsWrite;
} // namespace

TEST (SequencerTables, SystemClientAndItsPorts)
{
    SequencerTables t;
    // Client 0 already exists in a freshly constructed table.
    const auto system = t.clientInfo (0);
    ASSERT_EQ (system.status, 0);
    EXPECT_EQ (system.value.name, "System");
    EXPECT_EQ (system.value.type, ClientType::kernel);
    EXPECT_EQ (system.value.numPorts, 2);
    const auto timer = t.portInfo ({ 0, 0 });
    const auto announce = t.portInfo ({ 0, 1 });
    EXPECT_EQ (timer.value.name, "Timer");
    EXPECT_EQ (timer.value.capability, cap::read | cap::write | cap::subsRead);
    EXPECT_EQ (announce.value.name, "Announce");
    EXPECT_EQ (announce.value.capability, cap::read | cap::subsRead);
}

TEST (SequencerTables, UserClientsTakeTheLowestFreeNumberFrom128)
{
    SequencerTables t;
    // Numbering starts at 128, and a removed number is reused before higher ones are handed out.
    EXPECT_EQ (t.addClient (1), 128);
    EXPECT_EQ (t.addClient (1), 129);
    EXPECT_EQ (t.addClient (1), 130);
    t.removeClient (129);
    EXPECT_EQ (t.addClient (1), 129);
    // An unnamed client is named after its number.
    EXPECT_EQ (t.clientInfo (129).value.name, "Client-129");
    EXPECT_EQ (t.clientCount(), 4); // System counts

    // Fills every number up to lastUserClient; after that, addClient has nothing left and returns
    // an empty optional.
    for (int n = 131; n <= lastUserClient; ++n)
        ASSERT_EQ (t.addClient (1), n);
    EXPECT_FALSE (t.addClient (1).has_value());
}

TEST (SequencerTables, QueryNextClientAscendsFromAfterTheGivenNumber)
{
    SequencerTables t;
    t.addClient (1);
    t.addClient (1);
    struct Case
    {
        int after, status, expected;
    };
    // The search starts strictly after the given number. Any negative value starts from 0, the
    // System client. After 129, the last client, the result is -ENOENT.
    for (const Case c :
         { Case { -5, 0, 0 }, Case { -1, 0, 0 }, Case { 0, 0, 128 }, Case { 128, 0, 129 }, Case { 129, -ENOENT, 0 } })
    {
        const auto r = t.nextClient (c.after);
        EXPECT_EQ (r.status, c.status) << "after " << c.after;
        if (c.status == 0)
        {
            EXPECT_EQ (r.value.client, c.expected) << "after " << c.after;
        }
    }
}

TEST (SequencerTables, PortsNumberFromZeroAndIterateWithUnsignedCharWrap)
{
    SequencerTables t;
    const int c = *t.addClient (1);
    EXPECT_EQ (t.createPort (c, port ("a", duplexSubs)).value.addr.port, 0);
    EXPECT_EQ (t.createPort (c, port ("b", duplexSubs)).value.addr.port, 1);
    EXPECT_EQ (t.createPort (c, port ("c", duplexSubs)).value.addr.port, 2);
    EXPECT_EQ (t.deletePort (c, 1), 0);
    // The freed number 1 is reused.
    EXPECT_EQ (t.createPort (c, port ("d", duplexSubs)).value.addr.port, 1);
    // A 100-character name is cut to 63. This port takes number 3, leaving ports 0 to 3.
    EXPECT_EQ (t.createPort (c, port (std::string (100, 'x'), 0)).value.name.size(), 63u);

    struct Case
    {
        int from, status, expected;
    };
    // From -1 gives 0. From 255 also gives 0, because 255 + 1 wraps to 0 as an unsigned char. From
    // 3, the highest port, gives -ENOENT.
    for (const Case k :
         { Case { -1, 0, 0 }, Case { 255, 0, 0 }, Case { 0, 0, 1 }, Case { 1, 0, 2 }, Case { 3, -ENOENT, 0 } })
    {
        const auto r = t.nextPort (c, k.from);
        EXPECT_EQ (r.status, k.status) << "from " << k.from;
        if (k.status == 0)
        {
            EXPECT_EQ (r.value.addr.port, k.expected) << "from " << k.from;
        }
    }
    // A missing client gives -ENXIO, which is distinct from -ENOENT at the end of the ports.
    EXPECT_EQ (t.nextPort (150, -1).status, -ENXIO);
}

TEST (SequencerTables, SubscriptionRules)
{
    SequencerTables t;
    const int dev = *t.addClient (1);
    const int app = *t.addClient (2);
    const int open = t.createPort (dev, port ("open", duplexSubs)).value.addr.port;
    const int noSubs = t.createPort (dev, port ("nosubs", cap::read | cap::write)).value.addr.port;
    const int hidden = t.createPort (dev, port ("hidden", duplexSubs | cap::noExport)).value.addr.port;
    // Capability 0 on the app's own port works because a client subscribing its own ports needs no
    // capability bits.
    const int mine = t.createPort (app, port ("mine", 0)).value.addr.port;

    struct Case
    {
        const char* what;
        int requester;
        Address sender, dest;
        int expected;
    };
    // An identical second request gives -EBUSY. A third party needs SUBS_READ on the sender and
    // SUBS_WRITE on the destination, and NO_EXPORT shuts third parties out entirely. A missing
    // port or client gives -EINVAL.
    const Case cases[] = {
        { "read from an open port", app, { dev, open }, { app, mine }, 0 },
        { "same pair again", app, { dev, open }, { app, mine }, -EBUSY },
        { "write to an open port", app, { app, mine }, { dev, open }, 0 },
        { "read without SUBS_READ", app, { dev, noSubs }, { app, mine }, -EPERM },
        { "write without SUBS_WRITE", app, { app, mine }, { dev, noSubs }, -EPERM },
        { "own ports need no bits", dev, { dev, noSubs }, { dev, open }, 0 },
        { "third party on a NO_EXPORT port", app, { dev, hidden }, { dev, open }, -EPERM },
        { "missing port", app, { dev, 99 }, { app, mine }, -EINVAL },
        { "missing client", app, { 170, 0 }, { app, mine }, -EINVAL },
    };
    for (const auto& c : cases)
        EXPECT_EQ (t.subscribe (c.requester, { c.sender, c.dest, 0, 0 }), c.expected) << c.what;
}

TEST (SequencerTables, RoutingFollowsSubscriptionOrderAndVanishesWithTheClient)
{
    SequencerTables t;
    const int dev = *t.addClient (1);
    const int a = *t.addClient (1);
    const int b = *t.addClient (1);
    t.createPort (dev, port ("Tarnwick", duplexSubs));
    t.createPort (a, port ("in", cap::write));
    t.createPort (b, port ("in", cap::write));
    // b subscribes before a, so the expected list b, a follows subscription order, not client
    // numbering.
    ASSERT_EQ (t.subscribe (b, { { dev, 0 }, { b, 0 }, 0, 0 }), 0);
    ASSERT_EQ (t.subscribe (a, { { dev, 0 }, { a, 0 }, 0, 0 }), 0);
    EXPECT_EQ (t.subscribersOf ({ dev, 0 }), (std::vector<Address> { { b, 0 }, { a, 0 } }));
    // readUse counts the subscriptions that read from this port, one per subscriber.
    EXPECT_EQ (t.portInfo ({ dev, 0 }).value.readUse, 2);

    // Index 1 is the second subscription, a's. numSubs gives the total whichever index is asked
    // for.
    const auto second = t.querySubscribers ({ dev, 0 }, SubsQuery::read, 1);
    EXPECT_EQ (second.status, 0);
    EXPECT_EQ (second.value.numSubs, 2);
    EXPECT_EQ (second.value.subscription.dest, (Address { a, 0 }));
    EXPECT_EQ (t.querySubscribers ({ dev, 0 }, SubsQuery::read, 2).status, -ENOENT);
    // Seen from a's side, the write query names the device port as the sender.
    EXPECT_EQ (t.querySubscribers ({ a, 0 }, SubsQuery::write, 0).value.subscription.sender, (Address { dev, 0 }));

    // Unplugging the device: its port and both subscriptions go.
    t.removeClient (dev);
    EXPECT_TRUE (t.subscribersOf ({ dev, 0 }).empty());
    // Removing the device also drops a's writeUse back to 0.
    EXPECT_EQ (t.portInfo ({ a, 0 }).value.writeUse, 0);
    EXPECT_EQ (t.querySubscribers ({ a, 0 }, SubsQuery::write, 0).status, -ENOENT);
}

TEST (InputPool, VariableEventsTakeOneCellPer28BytesPlusTheHeader)
{
    // One header cell plus one cell per started 28 bytes: 595 bytes need 1 + 22 = 23, 28 bytes
    // need 2, and 29 bytes need 3.
    EXPECT_EQ (InputPool::cellsFor (0), 1u);
    EXPECT_EQ (InputPool::cellsFor (28), 2u);
    EXPECT_EQ (InputPool::cellsFor (29), 3u);
    EXPECT_EQ (InputPool::cellsFor (595), 23u);

    InputPool pool;
    EXPECT_TRUE (pool.take (5572)); // the longest SysEx a client can take in
    pool.give (5572);
    // 5573 bytes need 201 cells, which is more than the 200 the pool holds.
    EXPECT_FALSE (pool.take (5573));
    // The failed take sets the overrun flag, and takeOverrun clears it as it reads.
    EXPECT_TRUE (pool.takeOverrun());
    EXPECT_FALSE (pool.takeOverrun()); // reported once

    // Eight messages of 23 cells take 184 of the 200 cells.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (pool.take (595));
    EXPECT_FALSE (pool.take (595)); // 9 x 23 cells > 200
    // The ninth take's failure sets the flag again, and overrun() reads it.
    EXPECT_TRUE (pool.overrun());
}
