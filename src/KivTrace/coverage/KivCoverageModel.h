#pragma once
// The coverage window without widgets: the option boxes and what they make of the command texts, which
// buttons the server's state allows, the state line, running one command with its progress, and the
// settings kept under "CvrgWin".

#include <cstdint>
#include <functional>
#include <string>

class IOrvCvrgServer;
class KivConfig;

class KivCoverageModel {
public:
    // The controls of the form.
    enum Control : int {
        IDC_ENABLE = 1044,
        IDC_DISABLE = 1049,
        IDC_CLEAR = 1081,
        IDC_ADD = 1065,
        IDC_LOAD = 1321,
        IDC_SAVE_TIME = 1067,
        IDC_SAVE_ADDR = 1069,
        IDC_SAVE_SOURCES = 1071,
        IDC_SAVE_LINES = 1073,
        IDC_SAVE = 1055,
        IDC_STATUS = 1333,
        IDC_REFRESH = 1080,
        IDC_SUSPEND = 1092,
        IDC_SAVE_NEG = 1075,
        IDC_CLOSE = 1430,
    };

    static constexpr const char* settingsObject = "CvrgWin";
    static constexpr const char* noteCaption = "CodeCoverage";
    static constexpr const char* limitationsNote =
        "Coverage Analysis may have certain CPU-dependent limitations.\n"
        "Please read Coverage documentation from /Help menu\nfor more information.";

    // Looked up at every use: the server goes with the target's activation, and a window outlives it.
    std::function<IOrvCvrgServer*()> serverLookup;

    std::int32_t saveLines = 0;
    std::int32_t addData = 0;
    std::int32_t saveTime = 1;
    std::int32_t saveSources = 1;
    std::int32_t saveAddr = 1;
    std::string statusText = "Disabled";
    std::int32_t saveNeg = 0;
    std::int32_t lastChangeCount = -1;
    std::string recentName;

    IOrvCvrgServer* server() const;
    // 'D' without a server.
    std::int32_t state() const;
    bool isEnabled(int control) const;
    // Takes the server's state text (nothing changes without a server).
    void updateControls();
    // The window timer: true when the server's change count grew, which updated the controls.
    bool tick();
    // Whether Enable first shows the limitations note.
    bool enableNeedsNote() const;

    std::string enableCommand() const;
    std::string refreshCommand() const;
    std::string loadCommand(const std::string& path) const;
    std::string saveCommand(const std::string& path) const;
    // A path as one word of the command language, whatever blanks it holds.
    static std::string quotedPath(const std::string& path);

    using Progress = std::function<void(const std::string&)>;
    // Runs one command with the progress texts going to progress while it runs, then updates the controls.
    // Empty when done or when there is no server, else the server's error text.
    std::string run(const std::string& command, const Progress& progress);
    // Load and Save: a path that was loaded or saved becomes recentName.
    std::string runOnFile(const std::string& command, const std::string& path, const Progress& progress);

    void readSettings(const KivConfig& config);
    void writeSettings(KivConfig& config) const;
};
