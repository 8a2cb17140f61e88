// The link of a module target: acquired from the connection module, a probe, a link module or the
// target whose link it shares, with the protocol layer over it; and the module targets of this program,
// which find each other by name, count the users of a shared link, hand it over and run in groups.

#include "KivManager/KivTargetOrvEmu.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "KivManager/KivTargetUtil.h"
#include "core/ComProtocolDummy.h"
#include "core/ComProtocolQVT.h"
#include "core/KivframeDebug.h"
#include "core/OrvAPILocator.h"
#include "core/OrvComTCP.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"
#include "interfaces/IOrvProbe.h"

namespace {

std::atomic<bool> chainShared{false};

// The module targets of this program, for the targets that share a link to find each other and count
// their users.
std::mutex targetsLock;
std::vector<KivTargetOrvEmu*>& moduleTargets() {
    static std::vector<KivTargetOrvEmu*> targets;
    return targets;
}

// Targets of a run group stop and break together.
constexpr std::uint32_t multiGroupMember = 0x8;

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

void KivTargetOrvEmu::setChainShared(bool shared) {
    chainShared = shared;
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
    std::string choices = defGetText(*configTree(), emulatorRecord(), "Brevoc", "");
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
    std::string module =
        interfaceRecord() != 0 ? defGetText(*configTree(), interfaceRecord(), "Dll", "") : "";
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

void KivTargetOrvEmu::registerTarget() {
    std::lock_guard lock(targetsLock);
    moduleTargets().push_back(this);
}

void KivTargetOrvEmu::unregisterTarget() {
    std::lock_guard lock(targetsLock);
    auto& targets = moduleTargets();
    std::erase(targets, this);
}

KivTargetOrvEmu* KivTargetOrvEmu::findModuleTarget(std::string_view targetName) {
    bool managed = false;
    if (KivTargetOrvEmu* found = findManagedTarget(targetName, managed); managed)
        return found;
    std::lock_guard lock(targetsLock);
    // Names are matched as the manager matches them, without regard to case.
    for (KivTargetOrvEmu* target : moduleTargets())
        if (target->name().size() == targetName.size() &&
            strncasecmp(target->name().c_str(), targetName.data(), targetName.size()) == 0)
            return target;
    return nullptr;
}

std::int32_t KivTargetOrvEmu::countChannelUsers(bool activeOnly) const {
    if (channelGroup_ < 0 || link_ == nullptr)
        return -1;
    std::lock_guard lock(targetsLock);
    std::int32_t count = 0;
    for (const KivTargetOrvEmu* target : moduleTargets())
        if (target->link_ == link_ && (!activeOnly || target->isActive()))
            ++count;
    return count;
}

void KivTargetOrvEmu::handOverLink() {
    // A target that joined another's link owns nothing of it: handing over its empty hands would take
    // the remote client and the connection module's object from the target that does, and leave that
    // target's link dangling.
    if (link_ == nullptr || masterTarget_ != nullptr)
        return;
    std::lock_guard lock(targetsLock);
    KivTargetOrvEmu* heir = nullptr;
    for (KivTargetOrvEmu* target : moduleTargets())
        if (target != this && target->link_ == link_ &&
            (heir == nullptr || (!heir->isActive() && target->isActive())))
            heir = target;
    if (heir == nullptr)
        return;
    for (KivTargetOrvEmu* target : moduleTargets())
        if (target != heir && target->masterTarget_ == this)
            target->masterTarget_ = heir;
    heir->masterTarget_ = nullptr;
    heir->remote_ = std::move(remote_);
    heir->linkFromBroker_ = linkFromBroker_;
    heir->linkLogAttached_ = heir->linkLogAttached_ || linkLogAttached_;
    heir->connectModule_ = std::exchange(connectModule_, nullptr);
    heir->connectObject_ = std::exchange(connectObject_, nullptr);
    heir->moduleProtocol_ = std::exchange(moduleProtocol_, nullptr);
    heir->connectLock_ = std::move(connectLock_);
    if (protocol_) {
        heir->protocol_ = std::move(protocol_);
        heir->protocolBuffer_ = std::move(protocolBuffer_);
    }
    linkLogAttached_ = false;
}

void KivTargetOrvEmu::releaseLink(bool shared) {
    if (shared)
        handOverLink();
    if (!shared && connectObject_ != nullptr)
        giveBackModuleLink();
    // A probe's layer, and the link under it, stay the probe's.
    if (moduleProtocol_ != nullptr) {
        releaseConnectLock();
        moduleProtocol_ = nullptr;
        link_ = nullptr;
    }
    if (!shared && link_ != nullptr) {
        if (!SelectedInterface.empty())
            link_->Close();
        if (remote_ != nullptr && link_ == remote_.get()) {
            remote_->CloseRemoteModule();
            remote_->DisconnectServer();
        } else if (linkFromBroker_) {
            if (linkLogAttached_)
                link_->SetLogFun(nullptr, nullptr);
            if (IOrvAPI* broker = getOrvAPI())
                broker->ObjectRelease(link_);
        }
    }
    remote_.reset();
    link_ = nullptr;
    linkFromBroker_ = false;
    linkLogAttached_ = false;
    masterTarget_ = nullptr;
}

// The target manager's lock is not this layer's to take: the list of module targets has its own, which
// is enough to keep a target from leaving the list while it is asked.
void KivTargetOrvEmu::stopGroupMembers() {
    std::lock_guard lock(targetsLock);
    for (KivTargetOrvEmu* target : moduleTargets())
        if (target != this && target->isActive() && (target->multiFlag() & multiGroupMember) != 0)
            target->termPuts("stop");
}

std::uint32_t KivTargetOrvEmu::groupBreakPositions() {
    std::lock_guard lock(targetsLock);
    std::uint32_t positions = 0;
    for (KivTargetOrvEmu* target : moduleTargets()) {
        IOrvCom* link = target->link_;
        if (!target->isActive() || (target->multiFlag() & multiGroupMember) == 0 || link == nullptr)
            continue;
        if (link->Name() != nullptr && std::strcmp(link->Name(), "Dravcom") == 0)
            continue;
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        if (link->ParamGetValue("pid", value) == 0)
            continue;
        char* end = nullptr;
        const unsigned long position = std::strtoul(value, &end, 0);
        if (end != value && position <= 2)
            positions |= 1u << position;
    }
    return positions;
}
