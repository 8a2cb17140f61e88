/*
 * Shows a delayed, cancellable wait dialog driven entirely by the calling operation: start() arms
 * it, progress() creates and refreshes it, and isCancelled() reports the button. Events are
 * handled inside these calls, so other handlers may run before progress() or isCancelled()
 * returns.
 */
#include "ui/OrvWaitDialog.h"

#include "ui/DialogControls.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace ui {

OrvWaitDialog::OrvWaitDialog(QWidget* parent) : parent_(parent) {}

OrvWaitDialog::~OrvWaitDialog() {
    if (dialog_ != nullptr) {
        // Handling events here lets the hiding take effect before the dialog is destroyed.
        dialog_->hide();
        QCoreApplication::processEvents();
    }
}

std::int64_t OrvWaitDialog::nowSeconds() const {
    const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
    // Whole seconds are compared, so a delay of 2 started at 10.9 ends at 12.0, after 1.1 seconds.
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

void OrvWaitDialog::start(int delaySeconds, const char* caption) {
    showAt = nowSeconds() + delaySeconds;
    shown = false;
    cancelled = false;
    title = caption != nullptr ? QString::fromUtf8(caption) + QStringLiteral(" - please wait ...")
                               : QStringLiteral("Please Wait ...");
}

void OrvWaitDialog::create() {
    if (dialog_ == nullptr) {
        dialog_ = std::make_unique<QDialog>(parent_);
        dialog_->setModal(false);
        auto* layout = new QVBoxLayout(dialog_.get());
        text_ = new QLabel(dialog_.get());
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog_.get());
        setControlId(text_, 1329);
        setControlId(cancel, 2);
        layout->addWidget(text_);
        layout->addWidget(cancel);
        // Runs from within pump(); once it has set cancelled, progress() does nothing until the
        // next start().
        QObject::connect(cancel, &QPushButton::clicked, dialog_.get(), [this] {
            dialog_->hide();
            cancelled = true;
            shown = false;
        });
    }
    dialog_->setWindowTitle(title);
    dialog_->show();
}

void OrvWaitDialog::progress(const QString& text) {
    if (cancelled)
        return;
    const std::int64_t now = nowSeconds();
    if (!shown) {
        if (now < showAt)
            return;
        create();
        shown = true;
        // One second back, so that the first text passes the once-a-second test below.
        lastUpdate = now - 1;
    }
    if (now != lastUpdate) {
        text_->setText(text);
        dialog_->update();
        lastUpdate = now;
    }
    pump();
}

bool OrvWaitDialog::isCancelled() {
    // Picks up a waiting click even when the operation has reported no progress since.
    if (shown && !cancelled)
        pump();
    return cancelled;
}

void OrvWaitDialog::pump() {
    QCoreApplication::processEvents();
}

} // namespace ui
