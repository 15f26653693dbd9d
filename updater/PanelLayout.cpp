/*
 * Splits the panel into four stacked rows of at most 36 px from the top and places one inset
 * widget in each row; widgetBounds clamps sizes, so a small panel gives empty rectangles, never
 * negative ones.
 */
#include "updater/PanelLayout.h"

#include <algorithm>

namespace
{
constexpr int rowHeight = 36;
constexpr int inset = 8;
constexpr int labelLeftCut = 10;
constexpr int buttonSideInset = 100;

// x and y stay as computed; a negative width or height becomes 0.
juce::Rectangle<int> widgetBounds (int x, int y, int width, int height)
{
    return { x, y, std::max (0, width), std::max (0, height) };
}
} // namespace

PanelLayout layOutPanel (int width, int height)
{
    int rowTop[4] {};
    int rowSize[4] {};
    int used = 0;

    for (int row = 0; row < 4; ++row)
    {
        rowTop[row] = used;
        // A row takes 36 px or whatever height is left; e.g. height 50 gives rows of 36, 14, 0 and
        // 0, and row 1's widget height of 14 - 16 clamps to 0.
        rowSize[row] = std::min (rowHeight, std::max (0, height - used));
        used += rowSize[row];
    }

    const int labelX = labelLeftCut + inset;
    PanelLayout layout;
    layout.statusLabel = widgetBounds (labelX, rowTop[0] + inset, width - labelX - inset, rowSize[0] - 2 * inset);
    layout.versionLabel = widgetBounds (labelX, rowTop[1] + inset, width - labelX - inset, rowSize[1] - 2 * inset);
    layout.progressBar = widgetBounds (inset, rowTop[2] + inset, width - 2 * inset, rowSize[2] - 2 * inset);
    layout.updateButton =
        widgetBounds (buttonSideInset, rowTop[3] + inset, width - 2 * buttonSideInset, rowSize[3] - 2 * inset);
    return layout;
}
