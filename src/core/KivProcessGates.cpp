#include "core/KivProcessGates.h"

// Constructed in this order; each gate's construction first makes sure the global gate lock exists, so
// at process end the gates are disconnected while the lock is still there.
KivGate<KivManager> kivManagerGate("KivManager");
KivGate<KivGuiManager> kivGuiManagerGate("KivGuiManager");
KivGate<KivConfig> kivConfigGate("KivConfig");
