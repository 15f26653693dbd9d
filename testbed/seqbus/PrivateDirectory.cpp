/*
 * Creates the bus socket's directory when missing and refuses it unless it is a real directory
 * owned by the effective user, with no group or other permission bits.
 */
#include "PrivateDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::seqbus
{

std::string preparePrivateDirectory (const std::string& path)
{
    if (path.empty())
        return "TARNWICK_MIDI_DIR is not set";
    // An existing path passes here and is judged by the checks below.
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return path + ": " + std::strerror (errno);
    struct stat st
    {
    };
    // lstat does not follow symbolic links, so a link in the directory's place fails the directory
    // test.
    if (::lstat (path.c_str(), &st) != 0)
        return path + ": " + std::strerror (errno);
    if (!S_ISDIR (st.st_mode))
        return path + " is not a directory";
    if (st.st_uid != ::geteuid())
        return path + " belongs to another user";
    if ((st.st_mode & 077) != 0)
        return path + " may be entered by other users (mode must be 0700)";
    return {};
}

} // namespace tarnwick::seqbus
