#pragma once
// The specification file ("@" and a path): options in its first line, the specification in its first
// line that holds more than white space, and the line written back after a connection.

#include <string>

namespace brevoc {

struct ConnectOptions;

// The longest line read from the file.
constexpr std::size_t MAX_SPEC_FILE_LINE = 399;

// Switches on "-only", "-auto", "-manual" and "-nogui" wherever they stand in the first line. False
// when the file cannot be opened.
bool readConnectionFileOptions(const std::string& path, ConnectOptions& options);

struct ConnectionFileContent {
    bool opened = false;
    std::string specification;
    // Set, with the specification empty, when the line was longer than the module takes.
    std::string error;
};
ConnectionFileContent readConnectionFile(const std::string& path);

// Replaces the file with the one line; false when it cannot be written.
bool writeConnectionFile(const std::string& path, const std::string& specification);

} // namespace brevoc
