// The module target itself: its construction and destruction, the definition files it finds, its stored
// selections, the system log, and the complex-events engine its connection loads.

#include "KivManager/KivTargetOrvEmu.h"

#include <string>

#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetEvents.h"
#include "KivManager/KivTargetPerfAnl.h"
#include "core/DefManager.h"
#include "core/KivframeDebug.h"
#include "core/OrvAPILocator.h"
#include "core/OrvComTCP.h"
#include "core/OrvProtocol.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvInterface.h"
#include "interfaces/IOrvProbe.h"
#include "orvemu/OrvEmuLog.h"

KivTargetOrvEmu::KivTargetOrvEmu(std::string_view name, const KivTargetKind& kind)
    : KivTargetOrvEmuConfig(name, kind), KivTargetOrvEmuAsm(static_cast<KivTargetOrvEmuConfig&>(*this)) {
    flashAccess_.setTarget(this);
    setState(Start);
    perfAnl_ = std::make_unique<KivTargetPerfAnl>(*this);
    registerTarget();
}

KivTargetOrvEmu::~KivTargetOrvEmu() {
    // Everything below may be in use by the activated layers: take them down first.
    // Without an emulator activation refuses, but the slaves must still go while this target exists.
    if (isActive() && activate(false) == 0) {
        KivTarget::activate(false);
        setActive(false);
    }
    // A connection that was never activated still holds its link and emulator.
    if (emuObject_ != nullptr || link_ != nullptr)
        releaseConnection(isCommLayerConfigured(), SelectedCpu);
    // The connection module and the probe stay with the target across connections.
    if (IOrvAPI* broker = getOrvAPI())
        for (IOrvInterface* kept : {connectModule_, static_cast<IOrvInterface*>(probe_)})
            if (kept != nullptr)
                broker->ObjectRelease(kept);
    shutdown();
    perfAnl_.reset();
    events_.reset();
    dropSystemVariables();
    unregisterTarget();
}

PrfAnl* KivTargetOrvEmu::getPerfAnl() {
    return perfAnl_ != nullptr ? &perfAnl_->engine() : nullptr;
}

CevServEngine* KivTargetOrvEmu::getEventsEngine() {
    return events_ != nullptr ? &events_->engine() : nullptr;
}

OrvEmuComplexEvents* KivTargetOrvEmu::complexEvents() {
    return events_.get();
}

void KivTargetOrvEmu::reactivateComplexEvents() {
    // Only a setup the emulator held goes back in; a changed one goes in before the next run anyway.
    if (events_ == nullptr || events_->setupChanged())
        return;
    std::string error;
    if (!events_->activate(error))
        KIV_LOG(1, "Complex events: " + error);
}

void KivTargetOrvEmu::createEventsEngine(const DefTree& config) {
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
