#include "StartupCfgFile.h"
#include "platform/UserFiles.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

struct SectionKind {
    const char* tag;
    const char* name;
};

constexpr std::array<SectionKind, StartupCfgFile::kindCount> sectionKinds{{
    {"CfgFile", "Header"},
    {"RegDef", "Load DEF file with registers"},
    {"Reset", "Reset CPU"},
    {"Map", "Memory mapping"},
    {"RegSet", "Load register set"},
    {"Cmd", "Execute debugger commands"},
    {"Window", "Restore windows"},
    {"Init", "Initialize emulation"},
}};

std::string withFile(const char* format, const std::string& file) {
    std::string text;
    for (const char* p = format; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            text += file;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

std::string_view skipBlanks(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return text.substr(start);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

} // namespace

const char* StartupCfgFile::tagOf(int kind) {
    return kind >= 1 && kind <= kindCount ? sectionKinds[kind - 1].tag : "";
}

const char* StartupCfgFile::nameOf(int kind) {
    return kind >= 1 && kind <= kindCount ? sectionKinds[kind - 1].name : "";
}

std::string StartupCfgFile::markerOf(int kind) {
    return std::string(";@@") + tagOf(kind) + "@@:";
}

int StartupCfgFile::markerKind(std::string_view line, std::string* title) {
    if (line.substr(0, 3) != ";@@")
        return 0;
    const std::size_t end = line.find("@@:", 3);
    if (end == std::string_view::npos)
        return 0;
    const std::string_view tag = line.substr(3, end - 3);
    for (int kind = 1; kind <= kindCount; ++kind) {
        if (tag != tagOf(kind))
            continue;
        if (title != nullptr && kind == Header)
            *title = std::string(skipBlanks(line.substr(end + 3)));
        return kind;
    }
    return 0;
}

std::vector<std::string> startupCfgHeaderComments(const std::tm& now) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
    return {"; Automatically generated - do not edit", std::string("; File generated on ") + stamp};
}

void StartupCfgFile::clear() {
    title.clear();
    sections.clear();
}

int StartupCfgFile::find(int kind) const {
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].kind == kind)
            return static_cast<int>(i);
    return -1;
}

std::string StartupCfgFile::load(const std::string& path) {
    std::ifstream in;
    if (!platform::openFileForReading(in, path, std::ios::binary)) {
        clear();
        return withFile("File %s - cannot open the file.", path);
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return loadText(text, path);
}

std::string StartupCfgFile::loadText(std::string_view text, const std::string& name) {
    clear();
    modified = false;
    std::string error;
    bool first = true;
    std::size_t position = 0;
    // Lines are taken whole, however long: a cut line would run as two commands.
    while (error.empty() && position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = skipBlanks(line);
        if (line.empty())
            continue;
        std::string heading;
        const int kind = markerKind(line, &heading);
        if (first) {
            first = false;
            if (kind != Header) {
                error = withFile("File %s\nNo header in first line.\nProbably wrong file format", name);
                break;
            }
            title = heading;
            sections.push_back({Header, {}});
            continue;
        }
        if (kind == Header) {
            error = withFile("File %s\nHeader can appear only in first line", name);
        } else if (kind == RegDef && sections.back().kind != Header) {
            error = withFile("File %s\n", name) + nameOf(RegDef) + " must be first in a file";
        } else if (kind != 0) {
            sections.push_back({kind, {}});
        } else if (sections.back().kind == Header && line[0] != ';') {
            error = withFile("File %s\nOnly comments are allowed in header section", name);
        } else {
            sections.back().lines.emplace_back(line);
        }
    }
    if (error.empty() && first)
        error = withFile("File %s is empty\n", name);
    if (!error.empty())
        clear();
    return error;
}

std::string StartupCfgFile::text(const std::tm& now) const {
    std::string out;
    for (const StartupCfgSection& section : sections) {
        out += markerOf(section.kind);
        if (section.kind == Header) {
            out += " " + title + "\n";
            for (const std::string& comment : startupCfgHeaderComments(now))
                out += comment + "\n";
            continue;
        }
        out += "\n";
        for (const std::string& line : section.lines)
            out += line + "\n";
    }
    return out;
}

std::string StartupCfgFile::save(const std::string& path, const std::tm& now) const {
    if (sections.empty())
        return "No data to save";
    std::string reason;
    if (!platform::replaceFileContent(path, text(now), 0666, &reason))
        return withFile("File %s\nCannot create file", path) + ": " + reason;
    return {};
}

bool StartupCfgFile::canMoveUp(StartupCfgItem item) const {
    return item.valid() && !item.isSection() && item.line >= 2;
}

bool StartupCfgFile::canMoveDown(StartupCfgItem item) const {
    if (!item.valid() || item.isSection())
        return false;
    const int count = static_cast<int>(sections[item.section].lines.size());
    return item.line >= 1 && item.line + 1 < count;
}

bool StartupCfgFile::canRemove(StartupCfgItem item) const {
    if (!item.valid() || sections[item.section].kind == Header)
        return false;
    if (item.isSection())
        return true;
    const int count = static_cast<int>(sections[item.section].lines.size());
    return item.line != 0 && !(item.line == 1 && count == 2);
}

std::string StartupCfgFile::moveUp(StartupCfgItem& item) {
    if (!item.valid())
        return "Item in file not selected";
    if (item.isSection())
        return {};
    if (item.line <= 1)
        return "First line cannot be moved up";
    auto& lines = sections[item.section].lines;
    std::swap(lines[item.line], lines[item.line - 1]);
    --item.line;
    modified = true;
    return {};
}

std::string StartupCfgFile::moveDown(StartupCfgItem& item) {
    if (!item.valid())
        return "Item in file not selected";
    if (item.isSection())
        return {};
    auto& lines = sections[item.section].lines;
    if (item.line == 0)
        return "Cannot move this comment down";
    if (item.line + 1 >= static_cast<int>(lines.size()))
        return "Cannot move last item down";
    std::swap(lines[item.line], lines[item.line + 1]);
    ++item.line;
    modified = true;
    return {};
}

std::string StartupCfgFile::remove(StartupCfgItem item) {
    if (!item.valid())
        return "Item in file not selected";
    if (sections[item.section].kind == Header)
        return "Header cannot be deleted";
    if (item.isSection()) {
        sections.erase(sections.begin() + item.section);
    } else {
        if (item.line == 0)
            return "This command cannot be deleted";
        auto& lines = sections[item.section].lines;
        lines.erase(lines.begin() + item.line);
    }
    modified = true;
    return {};
}

std::string StartupCfgFile::insertSection(int kind, StartupCfgItem after, int* index) {
    if (after.valid() && !after.isSection()) {
        StartupCfgSection& section = sections[after.section];
        if (section.kind != Cmd)
            return "Only commands can be inserted";
        section.lines.insert(section.lines.begin() + after.line + 1, std::string());
        modified = true;
        return {};
    }
    const int previous = after.valid() ? after.section : static_cast<int>(sections.size()) - 1;
    if (kind == RegDef &&
        (previous < 0 || (sections[previous].kind != Header && sections[previous].kind != RegDef)))
        return "DEF file loading must follow the header";
    const int at = insertAt(kind, previous + 1);
    if (index != nullptr)
        *index = at;
    return {};
}

int StartupCfgFile::insertAt(int kind, int position) {
    StartupCfgSection section{kind, {std::string(commandsComment)}};
    switch (kind) {
    case Reset:
        section.lines.emplace_back("reset");
        break;
    case Map:
        section.lines.insert(section.lines.end(), {"map all none", "map all user"});
        break;
    case RegSet:
        section.lines.insert(section.lines.end(), {"reg loaddef name1.def - example only",
                                                   "reg loaddef name2.def - example only"});
        break;
    default:
        break;
    }
    sections.insert(sections.begin() + position, std::move(section));
    modified = true;
    return position;
}

int StartupCfgFile::insertInOrder(int kind) {
    int previous = -1;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].kind < kind)
            previous = static_cast<int>(i);
    return insertAt(kind, previous + 1);
}

void StartupCfgFile::makeNew(const std::tm& now) {
    clear();
    sections.push_back({Header, startupCfgHeaderComments(now)});
    modified = true;
}

void StartupCfgFile::setReset(bool on, const std::tm& now) {
    const int existing = find(Reset);
    if (!on) {
        if (existing >= 0) {
            sections.erase(sections.begin() + existing);
            modified = true;
        }
        return;
    }
    if (existing >= 0)
        return;
    if (find(Header) < 0) {
        sections.insert(sections.begin(), {Header, startupCfgHeaderComments(now)});
        modified = true;
    }
    insertInOrder(Reset);
}

void StartupCfgFile::addDefFile(const std::string& file) {
    int index = find(RegDef);
    if (index < 0)
        index = insertInOrder(RegDef);
    if (index < 0)
        return;
    sections[index].lines.push_back("regdef " + file);
    modified = true;
}

std::string StartupCfgFile::currentMacro() const {
    for (const StartupCfgSection& section : sections) {
        if (section.kind != Cmd)
            continue;
        for (const std::string& line : section.lines) {
            if (line.compare(0, 3, "do ") != 0)
                continue;
            std::string macro(skipBlanks(std::string_view(line).substr(3)));
            while (!macro.empty() && (macro.back() == ' ' || macro.back() == '\t'))
                macro.pop_back();
            return macro;
        }
    }
    return "*.mac";
}

void StartupCfgFile::replaceSection(int kind, const std::vector<std::string>& lines) {
    if (const int existing = find(kind); existing >= 0)
        sections.erase(sections.begin() + existing);
    const int index = insertInOrder(kind);
    if (index < 0)
        return;
    sections[index].lines.insert(sections[index].lines.end(), lines.begin(), lines.end());
    modified = true;
}

void StartupCfgFile::setMacro(const std::string& file) {
    replaceSection(Cmd, {"do " + file});
}

void StartupCfgFile::setWindows(const std::vector<std::string>& windows) {
    std::vector<std::string> lines;
    for (const std::string& window : windows)
        lines.push_back("winopen " + window);
    replaceSection(Window, lines);
}

std::vector<std::string> startupWindowEntries(const std::string& targetName,
                                              const std::function<bool(const std::string&)>& hasPlacement) {
    struct WindowKind {
        const char* name;
        bool numbered;
    };
    static constexpr WindowKind kinds[] = {
        {"source", true},     {"memory", true}, {"status", false},   {"setup", false},     {"command", true},
        {"codescope", false}, {"trace", false}, {"registers", true}, {"callstack", false}, {"stack", false},
        {"locals", false},    {"watch", true},  {"symbols", false},
    };
    std::vector<std::string> entries;
    for (const WindowKind& kind : kinds) {
        if (!kind.numbered) {
            entries.emplace_back(kind.name);
            continue;
        }
        int n = 1;
        for (;; ++n) {
            const std::string object = targetName + ":" + kind.name + "." + std::to_string(n);
            if (!hasPlacement(object))
                break;
            entries.push_back(std::string(kind.name) + "." + std::to_string(n));
        }
        if (n == 1)
            entries.emplace_back(kind.name);
    }
    return entries;
}

std::string startupMacroPath(std::string_view chosen, std::string_view programFolder,
                             std::string_view startFolder) {
    std::string_view relative = chosen;
    if (!programFolder.empty() && startsWithNoCase(chosen, programFolder))
        relative = chosen.substr(programFolder.size());
    else if (!startFolder.empty() && startsWithNoCase(chosen, startFolder))
        relative = chosen.substr(startFolder.size());
    else
        return std::string(chosen);
    if (!relative.empty() && (relative[0] == '\\' || relative[0] == '/'))
        relative.remove_prefix(1);
    return std::string(relative);
}
