#pragma once

#include <optional>
#include <string>
#include <vector>

// Whole-file reads and writes for the firmware tools and tests.
std::optional<std::vector<unsigned char>> readBinaryFile (const std::string& path);
bool writeBinaryFile (const std::string& path, const std::vector<unsigned char>& bytes);
