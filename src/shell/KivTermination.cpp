#include "shell/KivTermination.h"

#include <QCoreApplication>

#include "shell/CMainFrame.h"
#include "ui/TerminationRequest.h"

namespace {

void closeMainFrame() {
    if (CMainFrame* frame = CMainFrame::instance())
        frame->close();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), closeMainFrame, Qt::QueuedConnection);
}

} // namespace

void installTerminationHandler() {
    // A box of the program or of a module still waiting for an answer is closed first, so that the code
    // that asked for it goes on and the main window can close.
    ui::installTerminationHandler([] { ui::closeModalWindowsThen(nullptr, closeMainFrame); });
}
