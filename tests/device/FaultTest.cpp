// Faults and floods from the device's side: nothing crashes, hangs or sends out
// of order, and the panel settles on what it can see.
#include "PanelOnVirtualDevice.h"

#include <thread>

namespace
{
class FaultTest : public PanelOnVirtualDevice
{
protected:
    void restartBusAndDevice()
    {
        midi.killDevice();
        const auto error = midi.startBus();
        ASSERT_EQ (error, "") << error;
        startDevice();
    }
};

TEST_F (FaultTest, FloodDuringAQueryIsLoggedWithoutSensingAndThePanelCarriesOn)
{
    startDevice();
    command ("silent on");
    makePanel();

    std::thread sender (
        [this]
        {
            std::this_thread::sleep_for (100ms);
            midi.command ("burst 500 channel");
            midi.command ("burst 500 sensing");
            midi.command ("burst 3 sysex 4000");
            // The flood may overrun the input pool, which then loses what it
            // held; what comes after the overrun must still get through.
            std::this_thread::sleep_for (50ms);
            midi.command ("send 80 3C 00");
        });
    pass();
    sender.join();
    deliverQueuedMessages();

    const auto& log = Access::log (*panel);
    ASSERT_FALSE (log.isEmpty());
    EXPECT_LE (log.size(), 504) << "logged " << log.size();
    EXPECT_TRUE (log.getLast().isNoteOff()) << log.getLast().getDescription();
    // A full input pool drops events as the sequencer does, but whatever
    // arrives is whole: a SysEx is never cut to a fragment.
    for (const auto& message : log)
    {
        EXPECT_FALSE (message.isActiveSense());
        if (message.isSysEx())
        {
            EXPECT_EQ (message.getRawDataSize(), 4000);
        }
    }

    command ("silent off");
    pass();
    EXPECT_EQ (status(), "Tarnwick Connected : 1.0.99 b31");
}

TEST_F (FaultTest, BusStoppedUnderTheRunningPanelShowsNotConnectedUntilItIsBack)
{
    startDevice();
    makePanel();
    ASSERT_EQ (status(), "Tarnwick Connected : 1.0.99 b31");

    midi.stopBus();
    for (int i = 0; i < 3; ++i)
    {
        pass();
        EXPECT_EQ (status(), "Tarnwick Not Connected");
        EXPECT_FALSE (buttonEnabled());
    }

    restartBusAndDevice();
    pass();
    EXPECT_EQ (status(), "Tarnwick Connected : 1.0.99 b31");
}

TEST_F (FaultTest, BusStoppedMidTransferLetsTheTransferRunOutThenTheSearchTakesOver)
{
    startDevice();
    std::vector<Bytes> messages (70, versionRequestBytes());
    Bytes table;
    for (const auto& message : messages)
        table.insert (table.end(), message.begin(), message.end());
    makePanel (table);
    panel->buttonClicked (&Access::updateButton (*panel));
    ASSERT_TRUE (Access::hasOutput (*panel));
    pass();

    // The opened port can no longer deliver anything: each send fails quietly.
    midi.stopBus();
    pass();
    pass();
    EXPECT_FALSE (Access::hasOutput (*panel));
    EXPECT_FALSE (Access::isUpdating (*panel));
    EXPECT_EQ (status(), "Tarnwick Updating");

    pass();
    EXPECT_EQ (status(), "Tarnwick Not Connected");
    restartBusAndDevice();
    pass();
    EXPECT_EQ (status(), "Tarnwick Connected : 1.0.99 b31");
}

TEST_F (FaultTest, DeviceThatDiesIsLostAndNothingCrashes)
{
    startDevice();
    makePanel();
    midi.killDevice();
    pass();
    EXPECT_EQ (status(), "Tarnwick Not Connected");
    pass();
    EXPECT_EQ (Access::deviceVersion (*panel), "");
}
} // namespace
