/*
 * A literal with no hyphen comes back unchanged, e.g. "1.1.00".
 */
#include "updater/ContainedVersion.h"

juce::String containedVersionFromLiteral (const juce::String& literal)
{
    return literal.upToLastOccurrenceOf ("-", false, false).replace ("-", " b", false);
}
