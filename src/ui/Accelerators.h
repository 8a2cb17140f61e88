#pragma once
// The application's hot-key accelerator table and its pre-translation of keys. With a table set, a key
// pressed in the main window that none of the window's own shortcuts took is looked up in the table
// before the widget with the focus sees it; the command of the first entry for that key runs on behalf of
// the main window and the key goes no further. A window that hands every key to someone else (a terminal
// in Linux mode, whose keys go to the target's program) is excluded while it says so.

#include <QKeyEvent>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

namespace ui {

// One entry as the system's accelerator tables hold it: flags, key, command. Without VirtKey the key is a
// character: a control character (1 for Ctrl+A) with Control, else the character typed with Alt.
struct Accelerator {
    enum Flags : std::uint8_t { VirtKey = 1, Shift = 4, Control = 8, Alt = 16 };
    std::uint8_t flags = 0;
    std::uint16_t key = 0;
    std::uint16_t command = 0;
};

// Whether the pressed key is the entry's key: a virtual key with exactly the entry's modifiers, a control
// character whatever Shift does, a character with Alt as typed.
bool acceleratorMatches(const Accelerator& accelerator, const QKeyEvent& key);

// Whether the key, pressed with Alt, asks for a menu or a command rather than for its character, as a
// key with Alt does on the system the windows come from: one no table binds is no character to type either.
// Ctrl with Alt stands for AltGr on some keyboards, which types.
bool isMenuKey(const QKeyEvent& key);

// Sets the table (an empty one: none) for the main window; `run` runs a command for it and tells whether
// it took the command.
void setAccelerators(QWidget* mainWindow, std::vector<Accelerator> table, std::function<bool(int)> run);
// The one window whose keys are not translated (null: none); it stops being excluded when it goes.
void setNoAcceleratorWindow(QWidget* window);
QWidget* noAcceleratorWindow();

} // namespace ui
