#pragma once
// The watch and locals windows of a target, given to the GUI manager's window kinds.

class KivGuiManager;

void registerWatchWindows(KivGuiManager& manager);
