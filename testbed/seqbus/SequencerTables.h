#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::seqbus
{

// Port capability bits, as the sequencer numbers them.
namespace cap
{
inline constexpr unsigned read = 1, write = 2, syncRead = 4, syncWrite = 8, duplex = 16, subsRead = 32, subsWrite = 64,
                          noExport = 128;
}

inline constexpr int systemClient = 0;
inline constexpr int firstUserClient = 128;
inline constexpr int lastUserClient = 191;
inline constexpr int maxClients = 192;
inline constexpr int maxPortsPerClient = 254;

enum class ClientType : std::uint8_t
{
    user = 1,
    kernel = 2
};

struct Address
{
    int client = 0;
    int port = 0;
    bool operator== (const Address& o) const { return client == o.client && port == o.port; }
};

struct ClientRecord
{
    int client = 0;
    ClientType type = ClientType::user;
    std::string name;
    int pid = -1;
    int card = -1;
    int numPorts = 0;
};

struct PortRecord
{
    Address addr;
    std::string name;
    unsigned capability = 0;
    unsigned type = 0;
    int midiChannels = 0;
    int midiVoices = 0;
    int synthVoices = 0;
    int readUse = 0;  // subscriptions that take events from this port
    int writeUse = 0; // subscriptions that bring events to this port
};

struct Subscription
{
    Address sender;
    Address dest;
    unsigned flags = 0;
    int queue = 0;
};

enum class SubsQuery
{
    read,
    write
};

struct SubsQueryResult
{
    int numSubs = 0;
    Subscription subscription;
};

template <typename T>
struct Result
{
    int status = 0; // 0 or a negative errno
    T value {};
};

// The sequencer's tables of clients, ports and subscriptions with its
// numbering, iteration order and permission rules. No I/O: the bus process
// and the unit tests drive it directly.
class SequencerTables
{
public:
    SequencerTables(); // creates client 0 "System" with Timer and Announce

    // Lowest free user number from 128; nullopt when all are taken.
    std::optional<int> addClient (int pid);
    void removeClient (int client);
    int setClientName (int client, const std::string& name);

    Result<ClientRecord> clientInfo (int client) const;
    Result<ClientRecord> nextClient (int after) const;
    int clientCount() const { return static_cast<int> (clients_.size()); }

    // port.addr.port < 0 takes the lowest unused number; returns the stored port.
    Result<PortRecord> createPort (int client, PortRecord port);
    int deletePort (int client, int port);
    Result<PortRecord> portInfo (Address addr) const;
    Result<PortRecord> nextPort (int client, int port) const;

    int subscribe (int requester, const Subscription& s);
    int unsubscribe (int requester, Address sender, Address dest);
    Result<Subscription> subscription (Address sender, Address dest) const;
    Result<SubsQueryResult> querySubscribers (Address root, SubsQuery type, int index) const;

    // Where a direct event from `source` goes: every subscriber, in the order the
    // subscriptions were made.
    std::vector<Address> subscribersOf (Address source) const;
    bool portExists (Address addr) const;

private:
    struct Client
    {
        ClientRecord record;
        std::map<int, PortRecord> ports;
    };
    const PortRecord* findPort (Address addr) const;
    PortRecord* findPort (Address addr);
    int checkSubscribe (int requester, const Subscription& s) const;

    std::map<int, Client> clients_;
    std::vector<Subscription> subscriptions_; // creation order
};

} // namespace tarnwick::seqbus
