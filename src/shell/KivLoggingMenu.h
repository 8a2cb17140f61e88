#pragma once
// The Logging menu of the "DEBUG" window and "Full logging to Krestovan.log file" of the main menu: they
// switch the current target's call log on into its log window and off again, set the log's options,
// and open or close nothing but the communication log file's end.

#include <string>

class QMenu;
class QWidget;

namespace ui {
class CommandUi;
class Commands;
} // namespace ui

// Runs the command on the target; true when it is one of these commands (handled, even when it did
// nothing for want of a target).
bool runLoggingCommand(int id, const std::string& target);
// True when it is one of these commands; they need a current target, full logging shows whether the
// communication log file is open.
bool updateLoggingCommand(ui::CommandUi& command, const std::string& target);
// The "Logging" menu, its entries the main frame's commands.
QMenu* createLoggingMenu(ui::Commands& commands, QWidget* parent);
