/*
 * Names the program and keeps it to one instance. The main window is created when the framework
 * starts the application and destroyed at shutdown.
 */
#include "app/Application.h"

appApplication::~appApplication() { mainWindow.reset(); }

const juce::String appApplication::getApplicationName() { return "Tarnwick"; }

const juce::String appApplication::getApplicationVersion() { return "0.10.0"; }

bool appApplication::moreThanOneInstanceAllowed() { return false; }

void appApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void appApplication::shutdown()
{
    // Emptied first, then the window (and with it the panel) is deleted.
    if (auto window = std::move (mainWindow))
        window.reset();
}

void appApplication::anotherInstanceStarted (const juce::String&) {}

// Ends the message loop, after which the framework calls shutdown.
void appApplication::systemRequestedQuit() { juce::JUCEApplicationBase::quit(); }

juce::JUCEApplicationBase* juce_CreateApplication() { return new appApplication(); }
