/*
 * Settles which configuration or macro file a target starts with, asking the user when needed.
 * startupSelect reads the target's stored flags and, if it must ask, builds a
 * StartupFileSelectModel, whose open lists the configuration files for the target's kind, sorted
 * and grouped by title. The model's ok checks the choice, stores it in the target and leaves
 * resultFile and resultFlags for startupSelect to pick up. startupSelectWithMacro wraps this: it
 * forces the question and goes on to a macro when the flags name no configuration file.
 */
#include "StartupSelect.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "StartupCfgFile.h"
#include "platform/UserFiles.h"

namespace {

// The words of a title up to and with each blank: "A B C" gives "A", "B" (a last word has no blank
// behind it and never counts as shared, so that every entry keeps a text of its own).
std::vector<std::string> leadingWords(const std::string& title) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t blank = title.find(' '); blank != std::string::npos; blank = title.find(' ', start)) {
        words.push_back(title.substr(start, blank - start));
        start = blank + 1;
        while (start < title.size() && title[start] == ' ')
            ++start;
    }
    return words;
}

// In a title without a blank, find gives npos and the whole title is the word.
std::string firstWord(const std::string& title) {
    return title.substr(0, title.find(' '));
}

// The title without its first count words and the blanks behind them.
std::string afterWords(const std::string& title, std::size_t count) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < count && position < title.size(); ++i) {
        position = title.find(' ', position);
        // A title with no more than count words has nothing left, so its rest is empty.
        if (position == std::string::npos)
            return {};
        while (position < title.size() && title[position] == ' ')
            ++position;
    }
    return title.substr(position);
}

// The error_code form turns a file system failure into false instead of an exception; a folder
// also gives false.
bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool hasInitSection(const std::string& path) {
    std::ifstream in;
    platform::openFileForReading(in, path, std::ios::binary);
    const std::string marker = StartupCfgFile::markerOf(StartupCfgFile::Init);
    // A file that did not open ends this loop at once and counts as having no such section. Only
    // the marker's own length is compared, so a '\r' or other text behind it does not matter.
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, marker.size(), marker) == 0)
            return true;
    return false;
}

} // namespace

std::vector<PredefinedConfig> collectPredefinedConfigs(const std::string& folder) {
    std::vector<PredefinedConfig> configs;
    std::error_code error;
    // A folder that is missing or unreadable sets error and yields an empty list. An error from
    // is_regular_file on one entry does not end the walk, since increment sets error anew before
    // the loop tests it.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (strcasecmp(path.extension().c_str(), ".cfg") != 0 || !it->is_regular_file(error))
            continue;
        std::ifstream in;
        if (!platform::openFileForReading(in, path.string(), std::ios::binary))
            continue;
        // Only the first line is needed, of which at most 257 characters are kept. gcount also
        // counts the newline, in whose place getline leaves a null, so nulls are trimmed along
        // with line ends.
        std::string line(258, '\0');
        in.getline(line.data(), static_cast<std::streamsize>(line.size()));
        line.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        while (!line.empty() && (line.back() == '\0' || line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        std::string title;
        if (StartupCfgFile::markerKind(line, &title) == StartupCfgFile::Header)
            configs.push_back({path.string(), title});
    }
    // groupStartupConfigs compares neighbours only and depends on this order. Equal titles stay in
    // the order the folder gave them.
    std::stable_sort(configs.begin(), configs.end(),
                     [](const PredefinedConfig& a, const PredefinedConfig& b) { return a.title < b.title; });
    return configs;
}

// Splits the sorted list into runs with the same first word and moves the words a run shares into
// its label. "KX Board Sim" and "KX Board Usb" share two words, giving the label "KX Board" with
// entries "Sim" and "Usb"; "KX Board Sim" alone gives "KX" with "Board Sim". Each entry keeps its
// index into configs, which is what selectEntry takes.
std::vector<StartupConfigGroup> groupStartupConfigs(const std::vector<PredefinedConfig>& configs) {
    std::vector<StartupConfigGroup> groups;
    for (std::size_t first = 0; first < configs.size();) {
        const std::string word = firstWord(configs[first].title);
        std::size_t last = first;
        while (last + 1 < configs.size() && firstWord(configs[last + 1].title) == word)
            ++last;
        std::size_t shared = 1;
        // Comparing the first title with the last stands for the whole run, which relies on the
        // sorting.
        if (last != first) {
            const std::vector<std::string> a = leadingWords(configs[first].title);
            const std::vector<std::string> b = leadingWords(configs[last].title);
            shared = 0;
            while (shared < a.size() && shared < b.size() && a[shared] == b[shared])
                ++shared;
            // The run has its first word in common by construction, but a one-word title has no
            // leading words and would give 0.
            shared = std::max<std::size_t>(shared, 1);
        }
        StartupConfigGroup group;
        const std::string& title = configs[first].title;
        const std::string rest = afterWords(title, shared);
        group.label = title.substr(0, title.size() - rest.size());
        while (!group.label.empty() && group.label.back() == ' ')
            group.label.pop_back();
        for (std::size_t i = first; i <= last; ++i)
            group.entries.emplace_back(afterWords(configs[i].title, shared), static_cast<int>(i));
        groups.push_back(std::move(group));
        first = last + 1;
    }
    return groups;
}

StartupFileSelectModel::StartupFileSelectModel(StartupTarget& target, std::string programFolder,
                                               std::string startFolder)
    : target_(target), programFolder_(std::move(programFolder)), startFolder_(std::move(startFolder)) {}

// False means there is no configuration to offer, and startupSelect then skips the dialog. A
// fileText set beforehand wins over the stored one, and it must be in place before refreshConfigs,
// which selects the entry matching it.
bool StartupFileSelectModel::open() {
    std::uint32_t flags = 0;
    if (!target_.readFlags(flags))
        flags = 0;
    if (!target_.readText("ConfigMacro", macroText))
        macroText = target_.name() + ".mac";
    std::string file;
    if (target_.readText("ConfigFile", file) && fileText.empty())
        fileText = file;
    // Choice 0 is no configuration file, 1 a listed configuration and 2 the macro in macroText.
    choice_ = (flags & (StartupFlag::Macro | StartupFlag::NoMacro)) != 0 ? 0 : 1;
    refreshConfigs();
    return !configs_.empty();
}

void StartupFileSelectModel::refreshConfigs() {
    configs_ = collectPredefinedConfigs(programFolder_ + "/" + target_.kind());
    groups_ = groupStartupConfigs(configs_);
    // selected_ is an index into configs_, so it has to be found again whenever the list is
    // rebuilt.
    selected_ = entryForFile();
}

int StartupFileSelectModel::entryForFile() const {
    for (std::size_t i = 0; i < configs_.size(); ++i)
        if (strcasecmp(configs_[i].path.c_str(), fileText.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

// An index outside the list clears the selection but leaves fileText as it was.
void StartupFileSelectModel::selectEntry(int index) {
    selected_ = index >= 0 && index < static_cast<int>(configs_.size()) ? index : -1;
    if (selected_ >= 0)
        fileText = configs_[selected_].path;
}

bool StartupFileSelectModel::okEnabled() const {
    switch (choice_) {
    case 0:
        return true;
    case 1:
        return selected_ >= 0;
    default:
        return !macroText.empty();
    }
}

// Tries the start folder, then the program folder, then the kind's folder below it; when no such
// file exists, the bare text is returned.
std::string StartupFileSelectModel::macroInitialFile() const {
    const std::string text = macroText.empty() ? "*.mac" : macroText;
    for (const std::string& candidate : {startFolder_ + "/" + text, programFolder_ + "/" + text,
                                         programFolder_ + "/" + target_.kind() + "/" + text})
        if (exists(candidate))
            return candidate;
    return text;
}

// On refusal it returns false with caption and message set, resultFlags 0 and nothing written to
// the target.
bool StartupFileSelectModel::ok(std::string& caption, std::string& message) {
    resultFlags = 0;
    if (choice_ != 0) {
        const bool macro = choice_ == 2;
        resultFile = macro ? macroText : selected_ >= 0 ? configs_[selected_].path : std::string();
        caption = macro ? "Macro file access error" : "Configuration file access error";
        std::string path;
        if (resultFile.empty()) {
            message = "No file given";
            return false;
        }
        if (!target_.findFile(resultFile, macro ? ".mac" : ".cfg", path)) {
            message = "Cannot find file " + resultFile;
            return false;
        }
        // Storing one kind of file blanks the other, so the target does not keep both a macro and
        // a configuration. What is stored is resultFile; the path findFile filled in serves only
        // the search for the Init section.
        if (macro) {
            resultFlags = StartupFlag::Macro;
            target_.writeText("ConfigMacro", resultFile);
            target_.writeText("ConfigFile", "");
        } else {
            resultFlags = StartupFlag::File;
            target_.writeText("ConfigMacro", "");
            target_.writeText("ConfigFile", resultFile);
            if (hasInitSection(path))
                resultFlags |= StartupFlag::InitSection;
        }
    } else {
        resultFile.clear();
        target_.writeText("ConfigMacro", "");
        target_.writeText("ConfigFile", "");
    }
    target_.writeFlags(resultFlags);
    return true;
}

std::uint32_t StartupSelection::startupSelect(std::string& file, StartupTarget* target) {
    // The forcing is used up here, ahead of every return, so that it holds for one call only.
    const bool forced = force_;
    force_ = false;
    // Without a target there is no kind and so no folder of configurations to offer.
    if (target == nullptr)
        return 0;
    std::uint32_t flags = 0;
    if (!target->readFlags(flags))
        flags = 0;
    // Zero flags count as nothing stored; the default is written back even if no question follows.
    if (flags == 0) {
        flags = StartupFlag::File;
        target->writeFlags(flags);
    }
    // A run without windows cannot ask: the stored choice stands.
    if ((!forced && (flags & StartupFlag::AskAlways) == 0) || ui_ == nullptr)
        return flags;
    StartupFileSelectModel model(*target, programFolder_, startFolder_);
    // Set before open, which fills fileText only when it is empty.
    if ((flags & StartupFlag::File) != 0)
        target->readText("ConfigFile", model.fileText);
    if (!model.open())
        return 0;
    // Cancelling leaves file untouched and returns a value that startupSelectWithMacro tells apart
    // from 0, which leads it on to the macro question.
    if (!ui_->runStartupFileSelect(model))
        return StartupFlag::Cancelled;
    file = model.resultFile;
    target->writeFlags(model.resultFlags);
    return model.resultFlags;
}

bool StartupSelection::startupSelectWithMacro(StartupTarget& target) {
    force_ = true;
    std::string file;
    std::uint32_t flags = startupSelect(file, &target);
    if (flags == StartupFlag::Cancelled)
        return false;
    if ((flags & StartupFlag::File) == 0) {
        std::string initial;
        if (!target.readText("ConfigMacro", initial) || initial.empty())
            initial = programFolder_ + "/" + target.kind() + "/" + target.name() + ".mac";
        std::string chosen;
        if (ui_ != nullptr && ui_->chooseStartupMacro(initial, chosen) && !chosen.empty()) {
            // A macro below a known folder is stored relative to it: with program folder "/prog",
            // "/prog/x/a.mac" becomes "x/a.mac".
            target.writeText("ConfigMacro", startupMacroPath(chosen, programFolder_, startFolder_));
            flags |= StartupFlag::Macro;
        } else {
            // No user interface, a cancelled choice and an empty name all end here, recorded as a
            // decision for no macro.
            target.writeText("ConfigMacro", "");
            flags |= StartupFlag::NoMacro;
        }
    }
    target.writeFlags(flags);
    return true;
}
