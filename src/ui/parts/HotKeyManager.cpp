/*
 * Binds keys to menu commands from a text file of function names and key texts. The first load
 * builds a table of functions from the menus. Each load then clears the old bindings, binds the
 * file's lines one by one, passes the resulting accelerator table to the sink and rewrites the key
 * texts in the main menu. Writing, saving and the key lookups read that same function table, so
 * before the first load there is nothing for them to give. Loading and saving share one list of
 * search folders, which lets a save tell whether a later load would find another file first.
 */
#include "ui/parts/HotKeyManager.h"

#include "platform/Paths.h"
#include "platform/TextLines.h"
#include "platform/UserFiles.h"

#include <QAction>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct KeyName {
    const char* name;
    std::uint16_t code;
};

// These are virtual-key codes, unlike the character codes parseKey gives for single letters, so a
// match here also sets VirtKey. Whole names are compared, so "F1" does not match "F10" and the
// order is free.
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

// parseKey matches these as prefixes. None is the beginning of another, so their order does not
// matter.
constexpr Modifier modifiers[] = {
    {"Ctrl", HotKeyManager::Control}, {"Shift", HotKeyManager::Shift}, {"Alt", HotKeyManager::Alt}};

// The size test comes first because std::equal reads as many characters of b as a has. The casts
// matter because std::tolower is undefined for a negative char.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Letters and digits of the text up to its first TAB.
std::string functionName(const QString& text) {
    // "&Open File...\tCtrl+O" gives "OpenFile". The test for codes below 128 comes before the
    // cast, which would otherwise turn some other character into an unrelated ASCII letter.
    std::string name;
    for (const QChar c : text.section(QLatin1Char('\t'), 0, 0))
        if (c.unicode() < 128 && std::isalnum(static_cast<unsigned char>(c.unicode())))
            name += static_cast<char>(c.unicode());
    return name;
}

// A null menu counts as one without items, so a load before setMainMenu simply has no texts to
// rewrite.
QList<QAction*> actionsOf(QWidget* menu) {
    return menu != nullptr ? menu->actions() : QList<QAction*>{};
}

// What opening a set file gave: nothing (no file, or none that opens as a regular file: a folder, a FIFO
// or a device is never waited on), its whole text, or a file that opened but could not be read.
struct SetFile {
    enum State { Missing, Read, Unreadable } state = Missing;
    std::string text;
};

SetFile readSetFile(const std::string& path) {
    const int fd = platform::openFileForReading(path);
    if (fd < 0)
        return {};
    SetFile file;
    struct stat status {};
    // The opened descriptor is examined, not the path, so the answer is about the very file that
    // is read below. Anything but a regular file keeps the state Missing, and the search goes on
    // to the next folder.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        file.state = SetFile::Read;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                file.text.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0)
                break;
            else if (errno != EINTR) {
                // The text read so far is dropped with the state, so half a set is not taken for a
                // whole one. A read that a signal interrupted (EINTR) is just tried again.
                file = {SetFile::Unreadable, {}};
                break;
            }
        }
    }
    ::close(fd);
    return file;
}

} // namespace

HotKeyManager& HotKeyManager::instance() {
    static HotKeyManager manager;
    return manager;
}

// Strips modifiers from the front as long as a "+" is left; the remainder must be one character or
// a name from keyNames. "Ctrl+Shift+F5" gives Control, Shift and VirtKey with key 0x74. Both
// outputs are reset at the start and may hold part of the flags when the result is false.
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
        // Text before a "+" that is no modifier refuses the whole key. That includes "Ctrl++": the
        // "+" left after "Ctrl+" comes round again and matches nothing.
        if (found == nullptr)
            return false;
        flags |= found->flag;
        const std::size_t skip = std::char_traits<char>::length(found->name) + 1;
        rest.remove_prefix(std::min(skip, rest.size()));
    }
    if (rest.size() == 1) {
        const auto c = static_cast<std::uint16_t>(std::tolower(static_cast<unsigned char>(rest[0])));
        // With Ctrl a letter becomes its control character: "Ctrl+C" is 99 - 96 = 3. Ctrl is
        // tested before Alt, so "Ctrl+Alt+C" gives 3 as well. With Alt alone the lower-case
        // character itself is the key. A single character with neither, or with only Shift, is
        // refused, as it is ordinary typing.
        if (flags & Control)
            key = static_cast<std::uint16_t>(c - 96);
        else if (flags & Alt)
            key = c;
        else
            return false;
        return true;
    }
    // Named keys need no modifier, so a plain "F5" is valid. An empty remainder, as in "Ctrl+",
    // matches no name and fails.
    for (const KeyName& name : keyNames) {
        if (equalNoCase(rest, name.name)) {
            key = name.code;
            flags |= VirtKey;
            return true;
        }
    }
    return false;
}

// Cuts the file name off and then one build folder: "/opt/app/Debug/prog" becomes
// "/opt/app/Debug/" and then "/opt/app/". The folder name is compared without regard to case.
std::string HotKeyManager::programFolder(const std::string& programFile) {
    if (programFile.empty())
        return {};
    std::string folder = platform::toHostPath(programFile);
    // Without any "/" find_last_of gives npos, and npos + 1 is 0, so the whole text goes and the
    // result is empty.
    folder.erase(folder.find_last_of('/') + 1);
    for (const char* last : {"/Debug/", "/Release/"}) {
        const std::size_t length = std::char_traits<char>::length(last);
        if (folder.size() >= length &&
            equalNoCase(std::string_view(folder).substr(folder.size() - length), last)) {
            // The "+ 1" keeps the slash in front of the build folder, so the result still ends in
            // "/".
            folder.erase(folder.size() - length + 1);
            break;
        }
    }
    return folder;
}

// Runs once; -1 marks a table not yet built. The menus and resources must therefore be set before
// the first load, as later changes to them are not picked up.
void HotKeyManager::buildFunctionTable() {
    if (functionCount != -1)
        return;
    functionCount = 0;
    // Calling an empty std::function throws, so a manager without a menu source goes straight on
    // to the resources.
    if (menus_)
        for (QWidget* menu : menus_())
            walk(actionsOf(menu), "");
    for (const ui::MenuResource* resource : resources_) {
        // The menu is needed only while its items are walked. The table keeps copies of names and
        // command ids and no pointers to actions, so the menu may go at the end of each round.
        QMenu menu;
        ui::loadMenu(menu, *resource);
        walk(menu.actions(), "");
    }
}

// Goes depth first and joins the names with dots: "Open" in the sub-menu "File" becomes
// "File.Open". The item that opens a sub-menu gets no entry of its own.
void HotKeyManager::walk(const QList<QAction*>& actions, const std::string& prefix) {
    for (QAction* action : actions) {
        const std::string own = functionName(action->text().left(98));
        const std::string full = prefix.empty() ? own : prefix + "." + own;
        if (QMenu* sub = action->menu()) {
            walk(sub->actions(), full);
            continue;
        }
        // An item without data counts as id 0, which stands for no command, and is left out of the
        // table.
        const int id = action->data().isValid() ? action->data().toInt() : 0;
        if (id != 0 && !action->isSeparator()) {
            functions_.push_back({full, static_cast<unsigned>(id), {}, {}});
            ++functionCount;
        }
    }
}

// An empty name passes, because all_of holds for an empty range; callers deal with that case
// themselves. Refusing "/" and "." keeps a set name from leading out of the search folders.
bool HotKeyManager::validateName(const std::string& name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Gives 0 when bound, 1 for an invalid key and 2 for an unknown function; loadDefinitions words
// its warning by that number. Nothing is changed unless the result is 0.
int HotKeyManager::assignKey(const std::string& function, const std::string& keyText) {
    std::uint8_t flags = 0;
    std::uint16_t key = 0;
    if (!parseKey(keyText, flags, key))
        return 1;
    // Names match without regard to case, and the first entry wins when several have the same
    // name.
    const auto entry =
        std::find_if(functions_.begin(), functions_.end(),
                     [&function](const FunctionEntry& e) { return equalNoCase(e.name, function); });
    if (entry == functions_.end())
        return 2;
    // keyText is overwritten and allKeys grows, so a function bound on two lines shows its last
    // key in the menus while both keys work and both are written back.
    entry->keyText = keyText;
    entry->allKeys.push_back(keyText);
    accelerators_.push_back({flags, key, static_cast<std::uint16_t>(entry->command)});
    return 0;
}

// The empty first entry is the current folder: a set name joined to it is a relative path. The
// order is the order of precedence, so a set found earlier hides one of the same name and
// extension in a later folder.
std::vector<std::string> HotKeyManager::searchFolders() const {
    std::vector<std::string> folders{""};
    // The added "/" makes the static programFolder see a folder. Without it the last part of the
    // path would be cut off as if it were the program's file name.
    const std::string program = programFolder(platform::programFolder() + "/");
    if (!program.empty()) {
        folders.push_back(program);
        folders.push_back(program + "Customize/HotKeys/");
    }
    return folders;
}

// Gives 1 when the set is in use and 0 when it is refused. A null or empty name reads no file and
// goes through the same steps with an empty text, which clears every binding.
int HotKeyManager::loadDefinitions(const char* setName, std::ostream* report, std::string* error) {
    buildFunctionTable();
    const std::string name = setName != nullptr ? setName : "";
    SetFile file;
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
        // The extension is the outer loop, so a ".kbd" file in the last folder still comes before
        // a ".key" file in the first. An unreadable file ends the search too: the load then fails
        // instead of quietly taking another file of that name.
        for (const char* candidate : {".kbd", ".key"}) {
            for (const std::string& folder : searchFolders()) {
                file = readSetFile(folder + name + candidate);
                if (file.state != SetFile::Missing)
                    break;
            }
            if (file.state != SetFile::Missing) {
                extension = candidate;
                break;
            }
        }
        // The file is read whole before anything changes, so that one that fails on the way leaves the
        // keys as they were.
        if (file.state != SetFile::Read) {
            if (report != nullptr)
                *report << "ERROR: Cannot open " << name << " hotkey definition file.\n";
            return 0;
        }
    }
    // What a refused set gives back.
    const std::vector<Accelerator> keptAccelerators = accelerators_;
    const std::vector<FunctionEntry> keptFunctions = functions_;
    const std::string keptName = name_;

    // Only the keys are cleared. The names and commands stay, since buildFunctionTable will not
    // collect them again.
    accelerators_.clear();
    for (FunctionEntry& entry : functions_) {
        entry.keyText.clear();
        entry.allKeys.clear();
    }
    name_ = name;

    bool rejected = false;
    std::istringstream lines(file.text);
    std::string line;
    std::size_t length = 0;
    while (platform::readBoundedLine(lines, 999, line, length)) {
        std::istringstream tokens(line);
        std::string function, keyText;
        // Blanks and TABs separate the two tokens, and anything after the second is ignored. A
        // line without a key leaves keyText empty, which parseKey refuses.
        tokens >> function >> keyText;
        // This skips blank lines and the ";" lines that writeDefinitions adds, so a written set
        // loads without warnings about them.
        if (function.empty() || !std::isalpha(static_cast<unsigned char>(function[0])))
            continue;
        // Longer tokens than the file format allows are refused rather than cut to another name; the key
        // is looked at first, as binding does.
        const int result = keyText.size() > 95 ? 1 : function.size() > 99 ? 2 : assignKey(function, keyText);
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
    const std::size_t count = accelerators_.size();
    if (rejected && count == 0) {
        // A file of nothing but lines in error is no set: the keys the user works with stay, and so does the
        // set a later save would write.
        accelerators_ = keptAccelerators;
        functions_ = keptFunctions;
        name_ = keptName;
        if (report != nullptr)
            *report << "ERROR: No keys loaded from file " << name << extension << " (wrong file format).\n";
        // Neither the sink nor the menus have been touched at this point, so the application still
        // translates keys through the former table.
        return 0;
    }
    // The table is complete by now. The menu texts come from the same bindings, so both steps have
    // to follow the loop over the lines.
    if (sink_)
        sink_(accelerators_);
    updateMenuShortcuts(mainMenu_);
    if (report != nullptr) {
        if (count == 0 && !name.empty())
            *report << "Hotkey definitions cleared: file " << name << extension << " holds no keys.\n";
        else if (count == 0)
            *report << "Hotkey definitions cleared.\n";
        else if (count == 1)
            *report << count << " hotkey definition successfully loaded.\n";
        else
            *report << count << " hotkey definitions successfully loaded.\n";
    }
    return 1;
}

// Bit 1 of flags adds the headings and the end line, bit 2 lists the functions without a key. All
// of these are ";" lines, which a load skips.
int HotKeyManager::writeDefinitions(std::ostream& out, int flags) const {
    if (flags & 1)
        out << "\n; All currently defined hotkeys\n\n";
    // One more than the longest name, so at least one blank stands before each key. With
    // "File.Open" (9) and "File.SaveAs" (11) the width is 12, which pads them with 3 blanks and 1.
    std::size_t width = 0;
    for (const FunctionEntry& entry : functions_)
        width = std::max(width, entry.name.size() + 1);
    // Each key of a function bound twice goes on a line of its own, so that loading the output binds them
    // all.
    for (const FunctionEntry& entry : functions_)
        for (const std::string& key : entry.allKeys)
            out << entry.name << std::string(width - entry.name.size(), ' ') << key << "\n";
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
    const auto fail = [error](const std::string& reason) {
        if (error != nullptr)
            *error = reason;
        return 0;
    };
    if (name.empty() || !validateName(name))
        return fail("Invalid name " + name + " (only letters and digits are allowed)");
    // A load looks for ".kbd" files in every folder before ".key" files: one of those would give the
    // user something other than what was saved.
    for (const std::string& folder : searchFolders())
        if (const std::string found = folder + name + ".kbd"; platform::isRegularFile(found))
            return fail(found + " would be loaded in place of " + name + ".key");
    // The name is letters and digits only, so the file stays in the current folder, where a load looks
    // for ".key" files first; ".key" is the extension the customisation command reports. What is there
    // and is not a file (a folder, a FIFO) is left alone; a link is written through.
    const std::string path = name + ".key";
    std::ofstream file;
    if (!platform::openFileForWriting(file, path, std::ios::trunc, platform::OtherFiles::refuse))
        return fail("Cannot write " + path);
    writeDefinitions(file, flags);
    // Buffered output may reach the disk only on closing, so the stream is tested after close; a
    // full disk can show up as late as this.
    file.close();
    if (!file)
        return fail("Cannot write " + path);
    return 1;
}

// Collects the set names without folder or extension, each name once even when several folders or
// both extensions have it. The list stays until the next call, and getDefinitionFileName takes its
// index from it.
int HotKeyManager::listDefinitionFiles() {
    definitionFiles_.clear();
    for (const std::string& folder : searchFolders()) {
        for (const char* extension : {".kbd", ".key"}) {
            std::error_code ignored;
            // With an error code, a folder that does not exist gives an empty walk instead of an
            // exception.
            for (const auto& file :
                 std::filesystem::directory_iterator(folder.empty() ? "." : folder, ignored)) {
                if (file.path().extension() != extension || !file.is_regular_file(ignored))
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

// For an index outside the last list, title is left as it was.
bool HotKeyManager::getDefinitionFileName(int index, std::string& title) const {
    if (index < 0 || index >= static_cast<int>(definitionFiles_.size()))
        return false;
    title = definitionFiles_[static_cast<std::size_t>(index)];
    return true;
}

// A command found in several menus has an entry for each, so there can be several texts; each
// entry gives only its last key.
std::vector<std::string> HotKeyManager::keyTexts(unsigned command) const {
    std::vector<std::string> texts;
    for (const FunctionEntry& entry : functions_)
        if (entry.command == command && !entry.keyText.empty())
            texts.push_back(entry.keyText);
    return texts;
}

// Replaces the key texts of an earlier load with the present ones and does the same in the
// sub-menus. A letter after the first TAB is what marks a text as a key.
void HotKeyManager::updateMenuShortcuts(QWidget* menu) const {
    for (QAction* action : actionsOf(menu)) {
        QString text = action->text();
        bool marked = false;
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            if (tab + 1 >= text.size() || !text[tab + 1].isLetter())
                continue; // the menu's own hint that is not a key, such as "(DEL)", stays
            // Everything from the first TAB goes, including several keys added by the last load.
            // Setting marked makes sure the shortened text is written even when the command has no
            // key any more, so "Open\tCtrl+O" goes back to "Open".
            text.truncate(tab);
            marked = true;
        }
        const int id = action->data().isValid() ? action->data().toInt() : 0;
        // The test for 0 keeps items without a command from matching any accelerator.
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
