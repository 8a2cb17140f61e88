#pragma once
// A user's hot-key set for one scope: one context-menu command bound to a key, the set cleared and the
// folder restored when the scope ends, since the hot-key manager is one for the process.

#include <QAction>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempFolder.h"
#include "ui/parts/HotKeyManager.h"

class UserHotKeys {
public:
    // The function "<menu>.<item>" of command id bound to keyText, as a set file would bind it.
    UserHotKeys(const QString& menu, const QString& item, int command, const std::string& keyText)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder_.path());
        QAction* action = context_.addMenu(menu)->addAction(item);
        action->setData(command);
        HotKeyManager& keys = HotKeyManager::instance();
        keys.setMenus([this] { return std::vector<QWidget*>{&context_}; });
        std::ofstream(folder_.file("user.kbd"))
            << functionName(menu) << "." << functionName(item) << " " << keyText << "\n";
        loaded = keys.loadDefinitions("user", &report, nullptr);
    }
    ~UserHotKeys() {
        HotKeyManager& keys = HotKeyManager::instance();
        keys.loadDefinitions("", nullptr, nullptr);
        keys.setMenus({});
        std::filesystem::current_path(previous_);
    }
    UserHotKeys(const UserHotKeys&) = delete;
    UserHotKeys& operator=(const UserHotKeys&) = delete;

    // The text of the menu item with the command id, in a menu and its sub-menus; empty when none has it.
    static QString itemText(const QMenu& menu, int command) {
        for (QAction* action : menu.actions()) {
            if (action->data().isValid() && action->data().toInt() == command)
                return action->text();
            if (action->menu() != nullptr)
                if (QString text = itemText(*action->menu(), command); !text.isEmpty())
                    return text;
        }
        return {};
    }

    int loaded = 0;
    std::ostringstream report;

private:
    // A menu text as a function name: its letters and digits.
    static std::string functionName(const QString& text) {
        std::string name = text.toStdString();
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    }

    TempFolder folder_;
    std::filesystem::path previous_;
    QMenu context_;
};
