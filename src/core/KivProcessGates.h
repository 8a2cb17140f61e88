#pragma once
// The three process-wide gates through which every component reaches the target manager, the GUI
// manager and the settings store. They exist from static initialisation on; start-up connects them.

#include "core/KivGate.h"

class KivManager;
class KivGuiManager;
class KivConfig;

extern KivGate<KivManager> kivManagerGate;       // "KivManager"
extern KivGate<KivGuiManager> kivGuiManagerGate; // "KivGuiManager"
extern KivGate<KivConfig> kivConfigGate;         // "KivConfig"
