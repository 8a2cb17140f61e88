#pragma once
// A target's start-up configuration file (".cfg"): command and comment lines that the internal shell
// runs at start-up, divided by marker comments (";@@Tag@@:") into sections of known purpose. The editor
// works on this model; loading checks the file's rules, saving writes the sections back in order and
// renews the header's generated comments.

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct StartupCfgSection {
    int kind = 0;
    std::vector<std::string> lines;
};

// Where an edit applies: a section and one of its lines, or the section itself (line -1).
struct StartupCfgItem {
    int section = -1;
    int line = -1;
    bool valid() const { return section >= 0; }
    bool isSection() const { return section >= 0 && line < 0; }
};

class StartupCfgFile {
public:
    enum Kind : int { Header = 1, RegDef, Reset, Map, RegSet, Cmd, Window, Init };
    static constexpr int kindCount = 8;
    static constexpr std::string_view commandsComment = "; Commands to be executed:";

    // The marker tag ("CfgFile" ...) and the name the editor shows ("Header" ...); "" outside 1..8.
    static const char* tagOf(int kind);
    static const char* nameOf(int kind);
    // The marker line of a kind: ";@@" + tag + "@@:".
    static std::string markerOf(int kind);
    // The section kind a line marks, 0 when it is no marker; the header's title goes to title.
    static int markerKind(std::string_view line, std::string* title = nullptr);

    // "" when loaded, else the error text with the path filled in; an error leaves an empty model.
    std::string load(const std::string& path);
    // The same over text already read; name stands for the file in messages.
    std::string loadText(std::string_view text, const std::string& name);
    // The file as saving writes it, the header's date taken from now.
    std::string text(const std::tm& now) const;
    // "" when written; "No data to save" for an empty model, "File <path>\nCannot create file: <reason>".
    std::string save(const std::string& path, const std::tm& now) const;

    void clear();
    bool empty() const { return sections.empty(); }
    int find(int kind) const;

    // Editing. Each returns "" when done, else the refusal's message with nothing changed. Every change
    // marks the model modified.
    std::string moveUp(StartupCfgItem& item);
    std::string moveDown(StartupCfgItem& item);
    std::string remove(StartupCfgItem item);
    // A section of the kind after the item, with the editor's content for it; the new section's index.
    std::string insertSection(int kind, StartupCfgItem after, int* index = nullptr);

    // What the buttons allow for an item.
    bool canMoveUp(StartupCfgItem item) const;
    bool canMoveDown(StartupCfgItem item) const;
    bool canRemove(StartupCfgItem item) const;

    // Generators; the sections they make stay in kind order.
    void makeNew(const std::tm& now);
    void setReset(bool on, const std::tm& now);
    void addDefFile(const std::string& file);
    // The macro the Cmd section runs ("do <file>"), "*.mac" when none.
    std::string currentMacro() const;
    void setMacro(const std::string& file);
    void setWindows(const std::vector<std::string>& windows);

    std::string title;
    std::vector<StartupCfgSection> sections;
    bool modified = false;

private:
    // Inserts after the last section whose kind is below the kind; the new index.
    int insertInOrder(int kind);
    // A section of the kind with the editor's content at the position; the position.
    int insertAt(int kind, int position);
    void replaceSection(int kind, const std::vector<std::string>& lines);
};

// The two comments the header gets when a file is made or saved.
std::vector<std::string> startupCfgHeaderComments(const std::tm& now);

// The window entries "Windows ..." offers: for each window kind in order, the kind alone, or for kinds
// that may have several windows "kind.n" for every saved placement, the bare kind when there is none.
// hasPlacement gets the settings object ("Target:kind" or "Target:kind.n").
std::vector<std::string> startupWindowEntries(const std::string& targetName,
                                              const std::function<bool(const std::string&)>& hasPlacement);

// A chosen macro path as the start-up files keep it: relative to the program folder when it lies below
// it, else relative to the start folder, else whole; the folders are compared without regard to case.
std::string startupMacroPath(std::string_view chosen, std::string_view programFolder,
                             std::string_view startFolder);
