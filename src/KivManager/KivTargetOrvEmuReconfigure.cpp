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

int KivTargetOrvEmuConnection::reconfigure(std::int32_t mode) {
    // Without a sheet to show, the target's windows are asked to reconfigure, as for any target.
    if (!hasReconfigSheet())
        return KivTarget::reconfigure(mode);
    KIV_LOG(2, "KivTargetOrvEmu::reconfigure() - BEGIN");
    KivReconfigSheet sheet;
    sheet.title = name() + ":" + "configuration";
    const bool jtagOnly = mode == modeJtagOnly;

    if (!jtagOnly && remote_ != nullptr) {
        if (std::sscanf(IpPort.c_str(), "%d", &sheet.serverPort) != 1)
            sheet.serverPort = 2000;
        sheet.serverAddress = IpAddress;
        sheet.pages.push_back(KivReconfigSheet::PageKind::Server);
    }
    const bool arm = SelectedTarget.find("ARM") != std::string::npos;
    const bool linkPages = !SelectedInterface.empty() && !SelectedInterface.starts_with('*') && !jtagOnly;
    if (SelectedInterface.empty()) {
        if (!arm && !jtagOnly && isConnected()) {
            const int answer = platform::showMessage(
                {"Do you want to change connection parameters during next Krestovan start?",
                 "Connection reconfiguration", platform::MessageButtons::YesNo,
                 platform::MessageIcon::Question});
            if (answer == platform::AnswerYes)
                setProperty("Brevoc", "");
        }
    } else if (linkPages && link_ != nullptr) {
        // The NT-family branch of the port driver check holds on this platform: its driver reports its
        // version.
        sheet.link = readLinkPages(*link_, SelectedTarget, isConnected(), true);
        sheet.linkModule = link_;
        if (sheet.link.page != KivLinkPages::Page::None)
            sheet.pages.push_back(KivReconfigSheet::PageKind::Link);
    }
    // An 80186 target also shows its processor pages, which reach the pod through its CPU layer.
    auto* target186 = dynamic_cast<KivTarget186*>(this);
    if (!jtagOnly && target186 != nullptr && target186->graph() != nullptr &&
        target186->graph()->cpu != nullptr) {
        sheet.target186 = target186;
        sheet.cpu186 = target186->graph()->cpu;
        sheet.recordServer = target186->rspServer();
        sheet.recordParallel =
            kind().interfaceKind != nullptr && equalNoCase(kind().interfaceKind, "PARALLEL");
        sheet.pages.push_back(KivReconfigSheet::PageKind::Cpu186);
    }
    if (mode != 0 && !jtagOnly && arm && emu_ != nullptr) {
        sheet.emulator = emu_;
        sheet.pages.push_back(KivReconfigSheet::PageKind::Arm);
    }
    bool jtagShown = false;
    std::string jtag;
    if (emu_ != nullptr && emu_->ParamCount() > 0 && paramOf(emu_, "JtagSM", jtag) && !jtag.empty() &&
        !jtag.starts_with('0') && paramOf(emu_, "BoardCfg", sheet.boardCfg) &&
        paramOf(emu_, "BoardDID", sheet.boardDid)) {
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
                if (target == nullptr || target == this || target->emu_ == nullptr)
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
        jtagShown = true;
    }
    if (mode == 0 && arm && emu_ != nullptr) {
        sheet.emulator = emu_;
        sheet.pages.push_back(KivReconfigSheet::PageKind::Arm);
    }
    const std::string boardCfgBefore = sheet.boardCfg;
    const std::string boardDidBefore = sheet.boardDid;

    if (!sheet.pages.empty() && !runReconfigSheet(sheet)) {
        KIV_LOG(2, "KivTargetOrvEmu::reconfigure() - FAILED (CANCEL selected)");
        return 0;
    }
    if (mode != 0 && !jtagOnly && jtagShown && arm && sheet.boardCfg == boardCfgBefore &&
        sheet.boardDid == boardDidBefore) {
        // The ARM page applied itself; nothing else changed but what the virtual I/O reads of the
        // emulator's configuration.
        if (OrvVioChannel* channel = activeVioChannel()) {
            std::uint32_t status = 0;
            channel->OnEvent(ORV_VIO_EVENT_CONFIG, status);
        }
        if (KivState* state = parts().state)
            state->change(static_cast<std::int32_t>(0x80000080u));
        return 0;
    }
    if (linkPages && link_ != nullptr && !applyLinkPages(*link_, sheet.link))
        platform::showMessage({"The serial port must be given as COM followed by its number.",
                               "Connection reconfiguration", platform::MessageButtons::Ok,
                               platform::MessageIcon::Error});
    if (jtagShown) {
        if (!sheet.boardConfigured) {
            sheet.boardCfg.clear();
            sheet.boardDid.clear();
        }
        emu_->ParamSet("BoardCfg", sheet.boardCfg.c_str());
        emu_->ParamSet("BoardDID", sheet.boardDid.c_str());
    }
    if (!jtagOnly && remote_ != nullptr &&
        (sheet.serverAddress != IpAddress || sheet.serverPort != std::atoi(IpPort.c_str()))) {
        if (!moveToServer(sheet.serverAddress, sheet.serverPort))
            return 0;
    }
    // Whatever the sheet changed, the virtual I/O reads the emulator's settings again.
    if (OrvVioChannel* channel = activeVioChannel()) {
        std::uint32_t status = 0;
        channel->OnEvent(ORV_VIO_EVENT_CONFIG, status);
    }
    KIV_LOG(2, "KivTargetOrvEmu::reconfigure() - END");
    return 1;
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
