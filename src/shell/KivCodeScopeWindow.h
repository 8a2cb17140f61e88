#pragma once
// The code scope window of a target, given to the GUI manager's window kind "CODESCOPE".

class KivGuiManager;

void registerCodeScopeWindow(KivGuiManager& manager);
