/*
 * Shows a target's error state and passes the user's three choices to a model, which does the
 * actual work on the target. The first show starts two timers: one polls the model and applies the
 * result to text, colour and caption alert, the other raises the frame. The model reaches windows
 * and the target list only through the host callbacks built here. A poll can also ask for the
 * window to close, which ends both timers.
 */
#include "shell/KivTargetError.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "core/KivProcessGates.h"
#include "shell/CKivframeAlpha1App.h"
#include "shell/CMainFrame.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMdiChild.h"
#include "ui/Colour.h"
#include "ui/DialogControls.h"
#include "ui/WindowTimers.h"

namespace {

// Each callback looks up the manager or main frame when it is called, not when the host is built,
// so a request made while one is absent does nothing.
KivTargetErrorModel::Host programHost() {
    KivTargetErrorModel::Host host;
    host.openWindow = [](const std::string& name) {
        if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
            manager->openNamed(name);
    };
    host.closeWindows = [](const std::string& pattern) {
        if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
            manager->closeWindows(pattern, true);
    };
    host.rebuildTargetList = [] {
        if (CKivframeAlpha1App* app = CKivframeAlpha1App::getTheApp())
            if (CMainFrame* frame = app->mainFrame())
                frame->postRebuildTargetList();
    };
    return host;
}

QPushButton* addButton(QWidget* parent, QLayout* layout, const char* text, int id) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    ui::setControlId(button, id);
    layout->addWidget(button);
    return button;
}

} // namespace

// The timers are only created here; polling waits for the first show, which leaves the creator
// time to connect the model's target gate.
KivTargetError::KivTargetError(QWidget* parent) : QWidget(parent), model_(programHost()) {
    message_ = new QTextEdit(this);
    ui::setControlId(message_, IDC_MESSAGE);
    message_->setReadOnly(true);
    message_->setFrameShape(QFrame::NoFrame);
    message_->viewport()->setAutoFillBackground(false);
    message_->setAttribute(Qt::WA_TranslucentBackground);
    auto* buttons = new QHBoxLayout;
    connect(addButton(this, buttons, "Restart target", IDC_RESTART), &QPushButton::clicked, this,
            [this] { onRestart(); });
    connect(addButton(this, buttons, "Configure interface...", IDC_CONFIGURE), &QPushButton::clicked, this,
            [this] { onConfigure(); });
    connect(addButton(this, buttons, "Deactivate target", IDC_DEACTIVATE), &QPushButton::clicked, this,
            [this] { onDeactivate(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addLayout(buttons);
    timers_ = new ui::WindowTimers(this, [this](unsigned id) { onTimer(id); });
}

void KivTargetError::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears, so sizing the frame and starting the
    // timers are limited to the first.
    if (started_)
        return;
    started_ = true;
    if (QWidget* outer = frame(); outer != this)
        outer->adjustSize();
    timers_->start(pollTimer, pollPeriodMs);
    timers_->start(topTimer, 3000);
    showMessage();
}

void KivTargetError::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The message box has a translucent background, so the model's colour painted here shows
    // behind the text too.
    painter.fillRect(rect(), ui::toQColor(model_.colour()));
    QWidget::paintEvent(event);
}

void KivTargetError::showMessage() {
    message_->setPlainText(QString::fromStdString(model_.message()));
    // The alignment applies to the selected paragraphs, so all the text is selected first to
    // centre every line; the selection is then cleared so that it does not show as highlighted.
    message_->selectAll();
    message_->setAlignment(Qt::AlignCenter);
    QTextCursor cursor = message_->textCursor();
    cursor.clearSelection();
    message_->setTextCursor(cursor);
}

QWidget* KivTargetError::frame() {
    for (QWidget* widget = parentWidget(); widget != nullptr; widget = widget->parentWidget())
        if (auto* child = dynamic_cast<KivMdiChild*>(widget))
            return child;
    return this;
}

void KivTargetError::destroyFrame() {
    // The timers stop first because deleteLater only takes effect back in the event loop, and a
    // tick could otherwise still arrive.
    timers_->stop(pollTimer);
    timers_->stop(topTimer);
    if (auto* child = dynamic_cast<KivMdiChild*>(frame()))
        child->destroyFrame();
    else
        deleteLater();
}

void KivTargetError::onTimer(unsigned id) {
    if (id == topTimer) {
        frame()->raise();
        return;
    }
    if (id != pollTimer)
        return;
    const KivTargetErrorModel::PollResult result = model_.poll();
    // Closing returns at once, so nothing below touches a view that is on its way out.
    if (result.close) {
        destroyFrame();
        return;
    }
    if (result.repaint)
        update();
    showMessage();
    // Each failed poll renews the caption's alert for a little more than a poll, so that it ends by
    // itself once the polls are healthy again, as the first healthy one asks.
    if (result.flash) {
        flashing_ = true;
        // With a 1000 ms poll the alert lasts 1500 ms, so the next failed poll renews it 500 ms
        // before it would lapse.
        QApplication::alert(frame(), pollPeriodMs + pollPeriodMs / 2);
    }
    if (result.stopFlash)
        flashing_ = false;
}

void KivTargetError::onRestart() {
    // The model calls back to show its progress; repaint draws at once instead of queueing a paint
    // event, so the text appears even before control returns to the event loop.
    model_.restartTarget([this] {
        showMessage();
        message_->repaint();
    });
    showMessage();
}

void KivTargetError::onConfigure() {
    model_.configureInterface();
    showMessage();
}

void KivTargetError::onDeactivate() {
    // The target's windows close with this one among them.
    model_.deactivateTarget();
}

void registerTargetErrorWindow(KivGuiManager& manager) {
    manager.setViewFactory("ERROR", [](KivViewContext& context) -> QWidget* {
        auto* view = new KivTargetError;
        // Without a target in the context, a manager or a match by name, the view still opens,
        // with its gate left unconnected.
        if (context.target)
            if (KivKey<KivManager> targets{kivManagerGate})
                if (KivTarget* target = targets->findTarget(context.target->name))
                    view->model().targetGate().connect(target);
        return view;
    });
}
