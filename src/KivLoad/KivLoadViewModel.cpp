/*
 * Keeps the state behind the load window and turns it into what the controls show. The settings,
 * the file history and the custom kinds are shared by nearly all methods: the profile methods move
 * the first two in and out, the choosing and browsing methods change them, and the rest derive
 * names, enabled states and dialog setups from them. Kind numbers start with the target's custom
 * kinds, so fillKinds must run before a number can be matched to the right kind. Methods that may
 * replace the source path return true when it changed.
 */
#include "KivLoad/KivLoadViewModel.h"

#include <cstdio>
#include <utility>

#include "core/KivConfig.h"
#include "core/KivframeDebug.h"

namespace {

constexpr int scope = 1; // the window's current section

// The present value goes in as the starting number and is replaced only when the read succeeds, so
// a failed read keeps the default. Any nonzero number counts as true.
void readFlag(const KivConfig& config, const char* object, const char* key, bool& value) {
    std::int32_t number = value ? 1 : 0;
    if (config.readInt(scope, object, key, number))
        value = number != 0;
}

void readText(const KivConfig& config, const char* object, const char* key, std::string& value) {
    config.readString(scope, object, key, value);
}

// Each entry ends in a bar so that entries can be appended to one another. The order matters:
// browseSetup turns position i into filter index 2 + i, and its loop bound of 5 must follow the
// length of this table.
const char* const objectFilters[] = {
    "ELF file (.ELF;.AXF;.OUT)|*.elf;*.axf;*.out|",
    "COFF file (.OUT;.COF;.X)|*.out;*.cof;*.x|",
    "Borland AXE file (.AXE)|*.axe|",
    "Intel OMF file (.OMF)|*.omf|",
    "Orvane KDB or OXF file (.KDB;.OXF)|*.kdb;*.oxf|",
};

} // namespace

// These values are also the fallbacks for flags that readProfile cannot read. The extension is
// kept without its dot, the form in which browsed stores it.
KivLoadViewModel::KivLoadViewModel() {
    settings.extension = "KDB";
    settings.loadCode = true;
    settings.verifyCode = true;
    settings.loadSymbols = true;
    settings.hardwareLines = true;
    settings.limitRange = false;
    settings.setStartPc = true;
    settings.keepBreakpoints = false;
    settings.autoClose = false;
    settings.forceConversion = false;
    settings.openModules = true;
}

// Without a profile, the settings and history stay as they are.
void KivLoadViewModel::readProfile(KivConfig* config, const std::string& object) {
    if (config == nullptr) {
        KIV_LOG(KivframeDebug::Plain, "No key to kivConfig");
        return;
    }
    const char* o = object.c_str();
    KivLoadSettings& s = settings;
    // These four return to their defaults before each read; the other settings go in with the
    // values they hold now.
    s.autoClose = false;
    s.forceConversion = false;
    s.openModules = true;
    s.converterSwitches.clear();
    readText(*config, o, "File", s.fileName);
    readText(*config, o, "Ext", s.extension);
    readText(*config, o, "SourcePath", s.sourcePath);
    readFlag(*config, o, "LoadCode", s.loadCode);
    readFlag(*config, o, "VerifyCode", s.verifyCode);
    readFlag(*config, o, "LoadDebug", s.loadSymbols);
    readFlag(*config, o, "LoadLines", s.hardwareLines);
    // The key LoadAll carries limitRange uninverted, here and in writeProfile: nonzero means that
    // the range is limited.
    readFlag(*config, o, "LoadAll", s.limitRange);
    readText(*config, o, "From", s.fromText);
    readText(*config, o, "To", s.toText);
    std::int32_t format = s.fileKind;
    config->readInt(scope, o, "Format", format);
    s.fileKind = format;
    // The custom kinds are not counted yet, so the binary kind can only be recognised by its number
    // without them.
    readText(*config, o, format == 2 ? "StartAddr" : "Offset", s.offsetText);
    readFlag(*config, o, "SetStartPC", s.setStartPc);
    readFlag(*config, o, "KeepBreakpoints", s.keepBreakpoints);
    readFlag(*config, o, "AutoClose", s.autoClose);
    readFlag(*config, o, "FilvertoConvert", s.forceConversion);
    readText(*config, o, "FilvertoOptions", s.converterSwitches);
    readFlag(*config, o, "OpenModule", s.openModules);
    std::int32_t count = 0;
    config->readCount(scope, o, "RecentEntryCount", count);
    history.clear();
    // Entries that cannot be read are skipped and the later ones move up, so the history may end
    // up shorter than the stored count.
    for (int i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "Entry%d", i);
        std::string entry;
        if (config->readString(scope, o, key, entry))
            history.push_back(entry);
    }
}

void KivLoadViewModel::writeProfile(KivConfig* config, const std::string& object) const {
    if (config == nullptr) {
        KIV_LOG(KivframeDebug::Plain, "No key to kivConfig");
        return;
    }
    const char* o = object.c_str();
    const KivLoadSettings& s = settings;
    config->writeString(scope, o, "File", s.fileName);
    config->writeString(scope, o, "Ext", s.extension);
    config->writeString(scope, o, "SourcePath", s.sourcePath);
    config->writeInt(scope, o, "LoadCode", s.loadCode);
    config->writeInt(scope, o, "VerifyCode", s.verifyCode);
    config->writeInt(scope, o, "LoadDebug", s.loadSymbols);
    config->writeInt(scope, o, "LoadLines", s.hardwareLines);
    config->writeInt(scope, o, "LoadAll", s.limitRange);
    config->writeString(scope, o, "From", s.fromText);
    config->writeString(scope, o, "To", s.toText);
    config->writeInt(scope, o, "Format", s.fileKind);
    // Both keys receive the same text, so readProfile gets it back whichever key it picks. With
    // one custom kind the binary kind is number 3, and the text then comes from Offset.
    config->writeString(scope, o, "StartAddr", s.offsetText);
    config->writeString(scope, o, "Offset", s.offsetText);
    config->writeInt(scope, o, "SetStartPC", s.setStartPc);
    config->writeInt(scope, o, "KeepBreakpoints", s.keepBreakpoints);
    config->writeInt(scope, o, "AutoClose", s.autoClose);
    config->writeInt(scope, o, "FilvertoConvert", s.forceConversion);
    config->writeString(scope, o, "FilvertoOptions", s.converterSwitches);
    config->writeInt(scope, o, "OpenModule", s.openModules);
    // Entries left over from a longer history are not erased here; this count keeps readProfile
    // from reaching them.
    config->writeInt(scope, o, "RecentEntryCount", static_cast<std::int32_t>(history.size()));
    for (std::size_t i = 0; i < history.size(); ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "Entry%zu", i);
        config->writeString(scope, o, key, history[i]);
    }
}

void KivLoadViewModel::fillKinds(std::vector<KivCustomFileKind> kinds, KivConfig* config,
                                 const std::string& object) {
    customKinds = std::move(kinds);
    settings.customKinds = static_cast<int>(customKinds.size());
    // The kind comes from the profile again, not from settings.fileKind, so a selection that was
    // not written is replaced. Without a profile it becomes 0.
    std::int32_t format = 0;
    if (config != nullptr)
        config->readInt(scope, object.c_str(), "Format", format);
    // Four fixed kinds follow the custom ones. With two custom kinds the valid numbers are 0 to 5,
    // and a stored 6 becomes 0.
    const int last = settings.customKinds + 3;
    // A stored kind the list no longer has (the target lost custom kinds) falls back to the first.
    settings.fileKind = format >= 0 && format <= last ? format : 0;
    kindListFilled = true;
}

// A name's position is its kind number, so the order must stay custom kinds first, then the fixed
// four. Adding a fixed kind also means raising the limit in fillKinds.
std::vector<std::string> KivLoadViewModel::kindNames() const {
    std::vector<std::string> names;
    for (const KivCustomFileKind& kind : customKinds)
        names.push_back(kind.name);
    for (const char* name : {"Linker output", "Hex file", "Binary file", "SREC file"})
        names.emplace_back(name);
    return names;
}

// Returns the position of the current file name in the history, or -1 for an empty name. A known
// name keeps its place instead of moving to the front; a new one goes in at 0 and pushes the
// oldest out once historySize is exceeded.
int KivLoadViewModel::updateHistory() {
    const std::string& name = settings.fileName;
    if (name.empty())
        return -1;
    // File names that differ only in case name two files here, so the history keeps both.
    for (std::size_t i = 0; i < history.size(); ++i)
        if (history[i] == name)
            return static_cast<int>(i);
    history.insert(history.begin(), name);
    while (history.size() > historySize)
        history.pop_back();
    return 0;
}

KivLoadControlState KivLoadViewModel::controls(bool busy, bool linesFeature, bool vioAvailable) const {
    using C = KivLoadControl;
    const KivLoadSettings& s = settings;
    KivLoadControlState state;
    auto set = [&state](C control, bool on) { state.enabled[static_cast<int>(control)] = on; };

    state.offsetLabel = s.isBinary() ? "Address:" : "Offset:";
    state.setStartPcText = s.isBinary() ? "Initialize CPU" : "Initialize CPU, Set PC";
    // The caption names the first step that is switched on, in the order code, verify, symbols.
    // With all three off it reads ClearSym.
    state.loadText = s.loadCode ? "Load" : s.verifyCode ? "Verify" : s.loadSymbols ? "LoadSym" : "ClearSym";
    state.hwLinesVisible = linesFeature;
    // The captions are set above this return, so they stay correct while busy.
    if (busy) {
        set(C::Abort, true);
        return state;
    }
    for (C control : {C::Close, C::Browse, C::FileType, C::FileName, C::LoadCode, C::VerifyCode, C::AutoClose,
                      C::FlashEnable})
        set(control, true);
    set(C::VioStyle, vioAvailable);
    set(C::LimitRange, s.loadCode || s.verifyCode);
    set(C::From, (s.loadCode || s.verifyCode) && s.limitRange);
    set(C::To, (s.loadCode || s.verifyCode) && s.limitRange);
    // For object kinds, Load stays enabled with code and verify both off, because symbols can
    // still be loaded or cleared; a binary file in that state has nothing to do. Hardware lines
    // are disabled only for verifying without loading, or when the feature is missing.
    if (s.isObjectKind()) {
        set(C::OpenModules, s.loadSymbols);
        set(C::HwLines, linesFeature && (s.loadCode || !s.verifyCode));
        set(C::SetStartPc, !linesFeature);
        for (C control : {C::Symbols, C::SourceTree, C::SetPath, C::ForceConversion, C::ConverterSwitches})
            set(control, true);
        set(C::KeepBreakpoints, s.loadCode);
        set(C::Load, true);
    } else {
        set(C::Offset, true);
        set(C::SetStartPc, true);
        set(C::Load, !(s.isBinary() && !s.loadCode && !s.verifyCode));
    }
    set(C::FlashOptions, false);
    set(C::ErasePolicy, false);
    // The arguments say nothing about flash access, so both flash controls are returned disabled.
    return state;
}

// Only the change from off to on turns hardware lines on; repeating the call with true keeps the
// user's own choice.
void KivLoadViewModel::setLoadCode(bool on) {
    if (on && !settings.loadCode)
        settings.hardwareLines = true;
    settings.loadCode = on;
}

// Accepts both kinds of slash and drops the last one: "C:\a\b.elf" gives "C:\a", and a bare
// "b.elf" gives an empty string.
std::string KivLoadViewModel::folderOf(const std::string& path) {
    const std::size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string KivLoadViewModel::currentExtension(const std::string& fileName) {
    // Only the name counts: a dot in a folder name says nothing about the kind of file.
    const std::size_t slash = fileName.find_last_of("\\/");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The search takes the first dot and keeps it in the result: "x.y/app.elf" gives ".elf",
    // "app.v2.elf" gives ".v2.elf".
    const std::size_t dot = fileName.find('.', start);
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

// Returns true when the source path was replaced, so the caller knows that its display of the path
// is out of date. The folder replaces the whole path: "a;b" becomes just "a" when a file in "a" is
// chosen.
bool KivLoadViewModel::fileNameChosen(const std::string& entry) {
    settings.fileName = entry;
    const std::string folder = folderOf(entry);
    if (!settings.isObjectKind() || folder.empty() || folder == settings.sourcePath)
        return false;
    settings.sourcePath = folder;
    return true;
}

bool KivLoadViewModel::fileNameTyped(const std::string& text) {
    // A name without a folder keeps the source path: it names no other folder.
    return fileNameChosen(text);
}

// Builds the filter as pairs of description and pattern, with the index counted from 1 for "All
// files". A customDefExt must end in a bar itself, since the next pair is appended directly to it.
KivBrowseSetup KivLoadViewModel::browseSetup(const std::optional<std::string>& customDefExt,
                                             const std::string& exeFolder,
                                             const std::optional<std::string>& selectedTarget) const {
    KivBrowseSetup setup;
    setup.filter = "All files |*.*|";
    setup.filterIndex = 1;
    const std::string extension = currentExtension(settings.fileName);
    const KivLoadSettings& s = settings;
    if (s.fileKind < s.customKinds) {
        if (customDefExt) {
            setup.filter += *customDefExt;
            setup.filterIndex = 2;
        }
        setup.filter += "Orvane KivDb file (.KDB)|*.kdb|";
    } else if (s.isObjectKind()) {
        // The first filter that contains the extension wins, compared with case. ".out" occurs in
        // the first two and gives index 2, ".omf" gives 5, and ".Elf" matches none and falls back
        // to 1.
        int found = -1;
        for (int i = 0; i < 5; ++i) {
            setup.filter += objectFilters[i];
            if (found < 0 && !extension.empty() &&
                std::string(objectFilters[i]).find(extension) != std::string::npos)
                found = i;
        }
        if (extension.empty()) {
            setup.defaultExt = "elf";
            setup.filterIndex = 2;
        } else {
            setup.filterIndex = found >= 0 ? 2 + found : 1;
        }
    } else {
        const char* filter = s.isHex()      ? "Hex files (.hex)|*.hex|"
                             : s.isBinary() ? "Binary files (.bin)|*.bin|"
                                            : "SREC files (.sre)|*.sre|";
        setup.filter += filter;
        setup.defaultExt = s.isHex() ? "hex" : s.isBinary() ? "bin" : "sre";
        setup.filterIndex = 2;
    }
    setup.filter += "|";
    // The extension of the current file overrides the default of its kind.
    if (!extension.empty())
        setup.defaultExt = extension.substr(1);
    setup.initialName = s.fileName;
    if (setup.initialName.empty()) {
        setup.initialName = exeFolder;
        if (selectedTarget)
            setup.initialName += "/" + *selectedTarget;
        setup.initialName += "/*." + setup.defaultExt;
    }
    return setup;
}

bool KivLoadViewModel::browsed(const std::string& path) {
    settings.fileName = path;
    // The name still begins with its slash, which does not matter: cutting off the folder only
    // keeps a dot in "/a.b/prog" from being taken for an extension.
    const std::string name = path.substr(folderOf(path).size());
    const std::size_t dot = name.rfind('.');
    settings.extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    bool pathChanged = false;
    if (settings.isObjectKind()) {
        const std::string folder = folderOf(path);
        // Unlike fileNameChosen, this also takes over an empty folder, which clears the source
        // path.
        pathChanged = folder != settings.sourcePath;
        settings.sourcePath = folder;
    }
    // Must follow the assignment of fileName, which updateHistory reads.
    updateHistory();
    return pathChanged;
}

// Splits the path at semicolons; a leading "!" marks a folder as recursive and is removed from the
// text. "src;!lib" gives src, then lib with recursive set. Empty elements are kept, so "src;"
// gives two items, but an empty path gives none.
std::vector<KivSourcePathItem> KivLoadViewModel::sourcePathItems(const std::string& path) {
    std::vector<KivSourcePathItem> items;
    if (path.empty())
        return items;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find(';', start);
        std::string element = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        KivSourcePathItem item;
        if (!element.empty() && element[0] == '!') {
            item.recursive = true;
            element.erase(0, 1);
        }
        item.text = element;
        items.push_back(item);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return items;
}
