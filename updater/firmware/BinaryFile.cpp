/*
 * Reads or writes a whole file through stdio, with a unique_ptr deleter closing the handle on
 * every return path.
 */
#include "updater/firmware/BinaryFile.h"

#include <cstdio>
#include <memory>

namespace
{
struct FileCloser
{
    void operator() (std::FILE* file) const { std::fclose (file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
} // namespace

std::optional<std::vector<unsigned char>> readBinaryFile (const std::string& path)
{
    const File file { std::fopen (path.c_str(), "rb") };
    if (file == nullptr)
        return std::nullopt;

    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got = 0;

    // Reads in 64 KiB chunks until fread returns 0, then ferror tells a read error apart from end
    // of file.
    while ((got = std::fread (chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.insert (bytes.end(), chunk, chunk + got);

    if (std::ferror (file.get()) != 0)
        return std::nullopt;

    return bytes;
}

bool writeBinaryFile (const std::string& path, const std::vector<unsigned char>& bytes)
{
    File file { std::fopen (path.c_str(), "wb") };
    if (file == nullptr)
        return false;

    const bool written = std::fwrite (bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // The handle is released from the deleter and closed here, so a failing fclose, which can
    // report buffered data that was never written, makes the result false.
    return std::fclose (file.release()) == 0 && written;
}
