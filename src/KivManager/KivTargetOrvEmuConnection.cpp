// The life of a module target's connection beyond its steps: what follows the emulator from one
// connection to the next, and how an activation's session with the emulator ends and gives it back.

#include "KivManager/KivTargetOrvEmuConnection.h"

#include <string>
#include <utility>

#include "KivManager/KivTargetEvents.h"
#include "KivManager/KivTargetPerfAnl.h"
#include "KivManager/KivTargetUtil.h"
#include "core/KivframeDebug.h"
#include "core/OrvAPILocator.h"
#include "core/OrvComTCP.h"
#include "core/OrvProtocol.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvProbe.h"
#include "orvemu/OrvEmuLog.h"

KivTargetOrvEmuConnection::KivTargetOrvEmuConnection(std::string_view name, const KivTargetKind& kind)
    : KivTargetOrvEmuConfig(name, kind) {
    flashAccess_.setTarget(this);
    // The engine gets a reference to this target while the target is still being built. It then
    // stays until dropEngines, after which getPerfAnl answers null.
    perfAnl_ = std::make_unique<KivTargetPerfAnl>(*this);
}

// Defined here and not in the header, because the header only forward-declares the types held by
// unique_ptr and deleting them needs their full definitions.
KivTargetOrvEmuConnection::~KivTargetOrvEmuConnection() = default;

PrfAnl* KivTargetOrvEmuConnection::getPerfAnl() {
    return perfAnl_ != nullptr ? &perfAnl_->engine() : nullptr;
}

CevServEngine* KivTargetOrvEmuConnection::getEventsEngine() {
    return events_ != nullptr ? &events_->engine() : nullptr;
}

void KivTargetOrvEmuConnection::createEventsEngine(const DefTree& config) {
    // The old engine goes first, so each early return below leaves none, and getEventsEngine
    // answers null instead of an engine loaded from an earlier description.
    events_.reset();
    KivDefHolder description;
    std::string error;
    if (loadProcessorDef(description, "evt", config, familyRecord(), processorName(), &error) == 0) {
        KIV_LOG(1, "Cannot compile xxxxEVT.DEF file - no SETUP!");
        KIV_LOG(1, error);
        return;
    }
    auto events = std::make_unique<KivTargetEvents>();
    if (!events->load(std::move(description), emuDef(), error)) {
        KIV_LOG(1, "Cannot load xxxxEVT.DEF file - no SETUP!");
        KIV_LOG(1, error);
        return;
    }
    events_ = std::move(events);
}

IOrvEmu* KivTargetOrvEmuConnection::getOrvEmu() {
    return getState() == Normal && !isInConfig() ? emu_ : nullptr;
}

bool KivTargetOrvEmuConnection::endEmulatorSession() {
    if (resetRequested_) {
        // Cleared before the call, so one request leads to one attempt even when the emulator
        // refuses it.
        resetRequested_ = false;
        const std::uint8_t command[1] = {0x40};
        std::uint8_t answer[16] = {};
        std::uint16_t answerSize = sizeof answer;
        if (emu_->KivEscape(sizeof command, command, &answerSize, answer) == ORV_EMU_OK)
            writeSystemLog(name() + ": Emulator reset executed");
    }
    // A target connected over this link, active or not yet, keeps it.
    const bool shared = countChannelUsers(false) > 1;
    if (emulatorImplements(emu_, "KivTerm"))
        emu_->KivTerm();
    // The count includes this target, so 2 means somebody else still needs the log. Both 1 and the
    // -1 of a target that shares nothing let it be detached here.
    if (!shared && link_ != nullptr && linkLogAttached_) {
        link_->ParamSet("_log", "");
        link_->SetLogFun(nullptr, nullptr);
        linkLogAttached_ = false;
    }
    return shared;
}

void KivTargetOrvEmuConnection::dropCallLog() {
    // emu_ may point at the proxy destroyed below, so it is first turned back to the interface
    // behind it; otherwise it would dangle.
    if (callLog_ && emu_ == callLog_.get())
        emu_ = callLog_->getTarget();
    callLog_.reset();
}

void KivTargetOrvEmuConnection::saveModuleParameters(IOrvIParam* object, const char* prefix) {
    const int count = object->ParamCount();
    for (int i = 0; i < count; ++i) {
        char parameter[ORV_TEXT_BUFFER_SIZE] = {};
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        if (object->ParamGetName(i, parameter) && object->ParamGetValue(parameter, value))
            setProperty(std::string(prefix) + parameter, value);
    }
}

// Call dropCallLog first: emu_ must be the module's own interface here, not the proxy, since it is
// compared with the object and handed back to it. An interface separate from its object goes back
// before the object; when both are the same, ObjectRelease alone does it.
void KivTargetOrvEmuConnection::releaseEmulator() {
    IOrvEmu* const emu = std::exchange(emu_, nullptr);
    IOrvInterface* const emuObject = std::exchange(emuObject_, nullptr);
    emulatorConnected_ = false;
    IOrvAPI* broker = getOrvAPI();
    if (emuObject != nullptr && static_cast<IOrvInterface*>(emu) != emuObject)
        emuObject->ReleaseInterface(emu);
    if (emuObject != nullptr && broker != nullptr)
        broker->ObjectRelease(emuObject);
    // The emulator is gone and the link goes next: whatever asks next must connect again.
    connected_ = false;
}

void KivTargetOrvEmuConnection::closeConnection() {
    if (emuObject_ != nullptr || link_ != nullptr)
        releaseConnection(isCommLayerConfigured(), SelectedCpu);
    // Neither pointer is cleared, so this must run only once, as the target's last use of both
    // modules.
    if (IOrvAPI* broker = getOrvAPI())
        for (IOrvInterface* kept : {connectModule_, static_cast<IOrvInterface*>(probe_)})
            if (kept != nullptr)
                broker->ObjectRelease(kept);
}

void KivTargetOrvEmuConnection::dropEngines() {
    perfAnl_.reset();
    events_.reset();
}
