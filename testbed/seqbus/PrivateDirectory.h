#pragma once

#include <string>

namespace tarnwick::seqbus
{

// Creates `path` with mode 0700 if it is missing, then checks that it is a real
// directory owned by this user that nobody else may enter. Returns an empty
// string when it is fit for the bus socket, else why not.
std::string preparePrivateDirectory (const std::string& path);

} // namespace tarnwick::seqbus
