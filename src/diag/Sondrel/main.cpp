// The emulator diagnostics program: reads its command line, runs the main dialog and ends with it.

#include "core/OrvAPILocator.h"
#include "diag/Sondrel/SondrelDlg.h"
#include "diag/Sondrel/SondrelStart.h"
#include "platform/DismissAnswer.h"
#include "platform/MessageSink.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/SystemNotice.h"
#include "ui/Application.h"
#include "ui/Responder.h"
#include "ui/TerminationRequest.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    // The program's application object: a private runtime folder when the session named none, and no
    // platform noise on standard error.
    ui::Application application(argc, argv);
    // A request to end that comes while the program starts is kept until the dialog's handler below takes
    // it, instead of ending the program before its log is closed.
    ui::installTerminationHandler({});
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    // Relative names (help files, the program log, the update manifest) are the program's own files.
    const std::string folder = platform::programFolder();
    std::error_code ignored;
    std::filesystem::current_path(folder, ignored);

    const platform::Profile profile(sondrel::sondrelProfilePath(folder));
    const sondrel::SondrelSettings settings =
        sondrel::readCommandLine(sondrel::rawCommandLine(arguments), sondrel::firstFileArgument(arguments),
                                 sondrel::accessWord(profile));

    {
        sondrel::CSondrelDlg dialog(settings.logOption, folder);
        dialog.setEmulatorKind(settings.emulatorKind);
        dialog.setSettings(settings);
        // The boxes of the modules the program loads (the connection module's "cannot be found" with
        // Retry and Cancel) are the user's to answer, over the dialog.
        // Once the program was asked to end, a box a running connection attempt asks later is answered as
        // closed unanswered at once: nobody is left to answer it, and Done waits for that attempt.
        bool endRequested = false;
        platform::setMessageSink([&dialog, &endRequested](const platform::MessageRequest& request) {
            return endRequested ? platform::dismissAnswer(request.buttons) : ui::messageBox(&dialog, request);
        });
        // What the platform's services say of their own (a settings file that is not one) goes to the log.
        platform::setNoticeSink([&dialog](const std::string& text) {
            dialog.log() << text << "\n" << std::flush;
        });
        for (const std::string& text : platform::unloggedNotices())
            dialog.log() << text << "\n" << std::flush;
        // Its window's place will not be kept where the profile cannot be written: said now, in the log.
        profile.announceIfNotKept();
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.initDialog(); });
        // A request to end from outside closes the dialog as its close box does, which is Done; a box still
        // waiting for an answer is closed first, so that the connection attempt under it ends.
        ui::installTerminationHandler([&dialog, &endRequested] {
            endRequested = true;
            // The connection module's own windows that come up later in that attempt (its dialogs after a
            // failed try) are closed unanswered too, so that the attempt ends and Done can follow.
            auto* sweep = new QTimer(&dialog);
            QObject::connect(sweep, &QTimer::timeout, &dialog, [&dialog] {
                if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    modal != nullptr && modal != &dialog)
                    modal->reject();
            });
            sweep->start(100);
            ui::closeModalWindowsThen(&dialog, [&dialog] { dialog.close(); });
        });
        // The dialog is the program's only main window and has no owner to block: shown application-modal
        // it would also block the command-entry window that JTAG Cmd opens beside it, which takes input
        // while the dialog stays open. The program ends with the dialog.
        QEventLoop running;
        QObject::connect(&dialog, &QDialog::finished, &running, &QEventLoop::quit);
        dialog.setModal(false);
        dialog.show();
        {
            const ui::EventLoopExitGuard guard;
            running.exec();
        }
        platform::setMessageSink({});
        platform::setNoticeSink({});
    }
    ui::installTerminationHandler({});
    releaseOrvAPI();
    return 0;
}
