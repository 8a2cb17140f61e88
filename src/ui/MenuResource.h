#pragma once
// A menu as its resource describes it: the items in order, each a command, a separator or a sub-menu with
// items of its own. A window builds its context menu from the description, and the hot-key manager builds
// the same menu without any window, so that every command of it can be bound to a key before the window
// was ever opened.

#include <QAction>
#include <QMenu>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace ui {

struct MenuItem {
    // A separator.
    MenuItem() = default;
    MenuItem(int command, const char* itemText) : id(command), text(itemText) {}
    MenuItem(const char* menuText, std::vector<MenuItem> menuItems)
        : text(menuText), items(std::move(menuItems)) {}

    int id = 0;                  // the command; 0 for a separator or a sub-menu
    const char* text = nullptr;  // none for a separator
    std::vector<MenuItem> items; // a sub-menu's items
};
using MenuResource = std::vector<MenuItem>;

// The action of a command item; usually the window's own (ui::Commands::add).
using MenuCommand = std::function<QAction*(int id, const QString& text)>;

// Appends the items to the menu. Each sub-menu made is handed to `subMenu` once its items are in.
void loadMenu(QMenu& menu, const MenuResource& items, const MenuCommand& command,
              const std::function<void(QMenu&)>& subMenu = {});
// The same with plain actions that carry their commands' identifiers, for a menu that is only walked.
void loadMenu(QMenu& menu, const MenuResource& items);

} // namespace ui
