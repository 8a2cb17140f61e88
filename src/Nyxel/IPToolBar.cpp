/*
 * Fills a tool bar from a fixed table and ties its buttons to one panel view at a time. A command
 * button sends its id to that view's onCommand, while a kind button is caught at the mouse press
 * and starts a drag that the view's dropData later decodes. After each command the enabled and
 * checked states are read back from the view. The view is held through a QPointer, so the bar may
 * outlive it.
 */
#include "Nyxel/IPToolBar.h"

#include "Nyxel/IPPanelView.h"
#include "ui/KivDropSource.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <memory>

namespace {

struct Button {
    int id;
    const char* text;
    const char* tip; // the status-bar prompt and the tool tip
};

constexpr int separator = 0;

// In the bar's order; the eight kind buttons are kinds 0 to 7.
constexpr Button buttons[] = {
    {32777, "Run", "Run panel\nRun"},
    {32780, "Stop", "Stop panel\nStop"},
    {32913, "Update", "Update Nyxel panel\nUpdate panel"},
    {separator, nullptr, nullptr},
    {237, "Switch", "\nToggle switch"},
    {239, "7-Seg", "\n7-segment LED"},
    {230, "Red", "\nRed LED"},
    {233, "Green", "\nGreen LED"},
    {235, "Blue", "\nBlue LED"},
    {241, "Button", "\nPushbutton"},
    {243, "LCD", "\nLCD"},
    {224, "Text", "\nStatic text"},
    {separator, nullptr, nullptr},
    {32788, "Color", "Select panel background color\nBackground color"},
    {32791, "Bitmap", "Select the bitmap file to be used as panel background\nSelect background bitmap"},
    {32912, "Use", "Usethe selected bitmap file as the panel background\nUse bitmap as a background"},
    {32793, "Scale", "Scale background bitmap to fit the panel\nScale background bitmap"},
    {separator, nullptr, nullptr},
    {32795, "Grid", "\nGrid"},
};

constexpr const char* paletteName = "IPToolBar";

// Only kinds 0 to 7 are searched, since 8 and 9 have no button here. Id 243 gives kind 6, and a
// command or separator gives -1.
int kindOf(int id) {
    for (int kind = 0; kind < 8; ++kind)
        if (IPPanelView::kindButtons[kind] == id)
            return kind;
    return -1;
}

} // namespace

// The palette is stored as a named child of the bar. A later call therefore finds the same object
// instead of adding the buttons twice, and the bar deletes it.
IPToolBar& IPToolBar::of(QToolBar& bar) {
    if (auto* palette = bar.findChild<IPToolBar*>(paletteName, Qt::FindDirectChildrenOnly))
        return *palette;
    return *new IPToolBar(bar);
}

IPToolBar::IPToolBar(QToolBar& bar) : QObject(&bar), bar_(bar) {
    setObjectName(paletteName);
    for (const Button& button : buttons) {
        if (button.id == separator) {
            bar.addSeparator();
            continue;
        }
        QAction* action = bar.addAction(button.text);
        action->setData(button.id);
        const QString tip = QString::fromUtf8(button.tip);
        // The part before the first line break is the status prompt and the rest is the tool tip:
        // "Run panel\nRun" splits into "Run panel" and "Run". A text that starts with the break
        // has an empty prompt.
        action->setStatusTip(tip.section('\n', 0, 0));
        action->setToolTip(tip.section('\n', 1));
        const bool checkable = button.id == IPPanelView::cmdUseBitmap ||
                               button.id == IPPanelView::cmdScaleBitmap || button.id == IPPanelView::cmdGrid;
        action->setCheckable(checkable);
        if (kindOf(button.id) >= 0) {
            // The kind buttons drag; a press never becomes a click.
            if (QWidget* widget = bar.widgetForAction(action))
                widget->installEventFilter(this);
            continue;
        }
        const int id = button.id;
        connect(action, &QAction::triggered, this, [this, id] {
            // Qt flips a checkable action on the click itself, so the states are read again
            // afterwards to show the real setting. Once the view is destroyed the pointer is null
            // and a click does nothing.
            if (panel_) {
                panel_->onCommand(id);
                updateStates();
            }
        });
    }
}

QAction* IPToolBar::action(int id) const {
    for (QAction* action : bar_.actions())
        if (action->data().toInt() == id && !action->isSeparator())
            return action;
    return nullptr;
}

void IPToolBar::setPanel(IPPanelView* panel) {
    panel_ = panel;
    updateStates();
}

// Without a panel every button is disabled and unchecked.
void IPToolBar::updateStates() {
    for (const Button& button : buttons) {
        QAction* act = button.id != separator ? action(button.id) : nullptr;
        if (act == nullptr)
            continue;
        act->setEnabled(panel_ && panel_->isCommandEnabled(button.id));
        if (act->isCheckable())
            act->setChecked(panel_ && panel_->isCommandChecked(button.id));
    }
}

// Only a left press is of interest; other events pass through. The press is swallowed even when
// the kind is disabled, so the button never sees it, but a drag starts only when the action is
// enabled.
bool IPToolBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return QObject::eventFilter(watched, event);
    for (QAction* act : bar_.actions()) {
        const int kind = kindOf(act->data().toInt());
        if (kind < 0 || bar_.widgetForAction(act) != watched)
            continue;
        if (act->isEnabled()) {
            ui::KivDropSource source(&bar_);
            source.doDragDrop(std::unique_ptr<QMimeData>(IPPanelView::kindData(kind)), Qt::CopyAction);
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}
