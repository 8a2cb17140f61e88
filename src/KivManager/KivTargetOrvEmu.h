#pragma once
// The target of processors reached through emulator and link modules from the module broker. It is made
// of parts, each a class of its own that builds on the one before: the services it lends its modules
// (KivTargetOrvEmuHost), the configuration it connects with (KivTargetOrvEmuConfig) and its connection
// (KivTargetOrvEmuConnection), beside its assembler selection (KivTargetOrvEmuAsm). On them the target
// builds the object graph of an activation, and it answers what the module-family layers, the unwinder
// and auto-refresh ask of it.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "KivManager/KivTargetOrvEmuAsm.h"
#include "KivManager/KivTargetOrvEmuConnection.h"
#include "KivManager/KivVioService.h"
#include "KivManager/KresXTraceClient.h"
#include "KivStack/KivStackTarget.h"
#include "core/AutoRefresh.h"
#include "core/KivRegManager.h"
#include "core/SwapBytes.h"
#include "interfaces/KivTargetCommandSide.h"
#include "orvemu/OrvEmuTargetPort.h"

class IOrvAPI;
class IOrvCvrgServer;
class IOrvXTrace;
class KivLoCpu;
class KivLoTraceOrvEmu;
class KivPlugInServ;
class OrvVio;
struct KivCpuFamily;
struct KivTargetActivation;

// What a Cortex-M program's first code block says of itself: bit 1 set when it is a vector table at a
// 16 MB boundary that the vector table offset register should point to, bit 0 set when its first word
// is the stack pointer to start with. The words are read little-endian.
std::uint32_t cortexVectorScore(const std::uint8_t* block, std::uint32_t length, std::uint32_t base,
                                std::uint32_t startPc);

class KivTargetOrvEmu : public KivTargetOrvEmuConnection,
                        public KivTargetOrvEmuAsm,
                        public OrvEmuTargetPort,
                        public AutoRefreshTarget,
                        public KivStackTarget {
public:
    // Local time with milliseconds; tests replace the clock.
    struct LocalTime {
        std::tm tm{};
        int millisecond = 0;
    };
    using Clock = LocalTime (*)();
    static void setClock(Clock clock);
    // Where activation gets the virtual-I/O service from; null restores the program's plug-in.
    static void setVioFactory(KivVioFactory factory);
    // Where activation gets the command sets of the chain from; null restores the program's own sets.
    static void setCommandSetFactory(KivComParserFactory factory);
    // The address spaces commands use for code and for data when an address names none, until the user
    // interface's definition names others.
    static constexpr std::int32_t defaultCodeSpace = 5;
    static constexpr std::int32_t defaultDataSpace = 6;

    KivTargetOrvEmu(std::string_view name, const KivTargetKind& kind);
    ~KivTargetOrvEmu() override;

    KivTargetOrvEmu* getOrvEmuTarget() override { return this; }
    // Binds the target to its emulator: 1 when connected, 0 otherwise. A target without family or
    // emulator is described in the setup dialog first, whose OK connects it.
    std::int32_t connect(bool useStoredSettings) override;
    // Builds the target's object graph on a connected target (true) or releases it with the emulator and,
    // unless another active target still uses it, the link (false). 0 without an emulator, or when asked to
    // build on a target that is not connected; 1 otherwise.
    int activate(bool on) override;
    // The graph of the last activation, null while inactive.
    const KivTargetActivation* activation() const { return graph_.get(); }
    // Attaches the plug-ins to this target when it becomes the current one, to none when it stops being so.
    void setCurrent(bool current) override;
    // The plug-in host's object of this target, from activation to deactivation; null while inactive.
    KivPlugInServ* getPlugInServer();
    // The code-coverage server of the active target; null without one.
    virtual IOrvCvrgServer* getCoverage();
    // The virtual-I/O plug-in while the target is active and has one, for the vio command and the load
    // window; null otherwise.
    OrvVio* vioPlugIn();
    std::int32_t getVariableValue(std::string_view name, std::uint32_t* value) override;
    std::int32_t getVariableText(std::string_view name, std::string& text) override;

    // The address spaces that commands use for code and for data when an address names none.
    std::int32_t getDefaultCodeSpace() const { return codeSpace_; }
    std::int32_t getDefaultDataSpace() const { return dataSpace_; }
    // After a program was loaded: the PC goes to its start address, and on Cortex-M processors the vector
    // table offset and stack pointer follow the program's vector table. False without a start address.
    bool loadStartPc();
    KivRegManager* regManager() { return kivRegManager_.get(); }
    // The register-definition manager and its change count right after the processor's own definitions;
    // later definitions are the user's. Borrowed.
    void setRegManager(IRegManager* manager, std::uint32_t processorCount) {
        regManager_ = manager;
        processorRegisters_ = processorCount;
    }
    // Reads a user register file (null: "UserFile") into the manager; warnings to out. False if unreadable.
    bool loadreg(const char* fileName, std::ostream* out);
    // Writes the user's register definitions to the file (null: "UserFile", else "<SelectedTarget>.usr" in
    // the current folder) and remembers it as "UserFile"; without any, no file is made.
    void saveUserRegisters(const char* fileName);

    // Which trace the target has: the emulator's own when its trace definition holds, else an external
    // trace module; defines "__TRACE_INSTALLED__".
    void detectTrace();
    // The extended trace module, null while connecting has acquired none.
    virtual IOrvXTrace* traceModule() { return traceModule_; }
    KresXTraceClient* traceClient() const { return traceClient_.get(); }
    // Shuts a held trace module down, gives it back to the broker and drops its client.
    void giveBackTraceModule() override;

    // What the module-family layers need of their target.
    IOrvEmu* emulator() override { return emulatorInUse(); }
    std::string targetName() override { return name(); }
    std::string cpuName() override { return processorName().empty() ? SelectedCpu : processorName(); }
    std::string familyName() override { return SelectedTarget; }
    IOrvObject* assemblerModule() override { return asmModuleObject(); }
    IOrvObject* getAsmModule() override { return asmModuleObject(); }
    BankManager* bankManager() override;
    IOrvMemAcc* flashPath() override { return flashAccess().flashPath(); }
    void systemLog(std::string_view text) override { writeSystemLog(text); }
    std::uint32_t asmMode(std::uint32_t address) override {
        return static_cast<std::uint32_t>(getAsmMode(address));
    }
    // From the attributes of the code memory at the address (breakpoints stand in code).
    std::uint32_t memoryByteOrder(std::uint32_t address) override;
    void executeVio(const char* command) override;
    void reactivateComplexEvents() override;
    OrvVioChannel* vioChannel() override { return activeVioChannel(); }
    // The trace layer while the target is active and its definition describes a trace, else null.
    OrvEmuTraceHooks* traceHooks() override;
    OrvEmuComplexEvents* complexEvents() override;
    void showError(std::string_view text) override;
    bool setAssemblerParam(const char* name, const char* value) override;
    std::uint32_t multiFlag() override;
    void stopGroupMembers() override;
    std::uint32_t groupBreakPositions() override;
    // The CPU layer's side that auto-refresh drives, null without a module-family CPU layer.
    AutoRefreshCpu* getLoCpu() override;
    // The unwinder's call-stack object reads through the symbol service and the emulator.
    void attachCallStack(IOrvCallStack& callStack) override;

protected:
    // A fresh, empty register manager in place of the earlier one; its registers are the user's from the
    // moment the processor's own are loaded (markProcessorRegisters).
    KivRegManager* renewRegManager();
    void markProcessorRegisters();
    void dropRegManager();
    // The CPU layer's state words and mode; 0 without a layer.
    virtual std::int32_t cpuStateWord();
    virtual std::int32_t cpuStateWord2();
    std::int32_t cpuMode() override;

private:
    class CoreLayers;
    class SymbolSide;
    // The steps of activation and deactivation, in their order.
    void buildCoreLayers(KivTargetActivation& graph);
    void buildMemoryMap(KivTargetActivation& graph, const std::string& defaultCode,
                        const std::string& defaultData);
    void buildSymbolSide(KivTargetActivation& graph);
    // The system-variable accessor as the joined accessor's last element, over the address universe.
    void joinSystemVariables(KivTargetActivation& graph);
    void buildUnwinder(KivTargetActivation& graph, const KivCpuFamily& family);
    // The module assembler and information servers when the processor names one, else the base assembler.
    void buildAssemblers(KivTargetActivation& graph);
    void buildCommandSide(KivTargetActivation& graph);
    // buildCommandSide's steps: the code banks the code memory reports, the command chain, the shell
    // over the terminal, the shell the flash loads' macro hooks run in, and the virtual I/O.
    void buildBankManager(KivTargetActivation& graph);
    void buildCommandSets(KivTargetActivation& graph, KivTargetCommandSide* side);
    void buildInternalShell(KivTargetActivation& graph, KivTargetCommandSide& side);
    void lendShellToFlashLoads();
    void startVirtualIo(KivTargetActivation& graph);
    void setFeatureFlags(const KivTargetActivation& graph);
    void createPlugInServer(KivTargetActivation& graph);
    void deactivate();
    void destroyPlugInServer();
    void saveVioCommand(KivVioService& vio);
    // A connection made while the target is active (a reconfigured link) gives expressions the new
    // accessor at once.
    void systemVariablesRenewed() override;
    void initializeCortexRegisters(KivLoCpu& cpu);
    // The program's list of module targets, in which targets sharing a link find each other.
    void registerTarget();
    void unregisterTarget();

    std::int32_t codeSpace_ = defaultCodeSpace;
    std::int32_t dataSpace_ = defaultDataSpace;
    IRegManager* regManager_ = nullptr;
    std::uint32_t processorRegisters_ = 0;
    IOrvXTrace* traceModule_ = nullptr;
    std::unique_ptr<KresXTraceClient> traceClient_;
    // What activation made. The trace layer is read by the CPU layer's status thread.
    std::unique_ptr<KivTargetActivation> graph_;
    std::atomic<KivLoTraceOrvEmu*> traceLayer_{nullptr};
    std::unique_ptr<KivRegManager> kivRegManager_;
    // The register count of the manager before the first user register file.
    std::uint32_t systemRegisters_ = 0;
    bool stackPointerDefined_ = false;
};
