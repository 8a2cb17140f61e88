#pragma once
// The target of the 80186 in-circuit emulator, the "WEX-186 ICE". It connects its link as the module
// family does, but reaches the emulator over the record protocol through a server of its own, and its
// activation builds the 80186 layers, data sources, address universe, symbol side and command chain.
// The hardware-event setup document lives as long as the target: saved to the settings at every
// deactivation and restored at the next activation.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KivManager/KivTargetOrvEmu.h"

class CpuAddressUniverseI186;
class KivAsmInfoOrvEmu;
class KivAsmOrvEmu;
class KivDataSrcCache;
class KivDataSrcI186Cpu;
class KivCoverage186;
class KivDataSrcI186IO;
class KivDataSrcI186Pcb;
class KivEval;
class KivLoCpuI186;
class KivLoDrmI186;
class KivLoMemoryI186;
class KivLoTrace186Emu;
class KivSetupDoc;
class KivShell1;
class KivStackFrame;
class KivState;
class KivSymAccCPU186;
class KivSymAccGlobals;
class KivSymAccJoin;
class KivSymAccLocals;
class KivSymAccPCB186;
class KivSymAccWithWrite;
class KivSymBase;
class KivSymDataSrc;
class KivSymSourceServer;
class KivTermNull;
class KivTraceCallback;
class KivTraceCursor186;
class KivTraceSrcCache;
class LinkServer186;
class RSPServer186;

// What an 80186 activation built, as borrowed references; every server belongs to the target's slave
// list (the streams and the shell to the terminal's).
struct KivTarget186Graph {
    KivTarget186Graph();
    ~KivTarget186Graph();

    RSPServer186* rsp = nullptr;
    KivState* state = nullptr;
    KivLoCpuI186* cpu = nullptr;
    KivLoDrmI186* drm = nullptr;
    KivLoMemoryI186* memory = nullptr;
    KivDataSrcI186Cpu* registers = nullptr;
    KivDataSrcI186Pcb* pcb = nullptr;
    KivDataSrcI186IO* io = nullptr;
    KivDataSrcCache* memoryCache = nullptr;
    CpuAddressUniverseI186* universe = nullptr;
    KivSymBase* symbols = nullptr;
    KivSymSourceServer* sources = nullptr;
    KivSymDataSrc* image = nullptr;
    KivEval* eval = nullptr;
    KivAsmOrvEmu* assembler = nullptr;
    KivAsmInfoOrvEmu* asmInfo = nullptr;
    KivLoTrace186Emu* trace = nullptr;
    KivTraceSrcCache* traceCache = nullptr;
    // Reached by name through the TRACE command set and the trace windows; it reads the cache.
    KivTraceCursor186* traceCursor = nullptr;
    // How trace code reaches the target's servers.
    KivTraceCallback* traceCallback = nullptr;
    KivStackFrame* stack = nullptr;
    KivSymAccGlobals* globals = nullptr;
    KivSymAccLocals* locals = nullptr;
    KivSymAccCPU186* cpuSymAcc = nullptr;
    KivSymAccPCB186* pcbSymAcc = nullptr;
    KivSymAccWithWrite* userSymAcc = nullptr;
    KivSysVars* systemSymAcc = nullptr;
    KivSymAccJoin* join = nullptr;
    // Made by the command side (interfaces/KivTargetCommandSide.h); the terminal owns the shell and the
    // typed input.
    KivServer* mainCommand = nullptr;
    KivTermNull* terminal = nullptr;
    KivShell1* shell = nullptr;
    KivTargetTerminal* terminalInput = nullptr;
    // The coverage server and its parts; the CPU layer tells it of runs.
    std::unique_ptr<KivCoverage186> coverage;
    // The server names in the order they joined the target's slave list.
    std::vector<std::string> slaveNames;
};

class KivTarget186 : public KivTargetOrvEmu {
public:
    // The largest setup a target restores; a stored length beyond it is damage, not a setup.
    static constexpr std::uint32_t setupLimit = 0x10000;

    KivTarget186(std::string_view name, const KivTargetKind& kind);
    // Deactivates an active target first, so that its setup is saved.
    ~KivTarget186() override;

    // An 80186 target is never a module-family target, although it is built on one.
    KivTargetOrvEmu* getOrvEmuTarget() override { return nullptr; }
    int activate(bool on) override;
    // The link the record-protocol server holds, null without a server.
    IOrvCom* getOrvCom() override;
    // Selects the processor type ("PLAIN", "EA", "EB", "EC", "XL", "8086") and loads its definition.
    void setCpuType(const char* type) override;
    // Resets the record-protocol link when there is one; always 1.
    int resetLink();
    // The Logging menu acts on the record-protocol log in place of an emulator call log.
    void startLogging(KivOStream* stream) override;
    void stopLogging() override;
    int setLogOption(const char* name, const char* value) override;

    // The assembler module of every 80186 target, beside the program.
    static constexpr const char* assemblerModule = "WEX186\\A186";
    // The definition file of a processor type, "WEX186\186cpu.def" for any type it does not know.
    static std::string cpuDefinitionFile(std::string_view upperType);
    // The product version as predefined: high * 100 + low of the first product-version word, kept to
    // 16 bits.
    static std::uint32_t predefinedVersion(std::uint32_t productVersionWord);
    // The program's first product-version word (major << 16 | minor); 0, unknown, until the program sets it.
    static void setProductVersionWord(std::uint32_t word);

    // The hardware-event setup; the setup window edits it, the CPU layer applies it before every run.
    KivSetupDoc& setupDoc() { return *setupDoc_; }
    const KivTarget186Graph* graph() const { return graph186_.get(); }
    IOrvCvrgServer* getCoverage() override;
    // The system variables of the active target, in its own table; null while it is not active.
    KivSysVars* sysVars() override;
    bool connectionDefinesVariables() const override { return false; }
    RSPServer186* rspServer() const { return rsp_; }

private:
    // activate's steps, in their order; the deactivation keeps the graph when the base refuses.
    int deactivateGraph();
    void detachSetupAndCoverage();
    void attachRecordProtocol(KivTarget186Graph& graph);
    // Connects the target, or resets the link it holds, while it is configured.
    void connectLink(KivTarget186Graph& graph);
    void buildLayers(KivTarget186Graph& graph);
    void buildSymbolsFirstHalf(KivTarget186Graph& graph);
    void buildSymbolsSecondHalf(KivTarget186Graph& graph);
    void connectSymbolGates(KivTarget186Graph& graph);
    void buildCommandChain(KivTarget186Graph& graph);
    void buildCoverage(KivTarget186Graph& graph);
    void loadTraceDescription(KivTarget186Graph& graph);
    void definePredefinedVariables(KivTarget186Graph& graph);
    // The registers of the loaded CPU definition that live in a memory, into the register manager and
    // the peripheral accessor.
    void loadRegisterDefinitions(KivSymAccPCB186& peripherals);
    void restoreSetup();
    void saveSetup();
    template <class T> T* own(KivTarget186Graph& graph, T* server);

    std::unique_ptr<KivSetupDoc> setupDoc_;
    RSPServer186* rsp_ = nullptr;
    std::unique_ptr<LinkServer186> linkServer_;
    std::unique_ptr<KivTarget186Graph> graph186_;
};
