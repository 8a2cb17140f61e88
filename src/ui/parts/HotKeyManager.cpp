#include "ui/parts/HotKeyManager.h"

#include "platform/Paths.h"

#include <QAction>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct KeyName {
    const char* name;
    std::uint16_t code;
};

constexpr KeyName keyNames[] = {
    {"Esc", 0x1B}, {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23}, {"Home", 0x24}, {"Left", 0x25},
    {"Up", 0x26},  {"Right", 0x27},  {"Down", 0x28},     {"F1", 0x70},  {"F2", 0x71},   {"F3", 0x72},
    {"F4", 0x73},  {"F5", 0x74},     {"F6", 0x75},       {"F7", 0x76},  {"F8", 0x77},   {"F9", 0x78},
    {"F10", 0x79}, {"F11", 0x7A},    {"F12", 0x7B},
};

struct Modifier {
    const char* name;
    std::uint8_t flag;
};

constexpr Modifier modifiers[] = {
    {"Ctrl", HotKeyManager::Control}, {"Shift", HotKeyManager::Shift}, {"Alt", HotKeyManager::Alt}};

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Letters and digits of the text up to its first TAB.
std::string functionName(const QString& text) {
    std::string name;
    for (const QChar c : text.section(QLatin1Char('\t'), 0, 0))
        if (c.unicode() < 128 && std::isalnum(static_cast<unsigned char>(c.unicode())))
            name += static_cast<char>(c.unicode());
    return name;
}

QList<QAction*> actionsOf(QWidget* menu) {
    return menu != nullptr ? menu->actions() : QList<QAction*>{};
}

} // namespace

HotKeyManager& HotKeyManager::instance() {
    static HotKeyManager manager;
    return manager;
}

bool HotKeyManager::parseKey(const std::string& text, std::uint8_t& flags, std::uint16_t& key) {
    flags = 0;
    key = 0;
    std::string_view rest = text;
    while (rest.find('+') != std::string_view::npos) {
        const Modifier* found = nullptr;
        for (const Modifier& modifier : modifiers) {
            const std::size_t length = std::char_traits<char>::length(modifier.name);
            if (rest.size() >= length && equalNoCase(rest.substr(0, length), modifier.name)) {
                found = &modifier;
                break;
            }
        }
        if (found == nullptr)
            return false;
        flags |= found->flag;
        const std::size_t skip = std::char_traits<char>::length(found->name) + 1;
        rest.remove_prefix(std::min(skip, rest.size()));
    }
    if (rest.size() == 1) {
        const auto c = static_cast<std::uint16_t>(std::tolower(static_cast<unsigned char>(rest[0])));
        if (flags & Control)
            key = static_cast<std::uint16_t>(c - 96);
        else if (flags & Alt)
            key = c;
        else
            return false;
        return true;
    }
    for (const KeyName& name : keyNames) {
        if (equalNoCase(rest, name.name)) {
            key = name.code;
            flags |= VirtKey;
            return true;
        }
    }
    return false;
}

QKeySequence HotKeyManager::toKeySequence(const Accelerator& accelerator) {
    int modifiersQt = 0;
    if (accelerator.flags & Control)
        modifiersQt |= Qt::ControlModifier;
    if (accelerator.flags & Shift)
        modifiersQt |= Qt::ShiftModifier;
    if (accelerator.flags & Alt)
        modifiersQt |= Qt::AltModifier;
    int key = 0;
    if (accelerator.flags & VirtKey) {
        static const std::pair<std::uint16_t, int> map[] = {
            {0x1B, Qt::Key_Escape}, {0x21, Qt::Key_PageUp}, {0x22, Qt::Key_PageDown},
            {0x23, Qt::Key_End},    {0x24, Qt::Key_Home},   {0x25, Qt::Key_Left},
            {0x26, Qt::Key_Up},     {0x27, Qt::Key_Right},  {0x28, Qt::Key_Down}};
        for (const auto& [vk, qt] : map)
            if (vk == accelerator.key)
                key = qt;
        if (accelerator.key >= 0x70 && accelerator.key <= 0x7B)
            key = Qt::Key_F1 + (accelerator.key - 0x70);
    } else if ((accelerator.flags & Control) && accelerator.key >= 1 && accelerator.key <= 26) {
        key = Qt::Key_A + accelerator.key - 1;
    } else {
        key = QChar(accelerator.key).toUpper().unicode();
    }
    return QKeySequence(key | modifiersQt);
}

std::string HotKeyManager::programFolder(const std::string& programFile) {
    if (programFile.empty())
        return {};
    std::string folder = platform::toHostPath(programFile);
    folder.erase(folder.find_last_of('/') + 1);
    for (const char* last : {"/Debug/", "/Release/"}) {
        const std::size_t length = std::char_traits<char>::length(last);
        if (folder.size() >= length &&
            equalNoCase(std::string_view(folder).substr(folder.size() - length), last)) {
            folder.erase(folder.size() - length + 1);
            break;
        }
    }
    return folder;
}

void HotKeyManager::buildFunctionTable() {
    if (functionCount != -1)
        return;
    functionCount = 0;
    if (menus_)
        for (QWidget* menu : menus_())
            walk(actionsOf(menu), "");
}

void HotKeyManager::walk(const QList<QAction*>& actions, const std::string& prefix) {
    for (QAction* action : actions) {
        const std::string own = functionName(action->text().left(98));
        const std::string full = prefix.empty() ? own : prefix + "." + own;
        if (QMenu* sub = action->menu()) {
            walk(sub->actions(), full);
            continue;
        }
        const int id = action->data().isValid() ? action->data().toInt() : 0;
        if (id != 0 && !action->isSeparator()) {
            functions_.push_back({full, static_cast<unsigned>(id), {}});
            ++functionCount;
        }
    }
}

bool HotKeyManager::validateName(const std::string& name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

int HotKeyManager::assignKey(const std::string& function, const std::string& keyText) {
    std::uint8_t flags = 0;
    std::uint16_t key = 0;
    if (!parseKey(keyText, flags, key))
        return 1;
    const auto entry =
        std::find_if(functions_.begin(), functions_.end(),
                     [&function](const FunctionEntry& e) { return equalNoCase(e.name, function); });
    if (entry == functions_.end())
        return 2;
    entry->keyText = keyText;
    accelerators_.push_back({flags, key, static_cast<std::uint16_t>(entry->command)});
    return 0;
}

std::vector<std::string> HotKeyManager::searchFolders() const {
    std::vector<std::string> folders{""};
    const std::string program = programFolder(platform::programFolder() + "/");
    if (!program.empty()) {
        folders.push_back(program);
        folders.push_back(program + "Customize/HotKeys/");
    }
    return folders;
}

int HotKeyManager::loadDefinitions(const char* setName, std::ostream* report, std::string* error) {
    buildFunctionTable();
    const std::string name = setName != nullptr ? setName : "";
    std::ifstream file;
    std::string extension;
    if (!name.empty()) {
        if (!validateName(name)) {
            const std::string message = "Invalid name " + name + " (only letters and digits are allowed)";
            if (error != nullptr)
                *error = message;
            else if (report != nullptr)
                *report << "ERROR: " << message << "\n";
            return 0;
        }
        for (const char* candidate : {".kbd", ".key"}) {
            for (const std::string& folder : searchFolders()) {
                file.open(folder + name + candidate);
                if (file.is_open())
                    break;
                file.clear();
            }
            if (file.is_open()) {
                extension = candidate;
                break;
            }
        }
        if (!file.is_open()) {
            if (report != nullptr)
                *report << "ERROR: Cannot open " << name << " hotkey definition file.\n";
            return 0;
        }
    }
    accelerators_.clear();
    for (FunctionEntry& entry : functions_)
        entry.keyText.clear();
    name_ = name;

    bool rejected = false;
    std::string line;
    while (file.is_open() && std::getline(file, line)) {
        if (line.size() > 999)
            line.resize(999);
        std::istringstream tokens(line);
        std::string function, keyText;
        tokens >> function >> keyText;
        if (function.empty() || !std::isalpha(static_cast<unsigned char>(function[0])))
            continue;
        // Longer tokens than the file format allows are refused rather than cut to another name.
        const int result = function.size() > 99 || keyText.size() > 95 ? 2 : assignKey(function, keyText);
        if (result != 0 && report != nullptr) {
            rejected = true;
            *report << "WARNING: Line " << function << " " << keyText << " ignored";
            if (result == 1)
                *report << " (" << keyText << " is not valid key name)";
            else
                *report << " (" << function << " is not valid function name)";
            *report << "\n";
        }
    }
    if (sink_)
        sink_(accelerators_);
    updateMenuShortcuts(mainMenu_);

    const std::size_t count = accelerators_.size();
    if (rejected && count == 0) {
        if (report != nullptr)
            *report << "ERROR: No keys loaded from file " << name << extension << " (wrong file format).\n";
        return 0;
    }
    if (report != nullptr) {
        if (count == 0)
            *report << "Hotkey definitions cleared.\n";
        else if (count == 1)
            *report << count << " hotkey definition successfully loaded.\n";
        else
            *report << count << " hotkey definitions successfully loaded.\n";
    }
    return 1;
}

int HotKeyManager::writeDefinitions(std::ostream& out, int flags) const {
    if (flags & 1)
        out << "\n; All currently defined hotkeys\n\n";
    std::size_t width = 0;
    for (const FunctionEntry& entry : functions_)
        width = std::max(width, entry.name.size() + 1);
    for (const FunctionEntry& entry : functions_)
        if (!entry.keyText.empty())
            out << entry.name << std::string(width - entry.name.size(), ' ') << entry.keyText << "\n";
    if (flags & 2) {
        if (flags & 1)
            out << "\n; Hotkeys not defined (names of functions only)\n\n";
        for (const FunctionEntry& entry : functions_)
            if (entry.keyText.empty())
                out << "; " << entry.name << "\n";
    }
    if (flags & 1)
        out << "\n; End\n\n";
    return 1;
}

int HotKeyManager::saveDefinitions(const char* setName, std::string* error, int flags) const {
    const std::string name = setName != nullptr ? setName : "";
    if (name.empty() || !validateName(name)) {
        if (error != nullptr)
            *error = "Invalid name " + name + " (only letters and digits are allowed)";
        return 0;
    }
    // The name is letters and digits only, so the file stays in the current folder, where a load looks
    // first; ".key" is the extension the customisation command reports.
    const std::string path = name + ".key";
    std::ofstream file(path, std::ios::trunc);
    if (file.is_open())
        writeDefinitions(file, flags);
    file.close();
    if (!file) {
        if (error != nullptr)
            *error = "Cannot write " + path;
        return 0;
    }
    return 1;
}

int HotKeyManager::listDefinitionFiles() {
    definitionFiles_.clear();
    for (const std::string& folder : searchFolders()) {
        for (const char* extension : {".kbd", ".key"}) {
            std::error_code ignored;
            for (const auto& file :
                 std::filesystem::directory_iterator(folder.empty() ? "." : folder, ignored)) {
                if (file.path().extension() != extension)
                    continue;
                const std::string title = file.path().stem().string();
                if (std::find(definitionFiles_.begin(), definitionFiles_.end(), title) ==
                    definitionFiles_.end())
                    definitionFiles_.push_back(title);
            }
        }
    }
    return static_cast<int>(definitionFiles_.size());
}

bool HotKeyManager::getDefinitionFileName(int index, std::string& title) const {
    if (index < 0 || index >= static_cast<int>(definitionFiles_.size()))
        return false;
    title = definitionFiles_[static_cast<std::size_t>(index)];
    return true;
}

void HotKeyManager::updateMenuShortcuts(QWidget* menu) const {
    for (QAction* action : actionsOf(menu)) {
        QString text = action->text();
        bool marked = false;
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            if (tab + 1 >= text.size() || !text[tab + 1].isLetter())
                continue; // the menu's own hint that is not a key, such as "(DEL)", stays
            text.truncate(tab);
            marked = true;
        }
        const int id = action->data().isValid() ? action->data().toInt() : 0;
        const bool bound = std::any_of(accelerators_.begin(), accelerators_.end(),
                                       [id](const Accelerator& a) { return id != 0 && a.command == id; });
        if (bound) {
            for (const FunctionEntry& entry : functions_)
                if (entry.command == static_cast<unsigned>(id) && !entry.keyText.empty())
                    text += QLatin1Char('\t') + QString::fromStdString(entry.keyText);
            marked = true;
        }
        if (marked)
            action->setText(text);
        if (QMenu* sub = action->menu())
            updateMenuShortcuts(sub);
    }
}
