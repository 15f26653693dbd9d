/*
 * Wraps one alsa-lib sequencer handle that owns a single simple port, for use in tests. The
 * constructor opens the handle, names the client and creates the port; the destructor closes the
 * handle. sendSysex writes events straight to the port's subscribers. receiveSysex reads from the
 * same handle, using readable and pollDescriptor to wait between non-blocking attempts. ok()
 * reports whether construction got as far as a valid port.
 */
#pragma once

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A sequencer client for tests, through alsa-lib's API (served by the shim).
struct SeqClient
{
    // Stays null when default-constructed or when opening fails. The destructor closes the handle
    // only when it is set.
    snd_seq_t* seq = nullptr;
    int id = -1;
    int port = -1;

    SeqClient() = default;
    explicit SeqClient (const char* name, unsigned caps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE)
    {
        // The handle is non-blocking, so event input returns at once and receiveSysex does its own
        // waiting.
        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
            return;
        snd_seq_set_client_name (seq, name);
        id = snd_seq_client_id (seq);
        // Holds a negative error if port creation fails, which ok() reports as not ready.
        port = snd_seq_create_simple_port (seq, name, caps, SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~SeqClient()
    {
        if (seq != nullptr)
            snd_seq_close (seq);
    }
    // Copying is deleted because a copy would close the same handle a second time.
    SeqClient (const SeqClient&) = delete;
    SeqClient& operator= (const SeqClient&) = delete;

    bool ok() const { return seq != nullptr && port >= 0; }

    int sendSysex (const std::vector<std::uint8_t>& bytes)
    {
        snd_seq_event_t ev;
        snd_seq_ev_clear (&ev);
        ev.type = SND_SEQ_EVENT_SYSEX;
        ev.flags = static_cast<unsigned char> (SND_SEQ_EVENT_LENGTH_VARIABLE);
        ev.data.ext.len = static_cast<unsigned> (bytes.size());
        // The event points at the caller's bytes rather than copying them, so they must stay alive
        // for the duration of the call.
        ev.data.ext.ptr = const_cast<std::uint8_t*> (bytes.data());
        snd_seq_ev_set_source (&ev, static_cast<unsigned char> (port));
        snd_seq_ev_set_subs (&ev);
        snd_seq_ev_set_direct (&ev);
        // Direct output skips any queue and goes to every subscriber of the port. The result is
        // alsa-lib's byte count, or a negative error.
        return snd_seq_event_output_direct (seq, &ev);
    }

    pollfd pollDescriptor() const
    {
        pollfd p {};
        // Only the first descriptor is requested.
        snd_seq_poll_descriptors (seq, &p, 1, POLLIN);
        return p;
    }

    bool readable (int timeoutMs) const
    {
        pollfd p = pollDescriptor();
        return poll (&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
    }

    // The next SysEx's bytes, waiting up to timeoutMs; empty when none came.
    std::vector<std::uint8_t> receiveSysex (int timeoutMs = 2000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            snd_seq_event_t* ev = nullptr;
            // Events that are not SysEx are read and dropped, and the loop tries again.
            if (snd_seq_event_input (seq, &ev) >= 0 && ev != nullptr && ev->type == SND_SEQ_EVENT_SYSEX)
            {
                const auto* d = static_cast<const std::uint8_t*> (ev->data.ext.ptr);
                return { d, d + ev->data.ext.len };
            }
            // The deadline is checked after a read attempt, so even a timeout of 0 tries once.
            if (std::chrono::steady_clock::now() > deadline)
                return {};
            // Waits at most 50 ms for input. The result is ignored because the next pass reads
            // anyway.
            readable (50);
        }
    }
};
