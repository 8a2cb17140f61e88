#pragma once
// The coverage server of a target found by the target's name. Windows keep the name, not the server: the
// server goes with the activation that made it, and a window may outlive it.

#include <string_view>

class IOrvCvrgServer;
class KivTarget;

// Null when there is no such target or it has no coverage server now.
IOrvCvrgServer* coverageServerOf(std::string_view targetName);
// The coverage server of the target itself: a module target's, or the 80186 target's own (which is built
// on a module target but is not one).
IOrvCvrgServer* coverageServerOf(KivTarget& target);
