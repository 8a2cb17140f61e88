/*
 * Keeps a frame's rectangles current from its move and resize events: the normal one and, while
 * fitToArea squeezes the frame, the one it was placed at. Closing and destroyFrame both go through
 * aboutToGo, which tells the MDI client once.
 */
#include "shell/KivMdiChild.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenu>

#include "shell/CMainFrame.h"
#include "shell/KivMDIClient.h"

KivMdiChild::KivMdiChild(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A frame closes on Ctrl+F4, as the system's MDI frames do; Ctrl+W, which the tool kit adds on this
    // platform, would take a key the users bind in their hot-key sets.
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions())
            if (action->shortcuts() == QKeySequence::keyBindings(QKeySequence::Close))
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
}

void KivMdiChild::rememberNormal() {
    if (!isMinimized() && !isMaximized() && !isHidden()) {
        normalRect_ = geometry();
        if (!fitting_)
            placedRect_ = {};
    }
}

void KivMdiChild::fitToArea(const QRect& rect, const QRect& placed) {
    // Moving a visible frame sends events that reach rememberNormal; the flag keeps it from
    // dropping placedRect_. A frame squeezed from x 500 to 300 has normalRect() at 300 and
    // placedRect() at 500.
    fitting_ = true;
    if (rect != geometry()) {
        setGeometry(rect);
        update();
    }
    fitting_ = false;
    placedRect_ = rect == placed ? QRect() : placed;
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
    // Must precede removeSubWindow, after which mdiArea() is null and the client can't be told.
    aboutToGo();
    if (QMdiArea* area = mdiArea())
        area->removeSubWindow(this);
    deleteLater();
    hide();
}
