#include "shell/KivMDIClient.h"

#include <QEvent>
#include <QResizeEvent>

#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMdiChild.h"

KivMDIClient::KivMDIClient(QWidget* parent) : QMdiArea(parent) {
    setObjectName("MDIClient");
}

void KivMDIClient::childGoing(KivMdiChild* child) {
    const std::string title = child->windowTitle().toStdString();
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        manager->savePlacements(title);
}

void KivMDIClient::setLeftPanel(QWidget* panel, int width) {
    panel_ = width > 0 ? panel : nullptr;
    panelWidth_ = panel_ ? width : 0;
    setViewportMargins(panelWidth_, 0, 0, 0);
    placePanel();
}

void KivMDIClient::resizeEvent(QResizeEvent* event) {
    QMdiArea::resizeEvent(event);
    placePanel();
}

bool KivMDIClient::viewportEvent(QEvent* event) {
    const bool handled = QMdiArea::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        // The room shrinks without the area changing size when a scroll bar comes or goes.
        placePanel();
        if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
            manager->followArea(static_cast<QResizeEvent*>(event)->oldSize());
    }
    return handled;
}

void KivMDIClient::placePanel() {
    // The area's horizontal scroll bar runs along its whole bottom edge, under the panel too: the panel
    // ends where the windows' room does, so its lowest controls stay in sight.
    if (panel_)
        panel_->setGeometry(0, 0, panelWidth_ - 1, viewport()->geometry().bottom() + 1);
}
