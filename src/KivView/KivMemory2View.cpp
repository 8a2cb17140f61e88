/*
 * Draws the memory model's lines as a grid of character cells and turns keys, mouse, wheel, scroll
 * bar, menu commands, drops and registered messages into calls on model_. The model answers
 * through the host methods, which mostly just request a repaint, and paintEvent then reads the
 * lines afresh. charWidth_ and lineHeight_ convert between pixels and cells throughout, so a font
 * change has to go through layOut. Settings are read at the first show, under the view's title,
 * and written back on destruction. createMemory2View connects a new view's model to the parts of a
 * target before it is shown.
 */
#include "KivView/KivMemory2View.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTarget.h"
#include "KivView/KivMemoryViewFmtDlg.h"
#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "ui/Accelerators.h"
#include "ui/Clipboard.h"
#include "ui/Colour.h"
#include "ui/Dc.h"
#include "ui/KivDropSource.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/ShownLines.h"
#include "ui/parts/HotKeyManager.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

constexpr unsigned timerRefresh = 1;

} // namespace

const ui::MenuResource& KivMemory2View::menuResource() {
    static const ui::MenuResource resource = {
        {"Memory",
         {{cmdViewAtAddress, "&View at address..."},
          {},
          {cmdFormat, "&Format ..."},
          {"&ToolTip format", {{cmdTipAddress, "&Address"}, {cmdTipData, "&Data"}}},
          {},
          {cmdReRead, "&Re-read"},
          {cmdFollowDataFocus, "Follow data focus"},
          {},
          {cmdFont, "Font..."}}}};
    return resource;
}

KivMemory2View::KivMemory2View(QWidget* parent)
    : QWidget(parent), model_(this), commands_(this, *this), scrollBar_(new QScrollBar(Qt::Vertical, this)),
      timers_(this, [this](unsigned id) {
          if (id == timerRefresh)
              model_.timerTick();
      }) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // actionTriggered reports what the user did to the bar (line, page, drag), which the model
    // needs; a plain value change would not tell these apart.
    connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) { onScroll(action); });
    ui::loadMenu(
        menu_, menuResource(), [this](int id, const QString& text) { return commands_.add(id, text); },
        [this](QMenu& sub) { commands_.watchMenu(&sub); });
    // The resource has a single top-level entry, "Memory"; its submenu serves as the context menu
    // and receives the model's appended entries.
    popup_ = menu_.actions().front()->menu();
    // These four commands have no entry in the menu resource, so they are registered here by hand.
    commands_.add(cmdCopy, QStringLiteral("&Copy"));
    commands_.add(cmdPaste, QStringLiteral("&Paste"));
    commands_.add(cmdFirst, QString());
    commands_.add(cmdLast, QString());
    font_ = logFont_.toQFont();
    measure();
}

KivMemory2View::~KivMemory2View() {
    // A view that was never shown has not read its settings, and writing them would replace the
    // stored ones with defaults.
    if (updated_)
        model_.writeSettings();
}

QWidget* KivMemory2View::titleWidget() {
    QWidget* frame = parentWidget();
    return frame != nullptr ? frame : this;
}

// Averages five wide letters and rounds down to whole pixels: an advance of 43 gives 8. The lower
// bound of 1 matters because both sizes are used as divisors all over the view.
void KivMemory2View::measure() {
    const QFontMetrics metrics(font_);
    charWidth_ = std::max(1, metrics.horizontalAdvance(QStringLiteral("WWWWW")) / 5);
    lineHeight_ = std::max(1, metrics.height());
}

// Measures first, then tells the model how many whole cells fit beside the scroll bar. A view 650
// pixels wide with a 17-pixel bar and 8-pixel cells has 633 / 8 = 79 columns.
void KivMemory2View::layOut(bool forceRead) {
    measure();
    const int width = std::max(0, this->width() - scrollBar_->sizeHint().width());
    model_.setClientCells(width / charWidth_, height() / lineHeight_);
    model_.recalcLayout(forceRead);
}

// The order matters here. The title is settled first because the font is stored under it, the font
// is loaded before layOut measures it, and the model's settings are read before the first layout
// uses them.
void KivMemory2View::firstUpdate() {
    updated_ = true;
    if (model_.title().empty())
        model_.setTitle(titleWidget()->windowTitle().toStdString());
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::array<std::uint8_t, ui::LogFont::size> bytes{};
        // The buffer has exactly the size of a stored font; if the read fails, the font chosen in
        // the constructor stays.
        if (config->readBytes(1, model_.title().c_str(), "Font", bytes.data(), int(bytes.size()))) {
            logFont_ = ui::LogFont::fromBytes(bytes);
            font_ = logFont_.toQFont();
        }
    }
    model_.readSettings();
    tip_.create(this, [this](const QPoint& global) { return tipTextAt(mapFromGlobal(global)); });
    tip_.setDelays(32767, 200, 200);
    tip_.activate(true);
    timers_.start(timerRefresh, 1000);
    layOut(false);
}

void KivMemory2View::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the window is hidden and shown, but the setup must run just
    // once.
    if (!updated_)
        firstUpdate();
}

void KivMemory2View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int barWidth = scrollBar_->sizeHint().width();
    scrollBar_->setGeometry(width() - barWidth, 0, barWidth, height());
    // Before the first show only the bar is placed; laying out waits until firstUpdate has loaded
    // the font and settings.
    if (updated_)
        layOut(false);
}

// Paints in layers: background, characters, the inverted selection band, then the caret. The band
// has to follow the text because it inverts pixels already drawn.
void KivMemory2View::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ui::Dc dc(painter);
    dc.setFont(font_);
    const std::uint32_t background = ui::fromQColor(palette().color(QPalette::Base));
    dc.fillRect(rect(), background);
    dc.setBkMode(ui::BkMode::Transparent);
    const auto& lines = model_.lines();
    std::vector<std::string> shown;
    for (int row = 0; row < model_.visibleLines() && row < int(lines.size()); ++row) {
        const KivMemoryLine& line = lines[std::size_t(row)];
        shown.push_back(line.text);
        // Each character in its own cell: the cell width is a whole number of pixels, the font's advance
        // may not be, and a run drawn as one text would end past the cells the layout counted (under
        // the scroll bar, at the end of the character part).
        int column = 0;
        for (std::size_t i = 0; i < line.text.size(); ++i) {
            if (line.text[i] == '\t') {
                // A tab moves to the next multiple of 8 and always advances: column 10 goes to 16,
                // and column 8 goes to 16 as well.
                column = (column / 8 + 1) * 8;
                continue;
            }
            if (line.text[i] != ' ') {
                // codes runs parallel to text, one entry for each character; larger codes are
                // capped at 8, so the colour table needs at least nine entries.
                dc.setTextColour(KivMemoryModel::colours[std::min<std::uint8_t>(line.codes[i], 8)]);
                dc.textOut(column * charWidth_, row * lineHeight_, std::string_view(line.text).substr(i, 1));
            }
            ++column;
        }
    }
    ui::setShownLines(*this, shown);
    if (selection_.isDragging()) {
        int startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
        selection_.getRange(startColumn, startRow, endColumn, endRow);
        for (int row = startRow; row <= endRow; ++row) {
            // Selection columns count from selectionOrigin_, and the end column is exclusive. With
            // origin 9, a start at column 3 of row 2, an end at column 5 of row 3 and 80 columns
            // in all, row 2 is inverted over cells 12 to 79 and row 3 over cells 9 to 13.
            const int from = selectionOrigin_ + (row == startRow ? startColumn : 0);
            const int to = row == endRow ? selectionOrigin_ + endColumn : width() / charWidth_;
            if (to > from)
                dc.invertRect(
                    QRect(from * charWidth_, row * lineHeight_, (to - from) * charWidth_, lineHeight_));
        }
    }
    if (hasFocus())
        painter.fillRect(model_.caretColumn() * charWidth_, model_.caretRow() * lineHeight_, 2, lineHeight_,
                         Qt::black);
}

// --- Model host ----------------------------------------------------------------------------------------

void KivMemory2View::message(const std::string& text, const std::string& caption) {
    ui::messageBox(this, {text, caption, platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

void KivMemory2View::linesChanged(bool) {
    // update() only queues a paint, so several model changes in a row end in one repaint.
    update();
}

void KivMemory2View::caretChanged() {
    update();
}

// Copies the model's range and position to the bar. The flag makes onScroll ignore anything the
// bar reports meanwhile. QScrollBar works with int, so 32-bit values are capped: a range of
// 0xFFFFFFFF becomes 0x7FFFFFFF. The range is set before the value because Qt clamps the value to
// the range in force.
void KivMemory2View::scrollChanged() {
    settingScroll_ = true;
    const std::uint32_t range = model_.scrollRange();
    scrollBar_->setRange(0, int(std::min<std::uint32_t>(range, 0x7FFFFFFF)));
    scrollBar_->setPageStep(std::max(1, model_.visibleLines()));
    scrollBar_->setValue(int(std::min<std::uint32_t>(model_.scrollPosition(), 0x7FFFFFFF)));
    settingScroll_ = false;
}

void KivMemory2View::titleChanged() {
    titleWidget()->setWindowTitle(QString::fromStdString(model_.title()));
}

void KivMemory2View::menuChanged() {
    // The entries added by the previous call come out first, or the list would grow with each
    // rebuild.
    for (QAction* action : appended_)
        popup_->removeAction(action);
    appended_.clear();
    const auto& entries = model_.menuEntries();
    // Returning before the separator is added keeps the menu from ending in a lone line.
    if (entries.empty() && !model_.hasKeepEntry())
        return;
    appended_.push_back(popup_->addSeparator());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entry i gets the identifier cmdAppended + i, which onCommand recognises by range and
        // hands to the model.
        QAction* action = commands_.add(cmdAppended + int(i), QString::fromStdString(entries[i]));
        action->setText(QString::fromStdString(entries[i]));
        popup_->addAction(action);
        appended_.push_back(action);
    }
    if (model_.hasKeepEntry()) {
        QAction* keep = commands_.add(cmdKeepMemorySpace, QStringLiteral("Keep memory space"));
        popup_->addAction(keep);
        appended_.push_back(keep);
    }
}

// --- Commands ------------------------------------------------------------------------------------------

QMenu& KivMemory2View::contextMenu() {
    // The space entries are built first, so that updateAll then sets the checks and enabling of
    // the new entries too, and the shortcuts are put on the finished menu.
    model_.buildSpaceMenu();
    commands_.updateAll();
    HotKeyManager::instance().updateMenuShortcuts(popup_);
    return *popup_;
}

bool KivMemory2View::onCommand(int id) {
    switch (id) {
    case cmdViewAtAddress:
        viewAtAddressDialog();
        return true;
    case cmdFormat:
        formatDialog();
        return true;
    case cmdTipAddress:
        model_.setTipFormat(0);
        return true;
    case cmdTipData:
        model_.setTipFormat(1);
        return true;
    case cmdReRead:
        model_.reRead();
        return true;
    case cmdFollowDataFocus:
        model_.toggleFollowDataFocus();
        return true;
    case cmdFont:
        chooseFont();
        return true;
    case cmdCopy:
        copySelection();
        return true;
    case cmdPaste:
        pasteClipboard();
        return true;
    case cmdFirst:
        model_.goFirst();
        return true;
    case cmdLast:
        model_.goLast();
        return true;
    default:
        // The range covers the appended entries and the keep command, so cmdKeepMemorySpace must
        // stay above every appended identifier. Other identifiers return false, which tells the
        // caller that the command was not handled here.
        if (id >= cmdAppended && id <= cmdKeepMemorySpace) {
            model_.menuCommand(id);
            return true;
        }
        return false;
    }
}

void KivMemory2View::onUpdateCommand(ui::CommandUi& command) {
    switch (command.id()) {
    case cmdFormat:
        // formatDialog makes the same stack test itself, since a command can reach onCommand
        // without passing through the menu.
        command.enable(!model_.stackMode());
        break;
    case cmdTipAddress:
        command.setCheck(model_.tipFormat() == 0);
        break;
    case cmdTipData:
        command.setCheck(model_.tipFormat() == 1);
        break;
    case cmdFollowDataFocus:
        command.setCheck(model_.followDataFocus());
        break;
    case cmdCopy:
        command.enable(selection_.hasSelection());
        break;
    case cmdKeepMemorySpace:
        command.setCheck(model_.keepMemorySpace() && !model_.stackMode());
        break;
    default:
        break;
    }
}

void KivMemory2View::viewAtAddressDialog() {
    KivEntryDlg dialog(144, this, "Address");
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    // The text goes to the model as typed; the focus then returns to the view so that keys reach
    // the memory lines at once.
    model_.viewAtAddress(dialog.text);
    setFocus();
}

void KivMemory2View::formatDialog() {
    if (model_.stackMode())
        return;
    // The dialog starts from the present format. Its choice is translated for the target kind, and
    // the resulting values are applied in one call.
    KivMemoryViewFmtDlg dialog(
        this, KivMemoryFormatChoice::fromWindow(model_.dataFormat(), model_.unitBytes(), model_.splitView()));
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    const KivMemoryFormatChoice::Result made = dialog.choice().result(model_.isC3xTarget());
    model_.applyFormat(made.width, made.kind, made.modifier, made.splitView);
}

void KivMemory2View::chooseFont() {
    QFontDialog dialog(font_, this);
    // Only fixed-pitch fonts are offered, because drawing and hit testing assume cells of equal
    // width.
    dialog.setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::MonospacedFonts);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    font_ = dialog.currentFont();
    logFont_ = ui::LogFont::fromQFont(font_);
    // The font is stored at once under the title, in the form firstUpdate reads back. Without a
    // configuration it still applies to this view.
    if (KivKey<KivConfig> config{kivConfigGate}) {
        const auto bytes = logFont_.toBytes();
        config->writeBytes(1, model_.title().c_str(), "Font", bytes.data(), int(bytes.size()));
    }
    layOut(false);
}

void KivMemory2View::copySelection() {
    if (!selection_.hasSelection())
        return;
    ui::ClipboardSession board;
    if (!board) {
        message("Cannot open the Clipboard", "");
        return;
    }
    // empty() clears the clipboard and reports whether that worked; it does not ask whether the
    // clipboard is empty.
    if (!board->empty()) {
        message("Cannot empty the Clipboard", "");
        return;
    }
    if (!board->setText(selection_.getTextPtr()))
        message("Unable to set Clipboard data", "");
}

void KivMemory2View::pasteClipboard() {
    // The inner block ends the clipboard session before the model pastes, so an error box shown by
    // the model does not keep the clipboard open.
    std::optional<std::string> text;
    {
        ui::ClipboardSession board;
        if (!board) {
            message("Cannot open the Clipboard", "");
            return;
        }
        text = board->text();
    }
    if (text)
        model_.paste(*text);
}

// --- Input ---------------------------------------------------------------------------------------------

void KivMemory2View::onScroll(int action) {
    // Movements made by scrollChanged itself must not be taken for user scrolling.
    if (settingScroll_)
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        model_.lineUp();
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        model_.lineDown();
        break;
    case QAbstractSlider::SliderPageStepSub:
        model_.pageUp();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        model_.pageDown();
        break;
    case QAbstractSlider::SliderToMinimum:
        model_.scrollToTop();
        break;
    case QAbstractSlider::SliderToMaximum:
        model_.scrollToBottom();
        break;
    case QAbstractSlider::SliderMove:
        // Qt emits actionTriggered before it updates value(), so the new place of the thumb has to
        // be read from sliderPosition().
        model_.thumbTo(std::uint32_t(std::max(0, scrollBar_->sliderPosition())));
        break;
    default:
        return;
    }
    // The model may have moved by another amount than the bar assumed, so the bar is set to the
    // model's position afterwards.
    scrollChanged();
}

// Movement keys go to the model and end here. Enter, Escape and Backspace are passed as the
// characters 13, 27 and 8, and when the model refuses one, the event goes on to QWidget so that a
// parent can use it.
void KivMemory2View::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_PageUp:
        model_.key(KivMemoryModel::KeyPageUp);
        return;
    case Qt::Key_PageDown:
        model_.key(KivMemoryModel::KeyPageDown);
        return;
    case Qt::Key_Home:
        model_.key(KivMemoryModel::KeyHome);
        return;
    case Qt::Key_End:
        model_.key(KivMemoryModel::KeyEnd);
        return;
    case Qt::Key_Left:
        model_.key(KivMemoryModel::KeyLeft);
        return;
    case Qt::Key_Right:
        model_.key(KivMemoryModel::KeyRight);
        return;
    case Qt::Key_Up:
        model_.key(KivMemoryModel::KeyUp);
        return;
    case Qt::Key_Down:
        model_.key(KivMemoryModel::KeyDown);
        return;
    case Qt::Key_Delete:
        // Delete is consumed without effect and does not reach the parent.
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (model_.typeChar('\r'))
            return;
        break;
    case Qt::Key_Escape:
        if (model_.typeChar(27))
            return;
        break;
    case Qt::Key_Backspace:
        if (model_.typeChar('\b'))
            return;
        break;
    default: {
        const QString text = event->text();
        // Only single ASCII characters that are not menu keys are typed into memory; a letter such
        // as U+00E9 or a text of several characters goes to QWidget.
        if (text.size() == 1 && text.at(0).unicode() < 0x80 && !ui::isMenuKey(*event) &&
            model_.typeChar(char(text.at(0).unicode())))
            return;
        break;
    }
    }
    QWidget::keyPressEvent(event);
}

// The raw angle is passed on, which is 120 for one notch of an ordinary wheel, together with
// whether the middle button is held.
void KivMemory2View::wheelEvent(QWheelEvent* event) {
    model_.wheel(event->angleDelta().y(), (event->buttons() & Qt::MiddleButton) != 0);
    event->accept();
}

// A left press is tried in a fixed order: the address column opens the address dialog, a press
// inside a one-row selection starts a drag, and the rest sets the caret and anchors a new
// selection.
void KivMemory2View::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const int column = at.x() / charWidth_;
    const int row = at.y() / lineHeight_;
    if (model_.inAddressColumn(column)) {
        viewAtAddressDialog();
        return;
    }
    if (selection_.hasSelection() && selection_.containsPoint(at.x(), at.y())) {
        int startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
        selection_.getRange(startColumn, startRow, endColumn, endRow);
        // A press inside a selection of several rows does not drag; it falls through and starts a
        // new selection.
        if (startRow == endRow) {
            auto text = std::make_unique<QMimeData>();
            // Latin-1 maps each byte to one character and back, matching the toLatin1 in
            // dropEvent, so bytes from 0x80 to 0xFF survive a drag between views.
            text->setText(QString::fromLatin1(selection_.getTextPtr()));
            ui::KivDropSource(this).doDragDrop(std::move(text), Qt::CopyAction);
            return;
        }
    }
    model_.setCaret(column, row);
    // Other windows are told of the address under the caret; a cell without an address sends
    // nothing.
    if (std::optional<std::uint32_t> address = model_.addressAt(column, row))
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->sendGuiRequest16(model_.focusPattern(), 4, *address);
    // Columns are counted from the start of the part that was pressed. Outside the character part
    // that is the column after the address and one separator: an address 8 wide gives origin 9.
    selectionOrigin_ = model_.inCharPart(column) ? model_.charColumn() : model_.addressWidth() + 1;
    selection_.clear();
    selection_.setGrid(selectionOrigin_ * charWidth_, 0, width(), height(), charWidth_, lineHeight_);
    selection_.setAnchor(at.x(), at.y());
    QWidget::mousePressEvent(event);
}

void KivMemory2View::mouseMoveEvent(QMouseEvent* event) {
    if (selection_.isDragging()) {
        // The band is drawn with the lines when the window paints; the selection only keeps its cells.
        QImage scratch(1, 1, QImage::Format_RGB32);
        // extendTo needs something to draw on; the one-pixel image takes that drawing, so the
        // window itself is painted only in paintEvent.
        ui::Dc dc(&scratch);
        selection_.extendTo(dc, int(event->position().x()), int(event->position().y()));
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void KivMemory2View::mouseReleaseEvent(QMouseEvent* event) {
    if (selection_.isDragging()) {
        int startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
        selection_.getRange(startColumn, startRow, endColumn, endRow);
        // The text is fixed at release, so a later copy or drag delivers what was selected then,
        // even if the memory lines have changed since.
        selection_.setText(
            model_.selectionText(selectionOrigin_, startColumn, startRow, endColumn, endRow).c_str());
    }
    QWidget::mouseReleaseEvent(event);
}

void KivMemory2View::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu().popup(event->globalPos());
}

void KivMemory2View::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The caret is painted only while the view has the focus, so gaining or losing it needs a
    // repaint.
    update();
}

void KivMemory2View::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The model flushes its updates before the repaint is requested, so the paint shows the lines
    // as they stand afterwards.
    model_.flushUpdates(true);
    update();
}

void KivMemory2View::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends move and drop events only to a widget that accepted the enter event, so text has to
    // be accepted here first.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        QWidget::dragEnterEvent(event);
}

void KivMemory2View::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        QWidget::dragMoveEvent(event);
}

// The drop is accepted only if the model takes the text; otherwise QWidget decides, and the drag
// source is not told of a copy that did not happen.
void KivMemory2View::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasText() && model_.drop(event->mimeData()->text().toLatin1().toStdString())) {
        event->acceptProposedAction();
        return;
    }
    QWidget::dropEvent(event);
}

bool KivMemory2View::event(QEvent* event) {
    const int type = int(event->type());
    // The message identifiers are run-time values, and 0 is ruled out so that an unset one cannot
    // match an event of type 0. The casts rely on events of these types being ui::MessageEvent
    // objects.
    if (GuiFocus != 0 && type == int(GuiFocus)) {
        auto* message = static_cast<ui::MessageEvent*>(event);
        model_.dataFocus(message->wParam(), std::uint32_t(message->lParam()));
        message->setResult(0);
        return true;
    }
    if (KivRefreshMsg != 0 && type == int(KivRefreshMsg)) {
        model_.refreshRequest();
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    return QWidget::event(event);
}

QString KivMemory2View::tipTextAt(const QPoint& point) {
    // The test has to precede the division, which rounds towards zero: with 8-pixel cells, x = -3
    // would give column 0 and show a tip for a point outside the view.
    if (!rect().contains(point))
        return {};
    return QString::fromStdString(model_.tipText(point.x() / charWidth_, point.y() / lineHeight_));
}

// Builds a view without a parent, so the caller has to give it one or delete it. Setting the title
// here means firstUpdate reads the settings under that name and not under the window caption. With
// no target no gate is connected, and the view starts at linear address 0 in the CPU data space.
KivMemory2View* createMemory2View(KivTarget* target, const std::string& kind, const std::string& title) {
    auto* view = new KivMemory2View;
    KivMemoryModel& model = view->model();
    model.setTitle(title);
    std::uint16_t space = CPU_SPACE_DATA;
    std::string family;
    bool hasCpuRecord = false;
    if (target != nullptr) {
        KivTargetParts& parts = target->parts();
        // A part that is missing or of another type fails the cast and leaves its gate
        // unconnected.
        if (auto* universe = dynamic_cast<CpuAddressUniverse*>(parts.addressUniverse))
            model.addrUnivGate.connect(universe);
        if (auto* eval = dynamic_cast<KivEval*>(parts.eval))
            model.evalGate.connect(eval);
        if (parts.loCpu != nullptr)
            model.cpuGate.connect(parts.loCpu);
        // The 80186 target is built on a module target but is none: it answers no module of its own,
        // and its stack is SS:SP, not a family row's register.
        if (KivTargetOrvEmu* emulated = target->getOrvEmuTarget()) {
            model.targetGate.connect(emulated);
            // A default space of 0 counts as none given, and the CPU data space stays.
            if (emulated->getDefaultDataSpace() != 0)
                space = std::uint16_t(emulated->getDefaultDataSpace());
            // An empty family name counts as no record, so stackWindowSetup then receives null in
            // its place.
            hasCpuRecord = emulated->getProperty("SelectedTarget", family) && !family.empty();
        }
    }
    const KivStackWindowSetup setup =
        stackWindowSetup(target != nullptr, hasCpuRecord ? family.c_str() : nullptr);
    const bool stack = kind == "STACK";
    // Only a stack view can start segmented; any other view of the same target starts with a
    // linear address.
    model.setAddress({0, stack && setup.segmented ? CPU_ADDR_SEGMENTED : CPU_ADDR_LINEAR, space});
    if (stack)
        model.setStackSpec(setup.description);
    return view;
}
