/*
 * Shows database records in a tree and hands back the one the user confirms. The tree is built
 * once, at the first show, from what setRecords stored; each item for a record carries its
 * pointer, while group items carry none. That difference drives everything else: OK, double click
 * and accept work only while the current item has a record.
 */
#include "ConfigBrowseDlg.h"

#include "ui/DialogControls.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int RecordRole = Qt::UserRole + 1;

void addNodes(QTreeWidgetItem* parentItem, QTreeWidget* tree,
              const std::vector<std::unique_ptr<ConfigBrowseNode>>& nodes) {
    for (const auto& node : nodes) {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree);
        item->setText(0, QString::fromStdString(node->text));
        // Group nodes get no data, which selectedRecord later reads back as null.
        if (node->record)
            item->setData(0, RecordRole, QVariant::fromValue(static_cast<void*>(node->record)));
        addNodes(item, tree, node->children);
    }
}

} // namespace

ConfigBrowseDlg::ConfigBrowseDlg(QWidget* parentWidget) : QDialog(parentWidget), tree(new QTreeWidget(this)) {
    setWindowTitle("Browse For Known Target Configuration");
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    ui::setControlId(tree, IdTree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    ui::setControlId(okButton, 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConfigBrowseDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConfigBrowseDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree);
    layout->addWidget(buttons);
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this] { okButton->setEnabled(selectedRecord() != nullptr); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (selectedRecord())
            accept();
    });
}

void ConfigBrowseDlg::setRecords(IOrvJtagCfg* database, JtagCfgRecord* parentRecord, const char* keyPattern) {
    cfg = database;
    parent = parentRecord;
    pattern = keyPattern ? keyPattern : "*";
}

void ConfigBrowseDlg::fill() {
    // Set before anything else, as a second run would append the same items to the tree again.
    filled = true;
    if (!cfg)
        return;
    // Until the dialog is accepted, title holds the caption to show; accept then replaces it with
    // the chosen item's text.
    setWindowTitle(QString::fromStdString(title));
    nodes = buildConfigBrowseTree(cfg, parent, pattern.c_str());
    addNodes(nullptr, tree, nodes);
    okButton->setEnabled(selectedRecord() != nullptr);
}

void ConfigBrowseDlg::showEvent(QShowEvent* event) {
    if (!filled)
        fill();
    QDialog::showEvent(event);
}

JtagCfgRecord* ConfigBrowseDlg::selectedRecord() const {
    QTreeWidgetItem* item = tree->currentItem();
    return item ? static_cast<JtagCfgRecord*>(item->data(0, RecordRole).value<void*>()) : nullptr;
}

void ConfigBrowseDlg::accept() {
    JtagCfgRecord* record = selectedRecord();
    // Keeps the dialog open when a group or nothing is current, whichever way accept was reached.
    if (!record)
        return;
    chosen = record;
    title = tree->currentItem()->text(0).toStdString();
    QDialog::accept();
}

void ConfigBrowseDlg::reject() {
    // Cancelling drops an earlier choice too, so callers can test getSelected for null.
    chosen = nullptr;
    title.clear();
    QDialog::reject();
}
