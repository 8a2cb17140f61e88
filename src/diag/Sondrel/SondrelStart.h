#pragma once
// What the command line of the diagnostics program sets before its main dialog opens.

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Profile;
}

namespace sondrel {

struct SondrelSettings {
    int internalLevel = 0; // 0 normal; 1 to 4 and 10 internal modes; negative as read
    int logOption = 0;     // bit 4 opens the program log file
    std::string emulatorKind = "Strovik";
    std::string updateFile; // firmware-update manifest to use without asking
    // Set when an older unit's update failed: from then on the update asks for its file.
    bool updateFileRefused = false;
    // The firmware level Get Info found, read by the outdated-firmware check; -1 before.
    int firmwareLevel = -1;
};

// The profile that carries the program's name, in its folder.
std::string sondrelProfilePath(std::string_view programFolder);

// The word after "/orvane=" that opens the highest internal mode. It lives in the profile rather than in
// the program so that it can be changed without a new build; out of the box it is the word the
// emulator's service staff have always used.
std::string accessWord(const platform::Profile& profile);
bool writeAccessWord(platform::Profile& profile, std::string_view word);

// The arguments after the program name joined as the raw command line.
std::string rawCommandLine(const std::vector<std::string>& arguments);
// The first argument that is not a switch (an absolute path that names an existing file is not one).
std::string firstFileArgument(const std::vector<std::string>& arguments);

// Reads the settings from the raw command line (searched lower-cased, switches found anywhere, the first
// occurrence counting) and the file argument.
SondrelSettings readCommandLine(std::string_view commandLine, std::string_view fileArgument,
                                std::string_view accessWord);

} // namespace sondrel
