// Changing a connected target's link and emulator parameters in one sheet.

#include <cstdio>
#include <cstring>

#include "KivLo/KivState.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivReconfigPages.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "core/DefTree.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"
#include "core/OrvComTCP.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvVio.h"
#include "platform/MessageSink.h"

namespace {

constexpr std::int32_t modeJtagOnly = 0x99;

bool paramOf(IOrvIParam* object, const char* name, std::string& value) {
    char buffer[ORV_TEXT_BUFFER_SIZE] = {};
    if (object == nullptr || object->ParamGetValue(name, buffer) == 0)
        return false;
    value = buffer;
    return true;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

// One reconfiguration: the pages the sheet shows for this target and mode, then what the user changed
// applied to the link, the board configuration and the module server.
class KivTargetOrvEmuConnection::Reconfiguring {
public:
    Reconfiguring(KivTargetOrvEmuConnection& target, std::int32_t mode)
        : target_(target), mode_(mode), jtagOnly_(mode == modeJtagOnly) {
        sheet.title = target.name() + ":" + "configuration";
    }

    void collectPages();
    // True when the ARM page applied itself and nothing else changed; the virtual I/O and the state are
    // told of the emulator's configuration.
    bool onlyArmPageApplied(const std::string& boardCfgBefore, const std::string& boardDidBefore);
    // 1 done, 0 when the module server cannot be reached.
    int apply();

    KivReconfigSheet sheet;

private:
    void addServerPage();
    void addLinkPages();
    // An 80186 target also shows its processor pages, which reach the pod through its CPU layer.
    void add186Pages();
    void addArmPage();
    // The JTAG page when the emulator has a JTAG scan manager; a board configuration the program's
    // instances share lists the device identifiers the other targets use.
    void addJtagPage();
    void configurationChanged();

    KivTargetOrvEmuConnection& target_;
    const std::int32_t mode_;
    const bool jtagOnly_;
    bool arm_ = false;
    bool linkPages_ = false;
    bool jtagShown_ = false;
};

void KivTargetOrvEmuConnection::Reconfiguring::collectPages() {
    addServerPage();
    arm_ = target_.SelectedTarget.find("ARM") != std::string::npos;
    linkPages_ =
        !target_.SelectedInterface.empty() && !target_.SelectedInterface.starts_with('*') && !jtagOnly_;
    addLinkPages();
    add186Pages();
    if (mode_ != 0 && !jtagOnly_ && arm_ && target_.emu_ != nullptr)
        addArmPage();
    addJtagPage();
    if (mode_ == 0 && arm_ && target_.emu_ != nullptr)
        addArmPage();
}

void KivTargetOrvEmuConnection::Reconfiguring::addServerPage() {
    if (!jtagOnly_ && target_.remote_ != nullptr) {
        if (std::sscanf(target_.IpPort.c_str(), "%d", &sheet.serverPort) != 1)
            sheet.serverPort = 2000;
        sheet.serverAddress = target_.IpAddress;
        sheet.pages.push_back(KivReconfigSheet::PageKind::Server);
    }
}

void KivTargetOrvEmuConnection::Reconfiguring::addLinkPages() {
    if (target_.SelectedInterface.empty()) {
        if (!arm_ && !jtagOnly_ && target_.isConnected()) {
            const int answer = platform::showMessage(
                {"Do you want to change connection parameters during next Krestovan start?",
                 "Connection reconfiguration", platform::MessageButtons::YesNo,
                 platform::MessageIcon::Question});
            if (answer == platform::AnswerYes)
                target_.setProperty("Brevoc", "");
        }
    } else if (linkPages_ && target_.link_ != nullptr) {
        // The NT-family branch of the port driver check holds on this platform: its driver reports its
        // version.
        sheet.link = readLinkPages(*target_.link_, target_.SelectedTarget, target_.isConnected(), true);
        sheet.linkModule = target_.link_;
        if (sheet.link.page != KivLinkPages::Page::None)
            sheet.pages.push_back(KivReconfigSheet::PageKind::Link);
    }
}

void KivTargetOrvEmuConnection::Reconfiguring::add186Pages() {
    auto* target186 = dynamic_cast<KivTarget186*>(&target_);
    if (!jtagOnly_ && target186 != nullptr && target186->graph() != nullptr &&
        target186->graph()->cpu != nullptr) {
        sheet.target186 = target186;
        sheet.cpu186 = target186->graph()->cpu;
        sheet.recordServer = target186->rspServer();
        sheet.recordParallel =
            target_.kind().interfaceKind != nullptr && equalNoCase(target_.kind().interfaceKind, "PARALLEL");
        sheet.pages.push_back(KivReconfigSheet::PageKind::Cpu186);
    }
}

void KivTargetOrvEmuConnection::Reconfiguring::addArmPage() {
    sheet.emulator = target_.emu_;
    sheet.pages.push_back(KivReconfigSheet::PageKind::Arm);
}

void KivTargetOrvEmuConnection::Reconfiguring::addJtagPage() {
    IOrvEmu* emu = target_.emu_;
    std::string jtag;
    if (emu != nullptr && emu->ParamCount() > 0 && paramOf(emu, "JtagSM", jtag) && !jtag.empty() &&
        !jtag.starts_with('0') && paramOf(emu, "BoardCfg", sheet.boardCfg) &&
        paramOf(emu, "BoardDID", sheet.boardDid)) {
        std::string shared;
        KivKey<KivManager> manager{kivManagerGate};
        if (manager)
            shared = manager->boardConfigName();
        if (!shared.empty()) {
            std::lock_guard hold(*manager);
            for (KivTarget* other : manager->targets()) {
                KivTargetOrvEmu* target = other->getOrvEmuTarget();
                std::string cfg;
                std::string did;
                if (target == nullptr || target == &target_ || target->emu_ == nullptr)
                    continue;
                if (paramOf(target->emu_, "BoardCfg", cfg) && equalNoCase(cfg, shared) &&
                    paramOf(target->emu_, "BoardDID", did))
                    sheet.didsInUse.push_back(did);
            }
            sheet.boardCfg = shared;
            sheet.boardDid.clear();
            sheet.boardConfigured = true;
        } else {
            sheet.boardConfigured = !sheet.boardCfg.empty() && !sheet.boardDid.empty();
        }
        sheet.pages.push_back(KivReconfigSheet::PageKind::Jtag);
        jtagShown_ = true;
    }
}

bool KivTargetOrvEmuConnection::Reconfiguring::onlyArmPageApplied(const std::string& boardCfgBefore,
                                                                  const std::string& boardDidBefore) {
    if (mode_ != 0 && !jtagOnly_ && jtagShown_ && arm_ && sheet.boardCfg == boardCfgBefore &&
        sheet.boardDid == boardDidBefore) {
        // The ARM page applied itself; nothing else changed but what the virtual I/O reads of the
        // emulator's configuration.
        configurationChanged();
        if (KivState* state = target_.parts().state)
            state->change(static_cast<std::int32_t>(0x80000080u));
        return true;
    }
    return false;
}

int KivTargetOrvEmuConnection::Reconfiguring::apply() {
    if (linkPages_ && target_.link_ != nullptr && !applyLinkPages(*target_.link_, sheet.link))
        platform::showMessage({"The serial port must be given as COM followed by its number.",
                               "Connection reconfiguration", platform::MessageButtons::Ok,
                               platform::MessageIcon::Error});
    if (jtagShown_) {
        if (!sheet.boardConfigured) {
            sheet.boardCfg.clear();
            sheet.boardDid.clear();
        }
        target_.emu_->ParamSet("BoardCfg", sheet.boardCfg.c_str());
        target_.emu_->ParamSet("BoardDID", sheet.boardDid.c_str());
    }
    if (!jtagOnly_ && target_.remote_ != nullptr &&
        (sheet.serverAddress != target_.IpAddress || sheet.serverPort != std::atoi(target_.IpPort.c_str()))) {
        if (!target_.moveToServer(sheet.serverAddress, sheet.serverPort))
            return 0;
    }
    // Whatever the sheet changed, the virtual I/O reads the emulator's settings again.
    configurationChanged();
    KIV_LOG(2, "KivTargetOrvEmu::reconfigure() - END");
    return 1;
}

void KivTargetOrvEmuConnection::Reconfiguring::configurationChanged() {
    if (OrvVioChannel* channel = target_.activeVioChannel()) {
        std::uint32_t status = 0;
        channel->OnEvent(ORV_VIO_EVENT_CONFIG, status);
    }
}

int KivTargetOrvEmuConnection::reconfigure(std::int32_t mode) {
    // Without a sheet to show, the target's windows are asked to reconfigure, as for any target.
    if (!hasReconfigSheet())
        return KivTarget::reconfigure(mode);
    KIV_LOG(2, "KivTargetOrvEmu::reconfigure() - BEGIN");
    Reconfiguring change(*this, mode);
    change.collectPages();
    const std::string boardCfgBefore = change.sheet.boardCfg;
    const std::string boardDidBefore = change.sheet.boardDid;

    if (!change.sheet.pages.empty() && !runReconfigSheet(change.sheet)) {
        KIV_LOG(2, "KivTargetOrvEmu::reconfigure() - FAILED (CANCEL selected)");
        return 0;
    }
    if (change.onlyArmPageApplied(boardCfgBefore, boardDidBefore))
        return 0;
    return change.apply();
}

bool KivTargetOrvEmuConnection::moveToServer(const std::string& address, std::int32_t port) {
    // A remote link names no module of its own: it is the one the interface names, as when connecting.
    std::string module = link_ != nullptr && link_->Name() != nullptr ? link_->Name() : "";
    if (module.empty() && interfaceRecord() != 0 && configTree() != nullptr)
        module = defGetText(*configTree(), interfaceRecord(), "Dll", "");
    if (module.empty())
        module = "CVoidrel";
    auto next = std::make_unique<OrvComTCP>();
    std::string error;
    if (!next->ConnectServer(address.c_str(), port))
        error = "Cannot connect to machine " + address + " port " + std::to_string(port);
    else if (next->OpenRemoteModule(module.c_str()) == 0)
        error = "Cannot load DLL " + module + ".dll on machine " + address;
    if (!error.empty()) {
        next.reset();
        platform::showMessage(
            {error, "Target connection error", platform::MessageButtons::Ok, platform::MessageIcon::Error});
        KIV_LOG(2, "KivTargetOrvEmu::reconfigure() - FAILED (KivServer connection problem)");
        return false;
    }
    IOrvCom* old = link_;
    for (int i = 0; old != nullptr && i < old->ParamCount(); ++i) {
        char name[ORV_TEXT_BUFFER_SIZE] = {};
        std::string value;
        if (old->ParamGetName(i, name) != 0 && paramOf(old, name, value))
            next->ParamSet(name, value.c_str());
    }
    // The emulator holds the link it was connected with: it moves to the new one before the old goes.
    link_ = next.get();
    if (emu_ != nullptr) {
        char info[ORV_EMU_ERROR_TEXT_SIZE] = {};
        emu_->KivConnect(link_, 1, nullptr, info);
    }
    std::unique_ptr<OrvComTCP> previous = std::move(remote_);
    remote_ = std::move(next);
    IpPort = std::to_string(port);
    IpAddress = address;
    storeSelections();
    if (previous != nullptr) {
        previous->CloseRemoteModule();
        previous->DisconnectServer();
    }
    return true;
}
