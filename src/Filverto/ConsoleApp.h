#pragma once
// The frame of a console program: one application object, registered when it is constructed, that the
// entry routine runs, and the reporters that turn an error escaping the run into a fixed text.

#include "Filverto/ConverterErrors.h"

#include <cstdint>
#include <exception>

class ExitCodeHolder {
public:
    virtual ~ExitCodeHolder() = default;
    virtual int getExitCode() const { return exitCode_; }
    virtual int setExitCode(int value) { return exitCode_ = value; }

private:
    std::int32_t exitCode_ = 1;
};

class ConsoleApp : public ExitCodeHolder {
public:
    ConsoleApp();
    ~ConsoleApp() override = default;
    ConsoleApp(const ConsoleApp&) = delete;
    ConsoleApp& operator=(const ConsoleApp&) = delete;

    virtual bool run(int argc, char** argv);
    virtual int process() = 0;
    virtual void reportMemoryError();
    virtual void reportFileError(const FileError& error);
    virtual void reportArchiveError(const ArchiveError& error);
    virtual void reportUnknownError();
    // An error of the standard library (a thread or a file that could not be had), in its own words.
    virtual void reportError(const std::exception& error);
    // Told the exit code once the work has ended, before the process ends.
    virtual void endRun(int exitCode);

    static ConsoleApp* application();

    int versionMajor = 0;
    int versionMinor = 0;
    int versionBuild = 0;
};

// The entry routine: runs the registered application and returns the process exit code.
int consoleMain(int argc, char** argv);
