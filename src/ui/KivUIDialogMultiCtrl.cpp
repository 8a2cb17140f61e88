/*
 * Edits a working copy of one flag byte per core, shown as a grid of ON/OFF cells. A left press
 * goes from the list to onListClick, which flips a bit in flags_ and has showFlag redraw that
 * cell. The configuration is read once in the constructor and written only by applyFlags, which
 * both Apply and OK reach. Cancel therefore drops the changes made since the last Apply, but does
 * not undo that Apply.
 */
#include "ui/KivUIDialogMultiCtrl.h"

#include "ui/DialogControls.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

namespace {

constexpr int columnWidth = 70;
// Indexed by column like columnBits, so the order of the two arrays must stay the same.
const char* const headings[KivUIDialogMultiCtrl::flagColumns + 1] = {"CPU", "MGoCtrl", "MStopCtrl",
                                                                     "MBrkCtrl", "MResetCtrl"};

// No master name leaves the plain core name, an empty one marks the core as the master, and any
// other names the master it follows: "B" with master "A" reads "B (A slave)".
QString rowName(MultiCtrlConfig& config, int core) {
    QString text = QString::fromStdString(config.name(core));
    if (const std::optional<std::string> master = config.masterName(core)) {
        if (master->empty())
            text += QStringLiteral(" (master)");
        else
            text += QStringLiteral(" (") + QString::fromStdString(*master) + QStringLiteral(" slave)");
    }
    return text;
}

} // namespace

MultiCListCtrl::MultiCListCtrl(KivUIDialogMultiCtrl* dialog, QWidget* parent)
    : QTreeWidget(parent), dialog_(dialog) {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsMovable(false);
}

void MultiCListCtrl::mousePressEvent(QMouseEvent* event) {
    // The list is a grid of switches: the dialog handles the click and nothing else happens, so no row is
    // ever selected or focused by it.
    if (event->button() == Qt::LeftButton)
        dialog_->onListClick(event->position().toPoint());
    // The base class is not called, since it would start its own selection and focus handling.
    event->accept();
}

void MultiCListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is no click of its own; it must not open or edit anything either.
    event->accept();
}

KivUIDialogMultiCtrl::KivUIDialogMultiCtrl(MultiCtrlConfig& config, QWidget* parent)
    : QDialog(parent), config_(config) {
    setWindowTitle(QStringLiteral("MultiCtrl"));
    auto* layout = new QVBoxLayout(this);
    list_ = new MultiCListCtrl(this, this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The reset and apply roles raise neither accepted nor rejected, so these two buttons leave
    // the dialog open.
    auto* clear = buttons->addButton(QStringLiteral("Clear"), QDialogButtonBox::ResetRole);
    auto* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    setControlId(list_, 1557);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    setControlId(clear, 4);
    setControlId(apply, 1556);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &KivUIDialogMultiCtrl::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(clear, &QPushButton::clicked, this, &KivUIDialogMultiCtrl::clearFlags);
    connect(apply, &QPushButton::clicked, this, &KivUIDialogMultiCtrl::applyFlags);

    // A negative count is taken as no cores; cast to size_t it would ask for an enormous vector.
    cores_ = std::max(config_.count(), 0);
    flags_.resize(static_cast<std::size_t>(cores_));
    for (int core = 0; core < cores_; ++core)
        flags_[static_cast<std::size_t>(core)] = config_.getFlags(core);

    list_->setColumnCount(flagColumns + 1);
    auto* headerItem = new QTreeWidgetItem;
    for (int column = 0; column <= flagColumns; ++column) {
        headerItem->setText(column, QString::fromLatin1(headings[column]));
        headerItem->setTextAlignment(column, Qt::AlignCenter);
    }
    list_->setHeaderItem(headerItem);
    list_->header()->setStretchLastSection(false);
    for (int column = 0; column <= flagColumns; ++column)
        list_->setColumnWidth(column, columnWidth);

    // The flags must be loaded before this loop because showFlag reads them. Rows are appended in
    // core order, so a row's index is its core number, which onListClick and showFlag rely on.
    for (int core = 0; core < cores_; ++core) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, rowName(config_, core));
        for (int column = 1; column <= flagColumns; ++column) {
            row->setTextAlignment(column, Qt::AlignCenter);
            showFlag(core, column);
        }
    }
}

void KivUIDialogMultiCtrl::accept() {
    applyFlags();
    QDialog::accept();
}

// All cores are handed over before the single apply(), so the configuration acts on the complete
// set.
void KivUIDialogMultiCtrl::applyFlags() {
    for (int core = 0; core < cores_; ++core)
        config_.setFlags(core, flags_[static_cast<std::size_t>(core)]);
    config_.apply();
}

void KivUIDialogMultiCtrl::clearFlags() {
    // The whole byte is cleared, including bits that no column shows. Only the working copy
    // changes until Apply or OK.
    std::fill(flags_.begin(), flags_.end(), std::uint8_t{0});
    for (int core = 0; core < cores_; ++core) {
        for (int column = 1; column <= flagColumns; ++column)
            showFlag(core, column);
    }
}

void KivUIDialogMultiCtrl::onListClick(const QPoint& point) {
    // The row is looked up at a fixed x near the left edge, so the height of the click alone
    // decides it.
    QTreeWidgetItem* row = list_->itemAt(QPoint(5, point.y()));
    if (row == nullptr)
        return;
    const int core = list_->indexOfTopLevelItem(row);
    if (core < 0 || core >= cores_)
        return;
    // Column edges count from the list's left edge as scrolled, so a click lands in the cell it is over.
    int right = -list_->header()->offset();
    int column = -1;
    // Unscrolled and with 70-pixel columns, x = 150 lies past the edges 70 and 140 but before 210,
    // which gives column 2 and bit 0x04.
    for (int c = 0; c <= flagColumns; ++c) {
        right += list_->columnWidth(c);
        if (point.x() < right) {
            column = c;
            break;
        }
    }
    // Column 0 is the core's name and -1 means right of the last column; neither has a switch.
    if (column < 1)
        return;
    flags_[static_cast<std::size_t>(core)] ^= columnBits[column];
    showFlag(core, column);
}

// The row must already be in the list, and column must be from 1 to flagColumns.
void KivUIDialogMultiCtrl::showFlag(int core, int column) {
    const bool on = (flags_[static_cast<std::size_t>(core)] & columnBits[column]) != 0;
    list_->topLevelItem(core)->setText(column, on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

} // namespace ui
