/*
 * Offers the registers of a register manager by group and hands the chosen ones to the caller's
 * show action. The model does the filtering and turns list rows into register indices; the dialog
 * only mirrors its filters and entries. The caller sets regManager, isShown and show before the
 * first show of the dialog.
 */
#include "KivView/CSfrAddRegisterDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogControls.h"

CSfrAddRegisterDlg::CSfrAddRegisterDlg(QWidget* parent)
    : QDialog(parent), group_(new QComboBox(this)), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("Add Register"));
    ui::setControlId(group_, IDC_GROUP);
    ui::setControlId(list_, IDC_LIST);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* layout = new QVBoxLayout(this);
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(new QLabel(QStringLiteral("Group:"), this));
    groupRow->addWidget(group_);
    layout->addLayout(groupRow);
    layout->addWidget(list_);
    layout->addWidget(
        new QLabel(QStringLiteral("NOTE: Use Shift/Ctrl keys to select multiple registers"), this));
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Add selected"), this);
    ok->setDefault(true);
    ui::setControlId(ok, 1);
    auto* all = new QPushButton(QStringLiteral("Add all"), this);
    ui::setControlId(all, IDC_ADD_ALL);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, 2);
    for (QPushButton* b : {ok, all, cancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { add(); });
    // Both buttons end in add(); the flag has to be set first, because add() passes it on to the
    // model.
    connect(all, &QPushButton::clicked, this, [this] {
        addAll = true;
        add();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(group_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // started_ is still false while showEvent fills the combo box, so the index changes caused
        // there do not fill the list; showEvent does that once at the end.
        if (started_ && index >= 0) {
            model_.fill(group_->itemData(index).toInt());
            fillList();
        }
    });
}

void CSfrAddRegisterDlg::showEvent(QShowEvent* event) {
    if (!started_ && regManager != nullptr) {
        model_.init(regManager, isShown);
        for (const auto& filter : model_.filters())
            group_->addItem(QString::fromStdString(filter.text), filter.value);
        group_->setCurrentIndex(0);
        group_->setEnabled(model_.filterEnabled());
        fillList();
    }
    // Set even without a manager, so one that is assigned after the first show is not picked up.
    started_ = true;
    QDialog::showEvent(event);
}

// Keeps the rows in the order of the model's entries. add() relies on this, as it passes plain row
// numbers to the model.
void CSfrAddRegisterDlg::fillList() {
    list_->clear();
    QStringList texts;
    texts.reserve(qsizetype(model_.list().size()));
    for (const auto& entry : model_.list())
        texts << QString::fromStdString(entry.text);
    list_->addItems(texts);
}

void CSfrAddRegisterDlg::add() {
    if (regManager != nullptr && show) {
        std::vector<int> selected;
        // Goes through the rows from the top, so the order of clicking does not matter: row 4
        // clicked before row 1 gives {1, 4}.
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->isSelected())
                selected.push_back(i);
        show(model_.chosen(selected, addAll));
    }
    // Reached without a manager or an action too: the dialog then closes and adds nothing.
    // Otherwise the action has already run when the dialog ends.
    accept();
}
