#pragma once

#include "app/QuitSignals.h"
#include "app/StrandedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The application object: names the program, allows one running instance, and
// owns the main window from start-up to shut-down.
class appApplication : public juce::JUCEApplication
{
public:
    // The program's one window; it owns the updater panel and quits when closed.
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override = default;

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    appApplication() = default;
    ~appApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    QuitSignals quitSignals;                   // SIGTERM and SIGINT arrive as systemRequestedQuit
    StrandedWindowEvents strandedWindowEvents; // the window manager's close arrives even mid-transfer
    std::unique_ptr<MainWindow> mainWindow;
};

// The factory that the framework's standard start calls to make the application object.
juce::JUCEApplicationBase* juce_CreateApplication();
