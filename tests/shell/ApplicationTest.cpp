// The application object without its window: its names, and the bridge that turns
// the system's quit signals into systemRequestedQuit. Each test runs in its own
// process, so a quit requested here ends nothing else.
#include "app/Application.h"
#include "support/WithApplicationFactory.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
class ApplicationTest : public WithApplicationFactory
{
};

TEST_F (ApplicationTest, NamesTheProgramAndAllowsOneInstance)
{
    appApplication app;
    for (int call = 0; call < 2; ++call)
    {
        EXPECT_EQ (app.getApplicationName(), "Tarnwick");
        EXPECT_EQ (app.getApplicationVersion(), "0.10.0");
        EXPECT_FALSE (app.moreThanOneInstanceAllowed());
    }
    EXPECT_EQ (juce::JUCEApplicationBase::getInstance(), &app);
}

TEST_F (ApplicationTest, ShutdownWithoutAWindowDeletesNothing)
{
    appApplication app;
    app.shutdown();
    app.shutdown();
    app.anotherInstanceStarted ("--anything");
    SUCCEED();
}

class QuitSignalTest : public WithApplicationFactory, public testing::WithParamInterface<int>
{
};

TEST_P (QuitSignalTest, SignalBecomesTheSystemsQuitRequest)
{
    appApplication app;
    auto* messageManager = juce::MessageManager::getInstance();
    ASSERT_FALSE (messageManager->hasStopMessageBeenSent());

    std::raise (GetParam());
    // The handler only wrote to a pipe; the message thread turns it into a quit.
    messageManager->runDispatchLoopUntil (2000);
    EXPECT_TRUE (messageManager->hasStopMessageBeenSent());
}

INSTANTIATE_TEST_SUITE_P (Signals, QuitSignalTest, testing::Values (SIGTERM, SIGINT),
                          [] (const auto& testCase) { return std::string (sigabbrev_np (testCase.param)); });
} // namespace
