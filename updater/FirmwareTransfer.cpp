// The firmware transfer: the Update click opens the device's output and sends the
// update-start message; each following timer pass sends the next table messages.
#include "updater/BlockingPause.h"
#include "updater/DevicePorts.h"
#include "updater/MidiDemo.h"
#include "updater/firmware/FirmwareFraming.h"

namespace
{
constexpr std::chrono::milliseconds pauseAfterStatus { 1000 };
constexpr std::chrono::milliseconds pauseAfterUpdateStart { 1000 };
constexpr std::chrono::milliseconds pauseAfterTableMessage { 50 };
constexpr int tableMessagesPerPass = 30;
} // namespace

void MidiDemo::buttonClicked (juce::Button* button)
{
    if (button != &updateButton || !deviceConnected)
        return;

    deviceConnected = false;
    isUpdating = true;
    statusLabel.setText ("Tarnwick Updating", juce::dontSendNotification);
    blockingPause (pauseAfterStatus);
    progress = 1.0;

    midiOutput = juce::MidiOutput::openDevice (findDevicePortIdentifier (juce::MidiOutput::getAvailableDevices()));

    if (midiOutput != nullptr)
    {
        midiOutput->sendMessageNow (juce::MidiMessage (updateStartMessage.data(), updateStartMessageSize, 0.0));
        blockingPause (pauseAfterUpdateStart);
        transferOffset = 0;
    }
}

void MidiDemo::runTransferStep()
{
    for (int sent = 0; sent < tableMessagesPerPass && transferOffset < firmwareSysexSize; ++sent)
    {
        // Up to and including the message's 0xF7; a last message without one ends at the table's end.
        const int length = firmwareMessageLength (firmwareSysexData, firmwareSysexSize, transferOffset);
        midiOutput->sendMessageNow (juce::MidiMessage (firmwareSysexData + transferOffset, length, 0.0));
        blockingPause (pauseAfterTableMessage);
        progress = transferOffset * 0.5 / firmwareSysexSize;
        transferOffset += length;
    }

    if (transferOffset >= firmwareSysexSize)
    {
        midiOutput.reset();
        isUpdating = false;
    }
}
