#pragma once
// The 80186 target's hardware-event setup form and memory mapper, given to the GUI manager's window
// kinds, and the main thread's setup requests handed to the target's setup document.

class KivGuiManager;

void registerSetupWindows(KivGuiManager& manager);
