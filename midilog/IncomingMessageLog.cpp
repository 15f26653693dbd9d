// The message log's side of the panel: hand-off objects arrive here on the
// message thread, append to the store and ask for one coalesced refresh.
#include "updater/MidiDemo.h"

MidiDemo::IncomingMessageCallback::IncomingMessageCallback (MidiDemo* panel, const juce::MidiMessage& received)
    : owner (panel), message (received)
{
}

void MidiDemo::IncomingMessageCallback::messageCallback()
{
    // The panel may have gone while this waited in the queue.
    auto* panel = owner.getComponent();

    if (panel == nullptr)
        return;

    panel->midiMessageList.add (message);
    panel->triggerAsyncUpdate();
}

void MidiDemo::handleAsyncUpdate()
{
    messageListBox.updateContent();
    messageListBox.scrollToEnsureRowIsOnscreen (midiMessageList.size() - 1);
    messageListBox.repaint();
}
