#pragma once
// The driver's settings file: "key = value" lines, of which "log", "trace" and "jtagspeed" count.

#include <istream>
#include <string>

constexpr const char* DRIVER_SETTINGS_FILE = "Orvane_PodBlkDrv.ini";
constexpr std::size_t DRIVER_LINE_LIMIT = 1023;
constexpr std::size_t LOG_SWITCH_LIMIT = 259;

struct DriverSettings {
    std::string log; // the log switch; longer values are cut to LOG_SWITCH_LIMIT characters
    int trace = 0;
    int jtagSpeed = 0;
};

// Applies the lines of `in` to `settings`. Reading stops at the first line longer than
// DRIVER_LINE_LIMIT characters or without a line end, so a last line without one is not used.
void readDriverSettings(std::istream& in, DriverSettings& settings);
// The same from a file; a file that cannot be opened leaves the settings as they are.
void readDriverSettingsFile(const std::string& path, DriverSettings& settings);
