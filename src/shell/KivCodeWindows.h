#pragma once
// The source window of a target, given to the GUI manager's window kind "SOURCE".

class KivGuiManager;

void registerCodeWindows(KivGuiManager& manager);
