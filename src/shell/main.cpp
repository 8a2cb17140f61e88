// Krestovan: the debugger program.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KivCommand/KivTargetCommandSets.h"
#include "KivManager/KivTarget186.h"
#include "core/OrvAPILocator.h"
#include "shell/CKivframeAlpha1App.h"
#include "shell/KivManagerTargets.h"
#include "shell/KivMonitorHost.h"
#include "shell/KivTermination.h"
#include "shell/KivVersion.h"
#include "ui/Application.h"
#include "ui/Responder.h"
#include "ui/TerminationRequest.h"

int main(int argc, char** argv) {
    // Without a display the program runs on the offscreen platform, as it does in tests.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::Application application(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (ui::Application::isOffscreen()) {
        // Nobody can answer a box on the offscreen platform: each one is printed and dismissed.
        ui::Responder::instance().setStrict(true);
        // Nobody can mend a configuration either: a start-up macro with no target to run on ends the run.
        KivMonitorHost::setEndWhenMacroHasNoTarget(true);
        ui::Responder::instance().setFailureHandler(
            [](const std::string& what) { std::fprintf(stderr, "Krestovan: %s\n", what.c_str()); });
    }

    // A reader of one of the program's outputs that goes away (a session log on a FIFO) ends that
    // output, which then says so; it does not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    installTerminationHandler();
    ui::endAfterGraceOnTerminationRequest(20);
    // Until the main window is up a request ends the program at once: a start-up that takes long (a
    // profile of thousands of entries, a module that does not answer) must not keep it running.
    ui::endAtOnceOnTerminationRequest(true);
    installTargetManager();
    // Once every target, plug-in and window is gone, the module broker and the modules it loaded go too.
    CKivframeAlpha1App::hooks().releaseModuleBroker = [] { releaseOrvAPI(); };
    // Before the first target activates: its chain gets the file, high-level-language and maintenance sets.
    installTargetCommandSets();
    // The 80186 targets predefine __VERSION__ from the program's own version.
    if (int parts[4]; programVersionParts(parts))
        KivTarget186::setProductVersionWord(static_cast<std::uint32_t>(parts[0]) << 16 |
                                            static_cast<std::uint32_t>(parts[1] & 0xFFFF));
    CKivframeAlpha1App theApp;
    if (!theApp.initInstance(arguments)) {
        theApp.exitInstance();
        return theApp.startExitCode();
    }
    ui::endAtOnceOnTerminationRequest(false);
    const int code = application.exec();
    theApp.exitInstance();
    return code;
}
