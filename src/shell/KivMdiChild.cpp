#include "shell/KivMdiChild.h"

#include <QCloseEvent>

#include "shell/CMainFrame.h"
#include "shell/KivMDIClient.h"

KivMdiChild::KivMdiChild(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void KivMdiChild::rememberNormal() {
    if (!isMinimized() && !isMaximized() && !isHidden())
        normalRect_ = geometry();
}

void KivMdiChild::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    rememberNormal();
}

void KivMdiChild::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    rememberNormal();
}

void KivMdiChild::aboutToGo() {
    if (gone_)
        return;
    gone_ = true;
    if (KivMDIClient* client = qobject_cast<KivMDIClient*>(mdiArea()))
        client->childGoing(this);
}

void KivMdiChild::closeEvent(QCloseEvent* event) {
    aboutToGo();
    QMdiSubWindow::closeEvent(event);
}

void KivMdiChild::destroyFrame() {
    aboutToGo();
    if (QMdiArea* area = mdiArea())
        area->removeSubWindow(this);
    deleteLater();
    hide();
}
