/*
 * Searches the platform's port list by name: one function returns the identifier of the first
 * exact match, the other checks whether the name appears anywhere inside a port's name.
 */
#include "updater/DevicePorts.h"

juce::String findDevicePortIdentifier (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    for (const auto& port : ports)
        if (port.name == devicePortName)
            return port.identifier;

    return {};
}

bool anyPortNameContainsDeviceName (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    for (const auto& port : ports)
        if (port.name.contains (devicePortName))
            return true;

    return false;
}
