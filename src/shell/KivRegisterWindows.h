#pragma once
// The register windows of a target ("SFR", "REGISTERS"), given to the GUI manager's window kinds.

class KivGuiManager;

void registerRegisterWindows(KivGuiManager& manager);
