#include "CStartupFileEditorWinSelect.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogControls.h"

CStartupFileEditorWinSelect::CStartupFileEditorWinSelect(std::vector<std::string>& entries, QWidget* parent)
    : QDialog(parent), entries_(entries) {
    setWindowTitle(QStringLiteral("Select windows"));
    list_ = new QListWidget(this);
    ui::setControlId(list_, IDC_LIST);
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const std::string& entry : entries_)
        list_->addItem(QString::fromStdString(entry));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok, IDC_OK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDC_CANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CStartupFileEditorWinSelect::onOk() {
    std::vector<std::string> chosen;
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->isSelected())
            chosen.push_back(list_->item(row)->text().toStdString());
    entries_ = std::move(chosen);
    accept();
}
