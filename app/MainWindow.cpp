#include "app/Application.h"
#include "app/KeepWindowsUnmapped.h"
#include "updater/MidiDemo.h"

appApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true)
{
    // Switching to the native title bar and making the window resizable each give it a new native
    // window, which JUCE maps at once on X11 although the window is hidden (see KeepWindowsUnmapped.h);
    // kept unmapped, the window first shows at setVisible below, complete and centred.
    runKeepingWindowsUnmapped ([this] { setUsingNativeTitleBar (true); });
    // The panel runs its first device search while it is built, before the window shows.
    setContentOwned (new MidiDemo(), true);
    runKeepingWindowsUnmapped ([this] { setResizable (true, true); });
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void appApplication::MainWindow::closeButtonPressed() { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
