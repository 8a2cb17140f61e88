/*
 * Shows a text and a Cancel button whose click only sets a flag, leaving the window open for its
 * owner to close.
 */
#include "ui/KivWaitDialog.h"

#include "ui/DialogControls.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <utility>

namespace ui {

KivWaitDialog::KivWaitDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Please wait..."));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(text_, 1329);
    setControlId(cancel_, 2);
    layout->addWidget(text_);
    layout->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelClicked_ = true; });
}

void KivWaitDialog::setText(const QString& text) {
    text_->setText(text);
}

// processEvents handles the whole thread's events, so other handlers can run inside this call. It
// must come first, as the click sets the flag there.
bool KivWaitDialog::isCancelClicked() {
    QCoreApplication::processEvents();
    return std::exchange(cancelClicked_, false);
}

} // namespace ui
