// Writes small firmware tables for the build check's test: one well-formed table
// and copies of it broken in one way each, into the given directory.

#include "updater/firmware/BinaryFile.h"
#include "updater/firmware/FirmwareTableBuilder.h"

#include <cstdio>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: make_broken_tables DIRECTORY\n", stderr);
        return 2;
    }

    // 50 bytes: header at 0, data message at 9 (payload 17..39, end byte at 40),
    // trailer at 41 (manufacturer ID at 42..44, end byte at 49).
    const std::vector<unsigned char> image (20, 0x5A);
    const auto good = buildFirmwareTable (image.data(), image.size());

    auto topBit = good;
    topBit[23] = 0x85;

    auto missingEnd = good;
    missingEnd.pop_back();

    auto wrongId = good;
    wrongId[43] ^= 0x01;

    const std::string dir = argv[1];
    const bool written = writeBinaryFile (dir + "/good.syx", good) && writeBinaryFile (dir + "/top-bit.syx", topBit)
                         && writeBinaryFile (dir + "/missing-end.syx", missingEnd)
                         && writeBinaryFile (dir + "/wrong-id.syx", wrongId);

    if (!written)
    {
        std::fprintf (stderr, "make_broken_tables: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
