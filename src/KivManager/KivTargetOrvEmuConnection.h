#pragma once
// The connection of a module target: the link it is given by the connection module, a probe, a link
// module, a module server on another machine or the target whose link it shares, with the protocol layer
// over it; the emulator module it creates and connects in a configuration phase; reset; the call log of
// the emulator and the link; and what follows the emulator from one connection to the next (the
// complex-events and performance-analysis engines, the flash access).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KivManager/KivTargetOrvEmuConfig.h"
#include "KivManager/TargetFlashAccess.h"
#include "core/KivIfaceLock.h"

class BankManager;
class CevServEngine;
class IOrvCom;
class IOrvEmu;
class IOrvInterface;
class IOrvProbe;
class IOrvProtocol;
class KivTargetEvents;
class KivTargetOrvEmu;
class KivTargetPerfAnl;
class OrvComTCP;
class OrvEmuLog;
class OrvProtocol;
class PrfAnl;

class KivTargetOrvEmuConnection : public KivTargetOrvEmuConfig {
public:
    ~KivTargetOrvEmuConnection() override;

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
    // The module target of that name (without regard to case) in the program's target manager; `managed`
    // tells whether there is a manager to ask.
    static KivTargetOrvEmu* findManagedTarget(std::string_view targetName, bool& managed);

    // 0 connected, 3 failed (one message shown), 1 the base target named by the interface does not exist.
    std::int32_t connectEmulator(bool useStored, const std::string& family, const std::string& emulator,
                                 const std::string& interface, const std::string& processor,
                                 const std::string* address, const std::string* port);
    // Connects with the setup dialog's choices inside a configuration phase; 0 on success.
    std::int32_t connectWith(const std::string& family, const std::string& emulator,
                             const std::string& interface, const std::string* address,
                             const std::string* port);
    // 0 connects the processor only; 3 clears a link error first; any other mode re-opens the link.
    std::int32_t reset(std::int32_t mode) override;
    // Lets the user change the link's and emulator's parameters in one sheet; 0x99 shows the JTAG page
    // only. 1 when confirmed and applied, 0 when cancelled or the new server could not be reached.
    int reconfigure(std::int32_t mode) override;
    // 1 when the target may be used; otherwise the reason, and the state becomes Error.
    std::int32_t init(std::string& error) override;
    // The information record: emulator line, emulator version, an empty field and free text.
    const char* getInfoText() override;
    // The next deactivation resets the emulator.
    void requestEmulatorReset() { resetRequested_ = true; }
    bool isConnected() const { return connected_; }
    // The emulator while the target may be used: in state Normal and outside a configuration phase.
    IOrvEmu* getOrvEmu();
    IOrvCom* getOrvCom() override { return link_; }
    // The link protocol between the emulator module and the link; null while the link is used directly.
    virtual IOrvProtocol* getProtocol() { return protocolInUse(); }
    // The probe module of a program started with the probe switch, null without one; it stays the
    // target's, whoever drives it.
    virtual IOrvProbe* getProbe() { return probe_; }
    // The code banks of the active target, whose emulator follows this one's; null without banks.
    virtual BankManager* bankManager() = 0;
    // A trace module linked to the emulator goes back when a reset ends the emulator's connection.
    virtual void giveBackTraceModule() = 0;

    // Targets using this target's link, itself included; -1 for a target that shares nothing.
    std::int32_t countChannelUsers(bool activeOnly) const;
    bool isStandalone() const { return channelGroup_ < 0; }
    bool isChannelMaster() const { return channelGroup_ == 0 && masterTarget_ == nullptr; }
    bool hasMaster() const override { return masterTarget_ != nullptr; }
    void setBaseTarget(KivTargetOrvEmu* base) { masterTarget_ = base; }
    KivTargetOrvEmu* masterTarget() const { return masterTarget_; }
    // The target's place in a group sharing one link: -1 alone, 0 the master, above 0 a slave.
    void setChannelGroup(std::int32_t group) { channelGroup_ = group; }
    std::int32_t channelGroup() const { return channelGroup_; }
    // The protocol layer this target made over its link, null when its emulator takes the link itself.
    IOrvProtocol* protocolLayer() const;
    bool usesHostProtocol() const { return hostProtocol_ != 0; }

    // Attaches the communication log to the link and puts the logging proxy in front of the emulator.
    void startCallLogging();
    // Detaches the link's log, when no other active target uses the link, and takes the logging proxy out
    // of the road; the proxy stays for the next start.
    void stopCallLogging();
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

    // The performance-analysis engine, which lives as long as the target, and the target's face to it.
    PrfAnl* getPerfAnl();
    KivTargetPerfAnl* perfAnlTarget() { return perfAnl_.get(); }
    // The complex-events engine while the target is connected and its events description loaded, else
    // null.
    CevServEngine* getEventsEngine();
    // Program loads into flash: the load window and the file commands bracket every load with it.
    TargetFlashAccess& flashAccess() { return flashAccess_; }

protected:
    KivTargetOrvEmuConnection(std::string_view name, const KivTargetKind& kind);

    // What activation builds on: the emulator interface in use (the call-logging proxy while it is in
    // front) and the link.
    IOrvEmu* emulatorInUse() const { return emu_; }
    IOrvCom* linkInUse() const { return link_; }
    KivTargetEvents* events() const { return events_.get(); }
    static KivTargetOrvEmu* findModuleTarget(std::string_view targetName);

    // Deactivation's steps, in their order. The session with the emulator ends (with the reset asked
    // for, and the link's log detached unless another target uses the link): true when another target
    // still uses the link.
    bool endEmulatorSession();
    // The emulator goes now: the call log must not reach into it any more.
    void dropCallLog();
    // Stores the module object's parameters as properties of the prefix and their names.
    void saveModuleParameters(IOrvIParam* object, const char* prefix);
    // Gives the emulator module back to the broker; whatever asks next must connect again.
    void releaseEmulator();
    // Gives up the link, handing it over when other targets still use it.
    void releaseLink(bool shared);
    // The destructor's: what a connection that was never activated still holds, and the connection
    // module and probe that stay with the target across connections, go back.
    void closeConnection();
    void dropEngines();

private:
    class Connecting;
    class Reconfiguring;
    // The connection's steps, in the order connectEmulator runs them.
    // The probe's link: false (without a message) when the probe does not connect; the link itself is
    // made later, as without an interface record, when the probe lends no protocol layer.
    bool linkByProbe();
    // The link the connection module makes from the stored description and the emulator's choices; "" or
    // the error text, with `quiet` set when the failure needs no message.
    std::string linkByConnectModule(bool useStored, bool& fatal, bool& quiet);
    std::string linkByInterface(const std::string* address, const std::string* port);
    // The emulator module by name, once more with "..\" before it; "" or the error text.
    std::string createEmulator(const DefTree& config);
    // Loads the "evt" definition into a new complex-events engine; without one the target goes on
    // without complex events.
    void createEventsEngine(const DefTree& config);
    std::int32_t connectionLoop(bool useStored, std::string& error);
    // The loop's steps. The link's parameters, stored or chosen in the configuration dialog: false when
    // the user cancelled it.
    bool configureLink(bool stored);
    // The startup macro, the main window, what the module implements and the host protocol it speaks.
    void askEmulator();
    void attachProtocol();
    // 1 connected, 0 the user gave up, -1 retry.
    std::int32_t connectToEmulator(bool useStored, std::string& error);
    std::int32_t connectFailed(const char* info, std::string& error);
    // 1 opened, 0 the user cancelled, -1 retry.
    std::int32_t openChannel();
    // A connection made: the engines follow the emulator, the selections are stored.
    void connectionMade(const std::string* address, const std::string* port);
    // Gives back everything the attempt made; the selections stay.
    void releaseConnection(std::int32_t commLayerConfigured, const std::string& selectedCpu);

    // Takes the layer for the whole connection.
    void lockConnectLayer(IOrvProtocol* layer);
    void releaseConnectLock();
    // Gives the connection module's link object back to it, releasing the lock first.
    void giveBackModuleLink();
    // Leaving a link that other targets still use: one of them (an active one first) takes over what
    // this target owned of it (the remote client, the connection module's object and its lock, the
    // protocol layer) and becomes the master of the others, so none is left pointing at this target.
    void handOverLink();
    // Moves the link to a module server at the address; false (reported) when it cannot be reached.
    bool moveToServer(const std::string& address, std::int32_t port);
    // Channel description of the link by its kind, "" for links without one.
    std::string channelDescription();
    // reset's steps. The channel brought back by the mode (false when it cannot be opened again); a link
    // error cleared, false when it stays; the emulator connected again over the layer; the processor
    // connected, the layer's session released.
    bool bringBackChannel(std::int32_t mode);
    bool clearLinkError();
    bool reopenChannel();
    bool reconnectEmulator(IOrvProtocol* protocol);
    bool connectProcessor(IOrvProtocol* protocol, KivIfaceLock& session);
    // Makes or keeps the protocol layer when the emulator asked for one and hands it its buffer; drops it
    // otherwise.
    void prepareProtocol();
    // The layer the emulator is reached through: a slave's master's, else this target's; null when the
    // emulator takes the link itself.
    IOrvProtocol* protocolInUse() const;
    // Tells the emulator module where to write its log lines.
    void sendLogSink();
    // Lends the emulator the program instances' shared configuration, when the program has one.
    void attachSharedConfig();
    // The interface the emulator module gave, behind the logging proxy when there is one.
    IOrvEmu* moduleInterface() const;
    // The code banks', complex-events' and performance-analysis engines' emulator follows the target's:
    // the call-logging proxy or the emulator behind it.
    void rebindEngines();
    static void linkLogCallback(void* target, int flag, const char* text);
    static bool emuCallLogCallback(std::uintptr_t target, int flag, const char* text);

    TargetFlashAccess flashAccess_;
    KivTargetOrvEmu* masterTarget_ = nullptr;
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
    bool connected_ = false;
    bool resetRequested_ = false;
    std::unique_ptr<KivTargetPerfAnl> perfAnl_;
    std::unique_ptr<KivTargetEvents> events_;
};
