/*
 * Serializes the bus records field by field into request and reply payloads and reads them back in
 * the same order. Each reader calls the PayloadReader getters in exactly the sequence its writer
 * emits them, so changing a field's order or width on one side only misaligns every field after
 * it. Records nest: an Address is written as two 32-bit integers inside ports and subscriptions.
 */
#include "BusProtocol.h"

namespace tarnwick::seqbus
{

void writeAddress (PayloadWriter& w, Address a) { w.i32 (a.client).i32 (a.port); }

Address readAddress (PayloadReader& r)
{
    Address a;
    a.client = r.i32();
    a.port = r.i32();
    return a;
}

void writeClient (PayloadWriter& w, const ClientRecord& c)
{
    w.i32 (c.client).u8 (static_cast<std::uint8_t> (c.type)).str (c.name).i32 (c.pid).i32 (c.card).i32 (c.numPorts);
}

ClientRecord readClient (PayloadReader& r)
{
    ClientRecord c;
    c.client = r.i32();
    // Only the kernel type's byte maps to kernel; any other value is read as a user client.
    c.type = r.u8() == static_cast<std::uint8_t> (ClientType::kernel) ? ClientType::kernel : ClientType::user;
    c.name = r.str();
    c.pid = r.i32();
    c.card = r.i32();
    c.numPorts = r.i32();
    return c;
}

void writePort (PayloadWriter& w, const PortRecord& p)
{
    writeAddress (w, p.addr);
    // The name follows the address, then capability and type as unsigned 32-bit values, then the
    // counts; readPort reads them in this order.
    w.str (p.name)
        .u32 (p.capability)
        .u32 (p.type)
        .i32 (p.midiChannels)
        .i32 (p.midiVoices)
        .i32 (p.synthVoices)
        .i32 (p.readUse)
        .i32 (p.writeUse);
}

PortRecord readPort (PayloadReader& r)
{
    PortRecord p;
    p.addr = readAddress (r);
    p.name = r.str();
    p.capability = r.u32();
    p.type = r.u32();
    p.midiChannels = r.i32();
    p.midiVoices = r.i32();
    p.synthVoices = r.i32();
    p.readUse = r.i32();
    p.writeUse = r.i32();
    return p;
}

void writeSubscription (PayloadWriter& w, const Subscription& s)
{
    writeAddress (w, s.sender);
    writeAddress (w, s.dest);
    // Flags and queue come after both addresses, as readSubscription expects.
    w.u32 (s.flags).i32 (s.queue);
}

Subscription readSubscription (PayloadReader& r)
{
    Subscription s;
    s.sender = readAddress (r);
    s.dest = readAddress (r);
    s.flags = r.u32();
    s.queue = r.i32();
    return s;
}

void writeSystem (PayloadWriter& w, const SystemRecord& s)
{
    // Six integers in declaration order; readSystem reads them back the same way.
    w.i32 (s.queues).i32 (s.clients).i32 (s.ports).i32 (s.channels).i32 (s.curClients).i32 (s.curQueues);
}

SystemRecord readSystem (PayloadReader& r)
{
    SystemRecord s;
    s.queues = r.i32();
    s.clients = r.i32();
    s.ports = r.i32();
    s.channels = r.i32();
    s.curClients = r.i32();
    s.curQueues = r.i32();
    return s;
}

} // namespace tarnwick::seqbus
