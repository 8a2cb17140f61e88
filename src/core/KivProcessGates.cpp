#include "core/KivProcessGates.h"

// Constructed in this order, which the gate registry keeps.
KivGate<KivManager> kivManagerGate("KivManager");
KivGate<KivGuiManager> kivGuiManagerGate("KivGuiManager");
KivGate<KivConfig> kivConfigGate("KivConfig");
