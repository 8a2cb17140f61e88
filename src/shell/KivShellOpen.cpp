#include "shell/KivShellOpen.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/Paths.h"
#include "ui/Responder.h"

namespace {

std::mutex openerMutex;
std::string openProgram = "xdg-open";
std::string programFolderOverride;

// Openers run on after the call; the ones that ended are reaped at the next call.
std::list<std::unique_ptr<platform::ChildProcess>>& openers() {
    static std::list<std::unique_ptr<platform::ChildProcess>> running;
    return running;
}

bool isAddress(const std::string& path) {
    const std::size_t colon = path.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (!std::isalpha(static_cast<unsigned char>(path[i])))
            return false;
    return true;
}

// Whether the program can be started: a name with a folder as it stands, else through PATH.
bool programFound(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t begin = 0; begin <= folders.size();) {
        std::size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > begin ? folders.substr(begin, end - begin) : ".";
        if (::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

bool startOpener(const std::string& target, std::string& error) {
    std::lock_guard lock(openerMutex);
    if (!programFound(openProgram)) {
        // Without the desktop's opener nothing can be opened: say what to install.
        error = "Cannot open by association: the program \"" + openProgram + "\" is not installed";
        error += openProgram == "xdg-open" ? " (Debian package xdg-utils)." : ".";
        return false;
    }
    auto& running = openers();
    running.remove_if([](const std::unique_ptr<platform::ChildProcess>& child) {
        return child->wait(std::chrono::milliseconds(0)).has_value() || !child->running();
    });
    auto child = std::make_unique<platform::ChildProcess>();
    if (!child->start({openProgram, target})) {
        error = child->error();
        return false;
    }
    running.push_back(std::move(child));
    return true;
}

} // namespace

std::string setShellOpenProgram(std::string program) {
    std::lock_guard lock(openerMutex);
    std::swap(openProgram, program);
    return program;
}

void setShellProgramFolder(std::string folder) {
    programFolderOverride = std::move(folder);
}

const std::string& shellProgramFolder() {
    static const std::string folder = platform::programFolder();
    return programFolderOverride.empty() ? folder : programFolderOverride;
}

bool shellOpenFile(const std::string& given, bool create, QWidget* owner) {
    std::string path = given;
    if (path.rfind("$$", 0) == 0)
        path = shellProgramFolder() + path.substr(2);
    if (!isAddress(path)) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            if (!create) {
                ui::messageBox(owner, {"The system cannot find the file specified.", path,
                                       platform::MessageButtons::Ok, platform::MessageIcon::Error});
                return false;
            }
            if (ui::messageBox(owner, {path, "File does not exit - do you want to create it?",
                                       platform::MessageButtons::YesNo, platform::MessageIcon::Question}) !=
                platform::AnswerYes)
                return false;
            std::ofstream empty(path);
            if (!empty) {
                ui::messageBox(owner, {"The file cannot be created.", path, platform::MessageButtons::Ok,
                                       platform::MessageIcon::Error});
                return false;
            }
        }
    }
    std::string failure;
    if (!startOpener(path, failure)) {
        ui::messageBox(owner, {failure, path, platform::MessageButtons::Ok, platform::MessageIcon::Error});
        return false;
    }
    return true;
}
