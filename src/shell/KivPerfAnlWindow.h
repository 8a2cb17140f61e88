#pragma once
// The performance-analysis window of a target, given to the GUI manager's window kind
// "PERFORMANCEANALYSIS".

class KivGuiManager;

void registerPerfAnlWindow(KivGuiManager& manager);
