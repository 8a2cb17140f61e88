/*
 * Shows the rows of a status model as Qt controls and sends what the user does back to the model
 * under the row's control id. The view registers itself as the model's host, so the model can call
 * cellsChanged, pictureChanged and message. createCells builds the controls with a provisional
 * geometry, and layoutCells then gives them their places, so it has to come second. cellsChanged
 * copies row state into the controls and writes only differences for texts, colours and ticks. A
 * 500 ms timer and the refresh message drive the model through statusStep with 1 and 2.
 */
#include "KivStatus/KivStatus.h"

#include <vector>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "KivStatus/RunStatePicture.h"
#include "KivStatus/StatusCButton.h"
#include "KivStatus/StatusCEdit.h"
#include "core/KivMessages.h"
#include "ui/Colour.h"
#include "ui/Responder.h"
#include "ui/parts/HotKeyFilter.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

constexpr unsigned timerStatus = 1;
constexpr int idPicture = 1299;
// The entry dialog of value entry by expression: "Enter expression:" with a history.
constexpr int entryDialog = 166;

} // namespace

// The model is held by reference and must outlive the view. The picture is set by hand once, so
// the window shows the model's present state before the first tick, and the timer starts last,
// when everything it may touch exists.
KivStatus::KivStatus(KivStatusModel& model, QWidget* parent)
    : QWidget(parent), model_(model), timers_(this,
                                              [this](unsigned id) {
                                                  if (id == timerStatus)
                                                      model_.statusStep(1);
                                              }),
      picture_(new QLabel(this)) {
    model_.setHost(this);
    picture_->setFrameShape(QFrame::Panel);
    picture_->setFrameShadow(QFrame::Sunken);
    picture_->setGeometry(2, 2, 32, 32);
    picture_->setScaledContents(true);
    addControl(idPicture, picture_);
    pictureChanged();
    timers_.start(timerStatus, 500);
}

// Withdraws the host pointer, or the model would go on calling a destroyed view.
KivStatus::~KivStatus() {
    model_.setHost(nullptr);
}

QWidget* KivStatus::control(int id) const {
    const auto found = controls_.find(id);
    return found != controls_.end() ? found->second : nullptr;
}

// Keyed by row and not by control id, because in a row with an edit the id belongs to the edit and
// its label is absent from controls_.
QLabel* KivStatus::cellLabel(std::size_t row) const {
    const auto found = labels_.find(row);
    return found != labels_.end() ? found->second : nullptr;
}

// At least 1, so that layout sizes computed from the unit cannot collapse to nothing with an odd
// font.
int KivStatus::baseUnitWidth() const {
    return std::max(1, QFontMetrics(font()).averageCharWidth());
}

int KivStatus::baseUnitHeight() const {
    return std::max(1, QFontMetrics(font()).height());
}

// Uses the same base units as layoutCells, so the measured rectangle matches the later placement
// as long as the font stays the same.
StatusRect KivStatus::measureLayout(const std::string& layout) const {
    return measureStatusLayout(layout, baseUnitWidth(), baseUnitHeight());
}

// A row gets one main control, chosen in the order edit, flag, button, and possibly a label
// besides. The handlers capture the index or id by value and hold no reference to the row. Calling
// it again would add a second set of widgets.
void KivStatus::createCells() {
    const auto& rows = model_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const KivStatusRegister& row = *rows[i];
        const int id = KivStatusModel::firstCellId + static_cast<int>(i);
        if (row.hasEdit) {
            auto* edit = new StatusCEdit(*row.def, model_.evalGate.connectedServer() != nullptr, this);
            edit->setGeometry(0, 0, 100, 25);
            edit->onCommit = [this, edit, id] { model_.editCommitted(id, edit->text().toStdString()); };
            edit->onExpression = [this, i] { enterExpression(i); };
            edit->show();
            addControl(id, edit);
        } else if (row.hasFlag) {
            auto* flag = new StatusCButton(this);
            flag->setText(QString::fromStdString(row.flagCaption));
            flag->setGeometry(0, 0, 100, 25);
            // clicked comes from the user alone; setChecked in cellsChanged does not emit it, so
            // mirroring the model does not come back as a click.
            connect(flag, &QPushButton::clicked, this,
                    [this, id](bool checked) { model_.cellClicked(id, checked); });
            flag->show();
            addControl(id, flag);
        } else if (row.hasButton) {
            auto* button = new QPushButton(QString::fromStdString(row.def->label), this);
            button->setGeometry(0, 0, 100, 25);
            connect(button, &QPushButton::clicked, this, [this, id] { model_.cellClicked(id, false); });
            button->show();
            addControl(id, button);
        }
        if (row.hasLabel) {
            auto* label = new QLabel(QString::fromStdString(row.labelText), this);
            // A text-only variable reads from the left; other labels are right-aligned, so that
            // they end against the edit beside them.
            const bool variable = !row.hasEdit && row.def->type && *row.def->type == "emuvar";
            label->setAlignment((variable ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            label->setGeometry(0, 0, 100, 25);
            label->show();
            labels_[i] = label;
            if (!row.hasEdit)
                addControl(id, label);
        }
    }
    // The main window's hot keys first, wherever the focus is among the cells.
    new HotKeyFilter(this);
    // The edits were created without text and the flags unticked, so the rows' current state is
    // filled in here.
    cellsChanged();
}

// Walks the words of the layout and looks up the row whose key equals each word; words that match
// no row are skipped. With duplicate keys the first row is the one placed.
void KivStatus::layoutCells(const std::string& layout, const StatusRect& area) {
    const StatusGrid grid = scanStatusLayout(layout);
    const auto& rows = model_.rows();
    const int baseWidth = baseUnitWidth();
    const int baseHeight = baseUnitHeight();
    std::vector<bool> placed(rows.size(), false);
    for (const StatusLayoutWord& word : grid.words) {
        std::size_t i = 0;
        while (i < rows.size() && rows[i]->def->key != word.word)
            ++i;
        if (i == rows.size())
            continue;
        placed[i] = true;
        const StatusRect cell = statusCellRect(grid, word, area, baseWidth, baseHeight);
        const KivStatusRegister& row = *rows[i];
        QWidget* own = control(KivStatusModel::firstCellId + static_cast<int>(i));
        const int height = cell.bottom - cell.top;
        if (row.hasEdit && own != nullptr) {
            const int digits = statusEditDigits(row.def->bits);
            // Room for the register's digits, measured with a wide letter, plus 6 pixels. With 8
            // digits of 9 pixels the edit is 78 wide; in a cell ending at 200 it starts at 122,
            // and a label 30 wide starts at 92.
            const int width =
                QFontMetrics(own->font()).horizontalAdvance(QString(digits, QLatin1Char('D'))) + 6;
            own->setGeometry(cell.right - width, cell.top, width, height);
            if (QLabel* label = cellLabel(i)) {
                const int textWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
                // The label is no taller than a text line and is centred on the edit: in a cell 25
                // high with a base height of 15 it sits 5 pixels down.
                const int labelHeight = std::min(height, baseHeight);
                label->setGeometry(cell.right - width - textWidth, cell.top + (height - labelHeight) / 2,
                                   textWidth, labelHeight);
            }
        } else if (row.hasButton && own != nullptr) {
            // A button is drawn two cells high, so the layout has to leave the place below it
            // free.
            own->setGeometry(cell.left, cell.top, cell.right - cell.left, 2 * height);
        } else if (own != nullptr) {
            own->setGeometry(cell.left, cell.top, cell.right - cell.left, height);
        }
    }
    // A key the layout's words never name (a register name with "_" in a layout of words of letters,
    // digits and ".") has no place: its cell is not shown rather than left on top of the first ones.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (placed[i])
            continue;
        if (QWidget* own = control(KivStatusModel::firstCellId + static_cast<int>(i)))
            own->hide();
        if (QLabel* label = cellLabel(i))
            label->hide();
    }
}

void KivStatus::cellsChanged() {
    const auto& rows = model_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const KivStatusRegister& row = *rows[i];
        QWidget* own = control(KivStatusModel::firstCellId + static_cast<int>(i));
        if (auto* edit = dynamic_cast<StatusCEdit*>(own)) {
            // A colour alone is set without the text, which would end what the user selected in it.
            if (edit->getTextColor() != row.editColour)
                edit->setTextColor(row.editColour);
            if (edit->text().toStdString() != row.editText)
                edit->setText(QString::fromStdString(row.editText));
        } else if (auto* flag = dynamic_cast<StatusCButton*>(own)) {
            if (flag->isChecked() != row.checked)
                flag->setChecked(row.checked);
        } else if (auto* button = dynamic_cast<QPushButton*>(own)) {
            // Only plain buttons get here: a StatusCButton is a QPushButton too and was taken by
            // the branch above, so the order of the casts matters.
            button->setEnabled(row.buttonEnabled);
        }
        // Outside the chain above, since a row may have a label next to its edit, and a text-only
        // row matches none of the casts.
        if (QLabel* label = cellLabel(i); label != nullptr && label->text().toStdString() != row.labelText)
            label->setText(QString::fromStdString(row.labelText));
    }
}

void KivStatus::pictureChanged() {
    // The label also carries the resource's number for whoever asks which picture is shown.
    picture_->setPixmap(runStatePicture(pictureResource()));
    picture_->setProperty("resource", pictureResource());
    picture_->setToolTip(QString::number(pictureResource()));
}

void KivStatus::message(const std::string& text, const std::string& caption) {
    platform::MessageRequest request;
    request.text = text;
    request.caption = caption;
    request.icon = platform::MessageIcon::Error;
    ui::messageBox(this, request);
}

// The dialog's text carries the expression both ways: the model supplies the initial one and
// receives the accepted one. Cancelling leaves the model untouched.
void KivStatus::enterExpression(std::size_t row) {
    const int id = KivStatusModel::firstCellId + static_cast<int>(row);
    auto* edit = dynamic_cast<StatusCEdit*>(control(id));
    if (edit == nullptr)
        return;
    KivEntryDlg dialog(entryDialog, this, "StatusRegister");
    dialog.title = model_.expressionTitle(id);
    dialog.text = model_.expressionInitialText(id);
    // Below the edit, kept inside the main window.
    QPoint at = edit->mapToGlobal(QPoint(0, edit->height()));
    if (const QWidget* main = window()) {
        const QRect frame = main->frameGeometry();
        // With the frame's right edge at 1000, an x of 800 gives 1117 and is moved back to 678.
        if (at.x() + 317 > frame.right())
            at.setX(frame.right() - 322);
        // With no room below, the dialog goes above the edit: a bottom edge at 700 and a y of 650
        // give 725, so y becomes the edit's top less 80.
        if (at.y() + 75 > frame.bottom())
            at.setY(edit->mapToGlobal(QPoint(0, 0)).y() - 80);
    }
    dialog.setPosition(at.x(), at.y(), 2);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    model_.expressionEntered(id, dialog.text);
}

bool KivStatus::event(QEvent* event) {
    // The message number is a variable; while it is 0 the test is off, because 0 is QEvent::None.
    // A refresh is consumed here, other events go on to QWidget.
    if (KivRefreshMsg != 0 && event->type() == static_cast<QEvent::Type>(KivRefreshMsg)) {
        model_.statusStep(2);
        return true;
    }
    return QWidget::event(event);
}
