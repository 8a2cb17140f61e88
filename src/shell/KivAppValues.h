#pragma once
// The process-wide values that start-up sets and the frames, the GUI manager and later the target
// connection read: folders, logging and polling modes, the multi-target screen options, the main
// window's placement and the open instance block.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class OrvShMem;
class KivSysLog;
namespace platform {
class Profile;
}

struct KivAppValues {
    std::string startFolder;                  // the current folder at start
    std::atomic<std::int32_t> commLogMode{1}; // 0 off, 1 default, 3 full logging into the file
    std::atomic<std::int32_t> statusPolling{1};
    std::atomic<bool> probeRequested{false};
    std::atomic<std::int32_t> splitWindows{0}; // Multi.Split
    std::atomic<std::int32_t> markBorders{1};  // Multi.MarkBorder
    std::atomic<std::int32_t> cmdLogMode{0};   // CmdLog.Mode
    std::array<std::uint8_t, 44> mainPlacement{};
    bool mainPlacementValid = false;
    OrvShMem* instanceBlock = nullptr;    // open for the program's life
    platform::Profile* profile = nullptr; // the configuration's INI profile
    KivSysLog* sysLog = nullptr;          // the system log, while it exists
    bool multiTarget = false;             // started with a target switch
    // The command line's start-up macro, once start-up has read it (empty: none). The profile keeps it
    // too, but a profile that cannot be written must not lose it.
    std::optional<std::string> startupMacro;
};

KivAppValues& kivApp();
