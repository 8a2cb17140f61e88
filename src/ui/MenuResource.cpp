/*
 * Builds a QMenu tree from a MenuResource by recursion, leaving the making of each command's
 * action to the callback.
 */
#include "ui/MenuResource.h"

namespace ui {

void loadMenu(QMenu& menu, const MenuResource& items, const MenuCommand& command,
              const std::function<void(QMenu&)>& subMenu) {
    for (const MenuItem& item : items) {
        const QString text = QString::fromUtf8(item.text != nullptr ? item.text : "");
        if (item.text == nullptr) {
            menu.addSeparator();
        } else if (!item.items.empty()) {
            QMenu* sub = menu.addMenu(text);
            // The sub-menu is filled before its callback runs, so nested sub-menus are reported
            // before the one holding them.
            loadMenu(*sub, item.items, command, subMenu);
            if (subMenu)
                subMenu(*sub);
        } else if (QAction* action = command(item.id, text)) {
            menu.addAction(action);
        }
    }
}

void loadMenu(QMenu& menu, const MenuResource& items) {
    loadMenu(menu, items, [&menu](int id, const QString& text) {
        // The outermost menu owns every action, including those shown in sub-menus.
        auto* action = new QAction(text, &menu);
        action->setData(id);
        return action;
    });
}

} // namespace ui
