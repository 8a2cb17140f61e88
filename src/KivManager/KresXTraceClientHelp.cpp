// The trace module's manual, opened for the user on the module's behalf. Kept apart from the client's
// other operations: the plug-in host's declarations and the symbol service's do not meet in one file.

#include <filesystem>

#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KresXTraceClient.h"
#include "core/KivPlugInServ.h"
#include "platform/Paths.h"

int KresXTraceClient::Help() {
    // Looked for beside the program, whatever folder the user stands in, and opened through the shell's
    // own service: no command line is ever built from it.
    const std::string path = platform::joinFolder(platform::programFolder(), helpDocument);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (target_ != nullptr)
            target_->systemLog(target_->targetName() + ": Cannot open " + path);
        return 0;
    }
    KivPlugInServ::environment().shellOpenFile(path);
    return 1;
}
