/*
 * Checks the rectangles that layOutPanel gives the status label, version label, progress bar and
 * update button at many panel sizes, and names each case by its width and height. The cases fix
 * how the rows and widths shrink, including the sizes at which each height first rises above 0 and
 * first reaches 20 px.
 */
#include "updater/PanelLayout.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace
{
using Rect = juce::Rectangle<int>;

// The expected rectangles are x, y, width and height for a panel of the given size.
struct LayoutCase
{
    int width, height;
    Rect status, version, progress, button;
};

class PanelLayoutTest : public testing::TestWithParam<LayoutCase>
{
};

// Each widget is checked on its own, so a failure names the one that moved.
TEST_P (PanelLayoutTest, PlacesEachWidgetInItsRow)
{
    const auto& c = GetParam();
    const auto layout = layOutPanel (c.width, c.height);
    EXPECT_EQ (layout.statusLabel, c.status);
    EXPECT_EQ (layout.versionLabel, c.version);
    EXPECT_EQ (layout.progressBar, c.progress);
    EXPECT_EQ (layout.updateButton, c.button);
}

// The expected values fit four 36-px rows from the top, with each widget 8 px in from its row's
// top and bottom. At height 60 the second row spans 36 to 60, so the version label sits at y 44
// with height 24 - 16 = 8, and the third row starts at 60, which puts the progress bar at y 68
// with height 0. Across the panel, the labels keep 18 px on the left and 8 px on the right, the
// bar 8 px on each side and the button 100 px on each side, so at width 26 the labels are 0 wide
// and the bar is 10.
INSTANTIATE_TEST_SUITE_P (
    Sizes, PanelLayoutTest,
    testing::Values (
        // The size that the panel starts with.
        LayoutCase { 400, 200, { 18, 8, 374, 20 }, { 18, 44, 374, 20 }, { 8, 80, 384, 20 }, { 100, 116, 200, 20 } },
        // Bigger panels keep four 36-px rows; only the widths grow.
        LayoutCase { 1000, 1000, { 18, 8, 974, 20 }, { 18, 44, 974, 20 }, { 8, 80, 984, 20 }, { 100, 116, 800, 20 } },
        // Short panels lose height from the lowest rows first.
        LayoutCase { 400, 100, { 18, 8, 374, 20 }, { 18, 44, 374, 20 }, { 8, 80, 384, 12 }, { 100, 108, 200, 0 } },
        LayoutCase { 400, 60, { 18, 8, 374, 20 }, { 18, 44, 374, 8 }, { 8, 68, 384, 0 }, { 100, 68, 200, 0 } },
        LayoutCase { 400, 0, { 18, 8, 374, 0 }, { 18, 8, 374, 0 }, { 8, 8, 384, 0 }, { 100, 8, 200, 0 } },
        // Heights first above 0, and first at the full 20 px.
        LayoutCase { 400, 17, { 18, 8, 374, 1 }, { 18, 25, 374, 0 }, { 8, 25, 384, 0 }, { 100, 25, 200, 0 } },
        LayoutCase { 400, 53, { 18, 8, 374, 20 }, { 18, 44, 374, 1 }, { 8, 61, 384, 0 }, { 100, 61, 200, 0 } },
        LayoutCase { 400, 89, { 18, 8, 374, 20 }, { 18, 44, 374, 20 }, { 8, 80, 384, 1 }, { 100, 97, 200, 0 } },
        LayoutCase { 400, 125, { 18, 8, 374, 20 }, { 18, 44, 374, 20 }, { 8, 80, 384, 20 }, { 100, 116, 200, 1 } },
        LayoutCase { 400, 36, { 18, 8, 374, 20 }, { 18, 44, 374, 0 }, { 8, 44, 384, 0 }, { 100, 44, 200, 0 } },
        LayoutCase { 400, 72, { 18, 8, 374, 20 }, { 18, 44, 374, 20 }, { 8, 80, 384, 0 }, { 100, 80, 200, 0 } },
        LayoutCase { 400, 108, { 18, 8, 374, 20 }, { 18, 44, 374, 20 }, { 8, 80, 384, 20 }, { 100, 116, 200, 0 } },
        LayoutCase { 400, 144, { 18, 8, 374, 20 }, { 18, 44, 374, 20 }, { 8, 80, 384, 20 }, { 100, 116, 200, 20 } },
        // Narrow panels: widths reach 0 and the x positions never move.
        LayoutCase { 200, 200, { 18, 8, 174, 20 }, { 18, 44, 174, 20 }, { 8, 80, 184, 20 }, { 100, 116, 0, 20 } },
        LayoutCase { 201, 200, { 18, 8, 175, 20 }, { 18, 44, 175, 20 }, { 8, 80, 185, 20 }, { 100, 116, 1, 20 } },
        LayoutCase { 26, 200, { 18, 8, 0, 20 }, { 18, 44, 0, 20 }, { 8, 80, 10, 20 }, { 100, 116, 0, 20 } },
        LayoutCase { 16, 200, { 18, 8, 0, 20 }, { 18, 44, 0, 20 }, { 8, 80, 0, 20 }, { 100, 116, 0, 20 } },
        LayoutCase { 0, 0, { 18, 8, 0, 0 }, { 18, 8, 0, 0 }, { 8, 8, 0, 0 }, { 100, 8, 0, 0 } }),
    [] (const auto& testCase)
    { return std::to_string (testCase.param.width) + "x" + std::to_string (testCase.param.height); });
} // namespace
