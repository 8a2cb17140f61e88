#pragma once
// The row of OK and Cancel that closes a small dialog: at the right under the dialog's content, OK the
// default button, both tagged with the identifiers the dialog gives them.

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "ui/DialogControls.h"

namespace ui {

// Lays the content out above the buttons; stretch is the content's share of height the dialog gains.
// OK calls onOk, which accepts the dialog or keeps it open; Cancel rejects it.
inline void layOutWithOkCancel(QDialog& dialog, QWidget* content, int stretch, int okId, int cancelId,
                               std::function<void()> onOk) {
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    setControlId(ok, okId);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    setControlId(cancel, cancelId);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(content, stretch);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, std::move(onOk));
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

} // namespace ui
