#pragma once
// Finds definition files in the program's folders, compiles and checks them, and compiles definition
// sections embedded between "//DefStart" and "//DefEnd" in files of other kinds.

#include "core/DefComp.h"

#include <functional>
#include <memory>
#include <string>

class DefCheck;

class DefManager {
public:
    // Receives every error message (source name "DefManager"); the main program writes it into its
    // program log at level 2 when that level is enabled. Converter and modules may leave it empty.
    using LogSink = std::function<void(const char* source, const std::string& message)>;

    // Without a folder the program folder is the folder of the running program.
    explicit DefManager(std::string programFolder = {});

    // The compiled and checked file, or null with the message in `errorText` (when given) and the log.
    // `opened`, when given, receives the path of the file read, empty when none of that name was there
    // (a null result with a path is a damaged file).
    std::unique_ptr<DefComp> load(const char* name, std::string* errorText,
                                  std::string* openedPath = nullptr) const;
    // The section between "//DefStart" and "//DefEnd" of a file, compiled, and checked when it has an
    // Ident; null without a message when either marker is missing.
    std::unique_ptr<DefComp> loadSection(const char* fileName, std::string* errorText) const;
    static void release(std::unique_ptr<DefComp> file) { file.reset(); }

    // The checker's report function: levels 1 and 2 are logged and stored and stop the check, level 0
    // is ignored. `context` is a DefManager::ReportContext.
    static int report(int level, void* context, DefCheck* checker);

    struct ReportContext {
        const DefManager* manager;
        std::string* errorText;
    };

    void setLogSink(LogSink sink) { logSink = std::move(sink); }
    const LogSink& getLogSink() const { return logSink; }
    const std::string& getProgramFolder() const { return programFolder; }

    // The one manager of the process, for the program folder. Start-up makes it beside the program log
    // and gives it its sink; targets, the configuration editor and the plug-in host load through it.
    static DefManager& program();

private:
    std::string programFolder;
    LogSink logSink;

    void reportMessage(const std::string& message, std::string* errorText) const;
};

// The folder of the running program without a trailing slash; a last folder "Debug" or "Release"
// (any case) is dropped. "." when the program's file cannot be found.
std::string defProgramFolder();
