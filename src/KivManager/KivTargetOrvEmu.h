#pragma once
// The target of processors reached through emulator and link modules from the module broker. It keeps
// the stored selections of family, emulator, interface, processor and configuration, finds them in the
// "Config" definition, loads the processor's definitions, configures module parameters and publishes
// the predefined variables that macros and expressions read.

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KivManager/KivTargetOrvEmuAsm.h"
#include "KivManager/KivTargetOrvEmuConfig.h"
#include "KivManager/KivVioService.h"
#include "KivManager/KresXTraceClient.h"
#include "KivManager/TargetFlashAccess.h"
#include "KivStack/KivStackTarget.h"
#include "core/AutoRefresh.h"
#include "core/DefComp.h"
#include "core/KivGate.h"
#include "core/KivIStream.h"
#include "core/KivIfaceLock.h"
#include "core/KivOStream.h"
#include "core/KivRegManager.h"
#include "core/SwapBytes.h"
#include "interfaces/KivTargetCommandSide.h"
#include "orvemu/OrvEmuTargetPort.h"

class KivLoCpu;
class KivPlugInServ;
class KivEval;
class DefManager;
class IOrvAPI;
class IOrvCom;
class IOrvCvrgServer;
class CevServEngine;
class KivTargetEvents;
class KivTargetPerfAnl;
class PrfAnl;
class IOrvEmu;
class IOrvInterface;
class IOrvTerminal;
class IOrvXTrace;
class IOrvIParam;
class IOrvProbe;
class IOrvProtocol;
class KivframeOrvLog;
class OrvComTCP;
class OrvProtocol;
class OrvMessageBox;
class IOrvProtocol;
class KivTargetSetup;
class OrvEmuLog;
class OrvVio;
class KivLoTraceOrvEmu;
struct KivTargetActivation;
struct KivCpuFamily;

// What a Cortex-M program's first code block says of itself: bit 1 set when it is a vector table at a
// 16 MB boundary that the vector table offset register should point to, bit 0 set when its first word
// is the stack pointer to start with. The words are read little-endian.
std::uint32_t cortexVectorScore(const std::uint8_t* block, std::uint32_t length, std::uint32_t base,
                                std::uint32_t startPc);

class KivTargetOrvEmu : public KivTargetOrvEmuConfig,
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
    // The command-log mode the program runs with; any mode but 0 logs every emulator call. The
    // communication-log mode is the link log's level.
    static void setCommandLogMode(std::int32_t mode);
    static std::int32_t getCommandLogMode();
    // Whether the program was started with the probe switch: targets without an interface then reach
    // their emulator through the probe module.
    static void setProbeRequested(bool requested);
    // Whether this program instance serves one processor of a JTAG chain that other instances share: the
    // connection module is then asked for a shared link.
    static void setChainShared(bool shared);

    KivTargetOrvEmu(std::string_view name, const KivTargetKind& kind);
    ~KivTargetOrvEmu() override;

    KivTargetOrvEmu* getOrvEmuTarget() override { return this; }
    // Builds the target's object graph on a connected target (true) or releases it with the emulator and,
    // unless another active target still uses it, the link (false). 0 without an emulator, or when asked to
    // build on a target that is not connected; 1 otherwise.
    int activate(bool on) override;
    // Where activation gets the virtual-I/O service from.
    static void setVioFactory(KivVioFactory factory); // null restores the program's plug-in
    // Where activation gets the command sets of the chain from; null restores the program's own sets.
    static void setCommandSetFactory(KivComParserFactory factory);
    // Reads a file of user register definitions into the register-definition manager (null: the file named
    // by "UserFile"); warnings go to out when given. False when nothing could be read.
    bool loadreg(const char* fileName, std::ostream* out);
    // The plug-in host's object of this target, from activation to deactivation; null while inactive.
    KivPlugInServ* getPlugInServer();
    // Attaches the plug-ins to this target when it becomes the current one, to none when it stops being so.
    void setCurrent(bool current) override;
    // The next deactivation resets the emulator.
    void requestEmulatorReset() { resetRequested_ = true; }
    bool isConnected() const { return connected_; }
    // The graph of the last activation, null while inactive.
    const KivTargetActivation* activation() const { return graph_.get(); }
    // The code-coverage server of the active target; null without one.
    virtual IOrvCvrgServer* getCoverage();
    // The performance-analysis engine, which lives as long as the target, and the target's face to it.
    PrfAnl* getPerfAnl();
    KivTargetPerfAnl* perfAnlTarget() { return perfAnl_.get(); }
    // The complex-events engine while the target is connected and its events description loaded, else
    // null.
    CevServEngine* getEventsEngine();
    KivRegManager* regManager() { return kivRegManager_.get(); }
    // Binds the target to its emulator: 1 when connected, 0 otherwise.
    std::int32_t connect(bool useStoredSettings) override;
    // 0 connected, 3 failed (one message shown), 1 the base target named by the interface does not exist.
    std::int32_t connectEmulator(bool useStored, const std::string& family, const std::string& emulator,
                                 const std::string& interface, const std::string& processor,
                                 const std::string* address, const std::string* port);
    // 0 connects the processor only; 3 clears a link error first; any other mode re-opens the link.
    std::int32_t reset(std::int32_t mode) override;
    // Lets the user change the link's and emulator's parameters in one sheet; 0x99 shows the JTAG page
    // only. 1 when confirmed and applied, 0 when cancelled or the new server could not be reached.
    int reconfigure(std::int32_t mode) override;
    IOrvCom* getOrvCom() override { return link_; }
    // The link protocol between the emulator module and the link; null while the link is used directly.
    virtual IOrvProtocol* getProtocol() { return protocolInUse(); }
    // The probe module of a program started with the probe switch, null without one; it stays the
    // target's, whoever drives it.
    virtual IOrvProbe* getProbe() { return probe_; }
    // The extended trace module, null while connecting has acquired none.
    virtual IOrvXTrace* traceModule() { return traceModule_; }
    // The information record: emulator line, emulator version, an empty field and free text.
    const char* getInfoText() override;
    // 1 when the target may be used; otherwise the reason, and the state becomes Error.
    std::int32_t init(std::string& error) override;
    // Targets using this target's link, itself included; -1 for a target that shares nothing.
    std::int32_t countChannelUsers(bool activeOnly) const;
    bool isStandalone() const { return channelGroup_ < 0; }
    bool isChannelMaster() const { return channelGroup_ == 0 && masterTarget_ == nullptr; }
    bool hasMaster() const override { return masterTarget_ != nullptr; }
    // The emulator while the target may be used: in state Normal and outside a configuration phase.
    IOrvEmu* getOrvEmu();
    // The emulator interface whatever the state: the connection's own steps and the module-family layers,
    // which are built before the target becomes usable, call it.
    IOrvEmu* emulator() override { return emu_; }
    // What the module-family layers need of their target.
    std::string targetName() override { return name(); }
    std::string cpuName() override { return processorName().empty() ? SelectedCpu : processorName(); }
    std::string familyName() override { return SelectedTarget; }
    IOrvObject* assemblerModule() override { return asmModuleObject(); }
    IOrvObject* getAsmModule() override { return asmModuleObject(); }
    // The trace layer while the target is active and its definition describes a trace, else null.
    OrvEmuTraceHooks* traceHooks() override;
    // Which trace the target has: the emulator's own when its trace definition holds, else an external
    // trace module; defines "__TRACE_INSTALLED__".
    void detectTrace();
    // The external trace module linked to the emulator and the client, or null; one that does not take
    // its "ETM" initialisation is given back at once.
    static IOrvXTrace* acquireTraceModule(IOrvAPI* broker, IOrvEmu* emulator, IOrvXTraceClient* client);
    // Shuts the module down; the caller gives it back to the broker.
    static void releaseTraceModule(IOrvXTrace* module);
    // Shuts a held trace module down, gives it back to the broker and drops its client.
    void giveBackTraceModule();
    KresXTraceClient* traceClient() const { return traceClient_.get(); }
    BankManager* bankManager() override;
    IOrvMemAcc* flashPath() override { return flashAccess_.flashPath(); }
    // Program loads into flash: the load window and the file commands bracket every load with it.
    TargetFlashAccess& flashAccess() { return flashAccess_; }
    void systemLog(std::string_view text) override { writeSystemLog(text); }
    // The CPU layer's side that auto-refresh drives, null without a module-family CPU layer.
    AutoRefreshCpu* getLoCpu() override;
    std::uint32_t asmMode(std::uint32_t address) override {
        return static_cast<std::uint32_t>(getAsmMode(address));
    }
    // From the attributes of the code memory at the address (breakpoints stand in code).
    std::uint32_t memoryByteOrder(std::uint32_t address) override;
    void executeVio(const char* command) override;
    OrvVioChannel* vioChannel() override { return activeVioChannel(); }
    OrvEmuComplexEvents* complexEvents() override;
    void reactivateComplexEvents() override;
    // The virtual-I/O plug-in while the target is active and has one, for the vio command and the load
    // window; null otherwise.
    OrvVio* vioPlugIn();
    void showError(std::string_view text) override;
    bool setAssemblerParam(const char* name, const char* value) override;
    std::uint32_t multiFlag() override;
    void stopGroupMembers() override;
    std::uint32_t groupBreakPositions() override;

    // The address spaces that commands use for code and for data when an address names none.
    std::int32_t getDefaultCodeSpace() const { return codeSpace_; }
    std::int32_t getDefaultDataSpace() const { return dataSpace_; }
    // After a program was loaded: the PC goes to its start address, and on Cortex-M processors the vector
    // table offset and stack pointer follow the program's vector table. False without a start address.
    bool loadStartPc();
    // The register-definition manager and its change count right after the processor's own definitions;
    // later definitions are the user's. Borrowed.
    void setRegManager(IRegManager* manager, std::uint32_t processorCount) {
        regManager_ = manager;
        processorRegisters_ = processorCount;
    }
    // Writes the user's register definitions to the file (null: "UserFile", else "<SelectedTarget>.usr" in
    // the current folder) and remembers it as "UserFile"; without any, no file is made.
    void saveUserRegisters(const char* fileName);
    // The unwinder's call-stack object reads through the symbol service and the emulator.
    void attachCallStack(IOrvCallStack& callStack) override;
    // Attaches the communication log to the link and puts the logging proxy in front of the emulator.
    void startCallLogging();
    // Detaches the link's log, when no other active target uses the link, and takes the logging proxy out
    // of the road; the proxy stays for the next start.
    void stopCallLogging();
    // The bank manager's, complex-events' and performance-analysis engines' emulator follows the
    // target's: the call-logging proxy or the emulator behind it.
    void rebindEngines();
    // The Logging menu: On starts the call log and writes it to the stream, Off stops it and disconnects.
    virtual void startLogging(KivOStream* stream);
    virtual void stopLogging();
    // Sets an option of the call log ("Status", "TimerMode", "ArrayLimit"); 0 when nothing took it.
    virtual int setLogOption(const char* name, const char* value);
    // Sets a parameter of the emulator module itself; false without a module.
    bool setModuleParameter(const char* name, const char* value);
    // The logging proxy once call logging started, else null.
    OrvEmuLog* callLog() { return callLog_.get(); }
    // Writes the target's name, ": " and the text to the target's log stream; false without a stream.
    bool writeCommLog(const char* text);
    std::int32_t getVariableValue(std::string_view name, std::uint32_t* value) override;
    std::int32_t getVariableText(std::string_view name, std::string& text) override;
    // Connects with the setup dialog's choices inside a configuration phase; 0 on success.
    std::int32_t connectWith(const std::string& family, const std::string& emulator,
                             const std::string& interface, const std::string* address,
                             const std::string* port);
    void setBaseTarget(KivTargetOrvEmu* base) { masterTarget_ = base; }
    KivTargetOrvEmu* masterTarget() const { return masterTarget_; }
    // The target's place in a group sharing one link: -1 alone, 0 the master, above 0 a slave.
    void setChannelGroup(std::int32_t group) { channelGroup_ = group; }
    std::int32_t channelGroup() const { return channelGroup_; }
    // The protocol layer this target made over its link, null when its emulator takes the link itself.
    IOrvProtocol* protocolLayer() const;
    bool usesHostProtocol() const { return hostProtocol_ != 0; }
    // The module target of that name (without regard to case) in the program's target manager; `managed`
    // tells whether there is a manager to ask.
    static KivTargetOrvEmu* findManagedTarget(std::string_view targetName, bool& managed);

    static constexpr std::int32_t defaultCodeSpace = 5;
    static constexpr std::int32_t defaultDataSpace = 6;

protected:
    // A fresh, empty register manager in place of the earlier one; its registers are the user's from the
    // moment the processor's own are loaded (markProcessorRegisters).
    KivRegManager* renewRegManager();
    void markProcessorRegisters();
    void dropRegManager();
    // Gives back everything the attempt made; the selections stay.
    void releaseConnection(std::int32_t commLayerConfigured, const std::string& selectedCpu);
    // The emulator module by name, once more with "..\" before it; "" or the error text.
    std::string createEmulator(const DefTree& config);
    std::string linkByInterface(const std::string* address, const std::string* port);
    // The link the connection module makes from the stored description and the emulator's choices; "" or
    // the error text, with `quiet` set when the failure needs no message.
    std::string linkByConnectModule(bool useStored, bool& fatal, bool& quiet);
    // The probe's link: false (without a message) when the probe does not connect; the link itself is
    // made later, as without an interface record, when the probe lends no protocol layer.
    bool linkByProbe();
    // Takes the layer for the whole connection.
    void lockConnectLayer(IOrvProtocol* layer);
    // Gives the connection module's link object back to it, releasing the lock first.
    void giveBackModuleLink();
    void releaseConnectLock();
    // Channel description of the link by its kind, "" for links without one.
    std::string channelDescription();
    // 1 opened, 0 the user cancelled, -1 retry.
    std::int32_t openChannel();
    std::int32_t connectionLoop(bool useStored, std::string& error);
    // Makes or keeps the protocol layer when the emulator asked for one and hands it its buffer; drops it
    // otherwise.
    void prepareProtocol();
    // The layer the emulator is reached through: a slave's master's, else this target's; null when the
    // emulator takes the link itself.
    IOrvProtocol* protocolInUse() const;

    // The CPU layer's state words and mode; 0 without a layer.
    virtual std::int32_t cpuStateWord();
    virtual std::int32_t cpuStateWord2();
    std::int32_t cpuMode() override;

private:
    // The steps of activation and deactivation, in their order.
    void buildCoreLayers(KivTargetActivation& graph);
    void buildMemoryMap(KivTargetActivation& graph, const std::string& defaultCode,
                        const std::string& defaultData);
    void buildSymbolSide(KivTargetActivation& graph);
    // The system-variable accessor as the joined accessor's last element, over the address universe.
    void joinSystemVariables(KivTargetActivation& graph);
    // A connection made while the target is active (a reconfigured link) gives expressions the new
    // accessor at once.
    void systemVariablesRenewed() override;
    void buildUnwinder(KivTargetActivation& graph, const KivCpuFamily& family);
    void buildCommandSide(KivTargetActivation& graph);
    // The module assembler and information servers when the processor names a module, else the base
    // assembler.
    void buildAssemblers(KivTargetActivation& graph);
    void setFeatureFlags(const KivTargetActivation& graph);
    void deactivate();
    void createPlugInServer(KivTargetActivation& graph);
    void destroyPlugInServer();
    // Loads the "evt" definition into a new complex-events engine; without one the target goes on
    // without complex events.
    void createEventsEngine(const DefTree& config);
    void saveVioCommand(KivVioService& vio);
    void releaseLink(bool shared);
    // Leaving a link that other targets still use: one of them (an active one first) takes over what
    // this target owned of it (the remote client, the connection module's object and its lock, the
    // protocol layer) and becomes the master of the others, so none is left pointing at this target.
    void handOverLink();
    // Moves the link to a module server at the address; false (reported) when it cannot be reached.
    bool moveToServer(const std::string& address, std::int32_t port);
    void initializeCortexRegisters(KivLoCpu& cpu);
    static KivTargetOrvEmu* findModuleTarget(std::string_view targetName);
    void registerTarget();
    void unregisterTarget();
    // Tells the emulator module where to write its log lines.
    void sendLogSink();
    // Lends the emulator the program instances' shared configuration, when the program has one.
    void attachSharedConfig();
    // The interface the emulator module gave, behind the logging proxy when there is one.
    IOrvEmu* moduleInterface() const;
    static void linkLogCallback(void* target, int flag, const char* text);
    static bool emuCallLogCallback(std::uintptr_t target, int flag, const char* text);

    TargetFlashAccess flashAccess_;
    // Read by the CPU layer's status thread.
    std::atomic<KivLoTraceOrvEmu*> traceLayer_{nullptr};

    KivTargetOrvEmu* masterTarget_ = nullptr;
    std::int32_t codeSpace_ = defaultCodeSpace;
    std::int32_t dataSpace_ = defaultDataSpace;
    IRegManager* regManager_ = nullptr;
    std::uint32_t processorRegisters_ = 0;

    // What the connection made.
    IOrvXTrace* traceModule_ = nullptr;
    std::unique_ptr<KresXTraceClient> traceClient_;
    IOrvCom* link_ = nullptr;
    bool linkFromBroker_ = false;
    // The client of the remote module server when the link lives on another machine.
    std::unique_ptr<OrvComTCP> remote_;
    // The logging proxy; while it is in front, emu_ points to it and it points to the module's interface.
    std::unique_ptr<OrvEmuLog> callLog_;
    bool linkLogAttached_ = false;
    IOrvInterface* emuObject_ = nullptr;
    IOrvEmu* emu_ = nullptr;
    bool emulatorConnected_ = false;
    bool kivConnectImplemented_ = false;
    bool kivGetConfigImplemented_ = false;
    // Non-zero when the emulator asked to be reached through a protocol layer over the link.
    std::uint16_t hostProtocol_ = 0;
    // That layer with the buffer it is given; kept across resets and connections.
    std::unique_ptr<OrvProtocol> protocol_;
    std::vector<unsigned char> protocolBuffer_;
    // The connection module, kept across connections, and the link object it made for this target when
    // the target names no interface; the object is the module's and goes back to it.
    IOrvInterface* connectModule_ = nullptr;
    IOrvInterface* connectObject_ = nullptr;
    // The layer that object is, when it is one, and the lock held on it until the connection ends.
    IOrvProtocol* moduleProtocol_ = nullptr;
    KivIfaceLock connectLock_;
    // The probe module of a program started with the probe switch, kept with the target once made.
    IOrvProbe* probe_ = nullptr;
    std::int32_t channelGroup_ = -1;

    // What activation made.
    std::unique_ptr<KivTargetActivation> graph_;
    std::unique_ptr<KivRegManager> kivRegManager_;
    // The register count of the manager before the first user register file.
    std::uint32_t systemRegisters_ = 0;
    bool connected_ = false;
    bool resetRequested_ = false;
    bool stackPointerDefined_ = false;
    std::unique_ptr<KivTargetPerfAnl> perfAnl_;
    std::unique_ptr<KivTargetEvents> events_;
};
