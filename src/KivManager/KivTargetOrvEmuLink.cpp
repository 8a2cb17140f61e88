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

// Obtains the link a target talks through and gives it back. linkByConnectModule, linkByProbe and
// linkByInterface fill link_ and note where it came from in connectObject_, moduleProtocol_,
// remote_ and linkFromBroker_; releaseLink reads those fields to pick the matching way to close.
// The two routes that return a string report success as an empty one. A protocol layer that
// arrives with a link is locked until releaseConnectLock, while prepareProtocol builds the
// target's own layer. The flag below is shared by all targets of the process, so setting it
// changes the next connection of whichever target connects.
std::atomic<bool> chainShared{false};

} // namespace

// The target's own layer wins over one that came with the link; null when there is neither.
IOrvProtocol* KivTargetOrvEmuConnection::protocolLayer() const {
    return protocol_ ? protocol_.get() : moduleProtocol_;
}

IOrvProtocol* KivTargetOrvEmuConnection::protocolInUse() const {
    // Without a host protocol the answer is null even if the link brought a layer. A target
    // sharing another's link uses that master's layer.
    if (hostProtocol_ == 0)
        return nullptr;
    return masterTarget_ != nullptr ? masterTarget_->protocolLayer() : protocolLayer();
}

void KivTargetOrvEmuConnection::prepareProtocol() {
    if (hostProtocol_ == 0) {
        protocol_.reset();
        protocolBuffer_.clear();
        return;
    }
    // An existing layer is kept, so a changed SelectedEmulator takes effect only after a pass with
    // hostProtocol_ at 0 has dropped it.
    if (!protocol_) {
        if (SelectedEmulator == "QVTN")
            protocol_ = std::make_unique<ComProtocolQVT>();
        else
            protocol_ = std::make_unique<ComProtocolDummy>();
    }
    // Zeroes 0x500 (1280) bytes on every call. The layer is given the address again because assign
    // may have moved the storage.
    protocolBuffer_.assign(0x500, 0);
    protocol_->SetBuffer(protocolBuffer_.data(), static_cast<int>(protocolBuffer_.size()), -1);
}

void KivTargetOrvEmuConnection::setChainShared(bool shared) {
    chainShared = shared;
}

std::string KivTargetOrvEmuConnection::linkByConnectModule(bool useStored, bool& fatal, bool& quiet) {
    IOrvAPI* broker = getOrvAPI();
    if (connectModule_ == nullptr && broker != nullptr)
        connectModule_ = broker->ObjectCreate(IORV_CONNECT_NAME, "Brevoc", "");
    if (connectModule_ == nullptr) {
        // fatal marks a module that cannot be created, quiet a connection that failed. Neither is
        // cleared here, so the caller sets both to false beforehand.
        fatal = true;
        return "Cannot load Brevoc.dll file";
    }
    auto* module = static_cast<IOrvConnect*>(connectModule_);
    // A run without windows has no main window to hand.
    module->SetParentWindow(nullptr);
    std::string choices = defGetText(*configTree(), emulatorRecord(), "Brevoc", "");
    // Choices "A;B" become "A;B;Shared".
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
    // The module may return the link itself or a protocol layer over it; whatever is not named as
    // a link is taken for a layer.
    if (strcasecmp(object->InterfaceName(), IORV_COM_NAME) == 0) {
        link = static_cast<IOrvCom*>(object);
    } else {
        lockConnectLayer(static_cast<IOrvProtocol*>(object));
        link = moduleProtocol_->GetCom();
    }
    // Recorded before the link is checked, so that a layer without a link can still be
    // disconnected by giveBackModuleLink.
    connectObject_ = object;
    const char* description = module->GetConnectSpec(object);
    const std::string text = description != nullptr ? description : "";
    writeSystemLog(name() + ": " + text);
    // The description becomes the connect line of a later call with useStored.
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

void KivTargetOrvEmuConnection::lockConnectLayer(IOrvProtocol* layer) {
    moduleProtocol_ = layer;
    // Others on the same emulator wait until this connection is done.
    connectLock_.attach(layer);
}

bool KivTargetOrvEmuConnection::linkByProbe() {
    IOrvProbe* probe = probe_;
    writeSystemLog(name() + ": Connecting to probe - START");
    if (KivframeDebug* programLog = KivframeDebug::instance())
        if (KivKey<KivOStream> stream{*programLog})
            probe->Attach("OrvTerminalLog", &*stream);
    if (probe->Connect("Strovik,V-tap", -1, 0, 0) == 0)
        return false;
    writeSystemLog(name() + ": Connecting to probe - DONE");
    IOrvInterface* layer = probe->AcquireInterface("ComProtocol");
    // A probe without this layer still counts as connected: link_ keeps its earlier value, so true
    // does not promise a new link.
    if (layer == nullptr)
        return true;
    lockConnectLayer(static_cast<IOrvProtocol*>(layer));
    remote_.reset();
    link_ = moduleProtocol_->GetCom();
    linkFromBroker_ = false;
    masterTarget_ = nullptr;
    return link_ != nullptr;
}

void KivTargetOrvEmuConnection::releaseConnectLock() {
    connectLock_.release();
}

void KivTargetOrvEmuConnection::giveBackModuleLink() {
    // The lock sits on a layer that Disconnect may end, so it is released first.
    releaseConnectLock();
    if (connectObject_ != nullptr && connectModule_ != nullptr)
        static_cast<IOrvConnect*>(connectModule_)->Disconnect(connectObject_);
    if (connectObject_ != nullptr)
        link_ = nullptr; // it was the object, or lay under it
    connectObject_ = nullptr;
    moduleProtocol_ = nullptr;
}

std::string KivTargetOrvEmuConnection::linkByInterface(const std::string* address, const std::string* port) {
    std::string module =
        interfaceRecord() != 0 ? defGetText(*configTree(), interfaceRecord(), "Dll", "") : "";
    if (module.empty())
        module = "CVoidrel";
    // A target connected again gives back the link of its earlier connection, which would otherwise stay
    // open on its port and never be released; another target's link stays open for it.
    releaseLink(countChannelUsers(false) > 1);
    remote_.reset();
    if (address != nullptr) {
        // A missing port or one like "abc" gives 2000, while "3000x" gives 3000.
        int number = 2000;
        if (port == nullptr || std::sscanf(port->c_str(), "%d", &number) != 1)
            number = 2000;
        // If a step below fails, remote_ stays set with link_ null; the next releaseLink discards
        // it.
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
    // Makes releaseLink return the object through the broker.
    linkFromBroker_ = true;
    return {};
}

std::string KivTargetOrvEmuConnection::channelDescription() {
    return linkDescription(link_, SelectedTarget);
}

void KivTargetOrvEmuConnection::releaseLink(bool shared) {
    // Runs first, while link_ and the fields telling its origin still hold their values. The steps
    // after it skip closing for a shared link.
    if (shared)
        handOverLink();
    // This clears link_ and moduleProtocol_, so the two blocks below are then skipped.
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
            // The log callback is detached while the object still exists.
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
