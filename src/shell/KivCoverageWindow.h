#pragma once
// The coverage window of a target, given to the GUI manager's window kind "COVERAGE".

class KivGuiManager;

void registerCoverageWindow(KivGuiManager& manager);
