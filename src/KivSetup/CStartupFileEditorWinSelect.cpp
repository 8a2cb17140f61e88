/*
 * Offers the caller's texts in a multi-selection list and writes the selected ones back through a
 * reference, so the caller's vector must outlive the dialog.
 */
#include "CStartupFileEditorWinSelect.h"

#include <QListWidget>

#include "ui/DialogButtons.h"

CStartupFileEditorWinSelect::CStartupFileEditorWinSelect(std::vector<std::string>& entries, QWidget* parent)
    : QDialog(parent), entries_(entries) {
    setWindowTitle(QStringLiteral("Select windows"));
    list_ = new QListWidget(this);
    ui::setControlId(list_, IDC_LIST);
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const std::string& entry : entries_)
        list_->addItem(QString::fromStdString(entry));
    ui::layOutWithOkCancel(*this, list_, 1, IDC_OK, IDC_CANCEL, [this] { onOk(); });
}

void CStartupFileEditorWinSelect::onOk() {
    std::vector<std::string> chosen;
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->isSelected())
            chosen.push_back(list_->item(row)->text().toStdString());
    // Selecting nothing hands back an empty vector, while Cancel does not come here and leaves the
    // full list.
    entries_ = std::move(chosen);
    accept();
}
