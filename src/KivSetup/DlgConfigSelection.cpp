/*
 * Lists the configurations that offeredConfigurations allows under the option mask and returns the
 * record of the chosen row. List rows and offered_ share the same order, so the row number is the
 * index into the vector.
 */
#include "DlgConfigSelection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogControls.h"

DlgConfigSelection::DlgConfigSelection(const DefTree& tree, DefHandle first, std::uint32_t optionMask,
                                       QWidget* parent)
    : QDialog(parent), offered_(offeredConfigurations(tree, first, optionMask)) {
    setWindowTitle(QStringLiteral("Configuration Selection"));
    setSizeGripEnabled(true);
    list_ = new QListWidget(this);
    ui::setControlId(list_, IDC_LIST);
    for (const OfferedConfiguration& configuration : offered_)
        list_->addItem(QString::fromStdString(configuration.text));
    // The first configuration is preselected, so OK works at once. With nothing offered there is
    // no row to select and currentRow stays -1.
    list_->setCurrentRow(0);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok, IDC_OK);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDC_CANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select the target configuration"), this));
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        const int row = list_->currentRow();
        // OK on an empty list ends like Cancel, leaving chosen_ at 0 instead of indexing outside
        // the vector.
        if (row < 0 || row >= static_cast<int>(offered_.size())) {
            reject();
            return;
        }
        chosen_ = offered_[static_cast<std::size_t>(row)].record;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}
