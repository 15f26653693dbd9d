// The message log against the virtual device: what the device sends while its
// input is enabled reaches the log on the message thread, in arrival order.
#include "PanelOnVirtualDevice.h"

#include <thread>

namespace
{
class MessageLogTest : public PanelOnVirtualDevice
{
protected:
    // Runs one pass while the device, from another thread, sends what the command says
    // into the version query's pause.
    void passWhileDeviceSends (const std::string& line)
    {
        std::string answer;
        std::thread sender (
            [&]
            {
                std::this_thread::sleep_for (150ms);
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

    auto& list = Access::messageListBox (*panel);
    EXPECT_EQ (list.getModel()->getNumRows(), 6);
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
        passWhileDeviceSends ("burst 5 channel");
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

TEST_F (MessageLogTest, PanelDestroyedWithHandOffsQueuedAppendsNothing)
{
    startDevice();
    command ("silent on");
    makePanel();
    passWhileDeviceSends ("burst 200 channel");

    // The hand-offs wait in the queue; the panel goes first.
    panel.reset();
    deliverQueuedMessages();
    SUCCEED();
}

TEST_F (MessageLogTest, PanelDestroyedWhileTheDeviceFloodsItsInput)
{
    startDevice();
    command ("silent on");
    makePanel();

    std::thread sender (
        [this]
        {
            std::this_thread::sleep_for (150ms);
            midi.command ("burst 2000 channel");
        });
    pass();
    panel.reset(); // the callback goes while the device is still sending
    sender.join();
    deliverQueuedMessages();
    SUCCEED();
}
} // namespace
