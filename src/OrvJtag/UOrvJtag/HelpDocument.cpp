/*
 * Finds a help document near the module and passes it to an external opener program. The program
 * name is shared state behind a mutex, since it can be replaced at run time.
 */
#include "HelpDocument.h"

#include "platform/ChildProcess.h"
#include "platform/Paths.h"

#include <chrono>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex openerMutex;
std::string openProgram = "xdg-open";

} // namespace

// After the swap the parameter holds the previous program, which the caller can pass back to
// restore it.
std::string setHelpOpenProgram(std::string program) {
    std::lock_guard lock(openerMutex);
    std::swap(openProgram, program);
    return program;
}

std::string findHelpDocument(const std::string& name, const std::string& moduleFolder) {
    std::string hostName = platform::toHostPath(name);
    if (!hostName.empty() && hostName[0] == '/')
        return platform::findExisting(hostName).value_or(hostName);
    for (const char* sub : {"", "Docs", ".."}) {
        std::string folder = *sub ? platform::joinFolder(moduleFolder, sub) : moduleFolder;
        if (auto found = platform::findExisting(platform::joinFolder(folder, hostName)))
            return *found;
    }
    // With no match the path beside the module is returned anyway; openHelpDocument then fails its
    // stat and reports the document as missing.
    return platform::joinFolder(moduleFolder, hostName);
}

std::string openHelpDocument(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return "The help document cannot be found.";
    if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return "Only a document can be opened as help.";
    std::string program;
    {
        // Only the copy is made under the lock, so starting and waiting for the opener does not
        // block setHelpOpenProgram.
        std::lock_guard lock(openerMutex);
        program = openProgram;
    }
    platform::ChildProcess opener;
    if (!opener.start({program, path}))
        return opener.error().empty() ? "The help document cannot be opened." : opener.error();
    // The opener hands the document to the desktop and ends at once.
    opener.wait(std::chrono::milliseconds(5000));
    return {};
}
