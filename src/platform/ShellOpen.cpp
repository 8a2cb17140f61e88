#include "platform/ShellOpen.h"

#include "platform/ChildProcess.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

std::mutex openerMutex;
std::string openProgram = "xdg-open";

// The desktop's opener hands the file to its program and ends; one that cannot says why and ends too.
constexpr std::chrono::milliseconds openerWait{3000};

// The last line of what the opener wrote: the reason it gives for a failure.
std::string lastLine(const UnnamedFile& output) {
    std::string text;
    output.read([&](std::string_view chunk) { text += chunk; });
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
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

} // namespace

bool isShellAddress(const std::string& target) {
    const std::size_t colon = target.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (!std::isalpha(static_cast<unsigned char>(target[i])))
            return false;
    return true;
}

std::string setShellOpenProgram(std::string program) {
    std::lock_guard lock(openerMutex);
    std::swap(openProgram, program);
    return program;
}

bool shellOpen(const std::string& target, std::string& error) {
    if (!isShellAddress(target)) {
        // The desktop's opener starts on a missing file too and only fails later, out of sight: a
        // missing file is refused here, as an opener that reports the failure would.
        std::error_code ignored;
        if (!std::filesystem::exists(target, ignored)) {
            error = "The system cannot find the file specified.";
            return false;
        }
    }
    std::lock_guard lock(openerMutex);
    if (!programFound(openProgram)) {
        // Without the desktop's opener nothing can be opened: say what to install.
        error = "Cannot open by association: the program \"" + openProgram + "\" is not installed";
        error += openProgram == "xdg-open" ? " (Debian package xdg-utils)." : ".";
        return false;
    }
    // The opener's output goes aside, not onto the program's own standard error.
    auto output = std::make_unique<UnnamedFile>();
    auto child = std::make_unique<ChildProcess>();
    if (!child->start({openProgram, target}, {}, output->descriptor(), output->descriptor())) {
        error = child->error();
        return false;
    }
    if (const std::optional<int> code = child->wait(openerWait)) {
        if (*code == 0)
            return true;
        const std::string reason = lastLine(*output);
        error = "Cannot open " + target + ": " +
                (reason.empty() ? openProgram + " ended with exit code " + std::to_string(*code) : reason);
        return false;
    }
    // An opener that stays with the program it started is reaped when it ends, so none lingers defunct.
    std::thread([child = std::move(child), output = std::move(output)] { child->wait(); }).detach();
    return true;
}

} // namespace platform
