// JUCE's own Linux MIDI code against the stand-in and the virtual device: the
// same path the application takes to meet a Tarnwick.
#include "VirtualMidiSystem.h"
#include "support/SkipOrFail.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using tarnwick::testbed::seqShimLoaded;
using tarnwick::testbed::VirtualMidiSystem;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// The device started in SetUp answers this request with versionReply below.
const Bytes versionRequest { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7 };
// What the device sends for --version 0:1:0:99:31.
const Bytes versionReply { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04,
                           0x01, 0x00, 0x63, 0x00, 0x00, 0x00, 0x1F, 0xF7 };

// Collects what the MIDI callback receives, and on which thread.
struct Collector : juce::MidiInputCallback
{
    // Runs on the thread JUCE delivers input on. All three vectors grow together under the mutex,
    // so they stay index-aligned for readers on the test thread.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto* d = m.getRawData();
        messages.emplace_back (d, d + m.getRawDataSize());
        onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
        threadNames.push_back (juce::Thread::getCurrentThread() != nullptr
                                   ? juce::Thread::getCurrentThread()->getThreadName().toStdString()
                                   : std::string());
    }

    // Returns a copy taken under the lock, so the caller can walk it while the callback keeps
    // appending.
    std::vector<Bytes> snapshot()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return messages;
    }

    // Polls every 10 ms and compares whole messages. A match anywhere in the list counts, not just
    // the newest. With the default 3000 ms it gives up after 300 rounds and returns false.
    bool waitFor (const Bytes& wanted, int timeoutMs = 3000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10)
        {
            for (const auto& m : snapshot())
                if (m == wanted)
                    return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    std::mutex mutex;
    std::vector<Bytes> messages;
    std::vector<bool> onMessageThread;
    std::vector<std::string> threadNames;
};

// Both the display name and the identifier must match, so another port with the same name does not
// count.
bool listed (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& name, const juce::String& id)
{
    for (const auto& d : devices)
        if (d.name == name && d.identifier == id)
            return true;
    return false;
}

class JuceMidi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!seqShimLoaded())
            SKIP_OR_FAIL_UNDER_CI ("libtarnwick-seqshim is not preloaded (run through ctest)");
        // startDevice returns an empty string on success. Starting the device with version
        // 0:1:0:99:31 makes its reply equal versionReply.
        ASSERT_EQ (midi.startDevice ({ "--version", "0:1:0:99:31" }), "");
        // The same identifier is used to open both the input and the output.
        id = midi.deviceIdentifier();
    }

    // Opens the device's input through an AudioDeviceManager and its output.
    void open()
    {
        // The callback receives nothing until the input is both enabled and registered. A failed
        // ASSERT here leaves only open(), which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        manager.setMidiInputDeviceEnabled (id, true);
        manager.addMidiInputDeviceCallback (id, &collector);
        ASSERT_TRUE (manager.isMidiInputDeviceEnabled (id));
        output = juce::MidiOutput::openDevice (id);
        ASSERT_NE (output, nullptr);
    }

    void TearDown() override
    {
        // Members are destroyed in reverse order, so collector goes before manager. The callback
        // must therefore be removed here, before the input is disabled. midi, declared first,
        // outlives every JUCE object that uses the device.
        manager.removeMidiInputDeviceCallback (id, &collector);
        manager.setMidiInputDeviceEnabled (id, false);
        output.reset();
    }

    VirtualMidiSystem midi;
    juce::String id;
    juce::AudioDeviceManager manager;
    Collector collector;
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

TEST_F (JuceMidi, TarnwickIsListedAsInputAndOutputByClientPort)
{
    EXPECT_TRUE (listed (juce::MidiInput::getAvailableDevices(), "Tarnwick", id)) << id;
    EXPECT_TRUE (listed (juce::MidiOutput::getAvailableDevices(), "Tarnwick", id)) << id;
}

TEST_F (JuceMidi, VersionRequestGivesExactlyOneCallbackWithTheReplyOnTheMidiThread)
{
    ASSERT_NO_FATAL_FAILURE (open());
    output->sendMessageNow (juce::MidiMessage (versionRequest.data(), static_cast<int> (versionRequest.size())));
    ASSERT_TRUE (collector.waitFor (versionReply));
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // room for a wrong second call

    // Locks directly so the three vectors are read as one consistent state.
    const std::lock_guard<std::mutex> lock (collector.mutex);
    EXPECT_EQ (collector.messages, std::vector<Bytes> { versionReply });
    // Exactly one callback, and it does not run on the message thread.
    EXPECT_EQ (collector.onMessageThread, std::vector<bool> { false });
    EXPECT_EQ (collector.threadNames, std::vector<std::string> { "JUCE MIDI Input" });
    // The device received exactly the one request, so the output sent nothing extra.
    EXPECT_EQ (midi.receivedMessages(), std::vector<Bytes> { versionRequest });
}

TEST_F (JuceMidi, ActiveSensingNeverReachesTheCallback)
{
    ASSERT_NO_FATAL_FAILURE (open());
    // The marker is sent after the burst. Once it arrives, the snapshot must hold it alone, so
    // none of the 50 sensing messages reached the callback.
    ASSERT_EQ (midi.command ("burst 50 sensing"), "ok burst 50 sensing");
    const Bytes marker { 0xF0, 0x7D, 0x05, 0xF7 };
    ASSERT_EQ (midi.command ("send F0 7D 05 F7"), "ok send F0 7D 05 F7");
    ASSERT_TRUE (collector.waitFor (marker));
    EXPECT_EQ (collector.snapshot(), std::vector<Bytes> { marker });
}

TEST_F (JuceMidi, PortLeavesBothListsWhenUnpluggedAndComesBack)
{
    // No port is opened here; the two device lists alone must drop the device and then show it
    // again under the same identifier.
    ASSERT_EQ (midi.command ("unplug"), "ok unplug");
    EXPECT_FALSE (listed (juce::MidiInput::getAvailableDevices(), "Tarnwick", id));
    EXPECT_FALSE (listed (juce::MidiOutput::getAvailableDevices(), "Tarnwick", id));
    ASSERT_EQ (midi.command ("plug"), "ok plug");
    EXPECT_TRUE (listed (juce::MidiInput::getAvailableDevices(), "Tarnwick", id));
    EXPECT_TRUE (listed (juce::MidiOutput::getAvailableDevices(), "Tarnwick", id));
}
