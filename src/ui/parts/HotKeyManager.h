#pragma once
// Users' own keys for any command of the main menu and of the tool windows' context menus. A hot-key set
// is a text file (set name + ".kbd" or ".key") of lines "Function.Name  Ctrl+Shift+F5"; function names
// come from the menu texts (letters and digits, sub-menus joined by "."). Loading a set builds the
// accelerator table the application translates keys through and writes each command's key into the menu
// texts; writing the bindings produces a valid set file again.

#include <QMenu>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/Accelerators.h"
#include "ui/MenuResource.h"

class HotKeyManager {
public:
    enum Flags : std::uint8_t {
        VirtKey = ui::Accelerator::VirtKey,
        Shift = ui::Accelerator::Shift,
        Control = ui::Accelerator::Control,
        Alt = ui::Accelerator::Alt
    };
    using Accelerator = ui::Accelerator;
    struct FunctionEntry {
        std::string name;
        unsigned command;
        std::string keyText; // empty: no key in the current set; else the last of allKeys
        // Every key the current set binds to the function, in the set's order: a written set keeps them all.
        std::vector<std::string> allKeys;
    };

    static HotKeyManager& instance();

    // The menus whose items become functions: the main window's menu bar first, then the context
    // menus of the tool windows as their resources describe them ("Watch", "Registers", "Command",
    // "Source", "Memory", "Trace"), which need no window to be open.
    void setMenus(std::function<std::vector<QWidget*>()> menus) { menus_ = std::move(menus); }
    void setMenuResources(std::vector<const ui::MenuResource*> resources) {
        resources_ = std::move(resources);
    }
    // Receives the accelerator table after every load (the application translates keys through it).
    void setAcceleratorSink(std::function<void(const std::vector<Accelerator>&)> sink) {
        sink_ = std::move(sink);
    }
    // The main window's menu bar, whose texts a load rewrites.
    void setMainMenu(QWidget* menu) { mainMenu_ = menu; }

    // A set that is refused (no line of its file binds a key) leaves the keys in use and the set's name as
    // they were.
    int loadDefinitions(const char* name, std::ostream* report, std::string* error);
    int writeDefinitions(std::ostream& out, int flags) const;
    // Writes the current bindings as the set's ".key" file in the current folder, which a load of the set
    // opens unless a ".kbd" file of the name is found first: then nothing is written. 0 with the reason in
    // error when the name is refused (anything but letters and digits), such a ".kbd" file would be loaded
    // in its place or the file cannot be written.
    int saveDefinitions(const char* name, std::string* error, int flags) const;
    const std::string& getName() const { return name_; }
    int listDefinitionFiles();
    bool getDefinitionFileName(int index, std::string& title) const;
    void updateMenuShortcuts(QWidget* menu) const;
    // The key texts bound to the command, in table order.
    std::vector<std::string> keyTexts(unsigned command) const;

    // Key text → flags and key; false when the text names no valid key.
    static bool parseKey(const std::string& text, std::uint8_t& flags, std::uint16_t& key);
    // The program folder with a trailing "/", one level up when it is a "Debug" or "Release" folder.
    static std::string programFolder(const std::string& programFile);

    const std::vector<FunctionEntry>& functions() const { return functions_; }

private:
    void buildFunctionTable();
    void walk(const QList<QAction*>& actions, const std::string& prefix);
    int assignKey(const std::string& function, const std::string& keyText);
    static bool validateName(const std::string& name);
    std::vector<std::string> searchFolders() const;

    int functionCount = -1;
    std::vector<FunctionEntry> functions_;
    std::vector<Accelerator> accelerators_;
    std::vector<std::string> definitionFiles_;
    std::string name_;
    std::function<std::vector<QWidget*>()> menus_;
    std::vector<const ui::MenuResource*> resources_;
    std::function<void(const std::vector<Accelerator>&)> sink_;
    QWidget* mainMenu_ = nullptr;
};
