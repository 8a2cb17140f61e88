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
    ui::installTerminationHandler(closeMainFrame);
}
