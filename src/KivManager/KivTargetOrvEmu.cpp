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
    : KivTargetOrvEmuConnection(name, kind), KivTargetOrvEmuAsm(static_cast<KivTargetOrvEmuConfig&>(*this)) {
    setState(Start);
    registerTarget();
}

KivTargetOrvEmu::~KivTargetOrvEmu() {
    // Everything below may be in use by the activated layers: take them down first.
    // Without an emulator activation refuses, but the slaves must still go while this target exists.
    if (isActive() && activate(false) == 0) {
        KivTarget::activate(false);
        setActive(false);
    }
    // A connection that was never activated still holds its link and emulator; the connection module
    // and the probe stay with the target across connections.
    closeConnection();
    shutdown();
    dropEngines();
    dropSystemVariables();
    unregisterTarget();
}

OrvEmuComplexEvents* KivTargetOrvEmu::complexEvents() {
    return events();
}

void KivTargetOrvEmu::reactivateComplexEvents() {
    // Only a setup the emulator held goes back in; a changed one goes in before the next run anyway.
    KivTargetEvents* engine = events();
    if (engine == nullptr || engine->setupChanged())
        return;
    std::string error;
    if (!engine->activate(error))
        KIV_LOG(1, "Complex events: " + error);
}
