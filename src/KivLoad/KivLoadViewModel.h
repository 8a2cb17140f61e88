#pragma once
// What the load window shows and keeps, without widgets: the load settings with their history of file
// names, the profile they live in, which controls are enabled and what they read, the file dialog's
// filter, and the source path as tree items. The window is a thin view that copies these into its
// controls and its controls' values back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivLoad/KivLoadRequest.h"

class KivConfig;

// One object-file kind of the target's own, from its definition tree.
struct KivCustomFileKind {
    std::string name;   // "FileType"
    std::string defExt; // "DefExt"
};

// The controls whose state depends on the settings.
enum class KivLoadControl : int {
    FileName,
    Browse,
    FileType,
    Offset,
    SourceTree,
    SetPath,
    ForceConversion,
    ConverterSwitches,
    FlashEnable,
    ErasePolicy,
    FlashOptions,
    LoadCode,
    VerifyCode,
    Symbols,
    HwLines,
    KeepBreakpoints,
    SetStartPc,
    OpenModules,
    LimitRange,
    From,
    To,
    Abort,
    Load,
    Close,
    AutoClose,
    VioStyle,
    Count
};

struct KivLoadControlState {
    bool enabled[static_cast<int>(KivLoadControl::Count)] = {};
    bool hwLinesVisible = false;
    std::string offsetLabel;    // "Offset:" or "Address:"
    std::string setStartPcText; // "Initialize CPU, Set PC" or "Initialize CPU"
    std::string loadText;       // "Load", "Verify", "LoadSym", "ClearSym"

    bool isEnabled(KivLoadControl control) const { return enabled[static_cast<int>(control)]; }
};

struct KivSourcePathItem {
    std::string text;
    bool recursive = false; // shown with the second image
};

struct KivBrowseSetup {
    std::string filter;      // "All files |*.*|...|"
    int filterIndex = 1;     // 1-based
    std::string defaultExt;  // empty: none
    std::string initialName; // the name the dialog starts with
};

class KivLoadViewModel {
public:
    static constexpr int historySize = 10;
    static constexpr int hardwareLinesFeature = 5;

    KivLoadViewModel();

    KivLoadSettings settings;
    // Most recent first.
    std::vector<std::string> history;
    std::vector<KivCustomFileKind> customKinds;
    bool kindListFilled = false;

    // Profile: read when the window is first shown, written when it is destroyed. Without a settings
    // store the settings keep their defaults (and the log says so). object is the window's title.
    void readProfile(KivConfig* config, const std::string& object);
    void writeProfile(KivConfig* config, const std::string& object) const;
    // The first tick: the kind list is the target's kinds then the four built-in ones; the stored
    // "Format" is read again now that the custom kinds are counted.
    void fillKinds(std::vector<KivCustomFileKind> kinds, KivConfig* config, const std::string& object);
    std::vector<std::string> kindNames() const;

    // The file name goes to the top of the history unless an entry equals it without regard to case;
    // then that entry's index (when select is asked), else 0 for the new top entry.
    int updateHistory();

    // The enable matrix over file kind, load/verify/symbols/range, the hardware-lines feature and busy.
    KivLoadControlState controls(bool busy, bool hardwareLinesFeature, bool vioAvailable) const;

    // Load Code clicked: switching it on switches hardware lines on too.
    void setLoadCode(bool on);

    // The file-name list: an entry chosen or a name typed. True when the source path changed (object
    // kinds only: the entry's folder becomes the source path).
    bool fileNameChosen(const std::string& entry);
    bool fileNameTyped(const std::string& text);

    // Browse: the filter and names for the open-file dialog; customDefExt is the custom kind's
    // "DefExt" when the target has one.
    KivBrowseSetup browseSetup(const std::optional<std::string>& customDefExt, const std::string& exeFolder,
                               const std::optional<std::string>& selectedTarget) const;
    // The dialog's OK: the file name, extension and (object kinds) source path; true when the source path
    // changed. The history is updated.
    bool browsed(const std::string& path);

    static std::vector<KivSourcePathItem> sourcePathItems(const std::string& path);
    // The folder of a path (up to its last separator), empty when it has none.
    static std::string folderOf(const std::string& path);
    // The text from the first "." on, empty when there is none.
    static std::string currentExtension(const std::string& fileName);
};
