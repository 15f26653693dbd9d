#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Describes each logged MIDI message in one row: "in : " and the framework's description.
class MidiLogListBoxModel : public juce::ListBoxModel
{
public:
    explicit MidiLogListBoxModel (const juce::Array<juce::MidiMessage>& messages);
    ~MidiLogListBoxModel() override = default;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;

private:
    const juce::Array<juce::MidiMessage>& midiMessageList;
};
