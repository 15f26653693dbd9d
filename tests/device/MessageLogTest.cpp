// The message log against the virtual device: what the device sends while its
// input is enabled reaches the log on the message thread, in arrival order.
#include "PanelOnVirtualDevice.h"
#include "support/ListBoxProbe.h"

#include <thread>

namespace
{
class MessageLogTest : public PanelOnVirtualDevice
{
protected:
    // When the device sends, in the version query's pause: once the pass's version request has
    // reached it, so that the input is enabled and the device's reply, if it gives one, has gone
    // out first; or once the panel has parsed that reply too, so that a flood that overruns the
    // input's pool cannot take the reply with it.
    enum class Once
    {
        requestArrived,
        replyParsed
    };

    // Runs one pass while the device, from another thread, sends what the command says.
    void passWhileDeviceSends (const std::string& line, Once once = Once::requestArrived)
    {
        const auto requestsBefore = count (versionRequestBytes());
        std::string answer;
        std::thread sender (
            [&]
            {
                if (!waitForCount (versionRequestBytes(), requestsBefore + 1))
                    return;
                for (int waited = 0; once == Once::replyParsed && waited < 5000; waited += 5)
                {
                    if (Access::deviceVersion (*panel).isNotEmpty())
                        break;
                    std::this_thread::sleep_for (5ms);
                }
                answer = midi.command (line);
            });
        pass();
        sender.join();
        EXPECT_EQ (answer, "ok " + line);
    }

    std::vector<Bytes> logged()
    {
        std::vector<Bytes> messages;
        for (const auto& message : Access::log (*panel))
            messages.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
        return messages;
    }
};

TEST_F (MessageLogTest, MessagesOfAPauseAreAppendedInOrderAfterThePassReturns)
{
    startDevice();
    command ("silent on");
    makePanel();
    command ("silent off");

    ContentUpdateCounter refreshes (Access::messageListBox (*panel));
    passWhileDeviceSends ("burst 5 channel");
    // The reply was parsed on the MIDI input thread during the pause...
    EXPECT_EQ (Access::deviceVersion (*panel), "1.0.99 b31");
    // ...but nothing reaches the log before the message thread is free again.
    EXPECT_EQ (Access::log (*panel).size(), 0);

    deliverQueuedMessages();
    const auto entries = logged();
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_EQ (entries[0].front(), 0xF0); // the reply came first
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT (entries[i].front(), 0xF0) << i;

    // One refresh for the six, after which the list itself has six rows.
    EXPECT_EQ (refreshes.updates, 1);
    EXPECT_EQ (rowsTheListShows (Access::messageListBox (*panel)), 6);
}

// The log has no limit of its own: thousands of messages over many passes are all kept, each
// once and in the order in which it came, however long the log grows.
TEST_F (MessageLogTest, FloodOfThousandsIsAppendedWholeAndInOrder)
{
    startDevice();
    command ("silent on");
    makePanel();

    // A burst fits the input pool of the sequencer (200 cells, one per note-on) even before the
    // input thread has read any of it, so the device loses none of it on the way.
    constexpr int burstSize = 190;
    constexpr int bursts = 16;
    std::vector<Bytes> expected;
    for (int burst = 1; burst <= bursts; ++burst)
    {
        passWhileDeviceSends ("burst " + std::to_string (burstSize) + " channel");
        deliverQueuedMessages();
        for (int i = 0; i < burstSize; ++i)
            expected.push_back (
                { static_cast<std::uint8_t> (0x90 | (i % 16)), static_cast<std::uint8_t> (i % 128), 0x40 });
        ASSERT_EQ (static_cast<std::size_t> (Access::log (*panel).size()), expected.size()) << "after burst " << burst;
    }

    EXPECT_TRUE (logged() == expected) << "the log does not hold the flood in the order it came";
    EXPECT_EQ (rowsTheListShows (Access::messageListBox (*panel)), bursts * burstSize);
}

TEST_F (MessageLogTest, LongSysexIsLoggedWholeAndActiveSensingNever)
{
    startDevice();
    command ("silent on");
    makePanel();

    passWhileDeviceSends ("burst 20 sensing");
    passWhileDeviceSends ("burst 1 sysex 3000");
    deliverQueuedMessages();

    const auto entries = logged();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].size(), 3000u);
    EXPECT_EQ (entries[0].front(), 0xF0);
    EXPECT_EQ (entries[0].back(), 0xF7);
}

TEST_F (MessageLogTest, InputsNamedOnlyLikeTheDeviceAreNeverLogged)
{
    startDevice ({ "--name", "My Tarnwick" });
    makePanel();
    for (int i = 0; i < 2; ++i)
    {
        // No request comes here; the burst goes 150 ms into the pass, where a wrongly
        // enabled input would be inside its pause.
        std::thread sender (
            [this]
            {
                std::this_thread::sleep_for (150ms);
                command ("burst 5 channel");
            });
        pass();
        sender.join();
        deliverQueuedMessages();
    }
    EXPECT_TRUE (logged().empty());
}

TEST_F (MessageLogTest, LogKeepsEveryEntryAcrossUnplugReplugAndUpdate)
{
    startDevice ({ "--reboot-ms", "300" });
    const auto request = makeVersionRequest();
    const Bytes table (request.begin(), request.end()); // any one-message table will do
    makePanel (table);
    deliverQueuedMessages();
    ASSERT_EQ (logged().size(), 1u);

    command ("unplug");
    pass();
    command ("plug");
    pass();
    pass();
    deliverQueuedMessages();
    EXPECT_EQ (logged().size(), 2u);

    panel->buttonClicked (&Access::updateButton (*panel));
    pass(); // the one-message table: the transfer ends
    pass();
    pass();
    deliverQueuedMessages();
    const auto entries = logged();
    ASSERT_GE (entries.size(), 3u);
    EXPECT_EQ (entries[0], entries[1]); // the same reply, before and after
}

// A flood's hand-offs still queued when the panel goes: none appends (ASan sees any touch
// of the destroyed panel). The device's reply shows that the input was live in the pause.
TEST_F (MessageLogTest, PanelDestroyedWithAFloodsHandOffsQueuedAppendsNothing)
{
    startDevice();
    command ("silent on");
    makePanel();
    command ("silent off");

    passWhileDeviceSends ("burst 2000 channel", Once::replyParsed);
    ASSERT_EQ (Access::deviceVersion (*panel), "1.0.99 b31");
    ASSERT_EQ (Access::log (*panel).size(), 0);

    panel.reset();
    deliverQueuedMessages();
}
} // namespace
