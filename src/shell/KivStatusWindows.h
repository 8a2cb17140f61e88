#pragma once
// The status windows of a target, given to the GUI manager's window kinds.

class KivGuiManager;

void registerStatusWindows(KivGuiManager& manager);
