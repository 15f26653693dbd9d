/*
 * Builds the fixed version request and update-start SysEx messages, and turns a version reply's
 * bytes into display text through formatDeviceVersion.
 */
#include "updater/DeviceMessages.h"

#include "updater/ManufacturerId.h"

std::array<juce::uint8, versionRequestSize> makeVersionRequest (juce::uint8 byte7)
{
    return { 0xF0,
             manufacturerId[0],
             manufacturerId[1],
             manufacturerId[2],
             0x00,
             0x11,
             0x7E,
             byte7,
             0x00,
             0x00,
             0x00,
             0x00,
             0x00,
             0x00,
             0x00,
             0x00,
             0xF7 };
}

std::array<juce::uint8, updateStartMessageSize> makeUpdateStartMessage()
{
    return { 0xF0, manufacturerId[0], manufacturerId[1], manufacturerId[2], 0x00, 0x6F, 0x7E, 0x7E, 0xF7 };
}

// %02d pads the patch to two digits, but a longer value prints in full, so 123 stays 123.
juce::String formatDeviceVersion (int releaseType, int major, int minor, int patch, int buildNumber)
{
    // Firmware with a major number of 0 reports itself as 1.0.<minor>; its patch byte means nothing.
    auto text = major != 0 ? juce::String::formatted ("%d.%d.%02d b%d", major, minor, patch, buildNumber)
                           : juce::String::formatted ("1.%d.%02d b%d", major, minor, buildNumber);

    // Release types 4 to 15 fall to the default and get no suffix.
    switch (releaseType)
    {
        case 1: return text + " Beta";
        case 2: return text + " Alpha";
        case 3: return text + " Demo";
        default: return text;
    }
}

std::optional<juce::String> versionTextFromReply (const juce::uint8* data, int size)
{
    if (size < versionReplyMinimumSize || data[0] != 0xF0 || data[7] != 0x04)
        return std::nullopt;

    // Byte 8 packs the release type in its high nibble and the major in its low one: 0x32 gives
    // Demo with major 2.
    const int releaseType = data[8] >> 4;
    const int major = data[8] & 0x0F;
    const int minor = data[9];
    // The build number is read high byte first in base 128: 1, 0, 0 gives 16384, and 0x7F in all
    // three gives 2097151.
    const int buildNumber = data[12] * 16384 + data[13] * 128 + data[14];
    const int patch = major != 0 ? data[10] : 0;
    return formatDeviceVersion (releaseType, major, minor, patch, buildNumber);
}
