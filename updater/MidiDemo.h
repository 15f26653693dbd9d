#pragma once

#include "midilog/MidiLogListBoxModel.h"
#include "updater/DeviceMessages.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The updater panel: finds the Tarnwick by its MIDI port names, asks it for its
// firmware version, shows that version beside the one built in, sends the built-in
// firmware table on "Update", and keeps a log of what the device sends.
class MidiDemo :
    public juce::Component,
    public juce::Button::Listener,
    private juce::MidiInputCallback,
    private juce::AsyncUpdater,
    private juce::Timer
{
public:
    // The message that carries one received MIDI message to the message thread.
    class IncomingMessageCallback : public juce::CallbackMessage
    {
    public:
        IncomingMessageCallback (MidiDemo* panel, const juce::MidiMessage& received);
        ~IncomingMessageCallback() override = default;

        void messageCallback() override;

        juce::Component::SafePointer<MidiDemo> owner;
        juce::MidiMessage message;
    };

    // Builds the panel around the firmware table compiled into the program.
    MidiDemo();
    // Builds the panel around another firmware table; the caller keeps the table alive.
    MidiDemo (const unsigned char* firmwareTable, int firmwareTableSize);
    ~MidiDemo() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    friend struct MidiDemoTestAccess;

    // The period of the timer pass.
    static constexpr int passPeriodMs = 2000;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    // The parts of one timer pass.
    bool isDeviceVersionKnown();
    void runPresenceCheck();
    void runVersionQuery();
    void sendVersionRequest();
    void runDisplayStep();
    void runTransferStep();

    // Enables the device's input by identifier and remembers the registration
    // that follows, so that the tear-down can remove every one of them.
    void registerAsInputCallback (const juce::String& inputIdentifier);

    juce::AudioDeviceManager deviceManager;
    juce::StringArray registeredInputIdentifiers;
    juce::Label statusLabel;
    juce::Label versionLabel;
    double progress = 0.0; // ahead of progressBar, which reads it when it is built
    juce::ProgressBar progressBar { progress };
    juce::ListBox messageListBox;
    juce::Array<juce::MidiMessage> midiMessageList;
    MidiLogListBoxModel midiLogListBoxModel { midiMessageList };
    juce::TextButton updateButton;
    std::array<juce::uint8, versionRequestSize> versionRequest;
    bool deviceConnected = false;
    juce::String deviceVersion;
    juce::CriticalSection deviceVersionLock;
    bool isUpdating = false;
    int transferOffset = 0;
    const unsigned char* const firmwareSysexData;
    const int firmwareSysexSize;
    const std::array<juce::uint8, updateStartMessageSize> updateStartMessage;
    std::unique_ptr<juce::MidiOutput> midiOutput; // last, so it closes before anything else goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDemo)
};
