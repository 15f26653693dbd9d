// The panel's MIDI input callback, on the MIDI input thread: every message goes to
// the log first, then a version reply becomes the device's version text.
#include "updater/MidiDemo.h"

void MidiDemo::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    (new IncomingMessageCallback (this, message))->post();

    // The text is composed before the lock is taken, so the lock covers the store alone.
    if (auto text = versionTextFromReply (message.getRawData(), message.getRawDataSize()))
    {
        const juce::ScopedLock lock (deviceVersionLock);
        deviceVersion = std::move (*text);
    }
}
