#pragma once
// The bus events window of a module target that has a complex-events engine, given to the GUI
// manager's window kind "CEVUI".

class KivGuiManager;

void registerEventsWindow(KivGuiManager& manager);
