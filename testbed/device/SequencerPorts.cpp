/*
 * Wraps one sequencer client as a device. open creates the client, its ports by layout, and a
 * decoder and an encoder between events and raw bytes; close tears all of it down, and open always
 * calls close first. receive drains every pending event into whole byte messages, copying SysEx
 * payloads directly and decoding everything else. send does the reverse: a message starting with
 * F0 goes out as a single variable-length event, and anything else goes through the encoder, each
 * event sent directly to subscribers.
 */
#include "SequencerPorts.h"

namespace tarnwick::device
{

namespace
{
constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// The port type that other clients see when they query the port: generic MIDI and hardware.
constexpr unsigned portType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
// Size of the decoder's and encoder's buffers, and of the scratch buffer that receive decodes
// into.
constexpr long decodeBufferSize = 64 * 1024;
} // namespace

bool SequencerPorts::open (const std::string& name, PortLayout layout, std::string& error)
{
    // Closing first lets open act as a replug: any earlier client, decoder and encoder are freed
    // before the new ones are made.
    close();
    if (const int err = snd_seq_open (&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); err < 0)
    {
        // Reset so that isOpen reports false and close finds nothing to close after a failed open.
        seq_ = nullptr;
        error = std::string ("cannot open the sequencer: ") + snd_strerror (err);
        return false;
    }
    snd_seq_set_client_name (seq_, name.c_str());
    clientId_ = snd_seq_client_id (seq_);

    std::vector<unsigned> caps;
    switch (layout)
    {
        case PortLayout::normal: caps = { readable | writable }; break;
        case PortLayout::twoPorts: caps = { readable | writable, readable | writable }; break;
        case PortLayout::readOnly: caps = { readable }; break;
        case PortLayout::writeOnly: caps = { writable }; break;
    }
    // sendPort_ becomes the first port created with read capability, which outgoing events use as
    // their source. writeOnly leaves it at -1, so send then refuses.
    sendPort_ = -1;
    for (const unsigned c : caps)
    {
        const int port = snd_seq_create_simple_port (seq_, name.c_str(), c, portType);
        if (port < 0)
        {
            error = std::string ("cannot create a port: ") + snd_strerror (port);
            // close frees the client together with any ports made so far, so a half-built device
            // does not stay up.
            close();
            return false;
        }
        if (sendPort_ < 0 && (c & SND_SEQ_PORT_CAP_READ) != 0)
            sendPort_ = port;
    }
    snd_midi_event_new (decodeBufferSize, &decoder_);
    snd_midi_event_no_status (decoder_, 1); // every message whole, no running status
    snd_midi_event_new (decodeBufferSize, &encoder_);
    return true;
}

void SequencerPorts::close()
{
    if (decoder_ != nullptr)
        snd_midi_event_free (decoder_);
    if (encoder_ != nullptr)
        snd_midi_event_free (encoder_);
    // Both pointers are reset, so a second close, including the one from the destructor, does not
    // free them again.
    decoder_ = encoder_ = nullptr;
    if (seq_ != nullptr)
        snd_seq_close (seq_);
    seq_ = nullptr;
    clientId_ = -1;
}

void SequencerPorts::addPollDescriptors (std::vector<pollfd>& fds) const
{
    if (seq_ == nullptr)
        return;
    const int count = snd_seq_poll_descriptors_count (seq_, POLLIN);
    const auto start = fds.size();
    // Grows fds in place, so the caller's entries at the front stay, and fills only the new slots
    // after start.
    fds.resize (start + static_cast<std::size_t> (count));
    snd_seq_poll_descriptors (seq_, fds.data() + start, static_cast<unsigned> (count), POLLIN);
}

std::vector<Bytes> SequencerPorts::receive()
{
    std::vector<Bytes> messages;
    if (seq_ == nullptr)
        return messages;
    // One scratch buffer is reused for every decoded event in this call.
    Bytes buffer (decodeBufferSize);
    for (;;)
    {
        snd_seq_event_t* ev = nullptr;
        const int err = snd_seq_event_input (seq_, &ev);
        if (err == -ENOSPC)
            continue; // events were lost; what follows is still good
        // On the nonblocking client an empty queue also reports an error, so this is the normal
        // way out of the drain.
        if (err < 0 || ev == nullptr)
            break;
        // A SysEx event already carries its raw bytes, so they are copied out as one message
        // instead of going through the decoder.
        if (ev->type == SND_SEQ_EVENT_SYSEX)
        {
            const auto* data = static_cast<const std::uint8_t*> (ev->data.ext.ptr);
            messages.emplace_back (data, data + ev->data.ext.len);
            continue;
        }
        // Resetting before each decode keeps one event's partial state out of the next one.
        snd_midi_event_reset_decode (decoder_);
        const long n = snd_midi_event_decode (decoder_, buffer.data(), decodeBufferSize, ev);
        // A zero or negative result, either an event with no byte form or a decode error, is
        // dropped.
        if (n > 0)
            messages.emplace_back (buffer.begin(), buffer.begin() + n);
    }
    return messages;
}

bool SequencerPorts::send (const Bytes& message)
{
    // A closed client, no readable port or an empty message makes send fail without sending
    // anything.
    if (seq_ == nullptr || sendPort_ < 0 || message.empty())
        return false;
    snd_seq_event_t ev;
    // A SysEx goes as one variable-length event, even one that is malformed on purpose.
    if (message[0] == 0xF0)
    {
        snd_seq_ev_clear (&ev);
        ev.type = SND_SEQ_EVENT_SYSEX;
        ev.flags = static_cast<unsigned char> (SND_SEQ_EVENT_LENGTH_VARIABLE);
        ev.data.ext.len = static_cast<unsigned> (message.size());
        // The cast is needed only because the event field is non-const; the bytes are read, not
        // changed, and direct output finishes before message can go away.
        ev.data.ext.ptr = const_cast<std::uint8_t*> (message.data());
        snd_seq_ev_set_source (&ev, static_cast<unsigned char> (sendPort_));
        snd_seq_ev_set_subs (&ev);
        snd_seq_ev_set_direct (&ev);
        return snd_seq_event_output_direct (seq_, &ev) >= 0;
    }
    // The encoder keeps state across calls within one message, so it is reset once here rather
    // than once per event.
    snd_midi_event_reset_encode (encoder_);
    const std::uint8_t* data = message.data();
    long left = static_cast<long> (message.size());
    while (left > 0)
    {
        snd_seq_ev_clear (&ev);
        // Returns how many input bytes it took; a count of zero or less means no progress, so send
        // gives up instead of looping forever.
        const long used = snd_midi_event_encode (encoder_, data, left, &ev);
        if (used <= 0)
            return false;
        data += used;
        left -= used;
        if (ev.type == SND_SEQ_EVENT_NONE)
            continue; // an incomplete message so far
        snd_seq_ev_set_source (&ev, static_cast<unsigned char> (sendPort_));
        snd_seq_ev_set_subs (&ev);
        snd_seq_ev_set_direct (&ev);
        if (snd_seq_event_output_direct (seq_, &ev) < 0)
            return false;
    }
    // Every complete event was sent. Trailing bytes of an unfinished message are consumed but
    // never turn into an event.
    return true;
}

} // namespace tarnwick::device
