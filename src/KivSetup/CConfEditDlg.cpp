/*
 * Shows the emulator's configuration variables in a list of name, value and description, and lets
 * the user edit, toggle or print them. The values live in the ConfEdit object; the dialog changes
 * them there by row number and then copies the row's text into the list. Item n of the list is row
 * n of that object, so the list must not be sorted or filtered. OK ends in its accept() and Cancel
 * in its cancel(). The contact lines at the end of a printout are shared by all dialogs and
 * guarded by a mutex.
 */
#include "CConfEditDlg.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "CConfEditValueDlg.h"
#include "ConfEdit.h"
#include "platform/Profile.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

std::mutex contactMutex;
// Does not lock by itself: callers hold contactMutex for as long as they use the reference.
std::vector<std::string>& contacts() {
    static std::vector<std::string> lines;
    return lines;
}

void showError(QWidget* parent, const std::string& text, const char* caption) {
    ui::messageBox(parent, {text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

} // namespace

// Only a reference to `edit` is kept, so the object has to outlive the dialog.
CConfEditDlg::CConfEditDlg(ConfEdit& edit, const QString& title, QWidget* parent)
    : QDialog(parent), edit_(edit) {
    setWindowTitle(title.isEmpty() ? QStringLiteral("Emulator configuration") : title);
    list_ = new QTreeWidget(this);
    ui::setControlId(list_, IDC_LIST);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Description")});
    // The widths follow the font: a digit 7 pixels wide gives columns of 91, 105 and 140 pixels.
    // The fallback of 10 keeps the columns from getting no width when the font reports none.
    int digit = QFontMetrics(font()).horizontalAdvance(QLatin1Char('8'));
    if (digit <= 0)
        digit = 10;
    list_->setColumnWidth(0, 13 * digit);
    list_->setColumnWidth(1, 15 * digit);
    list_->setColumnWidth(2, 20 * digit);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ui::setControlId(ok, IDC_OK);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(cancel, IDC_CANCEL);
    editButton_ = new QPushButton(QStringLiteral("Edit ..."), this);
    ui::setControlId(editButton_, IDC_EDIT);
    // The print command has no control of its own in the dialog's template; it gets a button here.
    auto* printButton = new QPushButton(QStringLiteral("Print ..."), this);
    ui::setControlId(printButton, ID_PRINT);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(editButton_);
    buttons->addWidget(printButton);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The configuration parameters below have been read from the "
                                                "emulator.\nTo change them, click on the parameter name and "
                                                "press the 'Edit' button."),
                                 this));
    layout->addWidget(list_);
    layout->addLayout(buttons);

    editButton_->setEnabled(false);
    // The rows must be loaded before they are counted. Each new item is appended to the list,
    // which owns it, and this makes the item's index equal to its row.
    edit_.loadRows();
    for (int row = 0; row < edit_.rowCount(); ++row) {
        const ConfEditVariable& v = edit_.variable(row);
        new QTreeWidgetItem(list_,
                            {QString::fromStdString(v.name), QString::fromStdString(edit_.rowValue(row)),
                             QString::fromStdString(v.help)});
    }
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { onSelect(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { onDoubleClick(); });
    connect(editButton_, &QPushButton::clicked, this, [this] { onEdit(); });
    connect(printButton, &QPushButton::clicked, this, [this] { onPrint(); });
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CConfEditDlg::setContactLines(std::vector<std::string> lines) {
    std::lock_guard lock(contactMutex);
    contacts() = std::move(lines);
}

// Gives a copy, so the caller can go through the lines without holding the lock.
std::vector<std::string> CConfEditDlg::contactLines() {
    std::lock_guard lock(contactMutex);
    return contacts();
}

// Reads Contact1, Contact2 and so on up to the first missing key. With Contact1 and Contact3 only
// the first is found, so the numbers must have no gap.
void CConfEditDlg::readContactLines(const platform::Profile& profile) {
    std::vector<std::string> lines;
    for (int i = 1;; ++i) {
        const std::string key = "Contact" + std::to_string(i);
        // The default is a text no real line is expected to have. It tells a missing key from an
        // empty value, which stays in the list as a blank line.
        std::string line = profile.getString("Support", key, "\x01");
        if (line == "\x01")
            break;
        lines.push_back(std::move(line));
    }
    // Keeps the printout from ending without any contact.
    if (lines.empty())
        lines.push_back("Orvane Systems Corp.");
    setContactLines(std::move(lines));
}

// Gives -1 when there is no current item. The cast is there only because indexOfTopLevelItem()
// takes a non-const pointer; the item is not changed.
int CConfEditDlg::selectedRow() const {
    const QTreeWidgetItem* item = list_->currentItem();
    return item != nullptr ? list_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

void CConfEditDlg::onSelect() {
    editButton_->setEnabled(edit_.canEdit(selectedRow()));
}

void CConfEditDlg::onEdit() {
    const int row = selectedRow();
    // Asked again here because a double click arrives without passing the Edit button, which may
    // be disabled.
    if (!edit_.canEdit(row))
        return;
    CConfEditValueDlg value(edit_, row, QString::fromStdString(edit_.rowValue(row)), this);
    if (ui::execModal(value) != QDialog::Accepted)
        return;
    // The column is filled from rowValue() and not from the typed text, so it shows what the
    // object now holds. When editRow() gives false the old text stays.
    if (edit_.editRow(row, value.text().toStdString()))
        list_->topLevelItem(row)->setText(1, QString::fromStdString(edit_.rowValue(row)));
}

// A bit row has only two states, so it is switched at once; other rows open the value dialog.
void CConfEditDlg::onDoubleClick() {
    const int row = selectedRow();
    if (!edit_.isBitRow(row)) {
        onEdit();
        return;
    }
    edit_.toggleRow(row);
    list_->topLevelItem(row)->setText(1, QString::fromStdString(edit_.rowValue(row)));
}

void CConfEditDlg::onOk() {
    std::string message;
    // On failure the dialog stays open with the list untouched, so the user can correct the values
    // and try again.
    if (!edit_.accept(message)) {
        showError(this, message, "Configuration update");
        return;
    }
    list_->clear();
    accept();
}

// Qt also calls this for the Escape key and the window's close button, so edit_.cancel() runs for
// those as well as for the Cancel button.
void CConfEditDlg::reject() {
    edit_.cancel();
    list_->clear();
    QDialog::reject();
}

void CConfEditDlg::onPrint() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    if (const int failed = print(printer); failed != 0)
        showError(this, "An error (" + std::to_string(failed) + ") occurred during printing.", "Error");
}

// Gives 0 when done, 2 when painting cannot start, 3 when a new page fails and 8 when the painter
// cannot finish. onPrint() shows the number to the user.
int CConfEditDlg::print(QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device))
        return 2;
    const QFont heading(QStringLiteral("Arial"), 12, QFont::Bold);
    const QFont body(QStringLiteral("Arial"), 10);
    painter.setFont(heading);
    QFontMetrics metrics(heading, &device);
    const int width = device.width();
    // drawText() takes y as the baseline, so the first line starts one ascent down; at 0 its
    // letters would lie above the page.
    int y = metrics.ascent();
    // Uses the spacing of the painter's current font, so it serves both the heading and the body
    // after setFont().
    auto line = [&](const QString& text) {
        painter.drawText(0, y, text);
        y += painter.fontMetrics().lineSpacing();
    };
    line(QStringLiteral("!!! YOU MAY NEED THIS INFORMATION TO CONFIGURE YOUR SYSTEM !!!"));
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(0, y, width, y);
    y += painter.fontMetrics().lineSpacing();
    line(QStringLiteral("Orvane Systems Corp."));
    line(QStringLiteral("Important Emulator Information"));
    y += painter.fontMetrics().lineSpacing();

    painter.setFont(body);
    const QFontMetrics rows = painter.fontMetrics();
    const int count = list_->topLevelItemCount();
    // The widest text of each column is found over all rows before any is drawn, so the columns
    // line up across pages. With widths 50 and 30 and a gap of 10, the second column starts at 60
    // and the third at 100.
    int columns[3] = {0, 0, 0};
    for (int row = 0; row < count; ++row)
        for (int c = 0; c < 3; ++c)
            columns[c] = std::max(columns[c], rows.horizontalAdvance(list_->topLevelItem(row)->text(c)));
    const int gap = rows.horizontalAdvance(QStringLiteral("    "));
    for (int row = 0; row < count; ++row) {
        // The break comes before drawing, so a row is not split between pages; the new page starts
        // again one ascent down.
        if (y + rows.lineSpacing() > device.height()) {
            if (!device.newPage())
                return 3;
            y = rows.ascent();
        }
        int x = 0;
        for (int c = 0; c < 3; ++c) {
            painter.drawText(x, y, list_->topLevelItem(row)->text(c));
            x += columns[c] + gap;
        }
        y += rows.lineSpacing();
    }
    y += rows.lineSpacing();
    line(QStringLiteral("For product upgrade information and technical support please contact:"));
    for (const std::string& contact : contactLines())
        line(QString::fromStdString(contact));
    // end() finishes the output on the device, so its result counts as part of the printing.
    return painter.end() ? 0 : 8;
}
