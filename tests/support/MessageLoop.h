#pragma once

#include <juce_events/juce_events.h>

// Lets the message thread deliver what is queued: posted messages, async updates.
inline void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
