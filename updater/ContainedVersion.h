#pragma once

#include <juce_core/juce_core.h>

// The firmware version that this program carries, as its build labels it.
inline constexpr const char* containedVersionLiteral = "1.1.00-32-gf429900";

// The text before the literal's last "-", with every remaining "-" shown as " b":
// "1.1.00-32-gf429900" gives "1.1.00 b32".
juce::String containedVersionFromLiteral (const juce::String& literal);
