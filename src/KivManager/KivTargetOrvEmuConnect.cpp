// Connecting a module target to its emulator, and bringing the link and processor back by reset.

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
#include "core/ComProtocolDummy.h"
#include "core/ComProtocolQVT.h"
#include "core/DefManager.h"
#include "core/KivIfaceLock.h"
#include "core/KivframeDebug.h"
#include "core/KivframeOrvLog.h"
#include "core/OrvAPILocator.h"
#include "core/OrvComTCP.h"
#include "core/OrvMultiApp.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvMessageBox.h"
#include "interfaces/IOrvProbe.h"
#include "interfaces/OrvEmuEscapes.h"
#include "orvemu/BankManager.h"
#include "orvemu/OrvEmuLog.h"
#include "platform/MessageSink.h"

namespace {

std::string linkError(IOrvCom* link) {
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    link->LastError(text);
    return text;
}

std::string emulatorError(IOrvEmu* emu) {
    char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
    emu->KivGetError(text);
    return text;
}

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
std::atomic<bool> chainShared{false};

// What the emulator module is handed as its link: the protocol layer, or the link itself.
void* emulatorLink(IOrvProtocol* protocol, IOrvCom* link) {
    return protocol != nullptr ? static_cast<void*>(static_cast<IOrvInterface*>(protocol))
                               : static_cast<void*>(static_cast<IOrvInterface*>(link));
}

} // namespace

IOrvProtocol* KivTargetOrvEmu::protocolLayer() const {
    return protocol_ ? protocol_.get() : moduleProtocol_;
}

IOrvProtocol* KivTargetOrvEmu::protocolInUse() const {
    if (hostProtocol_ == 0)
        return nullptr;
    return masterTarget_ != nullptr ? masterTarget_->protocolLayer() : protocolLayer();
}

void KivTargetOrvEmu::prepareProtocol() {
    if (hostProtocol_ == 0) {
        protocol_.reset();
        protocolBuffer_.clear();
        return;
    }
    if (!protocol_) {
        if (SelectedEmulator == "QVTN")
            protocol_ = std::make_unique<ComProtocolQVT>();
        else
            protocol_ = std::make_unique<ComProtocolDummy>();
    }
    protocolBuffer_.assign(0x500, 0);
    protocol_->SetBuffer(protocolBuffer_.data(), static_cast<int>(protocolBuffer_.size()), -1);
}

void KivTargetOrvEmu::setCommandLogMode(std::int32_t mode) {
    commandLogMode = mode;
}

std::int32_t KivTargetOrvEmu::getCommandLogMode() {
    return commandLogMode;
}

void KivTargetOrvEmu::setProbeRequested(bool requested) {
    probeRequested = requested;
}

void KivTargetOrvEmu::setChainShared(bool shared) {
    chainShared = shared;
}

IOrvEmu* KivTargetOrvEmu::moduleInterface() const {
    return callLog_ && emu_ == callLog_.get() ? callLog_->getTarget() : emu_;
}

bool KivTargetOrvEmu::writeCommLog(const char* text) {
    KivKey<KivOStream> stream{logGate_};
    if (!stream)
        return false;
    const std::string line = name() + ": " + (text != nullptr ? text : "");
    stream->write(line.data(), static_cast<std::streamsize>(line.size()));
    stream->flush();
    return true;
}

void KivTargetOrvEmu::linkLogCallback(void* context, int flag, const char* text) {
    auto* target = static_cast<KivTargetOrvEmu*>(context);
    KivLinkLog& ring = KivLinkLog::instance();
    ring.append(text != nullptr ? text : "", target != nullptr ? target->name() : std::string());
    if (flag == 0)
        ring.flush(target != nullptr ? target->name() : std::string());
    if (ring.level() < 2 || target == nullptr)
        return;
    target->writeCommLog(text);
}

bool KivTargetOrvEmu::emuCallLogCallback(std::uintptr_t context, int, const char* text) {
    auto* target = reinterpret_cast<KivTargetOrvEmu*>(context);
    if (KivLinkLog::instance().level() < 2 || target == nullptr)
        return true;
    // A null text asks only whether the lines are wanted.
    return text == nullptr ? static_cast<bool>(KivKey<KivOStream>{target->logGate_})
                           : target->writeCommLog(text);
}

void KivTargetOrvEmu::rebindEngines() {
    // Their calls go where the target's own go, through the call log or past it.
    if (BankManager* banks = bankManager())
        banks->setEmulator(emu_);
    if (events_ != nullptr)
        events_->connect(emu_);
    if (perfAnl_ != nullptr)
        perfAnl_->rebind(emu_);
}

void KivTargetOrvEmu::startCallLogging() {
    auto version = [](int value) { return std::to_string(value); };
    if (countChannelUsers(false) <= 1 && link_ != nullptr) {
        if (KivKey<KivOStream> stream{logGate_}) {
            const std::string line = std::string("OrvCom ") +
                                     (link_->Name() != nullptr ? link_->Name() : "") +
                                     " version: " + version(link_->Version()) + "\n";
            stream->write(line.data(), static_cast<std::streamsize>(line.size()));
            stream->flush();
        }
        link_->SetLogFun(&KivTargetOrvEmu::linkLogCallback, this);
        linkLogAttached_ = true;
    }
    if (emu_ == nullptr)
        return;
    if (KivKey<KivOStream> stream{logGate_}) {
        const std::string line = std::string("OrvEmu ") + (emu_->Name() != nullptr ? emu_->Name() : "") +
                                 " version: " + version(emu_->Version()) + "\n";
        stream->write(line.data(), static_cast<std::streamsize>(line.size()));
        stream->flush();
    }
    if (callLog_ && emu_ == callLog_.get())
        return;
    if (!callLog_)
        callLog_ = std::make_unique<OrvEmuLog>();
    callLog_->setTarget(emu_);
    callLog_->setOutput(reinterpret_cast<std::uintptr_t>(this), &KivTargetOrvEmu::emuCallLogCallback);
    emu_ = callLog_.get();
    rebindEngines();
}

void KivTargetOrvEmu::stopCallLogging() {
    if (countChannelUsers(true) < 2 && link_ != nullptr) {
        link_->ParamSet("_log", "0");
        link_->SetLogFun(nullptr, nullptr);
        linkLogAttached_ = false;
    }
    if (!callLog_ || emu_ != callLog_.get())
        return;
    emu_ = callLog_->getTarget();
    rebindEngines();
}

void KivTargetOrvEmu::startLogging(KivOStream* stream) {
    KivLinkLog& level = KivLinkLog::instance();
    if (level.level() < 2)
        level.setLevel(2);
    startCallLogging();
    if (stream != nullptr)
        logGate_.connect(stream);
}

void KivTargetOrvEmu::stopLogging() {
    stopCallLogging();
    logGate_.disconnect();
}

int KivTargetOrvEmu::setLogOption(const char* name, const char* value) {
    return callLog_ ? callLog_->setOption(name, value) : 0;
}

bool KivTargetOrvEmu::setModuleParameter(const char* name, const char* value) {
    IOrvEmu* module = moduleInterface();
    if (module == nullptr)
        return false;
    module->ParamSet(name, value);
    return true;
}

void KivTargetOrvEmu::attachSharedConfig() {
    if (orvMultiApp == nullptr || emu_ == nullptr)
        return;
    if (IOrvInterface* shared = orvMultiApp->AcquireInterface("IOrvCfg"))
        emu_->LinkAttach("SharedCfg", shared);
}

void KivTargetOrvEmu::sendLogSink() {
    if (!orvLog_ || emu_ == nullptr)
        return;
    // Where the module writes its log lines.
    std::uint8_t record[ORV_ESCAPE_LOG_SIZE];
    orvEscapeLog(record, static_cast<OrvLog*>(orvLog_.get()));
    std::uint16_t answerSize = 0;
    emu_->KivEscape(sizeof record, record, &answerSize, record);
}

IOrvEmu* KivTargetOrvEmu::getOrvEmu() {
    return getState() == Normal && !isInConfig() ? emu_ : nullptr;
}

std::int32_t KivTargetOrvEmu::connect(bool useStoredSettings) {
    if (!configTree_) {
        std::string error;
        configTree_ = definitions().load("Config", &error);
        if (!configTree_) {
            showConfigError(error);
            return 0;
        }
    }
    for (const auto& [property, text] : selections())
        getProperty(property, *text);
    // A target without family or emulator is described in the setup dialog, whose OK connects it; a run
    // without windows gets them from the profile, and without them the connection reports what it misses.
    if ((SelectedTarget.empty() || SelectedEmulator.empty()) && setup() != nullptr) {
        KivTargetSetupServer server{IpAddressUI, IpPort, !IpAddress.empty()};
        const int described = setup()->setupTarget(*this, *configTree_, server);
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

KivTargetSetup* KivTargetOrvEmu::setup() const {
    return setup_ != nullptr ? setup_ : KivTargetSetup::installed();
}

std::int32_t KivTargetOrvEmu::connectWith(const std::string& family, const std::string& emulator,
                                          const std::string& interface, const std::string* address,
                                          const std::string* port) {
    setInConfig(true);
    const std::int32_t result = connectEmulator(false, family, emulator, interface, "", address, port);
    setInConfig(false);
    return result;
}

std::string KivTargetOrvEmu::createEmulator(const DefTree& config) {
    std::string module = defGetText(config, emulator_, "Dll", "");
    if (module.empty())
        module = defGetText(config, family_, "Dll", "");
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
    emu_->KivSetCallback(0, static_cast<IOrvMessageBox*>(messageBox_.get()));
    if (KivLinkLog::instance().level() == 3 || commandLogMode != 0) {
        startCallLogging();
        if (link_ != nullptr)
            link_->ParamSet("_log", "7");
    } else if (link_ != nullptr) {
        link_->ParamSet("_log", "0");
    }
    return {};
}

std::string KivTargetOrvEmu::linkByConnectModule(bool useStored, bool& fatal, bool& quiet) {
    IOrvAPI* broker = getOrvAPI();
    if (connectModule_ == nullptr && broker != nullptr)
        connectModule_ = broker->ObjectCreate(IORV_CONNECT_NAME, "Brevoc", "");
    if (connectModule_ == nullptr) {
        fatal = true;
        return "Cannot load Brevoc.dll file";
    }
    auto* module = static_cast<IOrvConnect*>(connectModule_);
    // A run without windows has no main window to hand.
    module->SetParentWindow(nullptr);
    std::string choices = defGetText(*configTree_, emulator_, "Brevoc", "");
    if (chainShared)
        choices += ";Shared";
    std::string connectLine;
    if (useStored)
        getProperty("Brevoc", connectLine);
    writeSystemLog(name() + ": Connecting to emulator - START");
    IOrvInterface* object = module->Connect(connectLine.c_str(), choices.c_str());
    if (object == nullptr) {
        quiet = true;
        return "Cannot connect to emulator";
    }
    IOrvCom* link = nullptr;
    if (strcasecmp(object->InterfaceName(), IORV_COM_NAME) == 0) {
        link = static_cast<IOrvCom*>(object);
    } else {
        lockConnectLayer(static_cast<IOrvProtocol*>(object));
        link = moduleProtocol_->GetCom();
    }
    connectObject_ = object;
    const char* description = module->GetConnectSpec(object);
    const std::string text = description != nullptr ? description : "";
    writeSystemLog(name() + ": " + text);
    setProperty("Brevoc", text);
    remote_.reset();
    link_ = link;
    linkFromBroker_ = false;
    masterTarget_ = nullptr;
    if (link_ == nullptr) {
        quiet = true;
        return "Cannot connect to emulator";
    }
    return {};
}

void KivTargetOrvEmu::lockConnectLayer(IOrvProtocol* layer) {
    moduleProtocol_ = layer;
    // Others on the same emulator wait until this connection is done.
    connectLock_.attach(layer);
}

bool KivTargetOrvEmu::linkByProbe() {
    IOrvProbe* probe = probe_;
    writeSystemLog(name() + ": Connecting to probe - START");
    if (KivframeDebug* programLog = KivframeDebug::instance())
        if (KivKey<KivOStream> stream{*programLog})
            probe->Attach("OrvTerminalLog", &*stream);
    if (probe->Connect("Strovik,V-tap", -1, 0, 0) == 0)
        return false;
    writeSystemLog(name() + ": Connecting to probe - DONE");
    IOrvInterface* layer = probe->AcquireInterface("ComProtocol");
    if (layer == nullptr)
        return true;
    lockConnectLayer(static_cast<IOrvProtocol*>(layer));
    remote_.reset();
    link_ = moduleProtocol_->GetCom();
    linkFromBroker_ = false;
    masterTarget_ = nullptr;
    return link_ != nullptr;
}

void KivTargetOrvEmu::releaseConnectLock() {
    connectLock_.release();
}

void KivTargetOrvEmu::giveBackModuleLink() {
    releaseConnectLock();
    if (connectObject_ != nullptr && connectModule_ != nullptr)
        static_cast<IOrvConnect*>(connectModule_)->Disconnect(connectObject_);
    if (connectObject_ != nullptr)
        link_ = nullptr; // it was the object, or lay under it
    connectObject_ = nullptr;
    moduleProtocol_ = nullptr;
}

std::string KivTargetOrvEmu::linkByInterface(const std::string* address, const std::string* port) {
    std::string module = interface_ != 0 ? defGetText(*configTree_, interface_, "Dll", "") : "";
    if (module.empty())
        module = "CVoidrel";
    // A target connected again gives back the link of its earlier connection, which would otherwise stay
    // open on its port and never be released; another target's link stays open for it.
    releaseLink(countChannelUsers(false) > 1);
    remote_.reset();
    if (address != nullptr) {
        int number = 2000;
        if (port == nullptr || std::sscanf(port->c_str(), "%d", &number) != 1)
            number = 2000;
        remote_ = std::make_unique<OrvComTCP>();
        if (!remote_->ConnectServer(address->c_str(), number))
            return "Cannot connect to machine " + *address + " port " + std::to_string(number);
        if (remote_->OpenRemoteModule(module.c_str()) == 0)
            return "Cannot load DLL " + module + ".dll on machine " + *address;
        link_ = remote_.get();
        linkFromBroker_ = false;
        return {};
    }
    IOrvAPI* broker = getOrvAPI();
    IOrvInterface* object = broker != nullptr ? broker->ObjectCreate("IOrvCom", module.c_str(), "") : nullptr;
    if (object == nullptr)
        return "Cannot load " + module;
    link_ = static_cast<IOrvCom*>(object);
    linkFromBroker_ = true;
    return {};
}

std::string KivTargetOrvEmu::channelDescription() {
    return linkDescription(link_, SelectedTarget);
}

std::int32_t KivTargetOrvEmu::init(std::string& error) {
    if (getState() == Error) {
        error = "Target initialization failed";
        return 0;
    }
    if (link_ == nullptr) {
        error = "No communication layer";
        setState(Error);
        return 0;
    }
    error = linkError(link_);
    if (error.empty())
        return 1;
    setState(Error);
    return 0;
}

const char* KivTargetOrvEmu::getInfoText() {
    // Four fields: emulator line (32), its version (32), an empty third one (40) and free text (1024).
    char* record = infoText();
    std::memset(record, 0, infoTextSize);
    auto put = [](char* field, std::size_t size, const std::string& text) {
        const std::size_t taken = std::min(text.size(), size - 1);
        std::memcpy(field, text.data(), taken);
        field[taken] = 0;
    };
    auto version = [](unsigned value) {
        char text[16];
        std::snprintf(text, sizeof text, "%2u.%02u", value / 100, value % 100);
        return std::string(text);
    };
    put(record, 32, "OrvEmu(" + SelectedTarget + ", " + SelectedEmulator + ")");
    std::uint16_t emuVersion = 0;
    if (emu_ != nullptr)
        emu_->KivVersion(&emuVersion);
    put(record + 32, 32, version(emuVersion));
    std::string text;
    if (link_ != nullptr) {
        text += std::string("OrvCom(") + (link_->Name() != nullptr ? link_->Name() : "") + ") version " +
                version(static_cast<unsigned>(link_->Version()) & 0xFFFF) + "\n";
        const int count = link_->ParamCount();
        if (count > 0)
            text += "Communication parameters:\n";
        for (int i = 0; i < count; ++i) {
            char paramName[ORV_TEXT_BUFFER_SIZE] = {};
            if (!link_->ParamGetName(i, paramName)) {
                text += "  ???\n";
                continue;
            }
            char value[ORV_TEXT_BUFFER_SIZE] = {};
            text += std::string("  ") + paramName + "=" +
                    (link_->ParamGetValue(paramName, value) ? value : "???") + "\n";
        }
    }
    if (emu_ != nullptr) {
        for (std::uint8_t i = 0;; ++i) {
            char line[ORV_EMU_ERROR_TEXT_SIZE] = {};
            if (emu_->KivInfo(i, line) != ORV_EMU_OK || line[0] == 0 || i == 255)
                break;
            if (i == 0)
                text += "Additional INFO:\n";
            text += std::string("  ") + line + "\n";
        }
    }
    std::string info;
    if (getProperty("INFO", info))
        text += info + "\n";
    text += std::string(26, '-') + "\n";
    // A text longer than its field is cut there.
    put(record + 104, infoTextSize - 104, text);
    return record;
}

std::int32_t KivTargetOrvEmu::openChannel() {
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

std::int32_t KivTargetOrvEmu::connectionLoop(bool useStored, std::string& error) {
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

std::int32_t KivTargetOrvEmu::connectEmulator(bool useStored, const std::string& family,
                                              const std::string& emulator, const std::string& interface,
                                              const std::string& processor, const std::string* address,
                                              const std::string* port) {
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
        if (!configTree_) {
            configTree_ = definitions().load("Config", &error);
            if (!configTree_) {
                fatal = true;
                return false;
            }
        }
        const DefTree& config = *configTree_;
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
        SelectedCpu = processorName_;
        if (loadProcessorDef(emuDef_, "emu", config, family_, processorName_, &error) == 0) {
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
        if (loadProcessorDef(cpuDef_, "cpu", config, family_, processorName_, &error) == 0 ||
            loadProcessorDef(uiDef_, "ui", config, family_, processorName_, &error) == 0) {
            fatal = true;
            return false;
        }
        std::string traceError;
        if (loadProcessorDef(traceDef_, "trace", config, family_, processorName_, &traceError,
                             &traceDefPath_) == 0) {
            KIV_LOG(1, traceError);
            // A family without a description has no trace to speak of; one that is there but does not
            // compile is said.
            if (!traceDefPath_.empty())
                reportTraceDescription(traceError);
        }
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

void KivTargetOrvEmu::releaseConnection(std::int32_t commLayerConfigured, const std::string& selectedCpu) {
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
    configImage_.clear();
    sysVars_.reset();
    configTree_.reset();
    config_ = nullptr;
    family_ = emulator_ = interface_ = processor_ = referenced_ = 0;
    configurationTree_ = nullptr;
    configurationsRecord_ = configuration_ = 0;
    cpuDef_.reset();
    emuDef_.reset();
    uiDef_.reset();
    traceDef_.reset();
    events_.reset();
    configFile_.reset();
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

std::int32_t KivTargetOrvEmu::reset(std::int32_t mode) {
    KIV_LOG(2, "KivTargetOrvEmu::reset() - BEGIN");
    if (link_ == nullptr || emu_ == nullptr) {
        KIV_LOG(2, "KivTargetOrvEmu::reset() - FAILED(orvCom == NULL)");
        return 0;
    }
    KivLinkLog::instance().flush(name());
    const bool shared = !SelectedInterface.empty() && SelectedInterface[0] == '*';
    const bool channelStep = mode != 0 && !shared;
    bool reopen = channelStep && mode != 3;
    if (channelStep && mode == 3) {
        // A link error the link cannot clear (an emulator unplugged and plugged in again, whose old
        // handle is gone) is said, and the link is opened again: re-connecting over it would fail for ever.
        if (const std::string error = linkError(link_); !error.empty()) {
            if (link_->Reset() != 0) {
                writeSystemLog(name() + ": Communication error cleared");
            } else {
                const std::string why = linkError(link_);
                writeSystemLog(name() +
                               " ERROR: Communication error not cleared: " + (why.empty() ? error : why));
                reopen = true;
            }
        }
    }
    if (reopen) {
        link_->Close();
        std::string line = name() + ": Re-opening communication channel";
        const std::string description = channelDescription();
        if (!description.empty())
            line += " (" + description + ")";
        writeSystemLog(line);
        if (link_->Open() == 0) {
            std::string text = linkError(link_);
            writeSystemLog(name() + (text.empty() ? " ERROR: Cannot re-open communication channel" : text));
            setState(Error);
            KIV_LOG(2, "KivTargetOrvEmu::reset() - FAILED(orvCom->Open FAILED)");
            return 0;
        }
        writeSystemLog(name() + ": Communication channel re-opened");
    }
    if (channelStep)
        prepareProtocol();
    IOrvProtocol* protocol = protocolInUse();
    // During a connection the module's layer is held already.
    KivIfaceLock session(connectLock_.isHeld() ? nullptr : protocol);
    if (channelStep && emulatorConnected_) {
        writeSystemLog(name() + ": Re-connecting to emulator - START");
        attachSharedConfig();
        // The module was linked to the emulator connection that ends here.
        giveBackTraceModule();
        emu_->KivTerm();
        char info[1024] = {};
        if (emu_->KivConnect(emulatorLink(protocol, link_), 1, nullptr, info) != ORV_EMU_OK) {
            std::string text = info[0] != 0 ? std::string(info) : emulatorError(emu_);
            if (text.empty())
                text = "Cannot connect to emulator";
            writeSystemLog(name() + " ERROR: Connection to emulator FAILED: " + text);
            setState(Error);
            return 0;
        }
        writeSystemLog(name() + ": Re-connecting to emulator - DONE" +
                       (info[0] != 0 ? std::string(" (") + info + ")" : std::string()));
    }
    writeSystemLog(
        name() + (emulatorConnected_ ? ": Connecting to processor - START" : ": Initial connection attempt"));
    const std::uint32_t initialised = emu_->KivInit(emulatorLink(protocol, link_));
    session.release();
    if (initialised != ORV_EMU_OK) {
        const std::string text = emulatorError(emu_);
        const std::string detail = text.empty() ? std::string() : ": " + text;
        if (emulatorConnected_) {
            writeSystemLog(name() + " ERROR: Connection to processor FAILED" + detail);
        } else {
            writeSystemLog(name() + " ERROR: Initial connection FAILED" + detail);
            setState(Error);
        }
        KIV_LOG(2, "KivTargetOrvEmu::reset() - FAILED(orvEmu->KivInit FAILED)");
        return 0;
    }
    sendLogSink();
    writeSystemLog(name() +
                   (emulatorConnected_ ? ": Connecting to processor - DONE" : ": Initial connection OK"));
    flashAccess_.attach(emu_);
    if (mode != 0)
        setState(getState() == Start ? InitOK : Normal);
    KIV_LOG(2, "KivTargetOrvEmu::reset() - OK");
    return 1;
}

void KivTargetOrvEmu::createEventsEngine(const DefTree& config) {
    events_.reset();
    KivDefHolder description;
    std::string error;
    if (loadProcessorDef(description, "evt", config, family_, processorName_, &error) == 0) {
        KIV_LOG(1, "Cannot compile xxxxEVT.DEF file - no SETUP!");
        KIV_LOG(1, error);
        return;
    }
    auto events = std::make_unique<KivTargetEvents>();
    if (!events->load(std::move(description), emuDef_.get(), error)) {
        KIV_LOG(1, "Cannot load xxxxEVT.DEF file - no SETUP!");
        KIV_LOG(1, error);
        return;
    }
    events_ = std::move(events);
}
