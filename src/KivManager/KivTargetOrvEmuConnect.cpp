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
    std::uint8_t command[16] = {};
    std::size_t size = 0;
    for (std::uint8_t b : bytes)
        command[size++] = b;
    std::uint8_t answer[16] = {};
    std::uint16_t answerSize = 0;
    emu->KivEscape(static_cast<std::uint16_t>(size), command, &answerSize, answer);
}

std::atomic<std::int32_t> commandLogMode{0};
std::atomic<bool> probeRequested{false};

} // namespace

void KivTargetOrvEmuConnection::setCommandLogMode(std::int32_t mode) {
    commandLogMode = mode;
}

std::int32_t KivTargetOrvEmuConnection::getCommandLogMode() {
    return commandLogMode;
}

void KivTargetOrvEmuConnection::setProbeRequested(bool requested) {
    probeRequested = requested;
}

IOrvEmu* KivTargetOrvEmuConnection::moduleInterface() const {
    return callLog_ && emu_ == callLog_.get() ? callLog_->getTarget() : emu_;
}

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
    emu_->KivEscape(sizeof record, record, &answerSize, record);
}

std::int32_t KivTargetOrvEmu::connect(bool useStoredSettings) {
    if (std::string error; loadConfigTree(error) == nullptr) {
        showConfigError(error);
        return 0;
    }
    readSelections();
    // A target without family or emulator is described in the setup dialog, whose OK connects it; a run
    // without windows gets them from the profile, and without them the connection reports what it misses.
    if ((SelectedTarget.empty() || SelectedEmulator.empty()) && setup() != nullptr) {
        KivTargetSetupServer server{IpAddressUI, IpPort, !IpAddress.empty()};
        const int described = setup()->setupTarget(*this, *configTree(), server);
        if (described == 0)
            return 0;
        if (described > 0) {
            IpAddressUI = server.address;
            IpAddress = server.useServer ? server.address : std::string();
            IpPort = server.port;
            storeSelections();
            reconfigure(1);
            return 1;
        }
    }
    setInConfig(true);
    const std::string address = IpAddress;
    const std::string port = IpPort;
    const bool remote = !IpAddress.empty();
    const std::int32_t result =
        connectEmulator(useStoredSettings, SelectedTarget, SelectedEmulator, SelectedInterface, SelectedCpu,
                        remote ? &address : nullptr, remote ? &port : nullptr);
    setInConfig(false);
    return result == 0 ? 1 : 0;
}

std::int32_t KivTargetOrvEmuConnection::connectWith(const std::string& family, const std::string& emulator,
                                                    const std::string& interface, const std::string* address,
                                                    const std::string* port) {
    setInConfig(true);
    const std::int32_t result = connectEmulator(false, family, emulator, interface, "", address, port);
    setInConfig(false);
    return result;
}

std::string KivTargetOrvEmuConnection::createEmulator(const DefTree& config) {
    std::string module = defGetText(config, emulatorRecord(), "Dll", "");
    if (module.empty())
        module = defGetText(config, familyRecord(), "Dll", "");
    if (module.empty())
        module = "Voidrel";
    IOrvAPI* broker = getOrvAPI();
    if (broker != nullptr && emuObject_ != nullptr) {
        if (IOrvEmu* given = moduleInterface(); static_cast<IOrvInterface*>(given) != emuObject_)
            emuObject_->ReleaseInterface(given);
        broker->ObjectRelease(emuObject_);
        emuObject_ = nullptr;
        emu_ = nullptr;
    }
    if (broker != nullptr) {
        emuObject_ = broker->ObjectCreate("IOrvEmu", module.c_str(), "");
        if (emuObject_ == nullptr)
            emuObject_ = broker->ObjectCreate("IOrvEmu", ("..\\" + module).c_str(), "");
    }
    if (emuObject_ == nullptr) {
        KIV_LOG(1, module + ".dll NOT loaded");
        return "Cannot load " + module + ".dll file";
    }
    KIV_LOG(1, module + ".dll loaded");
    auto* plain = static_cast<IOrvEmu*>(emuObject_);
    auto* sync = static_cast<IOrvEmu*>(plain->AcquireInterface("IOrvEmuSync"));
    emu_ = sync != nullptr ? sync : plain;
    if (KivframeDebug* programLog = KivframeDebug::instance())
        if (KivKey<KivOStream> stream{*programLog})
            emu_->LinkAttach("OrvTerminalLog", &*stream);
    // The module asks for message boxes through the target's service; the record holds its address.
    emu_->KivSetCallback(0, static_cast<IOrvMessageBox*>(messageBox()));
    if (KivLinkLog::instance().level() == 3 || commandLogMode != 0) {
        startCallLogging();
        if (link_ != nullptr)
            link_->ParamSet("_log", "7");
    } else if (link_ != nullptr) {
        link_->ParamSet("_log", "0");
    }
    return {};
}

std::int32_t KivTargetOrvEmuConnection::openChannel() {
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
    writeSystemLog(line + " " + error);
    return askRetry(name(), "Communication channel error",
                    "Channel:\n\n" + description + "\n\nError: " + error)
               ? -1
               : 0;
}

std::int32_t KivTargetOrvEmuConnection::connectionLoop(bool useStored, std::string& error) {
    for (int pass = 1;; ++pass) {
        if ((useStored && pass == 1) || (isCommLayerConfigured() && checkBoardCfg(emu_))) {
            restoreParameters(link_, emu_);
        } else {
            if (reconfigure(isCommLayerConfigured() ? 0x99 : 0) == 0) {
                setCommLayerConfigured(false);
                return 0;
            }
            setCommLayerConfigured(true);
        }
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
        kivConnectImplemented_ =
            emu_->KivIsImplemented("KivConnect", &implemented) == ORV_EMU_OK && implemented;
        implemented = 0;
        kivGetConfigImplemented_ =
            emu_->KivIsImplemented("KivGetConfig", &implemented) == ORV_EMU_OK && implemented;
        {
            std::uint8_t command[2] = {0x02, 0x01};
            std::uint8_t answer[2] = {};
            std::uint16_t size = sizeof answer;
            hostProtocol_ = emu_->KivEscape(sizeof command, command, &size, answer) == ORV_EMU_OK && size >= 2
                                ? static_cast<std::uint16_t>(answer[0] | answer[1] << 8)
                                : 0;
        }
        if (masterTarget_ != nullptr) {
            // The master's layer carries this target's requests too.
            protocol_.reset();
            protocolBuffer_.clear();
            writeSystemLog(name() + ": Using existing communication channel");
        } else if (!SelectedInterface.empty()) {
            prepareProtocol();
            if (protocol_)
                protocol_->Attach(link_);
        }
        const std::uint16_t group =
            masterTarget_ != nullptr && channelGroup_ > 0 ? static_cast<std::uint16_t>(channelGroup_) : 0;
        escape(emu_, {0x03, 0x11, static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(group >> 8)});
        if (masterTarget_ != nullptr && masterTarget_->emu_ != nullptr)
            for (const char* parameter : {"JtagHeader", "JtagSpeed"}) {
                char value[ORV_TEXT_BUFFER_SIZE] = {};
                if (masterTarget_->emu_->ParamGetValue(parameter, value))
                    emu_->ParamSet(parameter, value);
            }
        if (!kivConnectImplemented_)
            return 1;
        if (!SelectedInterface.empty())
            writeSystemLog(name() + ": Connecting to emulator - START");
        attachSharedConfig();
        char info[1024] = {};
        if (emu_->KivConnect(emulatorLink(protocolInUse(), link_), useStored ? 1 : 0, nullptr, info) ==
            ORV_EMU_OK) {
            emulatorConnected_ = true;
            sendLogSink();
            std::string line = name() + ": Connecting to emulator - DONE";
            if (info[0] != 0)
                line += std::string(" (") + info + ")";
            if (!SelectedInterface.empty())
                writeSystemLog(line);
            return 1;
        }
        std::string text = info[0] != 0 ? std::string(info) : emulatorError(emu_);
        if (text.empty())
            text = "Cannot connect to emulator";
        writeSystemLog(name() + " ERROR: Connection to emulator FAILED: " + text);
        const std::string description = channelDescription();
        const std::string shown =
            description.empty() ? text : "Channel:\n\n" + description + "\n\nError: " + text;
        if (!askRetry(name(), "Error connecting to the emulator", shown)) {
            error.clear();
            return 0;
        }
        setCommLayerConfigured(false);
    }
}

std::int32_t KivTargetOrvEmuConnection::connectEmulator(bool useStored, const std::string& family,
                                                        const std::string& emulator,
                                                        const std::string& interface,
                                                        const std::string& processor,
                                                        const std::string* address, const std::string* port) {
    // "*" and a target's name: this target reaches its emulator over that target's link.
    KivTargetOrvEmu* base = nullptr;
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
    const std::int32_t commAtEntry = isCommLayerConfigured();
    const std::string cpuAtEntry = SelectedCpu;
    SelectedTarget = family;
    SelectedEmulator = base != nullptr ? base->SelectedEmulator : emulator;
    SelectedInterface = interface;
    SelectedCpu = processor;
    std::string error;
    bool fatal = false;
    // The probe lent its layer and the link under it.
    bool probeLinked = false;
    bool ok = [&] {
        if (loadConfigTree(error) == nullptr) {
            fatal = true;
            return false;
        }
        const DefTree& config = *configTree();
        if (findConfigRecords(config) == 0) {
            KIV_LOG(1, "BUG: Cannot find selected target in Config.def file");
            error = "Cannot find selected target in Config.def file";
            fatal = true;
            return false;
        }
        if (base == nullptr && interface.empty() && probeRequested && probe_ == nullptr)
            if (IOrvAPI* broker = getOrvAPI())
                probe_ = static_cast<IOrvProbe*>(broker->ObjectCreate(IORV_PROBE_NAME, "OrvProbe", ""));
        if (base == nullptr && interface.empty() && probe_ != nullptr) {
            if (!linkByProbe())
                return false;
            probeLinked = moduleProtocol_ != nullptr;
        } else if (base == nullptr && interface.empty()) {
            bool quiet = false;
            error = linkByConnectModule(useStored, fatal, quiet);
            if (!error.empty()) {
                if (quiet)
                    error.clear();
                return false;
            }
        }
        std::string cfgFile;
        const std::uint32_t startup = setup() != nullptr ? setup()->selectStartup(*this, cfgFile) : 0;
        if (startup & 0x8000)
            return false;
        if ((startup & 0x10) && loadConfigFile() == 0)
            return false;
        const std::int32_t chosen = selectProcessor(config);
        if (chosen <= 0)
            return false;
        SelectedCpu = processorName();
        if (loadOwnDefinition("emu", config, &error) == 0) {
            fatal = true;
            return false;
        }
        if (base != nullptr) {
            link_ = base->link_;
            linkFromBroker_ = base->linkFromBroker_;
            setCommLayerConfigured(true);
            // The group's master is its first target; each target counts one above the one it joined.
            if (base->masterTarget_ != nullptr) {
                masterTarget_ = base->masterTarget_;
            } else {
                masterTarget_ = base;
                base->channelGroup_ = 0;
            }
            channelGroup_ = base->channelGroup_ + 1;
        } else if (connectObject_ == nullptr && !probeLinked &&
                   !(error = linkByInterface(address, port)).empty()) {
            return false;
        }
        if (!(error = createEmulator(config)).empty())
            return false;
        if (loadOwnDefinition("cpu", config, &error) == 0 || loadOwnDefinition("ui", config, &error) == 0) {
            fatal = true;
            return false;
        }
        loadTraceDescription(config);
        createEventsEngine(config);
        error.clear();
        definePredefinedVariables(link_);
        std::uint8_t implemented = 0;
        if (emu_->KivIsImplemented("KivGetConfig", &implemented) == ORV_EMU_OK && implemented &&
            readEmulatorConfig(emu_, error) == 0)
            return false;
        if (chooseConfiguration(useStored, error) <= 0)
            return false;
        applyParameterRecords(link_, emu_, config);
        if (connectionLoop(useStored, error) == 0)
            return false;
        const bool phase =
            kivGetConfigImplemented_ ? runConfigurationPhase(emu_, useStored, &error) != 0 : true;
        if (!kivGetConfigImplemented_)
            SelectedConfiguration.clear();
        if (!phase)
            return false;
        defineConfigVariables(kivGetConfigImplemented_);
        while (reset(0) == 0) {
            const std::string text = kivConnectImplemented_ ? "Cannot communicate with processor"
                                                            : "Cannot communicate with the emulator";
            if (!askRetry(name(),
                          kivConnectImplemented_ ? "Processor initialization error" : "Initialization error",
                          text))
                return false;
        }
        return true;
    }();
    releaseConnectLock();
    if (ok) {
        connected_ = true;
        // The link works with the parameters it has now, stored ones included: an activation that
        // follows, or the next start, uses them instead of connecting and asking again.
        setCommLayerConfigured(true);
        if (perfAnl_ != nullptr)
            perfAnl_->connect(emu_);
        if (events_ != nullptr)
            events_->connect(emu_);
        IpAddress = address != nullptr ? *address : std::string();
        IpPort = port != nullptr ? *port : std::string("2000");
        storeSelections();
        std::string multi;
        if (!getProperty("MultiFlag", multi))
            setPropertyUInt("MultiFlag", 6);
        return 0;
    }
    releaseConnection(commAtEntry, cpuAtEntry);
    if (fatal)
        showConfigError(error);
    else if (!error.empty())
        showStopBox("Target connection error", error);
    return 3;
}

void KivTargetOrvEmuConnection::releaseConnection(std::int32_t commLayerConfigured,
                                                  const std::string& selectedCpu) {
    IOrvAPI* broker = getOrvAPI();
    IOrvEmu* given = moduleInterface();
    if (emuObject_ != nullptr && given != nullptr && static_cast<IOrvInterface*>(given) != emuObject_)
        emuObject_->ReleaseInterface(given);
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
        link_ = nullptr;
    }
    if (connectObject_ != nullptr) {
        giveBackModuleLink();
        if (broker != nullptr && connectModule_ != nullptr)
            broker->ObjectRelease(connectModule_);
        connectModule_ = nullptr;
    }
    if (link_ != nullptr && linkLogAttached_ && !shared)
        link_->SetLogFun(nullptr, nullptr);
    linkLogAttached_ = false;
    if (link_ != nullptr && linkFromBroker_ && !shared) {
        link_->Close();
        if (broker != nullptr)
            broker->ObjectRelease(link_);
    }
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
