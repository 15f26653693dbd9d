// The panel in a test process without any MIDI device: what the user sees right
// after start-up, the layout, the painting, the Update click that cannot open a
// port, the progress rules and the tear-down with log messages still queued.
#include "support/ListBoxProbe.h"
#include "support/MessageLoop.h"
#include "support/MidiDemoTestAccess.h"
#include "support/VersionReplyBytes.h"
#include "updater/ManufacturerId.h"

#include <gtest/gtest.h>

namespace juce
{
// Bounds in failure messages as "x y width height".
void PrintTo (const Rectangle<int>& r, std::ostream* out) { *out << r.toString(); }
} // namespace juce

namespace
{
using Access = MidiDemoTestAccess;
// Opaque black in ARGB form. The paint check compares every pixel that no widget covers against it
// exactly.
const juce::Colour black { 0xFF000000 };

// Wraps the helper's 16 reply bytes in a MidiMessage, with the three bytes between patch and build
// left at zero. Tests can then hand the panel a version reply as if the device had sent it.
juce::MidiMessage versionReply (juce::uint8 byte8, juce::uint8 minor, juce::uint8 patch, juce::uint8 build)
{
    const auto bytes = versionReplyBytes (byte8, minor, patch, 0, 0, 0, build);
    return juce::MidiMessage (bytes.data(), static_cast<int> (bytes.size()));
}

class PanelTest : public testing::Test
{
protected:
    // Every test gets a fresh panel. Holding it in a unique_ptr lets a test destroy it early, as
    // the tear-down test does.
    std::unique_ptr<MidiDemo> panel = std::make_unique<MidiDemo>();
};

TEST_F (PanelTest, StartsNotConnectedWithTheContainedVersionShown)
{
    EXPECT_EQ (panel->getWidth(), 400);
    EXPECT_EQ (panel->getHeight(), 200);
    EXPECT_TRUE (panel->isOpaque());
    EXPECT_EQ (Access::progress (*panel), 0.0);
    EXPECT_EQ (Access::log (*panel).size(), 0);
    EXPECT_EQ (rowsTheListShows (Access::messageListBox (*panel)), 0);

    auto& status = Access::statusLabel (*panel);
    EXPECT_EQ (status.getText(), "Tarnwick Not Connected");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (0xFF00FFFF));

    auto& version = Access::versionLabel (*panel);
    EXPECT_EQ (version.getText(), "Version Contained in this Updater 1.1.00 b32");
    EXPECT_EQ (version.findColour (juce::Label::textColourId), juce::Colour (0xFFFFFFFF));

    auto& button = Access::updateButton (*panel);
    EXPECT_EQ (button.getButtonText(), "Update");
    EXPECT_FALSE (button.isEnabled());
    // Five children: the four row widgets and the log list, which the layout test shows is never
    // given any area.
    EXPECT_EQ (panel->getNumChildComponents(), 5);
}

TEST_F (PanelTest, LayoutPlacesTheFourRowsAndNeverTheLogList)
{
    using Rect = juce::Rectangle<int>;
    struct Sized
    {
        int width, height;
        Rect status, version, progress, button;
    };
    // Worked from the 400 x 200 row of the table. Status and version start at x 18 and stop 8
    // short of the edge (400 - 18 - 8 = 374), the bar spans 8 to 392 (width 384), and the button
    // keeps 100 on each side (400 - 200 = 200). At 400 x 60 the version row is cut to 8 high, and
    // the last two rows get zero height. At 150 wide the button's width is 0, not negative.
    for (const auto& c :
         { Sized { 400, 200, { 18, 8, 374, 20 }, { 18, 44, 374, 20 }, { 8, 80, 384, 20 }, { 100, 116, 200, 20 } },
           Sized { 1000, 1000, { 18, 8, 974, 20 }, { 18, 44, 974, 20 }, { 8, 80, 984, 20 }, { 100, 116, 800, 20 } },
           Sized { 400, 60, { 18, 8, 374, 20 }, { 18, 44, 374, 8 }, { 8, 68, 384, 0 }, { 100, 68, 200, 0 } },
           Sized { 150, 0, { 18, 8, 124, 0 }, { 18, 8, 124, 0 }, { 8, 8, 134, 0 }, { 100, 8, 0, 0 } } })
    {
        panel->setSize (c.width, c.height);
        // Appended to each failure so that the failing table row can be told apart.
        const auto size = std::to_string (c.width) + "x" + std::to_string (c.height);
        EXPECT_EQ (Access::statusLabel (*panel).getBounds(), c.status) << size;
        EXPECT_EQ (Access::versionLabel (*panel).getBounds(), c.version) << size;
        EXPECT_EQ (Access::progressBar (*panel).getBounds(), c.progress) << size;
        EXPECT_EQ (Access::updateButton (*panel).getBounds(), c.button) << size;
        // Empty bounds at every size, so the list never shows even though it is a child.
        EXPECT_EQ (Access::messageListBox (*panel).getBounds(), Rect()) << size;
    }
}

// Every pixel that no widget covers is black; below row 4 everything is.
void expectBlackOutsideWidgets (MidiDemo& panel)
{
    // Taken at scale 1 so that each image pixel is one panel coordinate, which the comparison with
    // the children's bounds relies on.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), false, 1.0f);
    juce::RectangleList<int> widgets;
    for (auto* child : panel.getChildren())
        widgets.add (child->getBounds());

    int checked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!widgets.containsPoint ({ x, y }))
            {
                // ASSERT returns from this helper at the first wrong pixel, so a bad paint gives
                // one failure message rather than thousands.
                ASSERT_EQ (image.getPixelAt (x, y), black) << "at " << x << "," << y;
                ++checked;
            }

    // The lower bound proves the scan covered a large area, so a snapshot that was empty or tiny
    // cannot pass by checking nothing.
    EXPECT_GE (checked, 400 * 56);
}

TEST_F (PanelTest, PaintsBlackWhereNoWidgetDraws)
{
    expectBlackOutsideWidgets (*panel);

    // Repeated at 1000 x 1000 to cover the much larger area that the layout leaves bare at that
    // size.
    panel->setSize (1000, 1000);
    expectBlackOutsideWidgets (*panel);
}

TEST_F (PanelTest, UpdateClickWithoutAnOutputLeavesTheBarFullUntilTheDeviceIsBack)
{
    // Forcing the flag lets the click get past the not-connected case in a process with no device.
    // The click then reaches the port-opening step and fails there.
    Access::deviceConnected (*panel) = true;
    panel->buttonClicked (&Access::updateButton (*panel));

    EXPECT_EQ (Access::statusLabel (*panel).getText(), "Tarnwick Updating");
    // The bar is left at 1.0 after the failed start. The progress test shows that a timer pass
    // never moves 1.0, so the bar stays full.
    EXPECT_EQ (Access::progress (*panel), 1.0);
    EXPECT_TRUE (Access::isUpdating (*panel));
    EXPECT_FALSE (Access::hasOutput (*panel));
    EXPECT_FALSE (Access::deviceConnected (*panel));
    expectBlackOutsideWidgets (*panel);

    // Start failed is no transfer: the next pass searches and shows the state.
    for (int pass = 0; pass < 3; ++pass)
    {
        Access::runTimerPass (*panel);
        EXPECT_EQ (Access::statusLabel (*panel).getText(), "Tarnwick Not Connected");
        EXPECT_EQ (Access::progress (*panel), 1.0);
    }
}

TEST_F (PanelTest, ClicksThatMustDoNothing)
{
    // Not connected.
    panel->buttonClicked (&Access::updateButton (*panel));
    EXPECT_EQ (Access::statusLabel (*panel).getText(), "Tarnwick Not Connected");
    EXPECT_FALSE (Access::isUpdating (*panel));

    // Another button.
    juce::TextButton other;
    // With the flag set, a click from a button the panel does not own must leave status, updating
    // state, connection flag and progress as they were.
    Access::deviceConnected (*panel) = true;
    panel->buttonClicked (&other);
    EXPECT_EQ (Access::statusLabel (*panel).getText(), "Tarnwick Not Connected");
    EXPECT_FALSE (Access::isUpdating (*panel));
    EXPECT_TRUE (Access::deviceConnected (*panel));
    EXPECT_EQ (Access::progress (*panel), 0.0);
}

TEST_F (PanelTest, ProgressStepsOnlyStrictlyBetweenZeroAndOne)
{
    struct Step
    {
        double before, after;
    };
    // A timer pass adds 0.1 only while 0 < progress < 1. So 0.3 becomes 0.4 and 0.95 overshoots to
    // 1.05, while 0.0, 1.0 and 1.05 are left unchanged.
    for (auto step : { Step { 0.0, 0.0 }, Step { 0.3, 0.4 }, Step { 0.499985, 0.599985 }, Step { 0.95, 1.05 },
                       Step { 1.0, 1.0 }, Step { 1.05, 1.05 } })
    {
        Access::progress (*panel) = step.before;
        Access::runTimerPass (*panel);
        // DOUBLE_EQ tolerates the rounding in sums such as 0.499985 + 0.1.
        EXPECT_DOUBLE_EQ (Access::progress (*panel), step.after) << step.before;
    }
}

TEST_F (PanelTest, EachReplyReplacesTheVersionWhole)
{
    // The expected texts show minor, patch and build printed as given, with the patch padded to
    // two digits (5 becomes 05, 123 stays 123). The second reply overwrites every part of the
    // first, suffix included.
    Access::receive (*panel, versionReply (0x11, 2, 5, 40));
    EXPECT_EQ (Access::deviceVersion (*panel), "1.2.05 b40 Beta");
    Access::receive (*panel, versionReply (0x32, 10, 123, 0));
    EXPECT_EQ (Access::deviceVersion (*panel), "2.10.123 b0 Demo");

    // Messages that are not replies leave the text alone.
    Access::receive (*panel, juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)));
    auto shortReply = versionReplyBytes (0x11, 2, 5, 0, 0, 0, 40);
    // Cut to ten bytes and closed with 0xF7, this message is 11 bytes long instead of 16, so it
    // must not be taken for a reply.
    shortReply.resize (10);
    shortReply.push_back (0xF7);
    Access::receive (*panel, juce::MidiMessage (shortReply.data(), static_cast<int> (shortReply.size())));
    EXPECT_EQ (Access::deviceVersion (*panel), "2.10.123 b0 Demo");
}

TEST_F (PanelTest, ReceivedMessagesAreLoggedInOrderAfterTheHandOff)
{
    // Swaps in a counting model for as long as refreshes lives. Each content update of the list
    // calls getNumRows once, and each call is counted.
    ContentUpdateCounter refreshes (Access::messageListBox (*panel));
    Access::receive (*panel, juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)));
    Access::receive (*panel, versionReply (0x11, 2, 5, 40));
    EXPECT_EQ (Access::log (*panel).size(), 0); // appended only on the message thread, later

    runMessageLoopFor (50);
    ASSERT_EQ (Access::log (*panel).size(), 2);
    EXPECT_TRUE (Access::log (*panel)[0].isNoteOn());
    EXPECT_TRUE (Access::log (*panel)[1].isSysEx());
    // The logged reply keeps all 16 of its bytes.
    EXPECT_EQ (Access::log (*panel)[1].getRawDataSize(), 16);
    // One refresh for both, after which the list itself has both rows.
    EXPECT_EQ (refreshes.updates, 1);
    EXPECT_EQ (rowsTheListShows (Access::messageListBox (*panel)), 2);
}

TEST_F (PanelTest, QueuedLogMessagesDoNothingOnceThePanelIsGone)
{
    // Twenty messages are handed off to the message thread while the panel still exists.
    for (int i = 0; i < 20; ++i)
        Access::receive (*panel, juce::MidiMessage::controllerEvent (1, 7, i));

    panel.reset();
    runMessageLoopFor (50); // each hand-off finds its owner gone
    // Passes when draining those hand-offs after destruction neither crashes nor reaches the freed
    // panel.
    SUCCEED();
}

TEST (WindowTest, NoSplashScreenOverTheContent)
{
    juce::DocumentWindow window ("Tarnwick", juce::Colours::lightgrey, juce::DocumentWindow::allButtons, false);
    // setContentOwned gives the panel to the window, which deletes it. The loop checks that none
    // of the window's direct children is a splash screen.
    window.setContentOwned (new MidiDemo(), true);

    for (auto* child : window.getChildren())
        EXPECT_EQ (dynamic_cast<juce::JUCESplashScreen*> (child), nullptr);
}
} // namespace
