#pragma once
// What a shell needs of its target, its target's run state and the rest of the program. The target
// connection implements ShellTargetLink and ShellStateLink on its target and run state; the program
// installs a ShellHost that reaches the target manager, the system log, the GUI manager and the macro
// library. Without a host the target manager counts as unreachable and there is nothing to tell.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KivServer.h"

// One entry of a target's system-variable table as SYSVAR shows it.
struct ShellSysVar {
    std::string name;
    bool isText = false;
    bool readable = false;
    std::string text;
    std::uint32_t number = 0;
};

class ShellTargetLink : public KivServer {
public:
    explicit ShellTargetLink(std::string_view name) : KivServer(name) {}

    virtual std::string targetName() const = 0;
    // 1 and the text of the system variable (names compared exactly), else 0.
    virtual int getSysVar(std::string_view name, std::string& value) = 0;
    virtual void setSysVar(std::string_view name, std::string_view value) = 0;
    // A system variable that holds text, as the shell expands it; 1 when it has one.
    virtual int readSysVarText(std::string_view name, std::string& value) { return getSysVar(name, value); }
    // The full path of an existing file by the target's search rules, the extension added to a name
    // without one; false when there is none.
    virtual bool findFile(const std::string& name, const std::string& extension, std::string& path) = 0;

    // The system variables in table order; false when the target has no table.
    virtual bool listSysVars(std::vector<ShellSysVar>& entries) = 0;
    // Sets the CPU status polling of the target's low-level CPU layer: the longest interval in
    // milliseconds and the step, -1 for the layer's default. False when the target has no such layer.
    virtual bool setPollTiming(std::int32_t maximumMs, std::int32_t step) = 0;

    // 1 when the variable exists and reads as an unsigned decimal number.
    int getSysVarNumber(std::string_view name, std::uint32_t& value);
    void setSysVarNumber(std::string_view name, std::uint32_t value);
};

class ShellStateLink : public KivServer {
public:
    explicit ShellStateLink(std::string_view name) : KivServer(name) {}

    // The notification-suspend level, 0 while notifications flow.
    virtual int getSuspend() = 0;
    virtual void suspend(int level) = 0;
    virtual void change(std::uint32_t mask) = 0;
};

// A target of the target manager as INFO reports it.
struct ShellTargetInfo {
    std::string name;
    bool active = false;
    bool hasInfo = false;
    std::string type;
    std::string version;
    std::string description;
};

class ShellHost {
public:
    virtual ~ShellHost() = default;

    // The configured targets in slot order; false when the target manager cannot be reached.
    virtual bool listTargets(std::vector<ShellTargetInfo>& targets) = 0;

    // The program's own version record: its first three parts; false when it has none.
    virtual bool programVersion(int parts[3]) = 0;

    enum class TargetLookup { notFound, inactive, active };
    // The target manager's answer for a name compared without regard to case; the target's own name
    // in name when found.
    virtual TargetLookup findTarget(std::string& name) = 0;
    virtual void sysLogWrite(std::string_view text) = 0;
    virtual void restoreTargetWindows(const std::string& target) { (void)target; }
    // Adds the macro file as an entry of the macro library, first or last; options -1 stand for the
    // default option word. Nothing on success (also when the file is there already), else the message.
    virtual std::optional<std::string> addMacroFile(const std::string& file, const std::string& target,
                                                    bool atTop, int options) = 0;
};

// The installed host, or null.
std::shared_ptr<ShellHost> shellHost();
// Installs a host and returns the previous one; null removes it.
std::shared_ptr<ShellHost> setShellHost(std::shared_ptr<ShellHost> host);
