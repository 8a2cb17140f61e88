#pragma once
// What the plug-in host and the plug-in services need of a target, until the target manager serves it:
// its name and kind, its connection and bound emulator interface, its evaluator, symbols, internal shell
// and terminal, and the state the plug-in events are computed from. A target is a server; the services
// reach it only through a key on their gate, so a target that goes away is never called afterwards.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/KivServer.h"

class IOrvEmu;

struct KivPlugInSymbol {
    int kind = 0; // the address record's kind (2: code, 3: data)
    int size = 0;
    std::uint32_t address = 0;
    int memorySpace = 0; // the number of the address space the universe converts the address to
};

struct KivPlugInSymbolEntry {
    std::uint32_t firstWord = 0;
    int totalLength = 0;
    const char* text = nullptr; // in the symbol server's text table; valid while the target is held
};

class KivPlugInTarget : public KivServer {
public:
    using KivServer::KivServer;

    virtual std::string targetName() const = 0;
    // The target's "SelectedTarget" property: the kind that plug-in "Target" fields select.
    virtual std::string selectedTarget() const = 0;
    virtual bool connected() const = 0;
    // The bound emulator interface (the synchronising one when the module offers it), or null.
    virtual IOrvEmu* emulator() = 0;

    // Expression evaluator; without one the services answer "not implemented".
    virtual bool hasEvaluator() const { return false; }
    virtual std::optional<std::uint32_t> evaluate(const std::string&) { return std::nullopt; }
    virtual std::optional<std::uint32_t> evaluateAddress(const std::string&) { return std::nullopt; }

    // Symbols.
    virtual bool hasSymbolServer() const { return false; }
    virtual bool findSymbol(const std::string&, KivPlugInSymbol&) { return false; }
    virtual std::optional<std::uint32_t> symbolAttribute(const std::string&) { return std::nullopt; }
    virtual int symbolCount() { return 0; }
    virtual bool symbolEntry(int, KivPlugInSymbolEntry&) { return false; }
    // System variables: a text, or a number given as "%d".
    virtual std::optional<std::string> sysVar(const std::string&) { return std::nullopt; }

    // The internal command shell: runs a command; null output discards what it writes.
    virtual bool hasShell() const { return false; }
    virtual bool runCommand(const std::string&, std::ostream*) { return false; }
    // Puts a line into the target's window-less terminal; false when it has none.
    virtual bool queueCommand(const std::string& line) = 0;

    // State the plug-in events are computed from.
    virtual std::uint32_t stateAge(std::uint32_t) const { return 0; }
    virtual int cpuRunning() const { return 0; }
    virtual const void* globalSymbolsObject() const { return nullptr; }
};

// The command set of a target in which plug-in commands are registered.
class KivPlugInCommandSet {
public:
    virtual ~KivPlugInCommandSet() = default;
    virtual void addCommand(const std::string& name) = 0;
    virtual void removeCommand(const std::string& name) = 0;
};

// The shell through which a plug-in command runs.
class KivPlugInShell {
public:
    virtual ~KivPlugInShell() = default;
    virtual bool runCommand(const std::string& command, std::ostream* output) = 0;
    virtual std::ostream* output() = 0;
    // Clears the pending break requests of the shell's break source and returns how many there were.
    virtual int takeBreakRequests() { return 0; }
};
