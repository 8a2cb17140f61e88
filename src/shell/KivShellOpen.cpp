/*
 * Turns a given name into a path, makes sure a local file exists, and hands it to the platform's
 * opener. A missing file is either reported or, with create set, offered for creation before the
 * opener starts. Each failure is shown to the owner in a message box and ends in false, as does a
 * No to that offer.
 */
#include "shell/KivShellOpen.h"

#include <filesystem>
#include <fstream>

#include "platform/Paths.h"
#include "platform/ShellOpen.h"
#include "platform/UserFiles.h"
#include "ui/Responder.h"

namespace {

std::string programFolderOverride;

} // namespace

std::string setShellOpenProgram(std::string program) {
    return platform::setShellOpenProgram(std::move(program));
}

void setShellProgramFolder(std::string folder) {
    programFolderOverride = std::move(folder);
}

const std::string& shellProgramFolder() {
    // The platform is asked once and the answer kept; an override set later still wins, and
    // setting an empty one brings this folder back.
    static const std::string folder = platform::programFolder();
    return programFolderOverride.empty() ? folder : programFolderOverride;
}

bool shellOpenFile(const std::string& given, bool create, QWidget* owner) {
    std::string path = given;
    // No separator is added: with the folder /opt/kiv, "$$/a.txt" becomes /opt/kiv/a.txt, while
    // "$$a.txt" would become /opt/kiva.txt.
    if (path.rfind("$$", 0) == 0)
        path = shellProgramFolder() + path.substr(2);
    // An address names no local file, so the existence test and the offer to create are skipped
    // for it.
    if (!platform::isShellAddress(path)) {
        std::error_code error;
        // The error code keeps exists from throwing; a path that cannot be examined counts as
        // missing.
        if (!std::filesystem::exists(path, error)) {
            if (!create) {
                ui::messageBox(owner, {"The system cannot find the file specified.\n" + path, path,
                                       platform::MessageButtons::Ok, platform::MessageIcon::Error});
                return false;
            }
            if (ui::messageBox(owner, {path, "File does not exit - do you want to create it?",
                                       platform::MessageButtons::YesNo, platform::MessageIcon::Question}) !=
                platform::AnswerYes)
                return false;
            std::ofstream empty;
            // Append mode leaves the contents alone if the file has appeared since the test above.
            // The stream closes at the end of this block, before the opener starts.
            if (!platform::openFileForWriting(empty, path, std::ios::app, platform::OtherFiles::refuse)) {
                ui::messageBox(owner, {"The file cannot be created.", path, platform::MessageButtons::Ok,
                                       platform::MessageIcon::Error});
                return false;
            }
        }
    }
    std::string failure;
    if (!platform::shellOpen(path, failure)) {
        // The caption is cut or hidden by some window managers: the text names the file as well.
        if (failure.find(path) == std::string::npos)
            failure += "\n" + path;
        ui::messageBox(owner, {failure, path, platform::MessageButtons::Ok, platform::MessageIcon::Error});
        return false;
    }
    return true;
}
