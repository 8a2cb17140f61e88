/*
 * Looks up the context's target by name and calls make while the key is still held; make gets null
 * when no target is found.
 */
#include "shell/KivViewTarget.h"

#include "KivManager/KivManager.h"
#include "core/KivProcessGates.h"

#include <optional>

QWidget* createOverViewTarget(const KivViewContext& context,
                              const std::function<QWidget*(KivTarget*)>& make) {
    KivTarget* target = nullptr;
    std::optional<KivKey<KivManager>> targets;
    if (context.target) {
        targets.emplace(kivManagerGate);
        if (*targets)
            target = (*targets)->findTarget(context.target->name);
    }
    return make(target);
}
