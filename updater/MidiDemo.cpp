// The panel's construction, layout, painting and tear-down.
#include "updater/MidiDemo.h"

#include "updater/ContainedVersion.h"
#include "updater/PanelLayout.h"
#include "updater/firmware/EmbeddedFirmwareTable.h"

namespace
{
const juce::Colour statusTextColour { 0xFF00FFFF };
const juce::Colour versionTextColour { 0xFFFFFFFF };
const juce::Colour backgroundColour { 0xFF000000 };
constexpr int panelWidth = 400;
constexpr int panelHeight = 200;
} // namespace

MidiDemo::MidiDemo() : MidiDemo (embeddedFirmwareTable, embeddedFirmwareTableSize) {}

MidiDemo::MidiDemo (const unsigned char* firmwareTable, int firmwareTableSize)
    : versionRequest (makeVersionRequest (0x00)), firmwareSysexData (firmwareTable),
      firmwareSysexSize (firmwareTableSize), updateStartMessage (makeUpdateStartMessage())
{
    setOpaque (true);

    // The panel processes no audio; a machine without an audio device is no error here.
    deviceManager.initialise (1, 1, nullptr, true, {}, nullptr);

    addAndMakeVisible (statusLabel);
    statusLabel.setText ("Tarnwick : Not Connected", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, statusTextColour);

    addAndMakeVisible (versionLabel);
    versionLabel.setText ("Version Contained in this Updater " + containedVersionFromLiteral (containedVersionLiteral),
                          juce::dontSendNotification);
    versionLabel.setColour (juce::Label::textColourId, versionTextColour);

    // The log's list is kept but given no room: the layout places only the four rows.
    addAndMakeVisible (messageListBox);
    messageListBox.setModel (&midiLogListBoxModel);

    addAndMakeVisible (progressBar);

    addAndMakeVisible (updateButton);
    updateButton.addListener (this);
    updateButton.setButtonText ("Update");

    // Sizing also creates the panel's weak-reference state, before any MIDI input can need it.
    setSize (panelWidth, panelHeight);
    startTimer (passPeriodMs);

    // The first device search runs now, so the window first shows a real status.
    timerCallback();
}

MidiDemo::~MidiDemo()
{
    // Under the device manager's MIDI callback lock: once this returns, no MIDI
    // callback of this panel runs or can start.
    for (const auto& identifier : registeredInputIdentifiers)
        deviceManager.removeMidiInputDeviceCallback (identifier, this);

    // A transfer still under way ends here; nothing more is sent.
    midiOutput.reset();
}

void MidiDemo::paint (juce::Graphics& g) { g.fillAll (backgroundColour); }

void MidiDemo::resized()
{
    const auto layout = layOutPanel (getWidth(), getHeight());
    statusLabel.setBounds (layout.statusLabel);
    versionLabel.setBounds (layout.versionLabel);
    progressBar.setBounds (layout.progressBar);
    updateButton.setBounds (layout.updateButton);
}
