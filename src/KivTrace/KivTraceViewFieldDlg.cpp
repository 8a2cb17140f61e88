/*
 * Lets the user pick fields from one list into a second, ordered one. The value list_ holds the
 * real state: the buttons change it first, and showChosen then refills the second list widget from
 * it, while the first is filled once in the constructor. Only the selected row travels the other
 * way, from the widget into list_.selected, so both must agree when a move or delete runs.
 */
#include "KivTrace/KivTraceViewFieldDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogControls.h"

KivTraceViewFieldDlg::KivTraceViewFieldDlg(KivTraceFieldList list, QWidget* parent)
    : QDialog(parent), list_(std::move(list)) {
    setWindowTitle(QStringLiteral("Trace view field configuration"));
    available_ = new QListWidget(this);
    chosen_ = new QListWidget(this);
    ui::setControlId(available_, AvailableList);
    ui::setControlId(chosen_, ChosenList);
    // The rows keep the order of list_.available, because addSelected hands the bare row number to
    // list_.add.
    for (const KivTraceFieldList::Line& line : list_.available)
        available_->addItem(QString::fromStdString(line.name));

    const auto button = [this](int id, const char* text) {
        auto* pushButton = new QPushButton(QString::fromLatin1(text), this);
        ui::setControlId(pushButton, id);
        return pushButton;
    };
    QPushButton* add = button(AddButton, "--->");
    QPushButton* up = button(MoveUpButton, "Move up");
    QPushButton* down = button(MoveDownButton, "Move down");
    QPushButton* remove = button(DeleteButton, "Delete");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Available trace fields:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Visible trace fields:"), this), 0, 2);
    grid->addWidget(available_, 1, 0);
    grid->addWidget(add, 1, 1, Qt::AlignVCenter);
    grid->addWidget(chosen_, 1, 2);
    auto* side = new QVBoxLayout;
    side->addWidget(up);
    side->addWidget(down);
    side->addWidget(remove);
    side->addStretch();
    grid->addLayout(side, 1, 3);
    grid->addWidget(buttons, 2, 0, 1, 4);

    connect(add, &QPushButton::clicked, this, [this] { addSelected(); });
    connect(available_, &QListWidget::itemDoubleClicked, this, [this] { addSelected(); });
    // Row -1 arrives here when no row is current.
    connect(chosen_, &QListWidget::currentRowChanged, this, [this](int row) { list_.selected = row; });
    connect(up, &QPushButton::clicked, this, [this] {
        list_.moveUp();
        showChosen();
    });
    connect(down, &QPushButton::clicked, this, [this] {
        list_.moveDown();
        showChosen();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        list_.remove();
        showChosen();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Rejecting undoes nothing in list_, so the caller has to check the dialog's result before
    // taking over list().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    showChosen();
}

void KivTraceViewFieldDlg::addSelected() {
    list_.add(available_->currentRow());
    showChosen();
}

void KivTraceViewFieldDlg::showChosen() {
    const std::int32_t selected = list_.selected;
    // Without the block, clear() would report row -1 and the handler would overwrite
    // list_.selected, so the next move or delete would have lost its row.
    chosen_->blockSignals(true);
    chosen_->clear();
    for (const KivTraceFieldList::Line& line : list_.chosen)
        chosen_->addItem(QString::fromStdString(line.name));
    chosen_->setCurrentRow(selected);
    chosen_->blockSignals(false);
}
