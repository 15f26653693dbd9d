// The timer pass: a transfer step while a transfer runs, else a presence check or a
// version query, then the display step.
#include "updater/BlockingPause.h"
#include "updater/DevicePorts.h"
#include "updater/MidiDemo.h"

namespace
{
constexpr std::chrono::milliseconds versionReplyWait { 500 };

juce::String findDeviceInput() { return findDevicePortIdentifier (juce::MidiInput::getAvailableDevices()); }
} // namespace

void MidiDemo::timerCallback()
{
    if (isUpdating && midiOutput != nullptr)
    {
        runTransferStep();
        return;
    }

    if (deviceConnected && isDeviceVersionKnown())
        runPresenceCheck();
    else
        runVersionQuery();

    runDisplayStep();
}

bool MidiDemo::isDeviceVersionKnown()
{
    const juce::ScopedLock lock (deviceVersionLock);
    return deviceVersion.isNotEmpty();
}

void MidiDemo::runPresenceCheck()
{
    // One identifier for the whole check, so the input enabled here is the one disabled below.
    const auto input = findDeviceInput();
    deviceManager.setMidiInputDeviceEnabled (input, true);

    if (anyPortNameContainsDeviceName (juce::MidiInput::getAvailableDevices()))
        deviceConnected = deviceManager.isMidiInputDeviceEnabled (input);
    else
        deviceConnected = false;

    deviceManager.setMidiInputDeviceEnabled (input, false);
}

void MidiDemo::runVersionQuery()
{
    {
        const juce::ScopedLock lock (deviceVersionLock);
        deviceVersion.clear();
    }

    const auto input = findDeviceInput();

    if (!deviceManager.isMidiInputDeviceEnabled (input))
        deviceManager.setMidiInputDeviceEnabled (input, true);

    if (!deviceManager.isMidiInputDeviceEnabled (input))
        return;

    registerAsInputCallback (input);
    sendVersionRequest();

    // A plain pause, no wait on the reply: it is parsed meanwhile on the MIDI input thread.
    blockingPause (versionReplyWait);

    deviceManager.setMidiInputDeviceEnabled (input, false);
    deviceConnected = true;
}

void MidiDemo::registerAsInputCallback (const juce::String& inputIdentifier)
{
    deviceManager.addMidiInputDeviceCallback (inputIdentifier, this);
    registeredInputIdentifiers.addIfNotAlreadyThere (inputIdentifier);
}

void MidiDemo::sendVersionRequest()
{
    if (auto port = juce::MidiOutput::openDevice (findDevicePortIdentifier (juce::MidiOutput::getAvailableDevices())))
    {
        versionRequest = makeVersionRequest();
        port->sendMessageNow (juce::MidiMessage (versionRequest.data(), versionRequestSize, 0.0));
    }
}

void MidiDemo::runDisplayStep()
{
    juce::String version;
    {
        const juce::ScopedLock lock (deviceVersionLock);
        version = deviceVersion;
    }

    if (deviceConnected && version.isNotEmpty())
    {
        updateButton.setEnabled (true);
        statusLabel.setText ("Tarnwick Connected : " + version, juce::dontSendNotification);
        progress = 0.0;
        return;
    }

    updateButton.setEnabled (false);
    statusLabel.setText ("Tarnwick Not Connected", juce::dontSendNotification);

    // Carries a finished transfer's bar on while the device is away; stops at 1.0 and above.
    if (progress > 0.0 && progress < 1.0)
        progress += 0.1;
}
