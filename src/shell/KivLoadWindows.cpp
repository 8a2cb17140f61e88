/*
 * Creates the two views and connects them to the parts of the target named in the context, found
 * through the gate manager. Without such a target the view is still created and returned. Links
 * for load windows come from one process-wide factory, which has to be installed before a window
 * is created to have an effect on it.
 */
#include "shell/KivLoadWindows.h"

#include "KivLoad/KivLoadView.h"
#include "KivManager/KivTarget.h"
#include "KivSym/KivSymbolBrowser.h"
#include "core/KivGateManager.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"

namespace {

KivLoadLinksFactory& linksFactory() {
    // Constructed on first use, so it can be installed during static initialization as well.
    static KivLoadLinksFactory factory;
    return factory;
}

// The window's target as a server, null without one.
KivTarget* targetNamed(const KivViewContext& context) {
    KivGateManager* manager = KivGateManager::instance();
    if (!context.target || manager == nullptr)
        return nullptr;
    // A server of another type gives null, just like a missing target.
    return dynamic_cast<KivTarget*>(manager->findServer(context.target->name));
}

} // namespace

void setLoadLinksFactory(KivLoadLinksFactory factory) {
    linksFactory() = std::move(factory);
}

QWidget* createLoadView(KivViewContext& context) {
    auto* view = new KivLoadView(context.title);
    // The bindings follow the kind as it was asked for: another name of the same template gets none.
    if (context.kind == "LOAD")
        view->bindTarget(targetNamed(context));
    // Runs after bindTarget because the factory expects a view whose gates are connected.
    if (linksFactory())
        view->setLinks(linksFactory()(*view, context));
    view->fillErasePolicyCombo();
    return view;
}

QWidget* createSymbolBrowser(KivViewContext& context) {
    auto* view = new KivSymbolBrowser;
    if (context.kind == "SYMBOLS") {
        if (KivTarget* target = targetNamed(context)) {
            view->symAcc.connect(dynamic_cast<KivSymAcc*>(target->parts().symAccGlobals));
            view->addrUniv.connect(dynamic_cast<CpuAddressUniverse*>(target->parts().addressUniverse));
        }
    }
    view->setShowSink([](const std::string& pattern, int value, std::uint32_t address, QWidget* sender) {
        // The manager is looked up at each request rather than kept, and without one the request
        // is dropped.
        if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
            manager->postGuiFocus(pattern, static_cast<std::uintptr_t>(value),
                                  static_cast<std::intptr_t>(address), sender);
    });
    return view;
}
