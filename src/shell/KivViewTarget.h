#pragma once
// The target a view factory's window belongs to, found by name among the targets of the program.

#include "shell/KivGuiManager.h"

#include <functional>

class KivTarget;

// Makes the view over the window's target, which is held for the call: null for a window of no target,
// or when the target is not (or no longer) there.
QWidget* createOverViewTarget(const KivViewContext& context, const std::function<QWidget*(KivTarget*)>& make);
