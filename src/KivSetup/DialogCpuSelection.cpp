/*
 * Shows the CPU tree built by buildCpuTree and turns the user's pick into one record. Each tree
 * item carries its record as item data, and selectedRecord reads it back for both onSelect and
 * onOk. A selection change updates the OK button and the endianness box, and OK resolves the
 * record through chooseCpuRecord. The user's endianness wish lives in bigEndian_, apart from what
 * the box happens to show.
 */
#include "DialogCpuSelection.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CpuSelection.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

DialogCpuSelection::DialogCpuSelection(const DefTree& tree, DefHandle first, QWidget* parent)
    : QDialog(parent), tree_(tree), first_(first) {
    setWindowTitle(QStringLiteral("CPU Selection"));
    cpus_ = new QTreeWidget(this);
    ui::setControlId(cpus_, IDC_TREE);
    cpus_->setHeaderHidden(true);
    endian_ = new QComboBox(this);
    ui::setControlId(endian_, IDC_ENDIAN);
    endian_->addItems({QStringLiteral("Little Endian"), QStringLiteral("Big Endian")});
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok_, IDC_OK);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDC_CANCEL);
    auto* endianRow = new QHBoxLayout;
    endianRow->addWidget(new QLabel(QStringLiteral("Endianness:"), this));
    endianRow->addWidget(endian_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select the core or CPU model from list below"), this));
    layout->addWidget(cpus_);
    layout->addLayout(endianRow);
    layout->addLayout(buttons);

    // Only top-level nodes and their direct children become items. A group is stored with record
    // 0, so selecting one counts as selecting nothing.
    for (const CpuTreeNode& node : buildCpuTree(tree_, first_)) {
        auto* item = new QTreeWidgetItem(cpus_, {QString::fromStdString(node.text)});
        item->setData(0, RecordRole, node.record);
        for (const CpuTreeNode& child : node.children)
            (new QTreeWidgetItem(item, {QString::fromStdString(child.text)}))
                ->setData(0, RecordRole, child.record);
    }
    cpus_->expandAll();
    endian_->setCurrentIndex(bigEndian_);
    ok_->setEnabled(false);
    endian_->setEnabled(false);
    connect(cpus_, &QTreeWidget::currentItemChanged, this, [this] { onSelect(); });
    // activated fires for the user's choice only, so the setCurrentIndex calls in onSelect never
    // overwrite bigEndian_.
    connect(endian_, &QComboBox::activated, this, [this](int index) { bigEndian_ = index; });
    connect(ok_, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

DefHandle DialogCpuSelection::selectedRecord() const {
    const QTreeWidgetItem* item = cpus_->currentItem();
    return item != nullptr ? item->data(0, RecordRole).toUInt() : 0;
}

void DialogCpuSelection::onSelect() {
    const DefHandle record = selectedRecord();
    ok_->setEnabled(record != 0);
    const bool choosable = record != 0 && cpuEndianChoosable(tree_, record);
    endian_->setEnabled(choosable);
    // A record with one fixed endianness shows its own index, while bigEndian_ keeps the user's
    // wish. After choosing Big Endian (1), a little-endian-only entry shows 0, and the next
    // choosable entry shows 1 again.
    endian_->setCurrentIndex(choosable     ? bigEndian_
                             : record != 0 ? cpuEndianIndex(tree_, record)
                                           : bigEndian_);
}

void DialogCpuSelection::onOk() {
    const DefHandle record = selectedRecord();
    if (record == 0) {
        ui::messageBox(this, {"Please select the CPU or core from the list", "", platform::MessageButtons::Ok,
                              platform::MessageIcon::None});
        return;
    }
    // A disabled box may show a record's fixed endianness, which must not be taken for the user's
    // choice.
    if (endian_->isEnabled())
        bigEndian_ = endian_->currentIndex();
    chosen_ = chooseCpuRecord(tree_, first_, record, bigEndian_ == 1);
    accept();
}
