#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the panel's four rows go: each row takes at most 36 px from the top of what
// is left, and each widget sits inside its row with the insets below.
struct PanelLayout
{
    juce::Rectangle<int> statusLabel;
    juce::Rectangle<int> versionLabel;
    juce::Rectangle<int> progressBar;
    juce::Rectangle<int> updateButton;
};

PanelLayout layOutPanel (int width, int height);
