#pragma once
// The memory and stack windows of a target, given to the GUI manager's window kinds.

class KivGuiManager;

void registerMemoryWindows(KivGuiManager& manager);
