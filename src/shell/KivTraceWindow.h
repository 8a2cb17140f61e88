#pragma once
// The trace window of a target, given to the GUI manager's window kind "TRACE".

class KivGuiManager;

void registerTraceWindow(KivGuiManager& manager);
