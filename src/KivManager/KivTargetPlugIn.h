#pragma once
// The face a module target shows the plug-in host: its name, family, connection, emulator, run-state ages,
// internal shell and terminal. It is a server of its own beside the target, so the plug-in services reach
// the target only through a key on their gate and never call a target that has gone.

#include <memory>
#include <string>

#include "core/KivPlugInTarget.h"

class KivPlugInServ;
class KivTargetOrvEmu;

class KivTargetPlugIn final : public KivPlugInTarget {
public:
    // Creates the target's plug-in server, whose plug-in words join the target's maintenance command set
    // when its chain has one, and registers this face with it.
    explicit KivTargetPlugIn(KivTargetOrvEmu& target);
    // Unregisters the face and destroys the server.
    ~KivTargetPlugIn();

    KivPlugInServ* server() const { return server_.get(); }
    // Binds the plug-ins to this target (true) or to none (false).
    void attach(bool current);

    std::string targetName() const override;
    std::string selectedTarget() const override;
    bool connected() const override;
    IOrvEmu* emulator() override;
    // The target's own evaluator and symbol server, while it is active.
    bool hasEvaluator() const override;
    std::optional<std::uint32_t> evaluate(const std::string& text) override;
    std::optional<std::uint32_t> evaluateAddress(const std::string& text) override;
    bool hasSymbolServer() const override;
    bool findSymbol(const std::string& name, KivPlugInSymbol& symbol) override;
    std::optional<std::uint32_t> symbolAttribute(const std::string& name) override;
    // The rows of the symbol database's symbol table: each reads as its address and its name.
    int symbolCount() override;
    bool symbolEntry(int index, KivPlugInSymbolEntry& entry) override;
    std::optional<std::string> sysVar(const std::string& name) override;
    bool hasShell() const override;
    bool runCommand(const std::string& command, std::ostream* output) override;
    bool queueCommand(const std::string& line) override;
    std::uint32_t stateAge(std::uint32_t mask) const override;
    int cpuRunning() const override;
    // The symbol server the target's global-symbol accessor reads: the plug-ins hear "symbols changed"
    // when it is another than they last saw.
    const void* globalSymbolsObject() const override;

private:
    KivTargetOrvEmu& target_;
    std::unique_ptr<KivPlugInServ> server_;
};
