/*
 * Gives tests static access to the panel's widgets and fields. It also lets them run the timer
 * pass or deliver an incoming MIDI message directly on the calling thread. Progress and
 * deviceConnected come back as mutable references, so a test can set them before a call. The other
 * state comes back read-only or by value.
 */
#pragma once

#include "updater/MidiDemo.h"

// What the tests reach inside the panel: its widgets, its state, and the timer
// pass, which tests run directly instead of waiting for the 2000 ms timer.
struct MidiDemoTestAccess
{
    static void runTimerPass (MidiDemo& panel) { panel.timerCallback(); }
    static void receive (MidiDemo& panel, const juce::MidiMessage& message)
    {
        // The source is null, since the tests have no open input to pass.
        panel.handleIncomingMidiMessage (nullptr, message);
    }
    static void stopTimer (MidiDemo& panel) { panel.stopTimer(); }

    static juce::Label& statusLabel (MidiDemo& panel) { return panel.statusLabel; }
    static juce::Label& versionLabel (MidiDemo& panel) { return panel.versionLabel; }
    static juce::ProgressBar& progressBar (MidiDemo& panel) { return panel.progressBar; }
    static juce::TextButton& updateButton (MidiDemo& panel) { return panel.updateButton; }
    static juce::ListBox& messageListBox (MidiDemo& panel) { return panel.messageListBox; }
    static const juce::Array<juce::MidiMessage>& log (MidiDemo& panel) { return panel.midiMessageList; }
    static juce::AudioDeviceManager& deviceManager (MidiDemo& panel) { return panel.deviceManager; }

    static double& progress (MidiDemo& panel) { return panel.progress; }
    static bool& deviceConnected (MidiDemo& panel) { return panel.deviceConnected; }
    static bool isUpdating (MidiDemo& panel) { return panel.isUpdating; }
    static int transferOffset (MidiDemo& panel) { return panel.transferOffset; }
    static bool hasOutput (MidiDemo& panel) { return panel.midiOutput != nullptr; }
    static juce::String deviceVersion (MidiDemo& panel)
    {
        // Read under the panel's lock and returned by value, so another thread cannot be seen
        // halfway through writing the text.
        const juce::ScopedLock lock (panel.deviceVersionLock);
        return panel.deviceVersion;
    }
    static const juce::StringArray& registeredInputs (MidiDemo& panel) { return panel.registeredInputIdentifiers; }
};
