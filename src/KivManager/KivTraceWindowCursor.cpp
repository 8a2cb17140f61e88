/*
 * Builds a private trace reader for one document on top of the trace layer that the target already
 * uses. It finds the target's own callback and cursor by their registered names, follows the
 * cursor through its cache down to the layer, and then makes a second cache, callback and cursor
 * over the same layer and servers. All lookups come before the first object is made, so a failure
 * leaves the document unchanged.
 */
#include "KivManager/KivTraceWindowCursor.h"

#include "KivAsm/KivAsm.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/KivTraceCallback.h"
#include "KivSym/KivSymBase.h"
#include "KivSymSourceServer/KivSymSourceServer.h"
#include "KivTrace/KivTraceCursor186.h"
#include "KivTrace/KivTraceCursorOrvEmu.h"
#include "KivTrace/KivTraceSrcCache.h"
#include "core/KivGateManager.h"

namespace {

// Null when the gate is empty or its server is of another type.
template <class T> T* serverOf(const KivGate<T>& gate) {
    return dynamic_cast<T*>(gate.connectedServer());
}

} // namespace

bool connectTraceWindowCursor(KivTraceDoc& document, KivTarget* target) {
    auto* emulated = dynamic_cast<KivTargetOrvEmu*>(target);
    KivGateManager* names = KivGateManager::instance();
    if (emulated == nullptr || emulated->traceDef() == nullptr || names == nullptr)
        return false;
    // The names looked up here must match those given when the target's callback and cursor were
    // made.
    const std::string base = emulated->name();
    auto* targetCallback = dynamic_cast<KivTraceCallback*>(names->findServer(base + ".kivOrvTraceCallback"));
    const bool family186 = dynamic_cast<KivTarget186*>(target) != nullptr;
    auto* targetCursor = dynamic_cast<KivTraceCursor*>(
        names->findServer(base + (family186 ? ".KivTraceCursor186" : ".KivTraceCursorOrvEmu")));
    if (targetCallback == nullptr || targetCursor == nullptr)
        return false;
    auto* targetCache = dynamic_cast<KivTraceSrcCache*>(targetCursor->sourceGate().connectedServer());
    KivTraceSrc* layer = targetCache != nullptr ? serverOf(targetCache->sourceGate()) : nullptr;
    if (layer == nullptr)
        return false;

    // Each is made after what it reads, so that it goes before it.
    const std::string& title = document.title();
    auto* cache = document.own(std::make_unique<KivTraceSrcCache>(
        title + ".kivTraceCache", KivTraceSrcCache::windowOptions(emulated->familyName())));
    cache->sourceGate().connect(layer);
    auto* callback = document.own(std::make_unique<KivTraceCallback>(title + ".kivOrvTraceCallback"));
    // Servers missing from the target's callback arrive as null and leave the new gate empty.
    callback->connectGates(serverOf(targetCallback->target), serverOf(targetCallback->symServer),
                           serverOf(targetCallback->asmServer), serverOf(targetCallback->srcServer),
                           serverOf(targetCallback->addrUniv), serverOf(targetCallback->state),
                           serverOf(targetCallback->kivLoCpu), serverOf(targetCallback->kivEval));
    KivTraceCursor* cursor = nullptr;
    if (family186)
        cursor = document.own(std::make_unique<KivTraceCursor186>(title + ".kivTraceCursor"));
    else
        cursor = document.own(std::make_unique<KivTraceCursorOrvEmu>(title + ".kivTraceCursor"));
    // The cursor gets its callback, source and description first; the document's gate comes last,
    // so the document is only ever connected to a cursor that has been set up.
    cursor->setCallback(callback);
    cursor->sourceGate().connect(cache);
    cursor->loadDescription(emulated->traceDef(), nullptr);
    document.cursorGate.connect(cursor);
    return true;
}
