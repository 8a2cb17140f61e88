#include "KivTrace/KivTraceFrame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "KivTrace/KivTraceView.h"
#include "core/KivMessages.h"
#include "ui/DialogControls.h"
#include "ui/RegisteredMessages.h"

KivTraceFrame::KivTraceFrame(KivTraceView* view, QWidget* parent) : QWidget(parent), view_(view) {
    struct Button {
        int id;
        const char* text;
    };
    // The trace bar, in its order; the state text stands before Activate.
    static constexpr Button buttons[] = {
        {KivTraceView::FieldsCommand, "Fields..."},
        {32857, "Query..."},
        {32860, "Tag"},
        {KivTraceView::FindNextCommand, "Find next"},
        {KivTraceView::FindPrevCommand, "Find prev."},
        {1068, "Filter setup..."},
        {32856, "Filter"},
        {StateText, nullptr},
        {KivTraceView::ActivateCommand, "Activate"},
        {KivTraceView::DeactivateCommand, "Deactivate"},
        {ControlButton, "Control ..."},
    };
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    for (const Button& each : buttons) {
        if (each.text == nullptr) {
            state_ = new QLabel(QStringLiteral("Inactive"), bar);
            ui::setControlId(state_, each.id);
            barLayout->addWidget(state_);
            continue;
        }
        auto* button = new QPushButton(QString::fromLatin1(each.text), bar);
        ui::setControlId(button, each.id);
        button->setFocusPolicy(Qt::NoFocus);
        barLayout->addWidget(button);
        const int id = each.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            // The button is enabled as its menu item is (by the application's state of the command);
            // the frame's own handler, where it has one, opens the window.
            if (id == ControlButton && controlHandler_) {
                controlHandler_();
                return;
            }
            // The view's command, as its menu would run it: only while the view enables it.
            view_->commands().execute(id);
            updateStatus();
        });
        if (id == KivTraceView::ActivateCommand)
            activate_ = button;
        else if (id == KivTraceView::DeactivateCommand)
            deactivate_ = button;
        else
            commandButtons_.emplace_back(id, button);
    }
    barLayout->addStretch();

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    pane_ = new QLabel(status);
    status->addWidget(pane_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    view_->setParent(this);
    layout->addWidget(view_, 1);
    layout->addWidget(status);
    setFocusProxy(view_);
    view_->setStatusListener([this] { updateStatus(); });
    updateStatus();
    timer_ = startTimer(statusPeriodMs);
}

QString KivTraceFrame::paneText() const {
    return pane_->text();
}

void KivTraceFrame::updateStatus() {
    const KivTraceFrameStatus status = view_->status();
    pane_->setText(QString::fromStdString(status.pane));
    state_->setText(QString::fromStdString(status.stateText));
    activate_->setEnabled(status.activateEnabled);
    deactivate_->setEnabled(status.deactivateEnabled);
    updateBar();
    // While the trace collects, the view shows that it does.
    if (status.deactivateEnabled)
        view_->viewport()->update();
}

void KivTraceFrame::updateBar() {
    for (const auto& [id, button] : commandButtons_) {
        view_->commands().update(id);
        const QAction* action = view_->commands().action(id);
        if (action == nullptr)
            continue;
        // Control ... is the application's command: where no application window holds the frame, the
        // frame's own handler alone decides.
        const bool standalone =
            id == ControlButton && controlHandler_ && dynamic_cast<ui::CommandHandler*>(window()) == nullptr;
        button->setEnabled(action->isEnabled() || standalone);
        button->setCheckable(action->isCheckable());
        button->setChecked(action->isChecked());
        // Only Tag and Filter change their texts ("Tag (ON)"); the others keep the bar's own captions.
        if (id == KivTraceView::TagCommand || id == KivTraceView::FilterCommand)
            button->setText(action->text());
    }
}

bool KivTraceFrame::event(QEvent* event) {
    const int type = static_cast<int>(event->type());
    if (KivRefreshMsg != 0 && type == static_cast<int>(KivRefreshMsg)) {
        updateStatus();
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    // The windows' focus reaches the frame; the view follows it.
    if (GuiFocus != 0 && type == static_cast<int>(GuiFocus))
        return QApplication::sendEvent(view_, event);
    // Placed in the program's window, the frame's commands take the application's state (Control ...).
    if (event->type() == QEvent::Show)
        updateBar();
    return QWidget::event(event);
}

void KivTraceFrame::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_)
        updateStatus();
    else
        QWidget::timerEvent(event);
}
