// Reading a scenario script from its file, for every program that runs one:
// only a regular file (or standard input), opened without blocking, and no
// larger than a script can sensibly be.
#pragma once

#include <cstddef>
#include <string>

// Far above the largest real recording: a million key events are 19 MB.
constexpr std::size_t SCRIPT_MAX_BYTES = std::size_t{64} << 20;

// The file as messages name it: standard input, or its path quoted.
std::string script_file_name(const std::string& path);

// Reads the script at path ("-": standard input) into text. On a failure
// returns false with error saying why, "cannot read 'x': Permission denied".
bool read_script_file(const std::string& path, std::string& text, std::string& error);
