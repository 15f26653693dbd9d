/*
 * Keeps the bus's whole state in memory: clients by number, each with its ports by number, and one
 * list of subscriptions between port addresses. Each port's readUse and writeUse count the
 * subscriptions in which it is sender or destination; subscribe, unsubscribe, deletePort and
 * removeClient keep these in step with the list. Errors come back as negative errno values, alone
 * or in a Result with an empty record. The constructor creates the system client with its Timer
 * and Announce ports before any user client can arrive.
 */
#include "SequencerTables.h"

#include <algorithm>
#include <cerrno>

namespace tarnwick::seqbus
{

namespace
{
// Names longer than 63 characters are cut to 63.
constexpr std::size_t maxNameLength = 63;

std::string clipName (const std::string& name) { return name.substr (0, std::min (name.size(), maxNameLength)); }
} // namespace

SequencerTables::SequencerTables()
{
    // The system client is inserted directly, while its ports go through createPort with their
    // numbers fixed at 0 and 1.
    Client system;
    system.record = ClientRecord { systemClient, ClientType::kernel, "System", -1, -1, 0 };
    clients_.emplace (systemClient, system);
    PortRecord timer;
    timer.addr = { systemClient, 0 };
    timer.name = "Timer";
    timer.capability = cap::read | cap::write | cap::subsRead;
    createPort (systemClient, timer);
    PortRecord announce;
    announce.addr = { systemClient, 1 };
    announce.name = "Announce";
    announce.capability = cap::read | cap::subsRead;
    createPort (systemClient, announce);
}

std::optional<int> SequencerTables::addClient (int pid)
{
    // The lowest free number in the user range is taken, so a departed client's number goes to the
    // next arrival.
    for (int n = firstUserClient; n <= lastUserClient; ++n)
    {
        if (clients_.count (n) != 0)
            continue;
        Client c;
        c.record = ClientRecord { n, ClientType::user, "Client-" + std::to_string (n), pid, -1, 0 };
        clients_.emplace (n, c);
        return n;
    }
    return std::nullopt;
}

void SequencerTables::removeClient (int client)
{
    // Every subscription with the client at either end goes first; the remaining ports' counts are
    // then recounted from what is left.
    subscriptions_.erase (std::remove_if (subscriptions_.begin(), subscriptions_.end(),
                                          [client] (const Subscription& s)
                                          { return s.sender.client == client || s.dest.client == client; }),
                          subscriptions_.end());
    clients_.erase (client);
    // The use counts of the ports that were connected to the client drop with it.
    for (auto& [number, c] : clients_)
        for (auto& [p, port] : c.ports)
        {
            // A copy: C++17 lambdas may not capture a structured binding (clang rejects it).
            const Address addr = port.addr;
            port.readUse = static_cast<int> (std::count_if (subscriptions_.begin(), subscriptions_.end(),
                                                            [&] (const Subscription& s) { return s.sender == addr; }));
            port.writeUse = static_cast<int> (std::count_if (subscriptions_.begin(), subscriptions_.end(),
                                                             [&] (const Subscription& s) { return s.dest == addr; }));
        }
}

int SequencerTables::setClientName (int client, const std::string& name)
{
    auto it = clients_.find (client);
    if (it == clients_.end())
        return -ENOENT;
    it->second.record.name = clipName (name);
    return 0;
}

Result<ClientRecord> SequencerTables::clientInfo (int client) const
{
    auto it = clients_.find (client);
    if (it == clients_.end())
        return { -ENOENT, {} };
    ClientRecord r = it->second.record;
    r.numPorts = static_cast<int> (it->second.ports.size());
    return { 0, r };
}

Result<ClientRecord> SequencerTables::nextClient (int after) const
{
    // Enumeration starts after `after`; any value below -1 counts as -1, so the first client is
    // returned.
    auto it = clients_.upper_bound (std::max (after, -1));
    if (it == clients_.end())
        return { -ENOENT, {} };
    return clientInfo (it->first);
}

Result<PortRecord> SequencerTables::createPort (int client, PortRecord port)
{
    auto it = clients_.find (client);
    if (it == clients_.end())
        return { -EINVAL, {} };
    auto& ports = it->second.ports;
    int number = port.addr.port;
    // A negative port number asks for the lowest free one: with ports 0, 1 and 3 taken the new
    // port is 2.
    if (number < 0)
    {
        number = 0;
        while (ports.count (number) != 0)
            ++number;
    }
    else if (ports.count (number) != 0)
    {
        return { -EBUSY, {} };
    }
    // Auto-numbering can also run into this limit, which yields ENOMEM rather than EBUSY.
    if (number >= maxPortsPerClient)
        return { -ENOMEM, {} };
    port.addr = { client, number };
    port.name = clipName (port.name);
    // Use counts in the request are ignored; a new port has no subscriptions.
    port.readUse = 0;
    port.writeUse = 0;
    ports[number] = port;
    return { 0, port };
}

int SequencerTables::deletePort (int client, int port)
{
    auto it = clients_.find (client);
    if (it == clients_.end() || it->second.ports.erase (port) == 0)
        return -EINVAL;
    const Address gone { client, port };
    std::vector<Subscription> kept;
    for (const auto& s : subscriptions_)
    {
        if (s.sender == gone || s.dest == gone)
        {
            // The surviving end loses one count: if the deleted port was the sender, the other end
            // was a destination and its writeUse drops, otherwise its readUse.
            if (auto* other = findPort (s.sender == gone ? s.dest : s.sender))
                --(s.sender == gone ? other->writeUse : other->readUse);
        }
        else
        {
            kept.push_back (s);
        }
    }
    subscriptions_ = kept;
    return 0;
}

const PortRecord* SequencerTables::findPort (Address addr) const
{
    auto c = clients_.find (addr.client);
    if (c == clients_.end())
        return nullptr;
    auto p = c->second.ports.find (addr.port);
    return p == c->second.ports.end() ? nullptr : &p->second;
}

PortRecord* SequencerTables::findPort (Address addr)
{
    return const_cast<PortRecord*> (static_cast<const SequencerTables*> (this)->findPort (addr));
}

bool SequencerTables::portExists (Address addr) const { return findPort (addr) != nullptr; }

Result<PortRecord> SequencerTables::portInfo (Address addr) const
{
    // A missing client gives ENXIO, a missing port of an existing client ENOENT.
    if (clients_.count (addr.client) == 0)
        return { -ENXIO, {} };
    const PortRecord* p = findPort (addr);
    if (p == nullptr)
        return { -ENOENT, {} };
    return { 0, *p };
}

Result<PortRecord> SequencerTables::nextPort (int client, int port) const
{
    auto c = clients_.find (client);
    if (c == clients_.end())
        return { -ENXIO, {} };
    // The port field is an unsigned char: -1 is 255, and 255 + 1 wraps to 0.
    const int from = (static_cast<unsigned char> (port) + 1) & 0xff;
    // Example: after port 3 the search starts at 4 and returns the lowest port numbered 4 or more.
    auto p = c->second.ports.lower_bound (from);
    if (p == c->second.ports.end())
        return { -ENOENT, {} };
    return { 0, p->second };
}

int SequencerTables::checkSubscribe (int requester, const Subscription& s) const
{
    const PortRecord* sender = findPort (s.sender);
    const PortRecord* dest = findPort (s.dest);
    if (sender == nullptr || dest == nullptr)
        return -EINVAL;
    // A third party may only connect ports that are exported.
    if (requester != s.sender.client && requester != s.dest.client
        && ((sender->capability & cap::noExport) != 0 || (dest->capability & cap::noExport) != 0))
        return -EPERM;
    const unsigned mustSend = cap::read | cap::subsRead;
    const unsigned mustReceive = cap::write | cap::subsWrite;
    // A client connecting its own sender port needs no read capability on it, and likewise for its
    // own destination and write.
    if (requester != s.sender.client && (sender->capability & mustSend) != mustSend)
        return -EPERM;
    if (requester != s.dest.client && (dest->capability & mustReceive) != mustReceive)
        return -EPERM;
    // Only one subscription may link the same sender and destination; a second attempt gets EBUSY.
    for (const auto& existing : subscriptions_)
        if (existing.sender == s.sender && existing.dest == s.dest)
            return -EBUSY;
    return 0;
}

int SequencerTables::subscribe (int requester, const Subscription& s)
{
    if (const int err = checkSubscribe (requester, s); err != 0)
        return err;
    subscriptions_.push_back (s);
    // checkSubscribe found both ports, so these lookups do not return null.
    ++findPort (s.sender)->readUse;
    ++findPort (s.dest)->writeUse;
    return 0;
}

int SequencerTables::unsubscribe (int requester, Address sender, Address dest)
{
    (void) requester;
    // The requester plays no part: the sender and destination alone select the subscription.
    auto it = std::find_if (subscriptions_.begin(), subscriptions_.end(),
                            [&] (const Subscription& s) { return s.sender == sender && s.dest == dest; });
    if (it == subscriptions_.end())
        return -ENOENT;
    subscriptions_.erase (it);
    if (auto* p = findPort (sender))
        --p->readUse;
    if (auto* p = findPort (dest))
        --p->writeUse;
    return 0;
}

Result<Subscription> SequencerTables::subscription (Address sender, Address dest) const
{
    for (const auto& s : subscriptions_)
        if (s.sender == sender && s.dest == dest)
            return { 0, s };
    return { -ENOENT, {} };
}

Result<SubsQueryResult> SequencerTables::querySubscribers (Address root, SubsQuery type, int index) const
{
    if (findPort (root) == nullptr)
        return { -ENXIO, {} };
    SubsQueryResult result;
    bool found = false;
    for (const auto& s : subscriptions_)
    {
        const bool matches = type == SubsQuery::read ? s.sender == root : s.dest == root;
        if (!matches)
            continue;
        // numSubs counts every match while the one at position `index` is kept: with three
        // matches, index 1 returns the second with numSubs 3, and index 5 gives ENOENT but still
        // reports 3.
        if (result.numSubs == index)
        {
            result.subscription = s;
            found = true;
        }
        ++result.numSubs;
    }
    return { found ? 0 : -ENOENT, result };
}

std::vector<Address> SequencerTables::subscribersOf (Address source) const
{
    std::vector<Address> out;
    // Destinations come in the order their subscriptions were made, which is the order route()
    // queues the copies.
    for (const auto& s : subscriptions_)
        if (s.sender == source)
            out.push_back (s.dest);
    return out;
}

} // namespace tarnwick::seqbus
