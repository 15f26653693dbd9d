#pragma once

#include "VersionMessages.h"

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

namespace tarnwick::device
{

// Which ports the device shows: normally one readable and writable port;
// for tests also a second port of the same name, or only one direction.
enum class PortLayout
{
    normal,
    twoPorts,
    readOnly,
    writeOnly
};

// The device's sequencer client, through alsa-lib's public API only, so it
// runs the same on a real sequencer. Opening it is plugging the device in,
// closing it unplugging.
class SequencerPorts
{
public:
    ~SequencerPorts() { close(); }
    bool open (const std::string& name, PortLayout layout, std::string& error);
    void close();
    bool isOpen() const { return seq_ != nullptr; }
    int clientId() const { return clientId_; }

    // Appends the descriptors to watch for input.
    void addPollDescriptors (std::vector<pollfd>& fds) const;
    // Every message waiting now, whole (a SysEx is one event).
    std::vector<Bytes> receive();
    bool send (const Bytes& message);

private:
    snd_seq_t* seq_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    snd_midi_event_t* encoder_ = nullptr;
    int clientId_ = -1;
    int sendPort_ = -1;
};

} // namespace tarnwick::device
