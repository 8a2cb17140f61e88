#pragma once
// Makes a window of a target's kind with the target the GUI manager named in its context; the targets'
// key is held while the window connects its gates, so the target cannot go meanwhile.

#include "KivManager/KivManager.h"
#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"

#include <optional>

template <class Make> QWidget* makeTargetView(const KivViewContext& context, Make make) {
    KivTarget* target = nullptr;
    std::optional<KivKey<KivManager>> targets;
    if (context.target) {
        targets.emplace(kivManagerGate);
        if (*targets)
            target = (*targets)->findTarget(context.target->name);
    }
    return make(target);
}
