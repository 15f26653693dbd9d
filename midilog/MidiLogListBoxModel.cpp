#include "midilog/MidiLogListBoxModel.h"

MidiLogListBoxModel::MidiLogListBoxModel (const juce::Array<juce::MidiMessage>& messages) : midiMessageList (messages)
{
}

int MidiLogListBoxModel::getNumRows() { return midiMessageList.size(); }

void MidiLogListBoxModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // The selection fill comes first and does not depend on the row being in range.
    if (rowIsSelected)
        g.fillAll (juce::Colours::blue.withAlpha (static_cast<juce::uint8> (0x33)));

    // One unsigned comparison rejects negative rows and rows past the end.
    if (static_cast<unsigned int> (rowNumber) >= static_cast<unsigned int> (midiMessageList.size()))
        return;

    g.setColour (juce::Colours::black);
    const auto& message = midiMessageList.getReference (rowNumber);
    g.drawText ("in : " + message.getDescription(), juce::Rectangle<int> (0, 0, width, height).reduced (4, 0),
                juce::Justification::centredLeft, true);
}
