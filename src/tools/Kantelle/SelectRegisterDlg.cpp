/*
 * Fills a tree with the editor's registers once, on construction, and lets the user accept one of
 * them. Each item carries its register index as user data, with -1 on group nodes, and chosen
 * reads it back from the current item. That one value governs both the OK button and the double
 * click.
 */
#include "tools/Kantelle/SelectRegisterDlg.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "ui/DialogControls.h"

namespace kantelle {

namespace {

// Group nodes carry no register.
constexpr int NO_REGISTER = -1;

// The item is made without a parent; the tree or the group node it is added to takes ownership.
QTreeWidgetItem* registerItem(const RegDefEditor& editor, int reg) {
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(editor.registerName(reg))));
    item->setData(0, Qt::UserRole, reg);
    return item;
}

} // namespace

SelectRegisterDlg::SelectRegisterDlg(const RegDefEditor& editor, QWidget* parent)
    : QDialog(parent), tree_(new QTreeWidget(this)) {
    setWindowTitle(QStringLiteral("Select register"));
    ui::setControlId(tree_, IDC_TREE);
    tree_->setHeaderHidden(true);
    const RegisterTree registers = editor.registerTree();
    for (const TreeGroup& group : registers.groups) {
        auto* node = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(group.label)));
        node->setData(0, Qt::UserRole, NO_REGISTER);
        for (int reg : group.registers)
            node->addChild(registerItem(editor, reg));
    }
    for (int reg : registers.ungrouped)
        tree_->addTopLevelItem(registerItem(editor, reg));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ui::setControlId(ok_, 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    // Starts disabled and follows the current item from the connection below, so a group node
    // can't be confirmed.
    ok_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { ok_->setEnabled(chosen() >= 0); });
    // A double click on a group node must not close the dialog, since it names no register.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (chosen() >= 0)
            accept();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    layout->addWidget(buttons);
}

int SelectRegisterDlg::chosen() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    return item != nullptr ? item->data(0, Qt::UserRole).toInt() : NO_REGISTER;
}

} // namespace kantelle
