#pragma once
// The options in front of the allowed choices ("-nogui;-only;Emu=...") and the completion of the choices
// with what the module may try when the caller left it open.

#include <string>

namespace brevoc {

// The protocol transfer buffer when no size, a bad one or none is asked for, and the largest.
constexpr int DEFAULT_PROTOCOL_BUFFER = 1280;
constexpr int MAX_PROTOCOL_BUFFER = 4096;
// Where the network emulator server is looked for when the caller offered no choices.
constexpr const char* DEFAULT_KIV_SERVER = "127.0.0.1:2000";

struct ConnectOptions {
    bool only = false;
    bool automatic = false;
    bool manual = false;
    bool noGui = false;
    int bufferSize = 0; // 0: not asked for
};

// Reads the options at the front of `choices` (each up to its ';', compared over the option's own
// length without regard to case; unknown ones skipped) and returns the rest.
std::string takeOptions(const std::string& choices, ConnectOptions& options);

// Adds Emu, Port, Mode and, when the caller gave no choices, KivServer entries.
void completeChoices(std::string& choices, bool callerGaveNone);

} // namespace brevoc
