// Connecting a module target to its emulator: the steps of a connection in their order, the emulator
// module it creates, and giving back what a failed connection made.

#include "KivManager/KivTargetEvents.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetPerfAnl.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "KivManager/KivLinkLog.h"
#include "KivManager/KivTargetSetup.h"
#include "KivManager/KivTargetUtil.h"
#include "KivManager/OrvMessageBox.h"
#include "core/DefManager.h"
#include "core/KivIfaceLock.h"
#include "core/KivframeDebug.h"
#include "core/KivframeOrvLog.h"
#include "core/OrvAPILocator.h"
#include "core/OrvComTCP.h"
#include "core/OrvMultiApp.h"
#include "core/OrvProtocol.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvMessageBox.h"
#include "interfaces/IOrvProbe.h"
#include "interfaces/OrvEmuEscapes.h"
#include "orvemu/OrvEmuLog.h"
#include "platform/MessageSink.h"

namespace {

// Escapes whose answer the connection does not need.
void escape(IOrvEmu* emu, std::initializer_list<std::uint8_t> bytes) {
    // The list may hold at most 16 bytes, the size of this buffer. An answer is received and
    // dropped, and so is the module's result code.
    std::uint8_t command[16] = {};
    std::size_t size = 0;
    for (std::uint8_t b : bytes)
        command[size++] = b;
    std::uint8_t answer[16] = {};
    std::uint16_t answerSize = 0;
    emu->KivEscape(static_cast<std::uint16_t>(size), command, &answerSize, answer);
}

// Both switches belong to the process, not to one target. Each is read while a connection is being
// made, so a change reaches a target at its next attempt.
std::atomic<std::int32_t> commandLogMode{0};
std::atomic<bool> probeRequested{false};

} // namespace

// Any value but 0 makes createEmulator wrap the next module in the call log. A module that already
// exists keeps the logging state it was created with.
void KivTargetOrvEmuConnection::setCommandLogMode(std::int32_t mode) {
    commandLogMode = mode;
}

std::int32_t KivTargetOrvEmuConnection::getCommandLogMode() {
    return commandLogMode;
}

// Turning the request off stops a new probe from being created, but a target that already holds
// one goes on using it: linkWithoutInterfaceRecord looks at probe_ and not at this switch.
void KivTargetOrvEmuConnection::setProbeRequested(bool requested) {
    probeRequested = requested;
}

// With call logging on, emu_ is the logging wrapper and not what the module handed out. Code that
// gives the interface back, or compares it with emuObject_, needs the module's own pointer, which
// this returns; without the wrapper it is emu_ itself, possibly null.
IOrvEmu* KivTargetOrvEmuConnection::moduleInterface() const {
    return callLog_ && emu_ == callLog_.get() ? callLog_->getTarget() : emu_;
}

// Runs before KivConnect, so the module already has the shared configuration when it connects.
// Without a multi-application object, or when that has no "IOrvCfg" to give, the module is simply
// left without it.
void KivTargetOrvEmuConnection::attachSharedConfig() {
    if (orvMultiApp == nullptr || emu_ == nullptr)
        return;
    if (IOrvInterface* shared = orvMultiApp->AcquireInterface("IOrvCfg"))
        emu_->LinkAttach("SharedCfg", shared);
}

void KivTargetOrvEmuConnection::sendLogSink() {
    if (orvLog() == nullptr || emu_ == nullptr)
        return;
    // Where the module writes its log lines.
    std::uint8_t record[ORV_ESCAPE_LOG_SIZE];
    orvEscapeLog(record, static_cast<OrvLog*>(orvLog()));
    std::uint16_t answerSize = 0;
    // The record serves as command and as answer buffer, so its content must not be relied on
    // after the call.
    emu_->KivEscape(sizeof record, record, &answerSize, record);
}

// Answers 1 for success and 0 for failure or cancel, the reverse of connectEmulator, whose 0 means
// connected.
std::int32_t KivTargetOrvEmu::connect(bool useStoredSettings) {
    if (std::string error; loadConfigTree(error) == nullptr) {
        showConfigError(error);
        return 0;
    }
    readSelections();
    // A target without family or emulator is described in the setup dialog, whose OK connects it; a run
    // without windows gets them from the profile, and without them the connection reports what it misses.
    if ((SelectedTarget.empty() || SelectedEmulator.empty()) && setup() != nullptr) {
        // The dialog starts with the last address shown to the user, while the "use server" choice
        // comes from IpAddress: an empty IpAddress means a local connection even when IpAddressUI
        // still holds an address.
        KivTargetSetupServer server{IpAddressUI, IpPort, !IpAddress.empty()};
        // Three outcomes: 0 ends the connection quietly, a positive answer takes over the
        // described target, and a negative one falls through to a normal attempt with whatever
        // selections there are.
        const int described = setup()->setupTarget(*this, *configTree(), server);
        if (described == 0)
            return 0;
        if (described > 0) {
            IpAddressUI = server.address;
            // Switching the server off empties IpAddress but keeps IpAddressUI, so the typed
            // address is offered again next time.
            IpAddress = server.useServer ? server.address : std::string();
            IpPort = server.port;
            storeSelections();
            reconfigure(1);
            return 1;
        }
    }
    setInConfig(true);
    // Copies, because connectEmulator receives pointers to them and connectionMade assigns the
    // members of the same meaning; the attempt keeps the values it started with.
    const std::string address = IpAddress;
    const std::string port = IpPort;
    const bool remote = !IpAddress.empty();
    const std::int32_t result =
        connectEmulator(useStoredSettings, SelectedTarget, SelectedEmulator, SelectedInterface, SelectedCpu,
                        remote ? &address : nullptr, remote ? &port : nullptr);
    setInConfig(false);
    return result == 0 ? 1 : 0;
}

// Passes connectEmulator's code on unchanged: 0 connected, 1 when the base target named after "*"
// does not exist or is this target, 3 for any other failure. The empty processor name leaves the
// choice to selectProcessor, and stored link settings are not forced.
std::int32_t KivTargetOrvEmuConnection::connectWith(const std::string& family, const std::string& emulator,
                                                    const std::string& interface, const std::string* address,
                                                    const std::string* port) {
    setInConfig(true);
    const std::int32_t result = connectEmulator(false, family, emulator, interface, "", address, port);
    setInConfig(false);
    return result;
}

// Answers an empty string on success and the error text otherwise. The module's name comes from
// the emulator record, then from the family record, then from the fixed default. It can run again
// on a connected target: the earlier module is given back first.
std::string KivTargetOrvEmuConnection::createEmulator(const DefTree& config) {
    std::string module = defGetText(config, emulatorRecord(), "Dll", "");
    if (module.empty())
        module = defGetText(config, familyRecord(), "Dll", "");
    if (module.empty())
        module = "Voidrel";
    IOrvAPI* broker = getOrvAPI();
    if (broker != nullptr && emuObject_ != nullptr) {
        // An interface that was acquired separately goes back before the object that gave it out
        // is released. When the module's interface is the object itself, there is nothing extra to
        // give back.
        if (IOrvEmu* given = moduleInterface(); static_cast<IOrvInterface*>(given) != emuObject_)
            emuObject_->ReleaseInterface(given);
        broker->ObjectRelease(emuObject_);
        emuObject_ = nullptr;
        emu_ = nullptr;
    }
    if (broker != nullptr) {
        emuObject_ = broker->ObjectCreate("IOrvEmu", module.c_str(), "");
        // The second try looks one folder up: a module named "Abc" is asked for as "..\Abc".
        if (emuObject_ == nullptr)
            emuObject_ = broker->ObjectCreate("IOrvEmu", ("..\\" + module).c_str(), "");
    }
    if (emuObject_ == nullptr) {
        KIV_LOG(1, module + ".dll NOT loaded");
        return "Cannot load " + module + ".dll file";
    }
    KIV_LOG(1, module + ".dll loaded");
    auto* plain = static_cast<IOrvEmu*>(emuObject_);
    // The synchronous interface is preferred when the module has one. It is then a separate
    // acquisition, which is why the release code compares moduleInterface with emuObject_ before
    // calling ReleaseInterface.
    auto* sync = static_cast<IOrvEmu*>(plain->AcquireInterface("IOrvEmuSync"));
    emu_ = sync != nullptr ? sync : plain;
    if (KivframeDebug* programLog = KivframeDebug::instance())
        if (KivKey<KivOStream> stream{*programLog})
            emu_->LinkAttach("OrvTerminalLog", &*stream);
    // The module asks for message boxes through the target's service; the record holds its address.
    emu_->KivSetCallback(0, static_cast<IOrvMessageBox*>(messageBox()));
    // Comes after emu_ is set, since the call log wraps that pointer. The link's own "_log"
    // parameter is written in both branches, so a link that logged in an earlier attempt is
    // switched back when logging is off.
    if (KivLinkLog::instance().level() == 3 || commandLogMode != 0) {
        startCallLogging();
        if (link_ != nullptr)
            link_->ParamSet("_log", "7");
    } else if (link_ != nullptr) {
        link_->ParamSet("_log", "0");
    }
    return {};
}

// Answers 1 when the channel is open, -1 when it failed and the user wants another try, 0 when the
// user gives up. The failure has been shown by then, so the caller adds no message.
std::int32_t KivTargetOrvEmuConnection::openChannel() {
    // A link left open by an earlier pass is closed first, so Open starts from the same state on
    // each try.
    link_->Close();
    const std::string description = channelDescription();
    std::string line = name() + ": Opening communication channel";
    if (!description.empty())
        line += " (" + description + ")";
    writeSystemLog(line);
    if (link_->Open() != 0) {
        writeSystemLog(name() + ": Communication channel opened");
        return 1;
    }
    std::string error = linkError(link_);
    if (error.empty())
        error = "Cannot open";
    // The opening line is written again with the reason behind it, so the failure can be read in
    // the log without the line before.
    writeSystemLog(line + " " + error);
    return askRetry(name(), "Communication channel error",
                    "Channel:\n\n" + description + "\n\nError: " + error)
               ? -1
               : 0;
}

// Answers 1 once connected and 0 when the user gave up. A retry clears the configured mark before
// the next pass. For example, with stored settings pass 1 restores the parameters; if opening then
// fails and the user retries, pass 2 finds neither stored settings nor the mark and calls
// reconfigure(0), so the user can change what did not work.
std::int32_t KivTargetOrvEmuConnection::connectionLoop(bool useStored, std::string& error) {
    for (int pass = 1;; ++pass) {
        if (!configureLink(useStored && pass == 1))
            return 0;
        // A shared link is open while its base target is connected.
        // A link from the connection module is open when it is handed over.
        const std::int32_t opened =
            masterTarget_ != nullptr || connectObject_ != nullptr || moduleProtocol_ != nullptr
                ? 1
                : openChannel();
        if (opened == 0)
            return 0;
        if (opened < 0) {
            setCommLayerConfigured(false);
            continue;
        }
        askEmulator();
        attachProtocol();
        // A module without KivConnect counts as connected as soon as its protocol is attached;
        // whether it answers at all shows in resetProcessor.
        if (!kivConnectImplemented_)
            return 1;
        // Both 1 and 0 are final here; a negative answer stands for a retry and goes round the
        // loop.
        if (const std::int32_t connected = connectToEmulator(useStored, error); connected >= 0)
            return connected;
        setCommLayerConfigured(false);
    }
}

// Makes the link's parameters ready, by restoring them or by asking through reconfigure. False
// means that reconfigure answered 0, and connectionLoop then ends instead of trying again.
bool KivTargetOrvEmuConnection::configureLink(bool stored) {
    // Stored settings are taken without asking checkBoardCfg. Otherwise the mark alone is not
    // enough: a link marked as configured whose board check fails is configured anew.
    if (stored || (isCommLayerConfigured() && checkBoardCfg(emu_))) {
        restoreParameters(link_, emu_);
    } else {
        if (reconfigure(isCommLayerConfigured() ? 0x99 : 0) == 0) {
            setCommLayerConfigured(false);
            return false;
        }
        setCommLayerConfigured(true);
    }
    return true;
}

// Must run before attachProtocol and before the loop tests kivConnectImplemented_: the flags for
// KivConnect and KivGetConfig are set here, anew on every pass.
void KivTargetOrvEmuConnection::askEmulator() {
    std::uint32_t flags = 0;
    getPropertyUInt("ConfigSelect", &flags);
    askStartupMacro(flags);
    {
        // The main window; a run without windows has none.
        std::uint8_t window[ORV_ESCAPE_WINDOW_SIZE];
        orvEscapeWindow(window, nullptr);
        std::uint16_t answerSize = 0;
        emu_->KivEscape(sizeof window, window, &answerSize, window);
    }
    std::uint8_t implemented = 0;
    // A query that fails counts the same as "not implemented".
    kivConnectImplemented_ = emu_->KivIsImplemented("KivConnect", &implemented) == ORV_EMU_OK && implemented;
    // Cleared so that the first query's answer cannot stand in for the second when the module
    // leaves the value untouched.
    implemented = 0;
    kivGetConfigImplemented_ =
        emu_->KivIsImplemented("KivGetConfig", &implemented) == ORV_EMU_OK && implemented;
    {
        std::uint8_t command[2] = {0x02, 0x01};
        std::uint8_t answer[2] = {};
        std::uint16_t size = sizeof answer;
        // The answer is a 16-bit number, low byte first: the bytes 0x34 0x12 give 0x1234. A failed
        // call or fewer than two bytes gives 0.
        hostProtocol_ = emu_->KivEscape(sizeof command, command, &size, answer) == ORV_EMU_OK && size >= 2
                            ? static_cast<std::uint16_t>(answer[0] | answer[1] << 8)
                            : 0;
    }
}

void KivTargetOrvEmuConnection::attachProtocol() {
    if (masterTarget_ != nullptr) {
        // The master's layer carries this target's requests too.
        protocol_.reset();
        protocolBuffer_.clear();
        writeSystemLog(name() + ": Using existing communication channel");
    } else if (!SelectedInterface.empty()) {
        // Without an interface selection this is skipped: a link from the probe or the connection
        // module uses no layer made here.
        prepareProtocol();
        if (protocol_)
            protocol_->Attach(link_);
    }
    const std::uint16_t group =
        masterTarget_ != nullptr && channelGroup_ > 0 ? static_cast<std::uint16_t>(channelGroup_) : 0;
    // The module is told its place on a shared link, low byte first: group 2 is sent as 2, 0. A
    // target without a master sends 0, which also replaces a group set earlier.
    escape(emu_, {0x03, 0x11, static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(group >> 8)});
    if (masterTarget_ != nullptr && masterTarget_->emu_ != nullptr)
        for (const char* parameter : {"JtagHeader", "JtagSpeed"}) {
            char value[ORV_TEXT_BUFFER_SIZE] = {};
            // A parameter the master's module cannot give is left as it is in this module.
            if (masterTarget_->emu_->ParamGetValue(parameter, value))
                emu_->ParamSet(parameter, value);
        }
}

// Answers 1 when connected; otherwise connectFailed decides between 0, give up, and -1, try again.
std::int32_t KivTargetOrvEmuConnection::connectToEmulator(bool useStored, std::string& error) {
    if (!SelectedInterface.empty())
        writeSystemLog(name() + ": Connecting to emulator - START");
    attachSharedConfig();
    char info[1024] = {};
    if (emu_->KivConnect(emulatorLink(protocolInUse(), link_), useStored ? 1 : 0, nullptr, info) ==
        ORV_EMU_OK) {
        emulatorConnected_ = true;
        // Sent after KivConnect has succeeded, so what the module reports during the connection
        // itself comes back through the info text.
        sendLogSink();
        std::string line = name() + ": Connecting to emulator - DONE";
        if (info[0] != 0)
            line += std::string(" (") + info + ")";
        // Start and success are logged for a target with an interface selection; a failure is
        // logged in either case.
        if (!SelectedInterface.empty())
            writeSystemLog(line);
        return 1;
    }
    return connectFailed(info, error);
}

std::int32_t KivTargetOrvEmuConnection::connectFailed(const char* info, std::string& error) {
    // The text from KivConnect comes first, then the module's own error, then a fixed sentence, so
    // the user never sees an empty reason.
    std::string text = info[0] != 0 ? std::string(info) : emulatorError(emu_);
    if (text.empty())
        text = "Cannot connect to emulator";
    writeSystemLog(name() + " ERROR: Connection to emulator FAILED: " + text);
    const std::string description = channelDescription();
    const std::string shown =
        description.empty() ? text : "Channel:\n\n" + description + "\n\nError: " + text;
    if (!askRetry(name(), "Error connecting to the emulator", shown)) {
        // askRetry has already shown the text; an empty error keeps connectEmulator from showing a
        // second box.
        error.clear();
        return 0;
    }
    return -1;
}

// One attempt to connect: the configuration read, the link found (over a base target, the probe, the
// connection module or the interface record), the emulator module made, configured and connected, and
// the processor reset. A step that fails leaves the error text, and whether it is a configuration
// error, for connectEmulator to show.
class KivTargetOrvEmuConnection::Connecting {
public:
    // The interface name, address and port are held by reference or pointer, so the caller's
    // strings must outlive the attempt.
    Connecting(KivTargetOrvEmuConnection& target, bool useStored, const std::string& interface,
               KivTargetOrvEmu* base, const std::string* address, const std::string* port)
        : target_(target), useStored_(useStored), interface_(interface), base_(base), address_(address),
          port_(port) {}

    // The order carries dependencies: the records found first name the processor, the link and the
    // module; the module is created with its link known, so that logging and predefined variables
    // can use it; the reset needs a configured, connected emulator. The first false stops the
    // chain, and connectEmulator undoes what was made.
    bool run() {
        return readConfiguration() && linkWithoutInterfaceRecord() && selectProcessor() && findLink() &&
               createEmulator() && configureEmulator() && resetProcessor();
    }

    // Empty after a failed run means that the user cancelled or has already been told; no box
    // follows then, unless fatal is set.
    std::string error;
    // Sends the text to showConfigError instead of the ordinary connection error box.
    bool fatal = false;

private:
    bool readConfiguration();
    // A target without a base target or an interface record is linked by the probe or by the
    // connection module.
    bool linkWithoutInterfaceRecord();
    bool selectProcessor();
    // The base target's link, shared, or the link the interface record describes.
    bool findLink();
    bool createEmulator();
    bool configureEmulator();
    bool resetProcessor();

    KivTargetOrvEmuConnection& target_;
    const bool useStored_;
    const std::string& interface_;
    KivTargetOrvEmu* const base_;
    const std::string* const address_;
    const std::string* const port_;
    // Borrowed from the target, which owns the tree; readConfiguration sets it, and the later
    // steps use it without a check.
    const DefTree* config_ = nullptr;
    // The probe lent its layer and the link under it.
    bool probeLinked_ = false;
};

bool KivTargetOrvEmuConnection::Connecting::readConfiguration() {
    if (target_.loadConfigTree(error) == nullptr) {
        fatal = true;
        return false;
    }
    config_ = target_.configTree();
    if (target_.findConfigRecords(*config_) == 0) {
        KIV_LOG(1, "BUG: Cannot find selected target in Config.def file");
        error = "Cannot find selected target in Config.def file";
        fatal = true;
        return false;
    }
    return true;
}

bool KivTargetOrvEmuConnection::Connecting::linkWithoutInterfaceRecord() {
    // The probe is created at most once per target and kept in probe_, so a later attempt finds it
    // there. If it cannot be created, the connection module is tried instead.
    if (base_ == nullptr && interface_.empty() && probeRequested && target_.probe_ == nullptr)
        if (IOrvAPI* broker = getOrvAPI())
            target_.probe_ = static_cast<IOrvProbe*>(broker->ObjectCreate(IORV_PROBE_NAME, "OrvProbe", ""));
    if (base_ == nullptr && interface_.empty() && target_.probe_ != nullptr) {
        if (!target_.linkByProbe())
            return false;
        // A probe can succeed without lending a protocol layer; the flag then stays false and
        // findLink goes on to the interface record.
        probeLinked_ = target_.moduleProtocol_ != nullptr;
    } else if (base_ == nullptr && interface_.empty()) {
        bool quiet = false;
        // The returned text decides about failure even when quiet is set; quiet just removes the
        // text, so that the attempt ends without a message.
        error = target_.linkByConnectModule(useStored_, fatal, quiet);
        if (!error.empty()) {
            if (quiet)
                error.clear();
            return false;
        }
    }
    return true;
}

bool KivTargetOrvEmuConnection::Connecting::selectProcessor() {
    std::string cfgFile;
    // Without a setup service there are no startup choices and the flags are 0. Bit 0x8000 ends
    // the attempt; bit 0x10 asks for the configuration file to be loaded before the processor is
    // chosen.
    const std::uint32_t startup =
        target_.setup() != nullptr ? target_.setup()->selectStartup(target_, cfgFile) : 0;
    if (startup & 0x8000)
        return false;
    if ((startup & 0x10) && target_.loadConfigFile() == 0)
        return false;
    const std::int32_t chosen = target_.selectProcessor(*config_);
    // Zero was reported by selectProcessor and a negative answer is a cancel, so error is left
    // alone in both cases.
    if (chosen <= 0)
        return false;
    // The name found replaces the one asked for, which may have been empty, so a successful
    // connection stores the real processor.
    target_.SelectedCpu = target_.processorName();
    if (target_.loadOwnDefinition("emu", *config_, &error) == 0) {
        fatal = true;
        return false;
    }
    return true;
}

bool KivTargetOrvEmuConnection::Connecting::findLink() {
    if (base_ != nullptr) {
        // The link is shared, not copied: both targets hold the same pointer, and
        // releaseConnection closes it when no other target uses it.
        target_.link_ = base_->link_;
        target_.linkFromBroker_ = base_->linkFromBroker_;
        target_.setCommLayerConfigured(true);
        // The group's master is its first target; each target counts one above the one it joined.
        if (base_->masterTarget_ != nullptr) {
            target_.masterTarget_ = base_->masterTarget_;
        } else {
            target_.masterTarget_ = base_;
            base_->channelGroup_ = 0;
        }
        // For example, B joins A: A gets group 0, B gets master A and group 1. C then joins B: its
        // master is A as well, not B, and its group is 2.
        target_.channelGroup_ = base_->channelGroup_ + 1;
    } else if (target_.connectObject_ == nullptr && !probeLinked_ &&
               !(error = target_.linkByInterface(address_, port_)).empty()) {
        return false;
    }
    return true;
}

bool KivTargetOrvEmuConnection::Connecting::createEmulator() {
    if (!(error = target_.createEmulator(*config_)).empty())
        return false;
    if (target_.loadOwnDefinition("cpu", *config_, &error) == 0 ||
        target_.loadOwnDefinition("ui", *config_, &error) == 0) {
        fatal = true;
        return false;
    }
    // Has no say in the result: the target connects without a trace description too.
    target_.loadTraceDescription(*config_);
    target_.createEventsEngine(*config_);
    // Text left by the steps so far is dropped; otherwise a later cancel, which sets no error,
    // would show it as the reason.
    error.clear();
    target_.definePredefinedVariables(target_.link_);
    return true;
}

bool KivTargetOrvEmuConnection::Connecting::configureEmulator() {
    std::uint8_t implemented = 0;
    // Asked of the module directly, because kivGetConfigImplemented_ is not set for this attempt
    // until askEmulator runs inside connectionLoop, and the configuration must be read before
    // that.
    if (target_.emu_->KivIsImplemented("KivGetConfig", &implemented) == ORV_EMU_OK && implemented &&
        target_.readEmulatorConfig(target_.emu_, error) == 0)
        return false;
    if (target_.chooseConfiguration(useStored_, error) <= 0)
        return false;
    // The definitions' parameters go in before the loop, so values that configureLink restores or
    // asks for come after them.
    target_.applyParameterRecords(target_.link_, target_.emu_, *config_);
    if (target_.connectionLoop(useStored_, error) == 0)
        return false;
    const bool phase = target_.kivGetConfigImplemented_
                           ? target_.runConfigurationPhase(target_.emu_, useStored_, &error) != 0
                           : true;
    // A module that has no configuration to read cannot have one selected; clearing the name keeps
    // connectionMade from storing an old one.
    if (!target_.kivGetConfigImplemented_)
        target_.SelectedConfiguration.clear();
    if (!phase)
        return false;
    target_.defineConfigVariables(target_.kivGetConfigImplemented_);
    return true;
}

bool KivTargetOrvEmuConnection::Connecting::resetProcessor() {
    // Repeats until reset answers something other than 0 or the user declines. Declining leaves
    // error empty, as the question has already shown the text.
    while (target_.reset(0) == 0) {
        // Without KivConnect this reset is the first proof that the emulator answers, so the
        // message names the emulator; with it the emulator is known to respond and the processor
        // is named.
        const std::string text = target_.kivConnectImplemented_ ? "Cannot communicate with processor"
                                                                : "Cannot communicate with the emulator";
        if (!askRetry(target_.name(),
                      target_.kivConnectImplemented_ ? "Processor initialization error"
                                                     : "Initialization error",
                      text))
            return false;
    }
    return true;
}

// Answers 0 when connected, 1 when the base target is missing or is this target itself, and 3 for
// other failures, cancels included. A return before the attempt starts leaves the selections
// untouched.
std::int32_t KivTargetOrvEmuConnection::connectEmulator(bool useStored, const std::string& family,
                                                        const std::string& emulator,
                                                        const std::string& interface,
                                                        const std::string& processor,
                                                        const std::string* address, const std::string* port) {
    // "*" and a target's name: this target reaches its emulator over that target's link.
    KivTargetOrvEmu* base = nullptr;
    // "*Main" names the target "Main" as base. It must be active and have a link, since findLink
    // takes that link over as it stands.
    if (!interface.empty() && interface[0] == '*') {
        base = findModuleTarget(std::string_view(interface).substr(1));
        if (base == nullptr || base == this)
            return 1;
        if (!base->isActive() || base->link_ == nullptr) {
            showStopBox("Target activation error", "Target " + name() +
                                                       " cannot be activated because base target " +
                                                       base->name() + " is not active");
            return 3;
        }
        // A slave finds no interface record of its own: it is given its link below.
        masterTarget_ = base;
    }
    // The attempt changes the mark and the processor name; the values at entry are kept so that
    // releaseConnection can put them back. The family, emulator and interface selections keep the
    // values of the failed attempt.
    const std::int32_t commAtEntry = isCommLayerConfigured();
    const std::string cpuAtEntry = SelectedCpu;
    SelectedTarget = family;
    // Targets on one link share one emulator, so the base's choice wins over the argument.
    SelectedEmulator = base != nullptr ? base->SelectedEmulator : emulator;
    SelectedInterface = interface;
    SelectedCpu = processor;
    Connecting attempt(*this, useStored, interface, base, address, port);
    const bool ok = attempt.run();
    // Done on success and on failure alike, before anything is shown to the user.
    releaseConnectLock();
    if (ok) {
        connectionMade(address, port);
        return 0;
    }
    // Everything is given back before the message box opens, so no half-made connection is held
    // while the box waits.
    releaseConnection(commAtEntry, cpuAtEntry);
    if (attempt.fatal)
        showConfigError(attempt.error);
    else if (!attempt.error.empty())
        showStopBox("Target connection error", attempt.error);
    return 3;
}

void KivTargetOrvEmuConnection::connectionMade(const std::string* address, const std::string* port) {
    connected_ = true;
    // The link works with the parameters it has now, stored ones included: an activation that
    // follows, or the next start, uses them instead of connecting and asking again.
    setCommLayerConfigured(true);
    if (perfAnl_ != nullptr)
        perfAnl_->connect(emu_);
    if (events_ != nullptr)
        events_->connect(emu_);
    IpAddress = address != nullptr ? *address : std::string();
    // A connection without a port stores "2000". A local connection passes null for both, so one
    // that had IpPort "3000" ends with an empty IpAddress and IpPort "2000".
    IpPort = port != nullptr ? *port : std::string("2000");
    storeSelections();
    std::string multi;
    // A default for a target that has no such property yet; a value already there is kept.
    if (!getProperty("MultiFlag", multi))
        setPropertyUInt("MultiFlag", 6);
}

// Undoes a connection at whatever step it stopped, so each member may still be null. The order
// runs from the users of the module to the module, then to the protocol layer and last to the link
// beneath it.
void KivTargetOrvEmuConnection::releaseConnection(std::int32_t commLayerConfigured,
                                                  const std::string& selectedCpu) {
    IOrvAPI* broker = getOrvAPI();
    // Read before the call log loses its target below, because moduleInterface gets the module's
    // pointer from that log.
    IOrvEmu* given = moduleInterface();
    if (emuObject_ != nullptr && given != nullptr && static_cast<IOrvInterface*>(given) != emuObject_)
        emuObject_->ReleaseInterface(given);
    // The log object stays, so it must not keep pointing at a module that is about to be released.
    if (callLog_)
        callLog_->setTarget(nullptr);
    if (perfAnl_ != nullptr)
        perfAnl_->connect(nullptr);
    if (emuObject_ != nullptr && broker != nullptr)
        broker->ObjectRelease(emuObject_);
    emuObject_ = nullptr;
    emu_ = nullptr;
    emulatorConnected_ = false;
    // Another target's link stays open for it, with what this target owned of it.
    const bool shared = countChannelUsers(false) > 1;
    // Has to happen while link_ and the ownership members still hold their values; they are
    // cleared further down.
    if (shared)
        handOverLink();
    // The layer lies over the link that goes next.
    protocol_.reset();
    protocolBuffer_.clear();
    hostProtocol_ = 0;
    forgetConfigImage();
    dropSystemVariables();
    forgetDefinitions();
    events_.reset();
    if (connectObject_ == nullptr && moduleProtocol_ != nullptr) {
        // The probe's layer and its link stay the probe's.
        releaseConnectLock();
        moduleProtocol_ = nullptr;
        // With link_ null, the steps below that detach the log, close and release pass over the
        // probe's link.
        link_ = nullptr;
    }
    if (connectObject_ != nullptr) {
        // The link goes back to the connection module before the module object itself is released.
        giveBackModuleLink();
        if (broker != nullptr && connectModule_ != nullptr)
            broker->ObjectRelease(connectModule_);
        connectModule_ = nullptr;
    }
    // The log function is removed while the link still exists, and left in place when another
    // target goes on using the link.
    if (link_ != nullptr && linkLogAttached_ && !shared)
        link_->SetLogFun(nullptr, nullptr);
    linkLogAttached_ = false;
    // A link created by the broker is closed and released by its last user; with others on it, it
    // stays open.
    if (link_ != nullptr && linkFromBroker_ && !shared) {
        link_->Close();
        if (broker != nullptr)
            broker->ObjectRelease(link_);
    }
    // link_ is a plain pointer into what remote_ owns, so the link is closed before remote_ is
    // reset and link_ is cleared right after.
    if (link_ != nullptr && link_ == remote_.get())
        link_->Close();
    remote_.reset();
    link_ = nullptr;
    linkFromBroker_ = false;
    masterTarget_ = nullptr;
    connected_ = false;
    setCommLayerConfigured(commLayerConfigured != 0);
    SelectedCpu = selectedCpu;
}
