// The device search and the status display against the virtual device: every
// state of the search (Searching, Awaiting version, Connected, Lost), what goes
// out on the wire, and the port-name rules.
#include "PanelOnVirtualDevice.h"
#include "support/CaseName.h"
#include "updater/DevicePorts.h"

namespace
{
class DeviceSearchTest : public PanelOnVirtualDevice
{
protected:
    void expectConnected (const juce::String& version)
    {
        EXPECT_EQ (status(), "Tarnwick Connected : " + version);
        EXPECT_TRUE (buttonEnabled());
        EXPECT_EQ (Access::progress (*panel), 0.0);
    }

    void expectNotConnected()
    {
        EXPECT_EQ (status(), "Tarnwick Not Connected");
        EXPECT_FALSE (buttonEnabled());
    }
};

TEST_F (DeviceSearchTest, StartUpWithoutTheDeviceShowsNotConnected)
{
    makePanel();
    expectNotConnected();
    EXPECT_EQ (Access::progress (*panel), 0.0);
    EXPECT_FALSE (Access::deviceConnected (*panel));
    // The query stopped at the input it could not enable: nothing registered...
    EXPECT_TRUE (Access::registeredInputs (*panel).isEmpty());

    // ...and nothing paused for. Timed where the pass's own work is small and warm, after the
    // cold first build: the quickest of a few passes stays far under the 500 ms reply pause.
    double quickestMs = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        const auto startedNs = monotonicNs();
        Access::runTimerPass (*panel);
        quickestMs = std::min (quickestMs, msBetween (startedNs, monotonicNs()));
    }
    printTiming ("the quickest of 5 passes", { quickestMs });
    EXPECT_LT (quickestMs, 250.0);
    expectNotConnected();
}

TEST_F (DeviceSearchTest, StartUpWithAnAnsweringDeviceIsConnectedAfterTheFirstPass)
{
    startDevice ({ "--version", "1:1:2:5:40" });
    makePanel();
    expectConnected ("1.2.05 b40 Beta");
    ASSERT_TRUE (waitForReceived (1));
    EXPECT_EQ (received(), std::vector<Bytes> { versionRequestBytes() });
}

TEST_F (DeviceSearchTest, ConnectedDeviceGetsPresenceChecksWithoutRequests)
{
    startDevice();
    makePanel();
    expectConnected ("1.0.99 b31");

    for (int i = 0; i < 3; ++i)
    {
        pass();
        expectConnected ("1.0.99 b31");
    }

    juce::Thread::sleep (200);
    EXPECT_EQ (count (versionRequestBytes()), 1u);
}

// With the panel's own timer: a request every period, 2000 ms apart by the device's stamps.
TEST_F (DeviceSearchTest, SilentDeviceIsAskedEveryPassAndShownNotConnected)
{
    startDevice();
    command ("silent on");
    makeRunningPanel();

    constexpr std::size_t requestsToJudge = 6;
    for (std::size_t requests = 1; requests <= requestsToJudge; ++requests)
    {
        ASSERT_TRUE (runMessageLoopUntil ([&] { return count (versionRequestBytes()) >= requests; }, 5s));
        EXPECT_EQ (count (versionRequestBytes()), requests);
        expectNotConnected();
        EXPECT_TRUE (Access::deviceConnected (*panel)); // Awaiting version
        expectNoInputEnabled();
    }

    std::vector<long long> requestNs;
    for (const auto& entry : midi.record())
        if (entry.bytes == versionRequestBytes())
            requestNs.push_back (entry.monotonicNs);
    ASSERT_EQ (requestNs.size(), requestsToJudge);

    // The first gap also holds the framework's own start: JUCE's timer thread starts counting
    // only once the message loop runs, after the constructor's request and its 500 ms pause.
    // So it is bounded from below alone; the timer's own passes give the period.
    const auto gaps = gapsMs (requestNs);
    printTiming ("gaps between requests", gaps);
    EXPECT_GE (gaps.front(), shortestTimerGapMs) << "the first gap of " << listed (gaps);
    expectTimerPeriod ({ gaps.begin() + 1, gaps.end() });
}

// The 500 ms reply wait, timed by the panel's own writes to the bus: from the last one before the
// wait to the release of the input that ends it, so load can only lengthen what is measured.
TEST_F (DeviceSearchTest, InputWithoutOutputStillPausesAndMarksTheDeviceButSendsNothing)
{
    startDevice ({ "--ports", "read-only" });
    const auto startedNs = monotonicNs();
    makePanel();
    const auto writes = tarnwick::testbed::busWritesSince (startedNs);

    // The constructor's pass ends by letting the input go; makePanel's check after it only looks.
    const auto release =
        std::find_if (writes.rbegin(), writes.rend(), [] (const auto& w) { return w.what == "delete-port"; });
    ASSERT_NE (release, writes.rend());
    ASSERT_NE (std::next (release), writes.rend());
    const double waitMs = msBetween (std::next (release)->monotonicNs, release->monotonicNs);
    printTiming ("the reply wait, from the write before it to the input's release", { waitMs });
    EXPECT_GE (waitMs, 500.0);

    expectNotConnected();
    EXPECT_TRUE (Access::deviceConnected (*panel));
    pass();
    juce::Thread::sleep (200);
    EXPECT_TRUE (received().empty());
}

struct NameCase
{
    const char* args;
    bool connects;
};

class PortNameTest : public DeviceSearchTest, public testing::WithParamInterface<NameCase>
{
};

TEST_P (PortNameTest, OnlyThePortNamedExactlyTarnwickIsTheDevice)
{
    const juce::StringArray args = juce::StringArray::fromTokens (GetParam().args, "|", "");
    std::vector<std::string> deviceArgs;
    for (const auto& arg : args)
        deviceArgs.push_back (arg.toStdString());
    startDevice (deviceArgs);

    makePanel();
    pass();

    if (GetParam().connects)
    {
        expectConnected ("1.0.99 b31");
    }
    else
    {
        expectNotConnected();
        EXPECT_FALSE (Access::deviceConnected (*panel));
        EXPECT_TRUE (received().empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Names, PortNameTest,
                          testing::Values (NameCase { "--name|Tarnwick 2", false },
                                           NameCase { "--name|My Tarnwick", false },
                                           NameCase { "--name|tarnwick", false }, NameCase { "--name|TARNWICK", false },
                                           NameCase { "--ports|two", true }),
                          [] (const auto& testCase) { return caseName (testCase.param.args, testCase.index); });

// The device goes while connected, and comes back: unplugged, or renamed to a name that
// only contains "Tarnwick" (the presence check's substring test alone would keep it).
struct GoneCase
{
    const char* what;
    const char* away;
    const char* back;
};

class DeviceGoneTest : public DeviceSearchTest, public testing::WithParamInterface<GoneCase>
{
};

TEST_P (DeviceGoneTest, WhileConnectedIsLostThenTheNextQueryClearsTheVersion)
{
    startDevice();
    makePanel();
    expectConnected ("1.0.99 b31");

    command (GetParam().away);
    pass(); // a presence check: sends nothing, keeps the old text
    expectNotConnected();
    EXPECT_FALSE (Access::deviceConnected (*panel));
    EXPECT_EQ (Access::deviceVersion (*panel), "1.0.99 b31");

    pass(); // a version query
    EXPECT_EQ (Access::deviceVersion (*panel), "");
    expectNotConnected();

    command (GetParam().back);
    pass();
    expectConnected ("1.0.99 b31");
    EXPECT_EQ (count (versionRequestBytes()), 2u);
}

INSTANTIATE_TEST_SUITE_P (Ways, DeviceGoneTest,
                          testing::Values (GoneCase { "unplugged", "unplug", "plug" },
                                           GoneCase { "renamed Tarnwick 2", "name Tarnwick 2", "name Tarnwick" }),
                          NamedByWhat());

TEST_F (DeviceSearchTest, ReplugUnderANewIdentifierIsFoundAndRegisteredOnce)
{
    startDevice();
    makePanel();
    const auto firstIdentifier = Access::registeredInputs (*panel)[0];

    // A client of this process takes the freed number, so the device comes back under another one.
    command ("unplug");
    pass(); // Lost
    const auto oldClient = firstIdentifier.upToFirstOccurrenceOf ("-", false, false);
    std::unique_ptr<juce::MidiOutput> holder;
    for (int attempt = 0; attempt < 100 && holder == nullptr; ++attempt)
    {
        holder = juce::MidiOutput::createNewDevice ("Holder");
        if (holder != nullptr && !holder->getIdentifier().startsWith (oldClient + "-"))
        {
            holder.reset(); // the bus had not freed the number yet
            juce::Thread::sleep (20);
        }
    }
    ASSERT_NE (holder, nullptr);
    command ("plug");
    pass();
    expectConnected ("1.0.99 b31");

    const auto& registered = Access::registeredInputs (*panel);
    ASSERT_EQ (registered.size(), 2) << registered.joinIntoString (" ");
    EXPECT_EQ (registered[0], firstIdentifier);
    EXPECT_NE (registered[1], firstIdentifier);
}

TEST_F (DeviceSearchTest, RepeatedQueriesNeverRegisterTwice)
{
    startDevice();
    command ("silent on");
    makePanel();
    pass();
    pass();
    command ("silent off");
    pass();
    expectConnected ("1.0.99 b31");

    deliverQueuedMessages();
    EXPECT_EQ (Access::log (*panel).size(), 1); // the one reply, once
}

TEST_F (DeviceSearchTest, ConnectionResetsTheProgressBar)
{
    startDevice();
    command ("silent on");
    makePanel();

    Access::progress (*panel) = 0.7;
    pass();
    EXPECT_DOUBLE_EQ (Access::progress (*panel), 0.8);

    command ("silent off");
    pass();
    expectConnected ("1.0.99 b31");
}

TEST_F (DeviceSearchTest, LateReplyIsNotTakenAndTheNextPassAsksAgain)
{
    startDevice();
    command ("delay 800");
    makePanel();
    expectNotConnected();

    command ("delay 0");
    pass();
    expectConnected ("1.0.99 b31");
}

TEST_F (DeviceSearchTest, MalformedRepliesLeaveTheVersionUnknown)
{
    startDevice();
    makePanel();
    command ("unplug");
    pass();
    command ("plug");

    // Too short to be replies, though byte 7 says so: only logged.
    for (std::size_t length : { 14u, 9u, 8u, 2u })
    {
        auto reply = versionRequestBytes();
        reply.resize (length - 1);
        reply.push_back (0xF7);
        command ("reply " + juce::String::toHexString (reply.data(), static_cast<int> (reply.size())).toStdString());
        pass();
        expectNotConnected();
        EXPECT_EQ (Access::deviceVersion (*panel), "");
    }
}
} // namespace
