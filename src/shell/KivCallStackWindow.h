#pragma once
// The call-stack window of a target, given to the GUI manager's window kind "CALLSTACK".

class KivGuiManager;

void registerCallStackWindow(KivGuiManager& manager);
