// Runs the tests on the process's main thread with JUCE's GUI services up, so that
// the main thread is the message thread, as it is in the program.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // With no DISPLAY, JUCE falls back to ":0", which may be a virtual display
    // that another test started and is about to stop; losing it would end this
    // process. Name no server at all, so the panel is painted headless.
    setenv ("DISPLAY", "tarnwick-tests-run-headless:", 0);
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
