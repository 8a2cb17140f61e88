#pragma once
// The service object of one plug-in and the three interfaces it hands out: the emulator proxy
// (KivOrvEmu), symbol services (KivOrvSym) and debugger services (KivOrvDeb). All of them act on the
// target the host last attached the plug-in to, reached through a key on the service object's gate.

#include <cstdint>
#include <memory>
#include <string>

#include "core/KivGate.h"
#include "core/KivPlugInTarget.h"
#include "core/OrvPlugIn.h"

class KivOrvAPI;
class KivOrvEmu;

class KivOrvSym final : public plugin::IOrvSym {
public:
    explicit KivOrvSym(KivOrvAPI& api) : api_(api) {}
    const char* InterfaceName() override { return "IOrvSym"; }
    int InterfaceVersion() override { return 112; }
    const char* Name() override { return "OrvSym"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int GetSymInfo(const char* name, int* symClass, int* memSpace, int* size,
                   std::uint32_t* address) override;
    int LoadProgram(const char* file, IOrvInterface* emulator, int flags) override;
    int GetStartPC(std::uint32_t* address) override;
    int Reserved3(void*, void*, void*) override { return ERR_NOT_IMPLEMENTED; }
    int Reserved1(void*) override { return ERR_NOT_IMPLEMENTED; }
    int GetSymbolCount(int* count) override;
    int ReadSymbolData(int index, int offset, int length, char* buffer, int* zero, std::uint32_t* firstWord,
                       int* totalLength, int* one) override;
    int Reserved3b(void*, void*, void*) override { return ERR_FAILURE; }
    int Reserved5(void*, void*, void*, void*, void*) override { return -1; }
    const char* GetSymbolData(int index, int offset, int* zero, std::uint32_t* firstWord, int* totalLength,
                              int* one) override;

    // The "load" command a LoadProgram call runs; empty when the file name cannot be quoted safely.
    static std::string loadCommand(const char* file, int flags);

private:
    KivOrvAPI& api_;
};

class KivOrvDeb final : public IOrvDeb {
public:
    explicit KivOrvDeb(KivOrvAPI& api) : api_(api) {}
    const char* InterfaceName() override { return "IOrvDeb"; }
    int InterfaceVersion() override { return 110; }
    const char* Name() override { return "OrvDeb"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int Evaluate(const char* expression, std::uint32_t* value) override;
    int EvaluateAddr(const char* expression, std::uint32_t* address, std::uint32_t* space) override;
    int Execute(const char* command) override;
    int ExecuteStream(const char* command, std::ostream* output) override;
    int ExecuteBuf(const char* command, int size, char* buffer) override;
    int Reserved3(void*, void*, void*) override { return ERR_NOT_IMPLEMENTED; }
    int GetTargetCount(int* count) override;
    int GetTargetIndex(int* index) override;
    int Reserved1(void*) override { return ERR_NOT_IMPLEMENTED; }
    int GetSysVar(int targetIndex, const char* name, int size, char* buffer) override;
    int WriteSetting(const char* key, const char* value) override;
    int ReadSetting(const char* key, int size, char* buffer) override;
    int PumpMessages() override;

    // The shell of the plug-in command in progress (set by the host for the duration of the call).
    void setCurrentShell(KivPlugInShell* shell) { currentShell_ = shell; }
    KivPlugInShell* currentShell() const { return currentShell_; }

private:
    int passToTerminal(const std::string& line);

    KivOrvAPI& api_;
    KivPlugInShell* currentShell_ = nullptr;
};

class KivOrvAPI final : public IOrvAPIKres {
public:
    // logPrefix: the plug-in's command, which starts its lines in the plug-in log.
    explicit KivOrvAPI(std::string logPrefix);
    ~KivOrvAPI();
    KivOrvAPI(const KivOrvAPI&) = delete;
    KivOrvAPI& operator=(const KivOrvAPI&) = delete;

    const char* InterfaceName() override { return "IOrvAPIKres"; }
    int InterfaceVersion() override { return 110; }
    const char* Name() override { return "OrvAPIKres"; }
    int Version() override { return 110; }
    IOrvInterface* AcquireInterface(const char* name) override;
    void ReleaseInterface(IOrvInterface*) override {}
    int GetHostName(int size, char* buffer) override;
    void Reserved() override {}

    // Points the services at the target (null detaches them).
    void attach(KivPlugInTarget* target);
    bool attached() { return targetGate_.connectedServer() != nullptr; }
    const std::string& contextName() const { return contextName_; }
    const std::string& logPrefix() const { return logPrefix_; }
    // The attached target's name, empty while detached.
    const std::string& targetName() const { return targetName_; }
    KivGate<KivPlugInTarget>& targetGate() { return targetGate_; }

    KivOrvEmu& emu() { return *emu_; }
    KivOrvSym& sym() { return *sym_; }
    KivOrvDeb& deb() { return *deb_; }

    // The event code for the state the target shows now against what was last reported; 0 when
    // nothing changed. refreshPending is cleared when it was used.
    int computeEvent(bool& refreshPending);

private:
    std::string logPrefix_;
    std::string contextName_ = "Krestovan";
    std::string targetName_;
    KivGate<KivPlugInTarget> targetGate_;
    std::uint32_t lastAge1_ = 0;
    std::uint32_t lastAge4_ = 0;
    const void* lastSymbols_ = nullptr;
    int lastRunning_ = -1;
    std::unique_ptr<KivOrvEmu> emu_;
    std::unique_ptr<KivOrvSym> sym_;
    std::unique_ptr<KivOrvDeb> deb_;
};
