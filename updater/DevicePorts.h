#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The device's MIDI ports, matched by name: the whole name "Tarnwick", compared
// case-sensitively, and the first port of that name in the platform's list.
inline constexpr const char* devicePortName = "Tarnwick";

// The identifier of the first port in the list whose name equals "Tarnwick", or empty.
juce::String findDevicePortIdentifier (const juce::Array<juce::MidiDeviceInfo>& ports);

// Whether any port name in the list contains "Tarnwick" (case-sensitive).
bool anyPortNameContainsDeviceName (const juce::Array<juce::MidiDeviceInfo>& ports);
