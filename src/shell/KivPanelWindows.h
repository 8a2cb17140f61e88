#pragma once
// The instrument panel as a window kind of its own, "PANEL" (the name "Nyxel" is the palette bar's): an
// empty panel, or the ".pnl" file named as the window's first argument.

#include <string>
#include <vector>

class KivGuiManager;
class QWidget;

void registerPanelWindows(KivGuiManager& manager);

// The panel view for the window's arguments; a file that cannot be read is reported and the panel
// starts empty.
QWidget* createPanelWindow(const std::vector<std::string>& argv, const std::string& title);
