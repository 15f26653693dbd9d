// tarnwick-virtual-device: a stand-in Tarnwick on the ALSA sequencer.
#include "VirtualDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void usage()
{
    std::fprintf (
        stderr,
        "usage: tarnwick-virtual-device [--version R:MA:MI:PA:BUILD] [--after-update-version R:MA:MI:PA:BUILD]\n"
        "       [--name NAME] [--ports normal|two|read-only|write-only] [--record PATH] [--reboot-ms MS]\n"
        "Commands on stdin: plug, unplug, silent on|off, delay MS, reply HEX, send HEX,\n"
        "       burst N channel|sensing|sysex [LENGTH], name NAME, ports LAYOUT, quit\n");
}
} // namespace

int main (int argc, char** argv)
{
    using namespace tarnwick::device;
    DeviceOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Every option takes a value, so an option left at the end without one, like an unknown
        // option below, prints the usage and exits with status 2.
        if (value == nullptr)
        {
            usage();
            return 2;
        }
        ++i;
        if (arg == "--version" || arg == "--after-update-version")
        {
            // Both version options share the parser; a failed parse exits with 2, and the
            // conditional below picks which field receives the parsed value.
            const auto v = parseVersion (value);
            if (!v)
            {
                std::fprintf (stderr, "tarnwick-virtual-device: bad version %s\n", value);
                return 2;
            }
            (arg == "--version" ? options.version : options.versionAfterUpdate) = *v;
        }
        else if (arg == "--name")
            options.portName = value;
        else if (arg == "--record")
            options.recordPath = value;
        else if (arg == "--reboot-ms")
            options.rebootMs = std::atoi (value);
        else if (arg == "--ports")
        {
            // Any layout name other than the three listed, a misspelling included, selects the
            // normal layout.
            const std::string p = value;
            options.layout = p == "two"          ? PortLayout::twoPorts
                             : p == "read-only"  ? PortLayout::readOnly
                             : p == "write-only" ? PortLayout::writeOnly
                                                 : PortLayout::normal;
        }
        else
        {
            usage();
            return 2;
        }
    }
    // The exit code of run() becomes the process's exit status.
    return VirtualDevice (options).run();
}
