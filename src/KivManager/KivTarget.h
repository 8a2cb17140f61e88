#pragma once
// The base of every debug target: its name, a state that tells whether it may be talked to, the nesting
// of configuration phases during which nobody may use the emulator, named text properties that survive
// restarts through the settings store, and the components its activation creates and owns as slaves.
// The families (module targets, 80186 targets) connect, activate, reset and reconfigure; the base gives
// defaults that keep a target usable where a family does not override them.
//
// The virtual operations keep the order the families and their callers share; calls from the base's own
// code go through them too, so a family's override is always reached.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KivLo/KivTargetProperties.h"
#include "KivManager/KivTargetKind.h"
#include "SourceFile/SourceViewList.h"
#include "core/KivServer.h"
#include "core/KivSlave.h"

class IOrvCom;
class IOrvObject;
class KivTargetOrvEmu;
class KivState;
class KivLoCpu;
class KivLoDrm;
class KivLoTrace;
class KivDataSrc;
class KivServer;

// The record-protocol server of an 80186 target, as the base's reset uses it.
class KivTargetLinkServer {
public:
    // Non-negative on success.
    virtual int reset() = 0;

protected:
    ~KivTargetLinkServer() = default;
};

// The window-less command terminal of a target, as termPuts() uses it.
class KivTargetTerminal {
public:
    // Takes the line as typed input; refused while the previous line is unread.
    virtual bool typeLine(const char* line) = 0;
    // Whether a line typed now is read at once, the terminal waiting for one: not while a command or a
    // macro runs. A terminal that queues its lines until they are read says so always.
    virtual bool waitsForLine() const { return true; }

protected:
    ~KivTargetTerminal() = default;
};

// The frame of a target's virtual-I/O window, as the target reaches it from the emulator's thread.
class KivVioFrame {
public:
    // Brings the frame back when it is hidden; called on any thread.
    virtual void postFrameMessage() = 0;

protected:
    ~KivVioFrame() = default;
};

// The status thread of the CPU layer reads the state and the nesting count while the GUI thread changes
// them, hence the atomics below.
//
// The components a family's activation creates and owns through the target's slave list. Families
// fill what they have; the base clears them all at every activation and deactivation. Components whose
// classes belong to later layers are held as servers and cast by the family that made them.
struct KivTargetParts {
    KivServer* addressUniverse = nullptr;
    KivState* state = nullptr;
    KivLoCpu* loCpu = nullptr;
    KivServer* memory[3] = {}; // the memory layer and the data sources over it
    KivLoDrm* loDrm = nullptr;
    KivServer* assembler = nullptr;
    KivLoTrace* loTrace = nullptr;
    KivServer* internalShell = nullptr;
    KivTargetLinkServer* linkServer = nullptr; // 80186 targets only
    KivServer* commandHandler = nullptr;
    KivServer* symServer = nullptr;
    KivServer* sourceServer = nullptr;
    KivServer* symDataSrc = nullptr;
    KivServer* eval = nullptr;
    KivServer* symAccGlobals = nullptr;
    KivServer* symAccLocals = nullptr;
    KivServer* symAccRegisters = nullptr;
    KivServer* symAccCpu = nullptr;
    KivServer* symAccUser = nullptr;
    KivServer* symAccJoin = nullptr;
    KivServer* asmInfo = nullptr;
    KivServer* traceSrcCache = nullptr;
    KivTargetTerminal* terminal = nullptr;
    void* unused[3] = {};
    KivServer* callStack = nullptr; // the stack unwinder, a KivStackFrame of the processor's family
};

class KivTarget : public KivTargetProperties {
public:
    enum State : std::int32_t {
        Start = 0,
        ColdBoot = 1,
        WarmBoot = 2,
        Error = 3,
        Shutdown = 4,
        InitOK = 5,
        Normal = 6,
        Debug = 7,
    };
    // The state's text in the log: "Start" ... "Debug", "???" for any other value.
    static const char* stateText(std::int32_t state);

    // Reads "CommLayerConfigured" and the properties from the settings store when there is one.
    KivTarget(std::string_view name, const KivTargetKind& kind);
    // Writes "CommLayerConfigured" and the properties back, then releases the remaining slaves.
    virtual ~KivTarget();

    virtual KivTargetOrvEmu* getOrvEmuTarget();
    // Returns the old state.
    virtual std::int32_t setState(std::int32_t state);
    virtual int activate(bool on);
    virtual std::int32_t isHealthy();
    virtual std::int32_t connect(bool useStoredSettings);
    virtual std::int32_t init(std::string& error);
    virtual std::int32_t isCommLayerConfigured();
    virtual int configureLink();
    virtual std::int32_t reset(std::int32_t mode);
    virtual int reconfigure(std::int32_t mode);
    bool getPropertyUInt(std::string_view name, std::uint32_t* value) override;
    bool getProperty(std::string_view name, std::string& value) override;
    void setPropertyUInt(std::string_view name, std::uint32_t value) override;
    void setProperty(std::string_view name, std::string_view value) override;
    virtual const char* getInfoText();
    virtual std::int32_t getOptionList(std::int32_t list, std::int32_t index, std::string& text,
                                       std::uint32_t* value);
    virtual std::int32_t getVariableValue(std::string_view name, std::uint32_t* value);
    virtual std::int32_t getVariableText(std::string_view name, std::string& text);
    virtual IOrvCom* getOrvCom();
    virtual void setCurrent(bool current);
    virtual IOrvObject* getAsmModule();

    bool isActive() const { return active_ != 0; }
    bool isInConfig() const { return inConfig_ > 0; }
    // Opens (true) or closes (false) one level of configuration phase.
    void setInConfig(bool open);
    std::int32_t getState() const { return state_; }
    // Forgets the communication-layer-configured flag and every property, so that nothing of the target
    // is written back when it goes.
    void clearStoredSettings();
    // Hands the line to the command terminal as a typed command; nothing without a terminal.
    void termPuts(const char* line);

    const KivTargetKind& kind() const { return kind_; }
    KivTargetKind& kind() { return kind_; }
    KivTargetParts& parts() { return parts_; }
    const KivTargetParts& parts() const { return parts_; }
    KivSlaves& slaves() { return slaves_; }
    // The target's open source windows; a file that none shows opens a "SOURCE" window of this target.
    SourceViewList& sourceViews() { return sourceViews_; }
    std::size_t propertyCount() const;
    // The property list in its order, for listings.
    std::vector<std::string> propertyNames() const;

    static constexpr std::size_t infoTextSize = 1128;

    // The target's main command terminal window, which the window layer sets when it opens the
    // target's first command window and clears when that window goes; null without one.
    KivTargetTerminal* commandTerminal() const { return commandTerminal_.load(); }
    void setCommandTerminal(KivTargetTerminal* terminal) { commandTerminal_ = terminal; }

protected:
    void setActive(bool active) { active_ = active ? 1 : 0; }
    void setCommLayerConfigured(bool configured) { commLayerConfigured_ = configured ? 1 : 0; }
    char* infoText() { return infoText_; }

private:
    void readProperties();
    void writeProperties();

    KivSlaves slaves_;
    std::atomic<std::int32_t> state_{Start};
    KivTargetKind kind_;
    std::int32_t active_ = 0;
    std::atomic<std::int32_t> inConfig_{0};
    std::int32_t commLayerConfigured_ = 0;
    char infoText_[infoTextSize] = {};
    KivTargetParts parts_;
    SourceViewList sourceViews_;
    std::atomic<KivTargetTerminal*> commandTerminal_{nullptr};
    // A target's status thread sets properties (its "INFO") while commands and windows read them.
    mutable std::mutex propertyMutex_;
    std::vector<std::string> propertyNames_;
    std::vector<std::string> propertyValues_;
};
