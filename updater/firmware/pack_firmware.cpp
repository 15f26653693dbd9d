// tarnwick-pack-firmware: turns a raw firmware image into the firmware table
// (header, one data message per 512-byte block, trailer), or writes the
// stand-in image that the application carries.
//
//   tarnwick-pack-firmware IMAGE TABLE.syx
//   tarnwick-pack-firmware --stand-in-image IMAGE

#include "updater/firmware/BinaryFile.h"
#include "updater/firmware/FirmwareFraming.h"
#include "updater/firmware/FirmwareTableBuilder.h"
#include "updater/firmware/StandInFirmwareImage.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
int usage()
{
    std::fputs ("usage: tarnwick-pack-firmware IMAGE TABLE.syx\n"
                "       tarnwick-pack-firmware --stand-in-image IMAGE\n",
                stderr);
    return 2;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return usage();

    if (std::strcmp (argv[1], "--stand-in-image") == 0)
    {
        if (!writeBinaryFile (argv[2], makeStandInFirmwareImage()))
        {
            std::fprintf (stderr, "tarnwick-pack-firmware: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }

    const auto input = readBinaryFile (argv[1]);
    if (!input)
    {
        std::fprintf (stderr, "tarnwick-pack-firmware: cannot read %s\n", argv[1]);
        return 1;
    }

    const auto& image = *input;
    if (image.empty())
    {
        std::fprintf (stderr, "tarnwick-pack-firmware: %s is empty\n", argv[1]);
        return 1;
    }

    const auto table = buildFirmwareTable (image.data(), image.size());

    if (table.size() > static_cast<std::size_t> (std::numeric_limits<int>::max()))
    {
        std::fprintf (stderr, "tarnwick-pack-firmware: %s is too large\n", argv[1]);
        return 1;
    }

    // The builder's output must pass the same check as the build applies.
    if (const auto fault = checkFirmwareFraming (table.data(), static_cast<int> (table.size())))
    {
        std::fprintf (stderr, "tarnwick-pack-firmware: framing fault at offset %d: %s\n", fault->offset,
                      fault->reason.c_str());
        return 1;
    }

    if (!writeBinaryFile (argv[2], table))
    {
        std::fprintf (stderr, "tarnwick-pack-firmware: cannot write %s\n", argv[2]);
        return 1;
    }

    return 0;
}
