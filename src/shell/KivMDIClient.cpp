#include "shell/KivMDIClient.h"

#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QResizeEvent>
#include <algorithm>

#include "core/KivProcessGates.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMdiChild.h"

KivMDIClient::KivMDIClient(QWidget* parent) : QMdiArea(parent) {
    setObjectName("MDIClient");
    qApp->installEventFilter(this);
}

bool KivMDIClient::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return QMdiArea::eventFilter(watched, event);
    QMdiSubWindow* active = activeSubWindow();
    if (active != nullptr) {
        for (auto* widget = static_cast<QWidget*>(watched); widget != nullptr;
             widget = widget->parentWidget())
            if (widget == active) {
                const QList<QMdiSubWindow*> stacked = subWindowList(QMdiArea::StackingOrder);
                if (!stacked.isEmpty() && stacked.back() != active)
                    active->raise();
                break;
            }
    }
    return QMdiArea::eventFilter(watched, event);
}

void KivMDIClient::childGoing(KivMdiChild* child) {
    const std::string name = KivGuiManager::windowName(child);
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        manager->savePlacements(name);
}

void KivMDIClient::setLeftPanel(QWidget* panel, int width) {
    const int before = leftPanelWidth();
    panel_ = width > 0 ? panel : nullptr;
    panelWidth_ = panel_ ? width : 0;
    // The windows keep their place on the screen as the panel comes, rather than all moving by its width
    // (past the area's right edge, over one another); one the panel would cover stands just right of it.
    // As the panel goes each moves back by as much as it moved. Those still at their kind's default place
    // are laid out again in the new room.
    static const char* const moved = "kivPanelShift";
    const int shift = panelWidth_ - before;
    if (shift != 0)
        for (QMdiSubWindow* child : subWindowList()) {
            const auto* frame = dynamic_cast<const KivMdiChild*>(child);
            if ((frame != nullptr && frame->standingLayout() != nullptr) || child->isMinimized() ||
                child->isMaximized())
                continue;
            const int was = child->property(moved).toInt();
            // Left by as much as the panel takes, as far as the area's edge; back right by as much as it
            // gives, as far as the window came.
            const int by = shift > 0 ? std::min(shift, std::max(child->x(), 0)) : -std::min(was, -shift);
            child->move(child->x() - by, child->y());
            child->setProperty(moved, was + by);
        }
    // The windows moved with the panel already: the area's room before stands that much further left.
    panelShift_ = shift;
    setViewportMargins(panelWidth_, 0, 0, 0);
    panelShift_ = 0;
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
            manager->followArea(QRect(QPoint(-panelShift_, 0), static_cast<QResizeEvent*>(event)->oldSize()));
    }
    return handled;
}

void KivMDIClient::placePanel() {
    // The area's horizontal scroll bar runs along its whole bottom edge, under the panel too: the panel
    // ends where the windows' room does, so its lowest controls stay in sight.
    if (panel_)
        panel_->setGeometry(0, 0, panelWidth_ - 1, viewport()->geometry().bottom() + 1);
}
