// The application's one window, built in this process on a display of its own
// (with-private-display.sh): its title, and its size taken from the panel.
#include "app/Application.h"
#include "support/WithApplicationFactory.h"
#include "updater/MidiDemo.h"

#include <gtest/gtest.h>

namespace
{
class MainWindowTest : public WithApplicationFactory
{
};

TEST_F (MainWindowTest, InitialiseShowsOneWindowTitledTarnwickAndSizedToItsPanel)
{
    appApplication app;
    app.initialise ({});

    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 1);
    auto* window = dynamic_cast<appApplication::MainWindow*> (juce::TopLevelWindow::getTopLevelWindow (0));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Tarnwick");
    EXPECT_TRUE (window->isVisible());

    // The window took its size from the panel: its content area is the panel's 400 x 200.
    auto* panel = dynamic_cast<MidiDemo*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), window->getContentComponentBorder().subtractedFrom (window->getLocalBounds()));
    EXPECT_EQ (panel->getWidth(), 400);
    EXPECT_EQ (panel->getHeight(), 200);

    app.shutdown();
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}
} // namespace
