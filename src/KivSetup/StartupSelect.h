#pragma once
// How a target comes up: its "ConfigSelect" flags, "ConfigFile" and "ConfigMacro", and the choice among
// the board configurations shipped for its kind (the ".cfg" files in the program folder's folder of the
// kind). startupSelect runs at every connection and asks only when the target says so; the target
// selection page forces the question and then lets the user pick a start-up macro.

#include <cstdint>
#include <string>
#include <vector>

// "ConfigSelect" flags.
namespace StartupFlag {
constexpr std::uint32_t AskAlways = 0x1;
constexpr std::uint32_t Macro = 0x2;
constexpr std::uint32_t NoMacro = 0x4;
constexpr std::uint32_t File = 0x8;
constexpr std::uint32_t InitSection = 0x10;
constexpr std::uint32_t Cancelled = 0x8000;
} // namespace StartupFlag

// The target as the start-up choice reads and writes it.
class StartupTarget {
public:
    virtual ~StartupTarget() = default;
    virtual std::string name() = 0;
    // The selected target kind ("SelectedTarget"); the folder of its predefined configurations.
    virtual std::string kind() = 0;
    virtual bool readFlags(std::uint32_t& flags) = 0;
    virtual void writeFlags(std::uint32_t flags) = 0;
    virtual bool readText(const std::string& name, std::string& text) = 0;
    virtual void writeText(const std::string& name, const std::string& text) = 0;
    // The path the target finds a file under (extension added when the name has none).
    virtual bool findFile(const std::string& name, const std::string& extension, std::string& path) = 0;
};

struct PredefinedConfig {
    std::string path;
    std::string title;
};

// The ".cfg" files of a folder whose first line is a header marker, sorted by title (byte order).
std::vector<PredefinedConfig> collectPredefinedConfigs(const std::string& folder);

// A group node of the selection tree and its entries (text shown, index into the list).
struct StartupConfigGroup {
    std::string label;
    std::vector<std::pair<std::string, int>> entries;
};
// Consecutive titles that begin with the same word form a group labelled with the leading words the
// group's first and last titles share.
std::vector<StartupConfigGroup> groupStartupConfigs(const std::vector<PredefinedConfig>& configs);

// What the "Startup Configuration Selection" dialog holds and decides; its window only shows it.
class StartupFileSelectModel {
public:
    StartupFileSelectModel(StartupTarget& target, std::string programFolder, std::string startFolder);

    // Reads the target's settings and the predefined configurations; false when there are none (the
    // dialog then ends at once, cancelled).
    bool open();
    // Selects the entry whose path equals the file text (without regard to case); -1 for none.
    int entryForFile() const;
    void selectEntry(int index);
    void setChoice(int choice) { choice_ = choice < 0 || choice > 2 ? 1 : choice; }

    bool treeEnabled() const { return choice_ == 1; }
    bool macroEnabled() const { return choice_ == 2; }
    bool advancedEnabled() const { return selected_ >= 0; }
    bool okEnabled() const;
    // The file the "..." of the macro starts from.
    std::string macroInitialFile() const;

    // OK: true when the dialog ends; otherwise caption and message tell why it stays.
    bool ok(std::string& caption, std::string& message);

    // The configurations collected again (after the editor may have written some); the selection
    // follows the file text.
    void refreshConfigs();
    StartupTarget& target() const { return target_; }
    const std::string& programFolder() const { return programFolder_; }
    const std::string& startFolder() const { return startFolder_; }

    int choice() const { return choice_; }
    int selected() const { return selected_; }
    const std::vector<PredefinedConfig>& configs() const { return configs_; }
    const std::vector<StartupConfigGroup>& groups() const { return groups_; }
    std::string fileText;
    std::string macroText;
    std::string resultFile;
    std::uint32_t resultFlags = 0;

private:
    StartupTarget& target_;
    std::string programFolder_;
    std::string startFolder_;
    int choice_ = 1;
    int selected_ = -1;
    std::vector<PredefinedConfig> configs_;
    std::vector<StartupConfigGroup> groups_;
};

// The window side of the start-up choice: the dialog and the macro chooser. Without one nothing is asked.
class StartupSelectUi {
public:
    virtual ~StartupSelectUi() = default;
    // True when the dialog ended with OK.
    virtual bool runStartupFileSelect(StartupFileSelectModel& model) = 0;
    // "Select Startup Macro" on the initial file; true with the chosen path.
    virtual bool chooseStartupMacro(const std::string& initialFile, std::string& chosen) = 0;
    // "Configuration file management" for the dialog's target, its history the predefined
    // configurations; without an editor nothing opens.
    virtual void runStartupFileEditor(StartupFileSelectModel&) {}
};

class StartupSelection {
public:
    StartupSelection(std::string programFolder, std::string startFolder, StartupSelectUi* ui = nullptr)
        : programFolder_(std::move(programFolder)), startFolder_(std::move(startFolder)), ui_(ui) {}

    // The flags the target comes up with and its configuration file; asks only for flag 1 or when forced.
    // Without a target nothing is chosen: 0.
    std::uint32_t startupSelect(std::string& file, StartupTarget* target);
    // Forces the question, then, unless a configuration file was chosen, the start-up macro. False
    // when cancelled.
    bool startupSelectWithMacro(StartupTarget& target);

private:
    std::string programFolder_;
    std::string startFolder_;
    StartupSelectUi* ui_;
    bool force_ = false;
};
