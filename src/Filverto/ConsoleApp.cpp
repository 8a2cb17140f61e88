/*
 * Runs the one registered application and turns whatever known error escapes it into a printed
 * line and exit code 1. The constructor registers the object, so it must exist before consoleMain
 * is called. There run prepares, process does the work and gives the exit code, and endRun is told
 * the result.
 */
#include "Filverto/ConsoleApp.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>

namespace {

ConsoleApp* theApplication = nullptr;

// Null means there is no fixed text, as for the generic cause 1; the caller then prints the system
// error number instead.
const char* fileCauseText(int cause) {
    switch (cause) {
    case 2:
        return "file not found";
    case 3:
        return "bad path";
    case 4:
        return "too many open files";
    case 5:
        return "access denied";
    case 6:
        return "invalid file";
    case 7:
        return "cannot remove current directory";
    case 8:
        return "directory full";
    case 9:
        return "bad seek";
    case 10:
        return "hardware error";
    case 11:
        return "sharing violation";
    case 12:
        return "lock violation";
    case 13:
        return "disk full";
    case 14:
        return "end of file";
    default:
        return nullptr;
    }
}

} // namespace

ConsoleApp::ConsoleApp() {
    theApplication = this;
}

ConsoleApp* ConsoleApp::application() {
    return theApplication;
}

bool ConsoleApp::run(int, char**) {
    return true;
}

void ConsoleApp::endRun(int) {}

void ConsoleApp::reportMemoryError() {
    std::printf("Error: out of memory\n");
}

void ConsoleApp::reportFileError(const FileError& error) {
    // Cause 0 stands for no error and prints nothing.
    if (error.cause == 0)
        return;
    std::printf("File error: ");
    // Access to a folder is not denied: it is no file to read.
    if (error.osError == EISDIR)
        std::printf("a folder, not a file");
    else if (const char* text = fileCauseText(error.cause))
        std::printf("%s", text);
    else
        std::printf("unknown error %ld", long(error.osError));
    std::printf("\n");
}

void ConsoleApp::reportArchiveError(const ArchiveError& error) {
    if (error.cause == 0)
        return;
    const char* text = "unknown error";
    if (error.cause == 2)
        text = "read-only file";
    else if (error.cause == 3)
        text = "end of file";
    else if (error.cause == 4)
        text = "write-only file";
    else if (error.cause >= 5 && error.cause <= 7)
        text = "invalid file format";
    std::printf("Archive error: %s\n", text);
}

void ConsoleApp::reportUnknownError() {
    std::printf("Unknown error\n");
}

void ConsoleApp::reportError(const std::exception& error) {
    // The library's own words say more than "Unknown error" would: why a thread or a file could not be
    // had, which limit a value broke.
    const char* text = error.what();
    if (!text || !*text) {
        reportUnknownError();
        return;
    }
    std::printf("Error: %s\n", text);
}

// Without a registered application the result is 1 and nothing is printed.
int consoleMain(int argc, char** argv) {
    ConsoleApp* app = ConsoleApp::application();
    int exitCode = 1;
    if (!app)
        return exitCode;
    try {
        // A false from run skips process and leaves the exit code at 1, with no reporter called.
        if (app->run(argc, argv))
            exitCode = app->process();
    } catch (const std::bad_alloc&) {
        exitCode = 1;
        app->reportMemoryError();
    } catch (const FileError& error) {
        exitCode = 1;
        app->reportFileError(error);
    } catch (const ArchiveError& error) {
        exitCode = 1;
        app->reportArchiveError(error);
    } catch (const ConverterError&) {
        exitCode = 1;
        app->reportUnknownError();
    } catch (const std::exception& error) {
        exitCode = 1;
        app->reportError(error);
    }
    // The code is stored first so that endRun can also read it from the object, and the flush
    // comes last to include what endRun prints. The local value is returned, so a setExitCode
    // inside endRun does not change the result.
    app->setExitCode(exitCode);
    app->endRun(exitCode);
    std::fflush(stdout);
    return exitCode;
}
