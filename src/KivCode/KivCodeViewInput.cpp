/*
 * Turns the source window's widget events and commands into moves of the navigation object and
 * changes of the text selection. The event filter sees the window's events first: a true result
 * ends an event here, a false one lets the window handle it as well. Mouse positions arrive in
 * pixels and become character cells through the model's character width, line height, prefix and
 * first column. A selection runs as setGrid and setAnchor on the press, extendTo on the moves and
 * setText on the release; painting, copying, dragging out and the tip then read that same
 * selection object.
 */
#include "KivCode/KivCodeViewInput.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>
#include <memory>

#include "KivCode/KivBreakpoints.h"
#include "KivLo/KivGuiRequests.h"
#include "core/KivMessages.h"
#include "ui/Clipboard.h"
#include "ui/KivDropSource.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/parts/HotKeyManager.h"
#include "ui/parts/KivEntryDlg.h"

// Holds references to the window, model and commands and plain pointers to the host and scroll
// bar, so they must outlive this object. The window is its QObject parent and deletes it, unless
// it has been destroyed before.
KivCodeViewInput::KivCodeViewInput(QWidget& window, KivCodeViewModel& model, KivCodeViewModel::Host* host,
                                   ui::Commands& commands, QScrollBar* vertical)
    : QObject(&window), window_(window), model_(model), host_(host), navigation_(model, host),
      findDialog_(&window), commands_(commands), vertical_(vertical) {
    // The window places these in its menu.
    commands.add(cmdViewAtAddress, QStringLiteral("&View at Address ..."));
    commands.add(cmdFind, QStringLiteral("&Find\tCtrl-F"), QKeySequence(QStringLiteral("Ctrl+F")));
    commands.add(cmdFindNext, QStringLiteral("Find Next\tF3"), QKeySequence(Qt::Key_F3));
    commands.add(cmdFindPrevious, QStringLiteral("Find Previous\tShift-F3"),
                 QKeySequence(QStringLiteral("Shift+F3")));
    commands.add(cmdBreakpoints, QStringLiteral("&Breakpoints ..."));
    commands.add(cmdFollowCodeFocus, QStringLiteral("Follow Code Foc&us"));
    // Ctrl+C is the main window's Edit -> Copy, which hands the command to the active window.
    commands.add(cmdCopy, QStringLiteral("&Copy\tCtrl+C"));
    // These have no text or shortcut here; their ids are still answered by onCommand.
    commands.add(cmdFirstLine, QString());
    commands.add(cmdLastLine, QString());
    commands.add(cmdMemoryFormat, QString());
    // Qt delivers drag and drop events to widgets that accept drops, so without this the drag
    // cases of eventFilter would not run.
    window.setAcceptDrops(true);
    window.installEventFilter(this);
    connect(vertical, &QScrollBar::actionTriggered, this, [this](int action) { onScrollAction(action); });
    // The tip asks with a screen position, while tipTextAt expects pixels of the window, hence the
    // mapping.
    tip_.create(&window, [this](const QPoint& global) {
        const QPoint at = window_.mapFromGlobal(global);
        return QString::fromStdString(tipTextAt(at.x(), at.y()));
    });
}

// --- Geometry ------------------------------------------------------------------------------------------

bool KivCodeViewInput::inMargin(int x) const {
    // With charWidth 8, prefixColumns 6 and firstColumn 0, x = 47 gives 5 - 6 = -1 and lies in the
    // margin, while x = 48 gives 0 and is text. Scrolling right by two columns narrows the margin
    // to x below 32.
    return x / model_.charWidth - model_.prefixColumns + model_.firstColumn < 0;
}

// A point above the window counts as row 0. There is no upper bound, so a point below the last
// filled row gives a row number beyond it.
int KivCodeViewInput::rowAt(int y) const {
    return std::max(y, 0) / model_.lineHeight;
}

// Pixel position of text column 0, which goes negative when scrolled right. With prefixColumns 6,
// firstColumn 10 and charWidth 8 it is -32, so column 10 starts at -32 + 80 = 48, just after the
// prefix.
int KivCodeViewInput::gridOriginX() const {
    return (model_.prefixColumns - model_.firstColumn) * model_.charWidth;
}

// --- Scroll bar ----------------------------------------------------------------------------------------

void KivCodeViewInput::onScrollAction(int action) {
    // Qt emits actionTriggered once the slider position has changed but before the value follows,
    // which is why the thumb case reads sliderPosition and not value.
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        navigation_.lineUp();
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        navigation_.lineDown();
        break;
    case QAbstractSlider::SliderPageStepSub:
        navigation_.pageUp();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        navigation_.pageDown();
        break;
    case QAbstractSlider::SliderToMinimum:
        navigation_.firstLine();
        break;
    case QAbstractSlider::SliderToMaximum:
        navigation_.lastLine();
        break;
    case QAbstractSlider::SliderMove:
        // Tracking moves nothing; the window follows where the thumb is let go.
        if (!vertical_->isSliderDown())
            navigation_.thumbPosition(static_cast<std::uint32_t>(vertical_->sliderPosition()));
        break;
    default:
        break;
    }
}

// --- Events ----------------------------------------------------------------------------------------------

bool KivCodeViewInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_)
        return false;
    const int type = int(event->type());
    // The test for zero matters because 0 is also QEvent::None: while GuiFocus is 0, such an event
    // must not be cast to a message.
    if (GuiFocus != 0 && type == int(GuiFocus)) {
        auto* message = static_cast<ui::MessageEvent*>(event);
        // The focus request carries a 32-bit address as a signed number: taken back at full width.
        const auto linear = static_cast<std::uint32_t>(message->lParam());
        // Swallows one echo of the focus that sendCodeFocus sent, known by its address and the 1
        // sent along with it. If 0x401000 was sent and 0x402000 arrives first, that one goes to
        // the navigation and the echo is still awaited. After the reset, a repeat of the same
        // address counts as news from another window.
        if (sentFocus_ && *sentFocus_ == linear && message->wParam() == 1)
            sentFocus_.reset();
        else
            navigation_.codeFocusHeard(message->wParam(), linear);
        message->setResult(0);
        return true;
    }
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        navigation_.wheel(wheel->angleDelta().y(), (wheel->buttons() & Qt::MiddleButton) != 0);
        return true;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool control = (key->modifiers() & Qt::ControlModifier) != 0;
        // Ctrl is the one modifier passed on, so Shift+Down moves like Down. Keys outside the
        // table go on to the window.
        static const std::pair<int, KivCodeNavigation::Key> keys[] = {
            {Qt::Key_PageUp, KivCodeNavigation::KeyPageUp},
            {Qt::Key_PageDown, KivCodeNavigation::KeyPageDown},
            {Qt::Key_Home, KivCodeNavigation::KeyHome},
            {Qt::Key_End, KivCodeNavigation::KeyEnd},
            {Qt::Key_Up, KivCodeNavigation::KeyUp},
            {Qt::Key_Down, KivCodeNavigation::KeyDown},
        };
        for (const auto& [code, move] : keys)
            if (key->key() == code) {
                navigation_.key(move, control);
                return true;
            }
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() != Qt::LeftButton || inMargin(at.x()))
            return false;
        return mousePress(at.x(), at.y());
    }
    case QEvent::MouseMove:
        if (selection_.isDragging()) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The band is drawn with the rows when the window paints; the selection only keeps its cells.
            QImage scratch(1, 1, QImage::Format_RGB32);
            ui::Dc dc(&scratch);
            selection_.extendTo(dc, int(mouse->position().x()), int(mouse->position().y()));
            // Asks for a repaint so that paintSelection shows the band at its new extent.
            window_.update();
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (selection_.isDragging()) {
            int startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
            selection_.getRange(startColumn, startRow, endColumn, endRow);
            // The text is fetched once, when the button is let go, and not on the moves. The
            // string is a temporary, so the pointer handed over is valid just for this call.
            selection_.setText(navigation_.selectionText(startColumn, startRow, endColumn, endRow).c_str());
            window_.update();
        }
        return false;
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() != Qt::LeftButton || inMargin(at.x()) || model_.dClickGoTill)
            return false;
        return doubleClick(at.x(), at.y());
    }
    case QEvent::FocusOut:
        window_.update();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. The enter
        // event has to be accepted, or Qt sends neither the moves nor the drop.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasText())
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop:
        return drop(event);
    default:
        return false;
    }
}

// Announces the address of a row to the other windows. A row without an address, or a gate without
// a server, sends nothing and leaves sentFocus_ as it was.
void KivCodeViewInput::sendCodeFocus(int row) {
    const std::optional<std::uint32_t> address = navigation_.focusAddressAt(row);
    if (!address)
        return;
    KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
    if (!gui)
        return;
    // Noted before the request goes out: should the message come back during the call, eventFilter
    // must already know it as its own.
    sentFocus_ = *address;
    gui->sendGuiRequest16(navigation_.focusPattern(), 1, *address);
}

// A press inside an existing selection drags its text out and leaves the cursor row, the code
// focus and the selection alone. Any other press moves the cursor row, sends the code focus and
// anchors a new selection.
bool KivCodeViewInput::mousePress(int x, int y) {
    if (selection_.hasSelection() && selection_.containsPoint(x, y)) {
        auto data = std::make_unique<QMimeData>();
        // Latin-1 maps each byte to one character, so no byte of the listing can be rejected as
        // malformed.
        data->setText(QString::fromLatin1(selection_.getTextPtr()));
        ui::KivDropSource(&window_).doDragDrop(std::move(data), Qt::CopyAction);
        return true;
    }
    const int row = rowAt(y);
    model_.cursorRow = row;
    sendCodeFocus(row);
    window_.update();
    // The grid is renewed before the anchor is set, since the first column, font or window size
    // may have changed since the last press and the pixels must be read as cells of the present
    // layout.
    selection_.setGrid(gridOriginX(), 0, window_.width(), window_.height(), model_.charWidth,
                       model_.lineHeight);
    selection_.setAnchor(x, y);
    return true;
}

// Selects the word under the pointer. Qt sends an ordinary press for the first click of the pair,
// so mousePress has already sent the code focus and it is not sent again here. Where there is no
// word, the old selection is still cleared, the cursor row still moves and the event counts as
// handled.
bool KivCodeViewInput::doubleClick(int x, int y) {
    const int row = rowAt(y);
    selection_.clear();
    model_.cursorRow = row;
    window_.update();
    const int origin = gridOriginX();
    selection_.setGrid(origin, 0, window_.width(), window_.height(), model_.charWidth, model_.lineHeight);
    const auto word = navigation_.wordAt(row, (x - origin) / model_.charWidth);
    if (!word)
        return true;
    const int top = row * model_.lineHeight;
    // The word's columns go back to pixels so that it takes the same path as a drag. With origin
    // 48, charWidth 8 and columns 4 to 9, the anchor lies at 80 and the end at 120.
    selection_.setAnchor(origin + word->first * model_.charWidth, top);
    QImage scratch(1, 1, QImage::Format_RGB32);
    ui::Dc dc(&scratch);
    selection_.extendTo(dc, origin + word->second * model_.charWidth, top);
    selection_.setText(navigation_.selectionText(word->first, row, word->second, row).c_str());
    return true;
}

// Reads dropped text as an address expression. The drop is accepted when the navigation could show
// it; otherwise false leaves the event to the window. Copy is reported, so the source has no
// reason to remove its text.
bool KivCodeViewInput::drop(QEvent* event) {
    auto* dropped = static_cast<QDropEvent*>(event);
    if (!dropped->mimeData()->hasText())
        return false;
    // Without an evaluator the window takes no drops.
    if (model_.evalGate.connectedServer() == nullptr)
        return false;
    if (!navigation_.showAddressText(dropped->mimeData()->text().toStdString(), 2))
        return false;
    dropped->setDropAction(Qt::CopyAction);
    dropped->accept();
    return true;
}

// Inverts what is already on the surface, so it has to run after the rows are painted and once per
// paint: a second run would turn the band back.
void KivCodeViewInput::paintSelection(ui::Dc& dc) {
    if (!selection_.isDragging() && !selection_.hasSelection())
        return;
    int startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
    selection_.getRange(startColumn, startRow, endColumn, endRow);
    const int origin = gridOriginX();
    for (int row = startRow; row <= endRow; ++row) {
        // The first row starts at the start column, the last ends before the end column, and rows
        // between run the full width. From row 2, column 5 to row 4, column 3, in a window 100
        // cells wide, the spans are 5 to 100, 0 to 100 and 0 to 3. Empty spans are skipped.
        const int from = row == startRow ? startColumn : 0;
        const int to = row == endRow ? endColumn : window_.width() / model_.charWidth;
        if (to > from)
            dc.invertRect(QRect(origin + from * model_.charWidth, row * model_.lineHeight,
                                (to - from) * model_.charWidth, model_.lineHeight));
    }
}

std::string KivCodeViewInput::tipTextAt(int x, int y) {
    // The point was mapped from the screen and may lie outside; past this test both coordinates
    // are at least zero.
    if (!window_.rect().contains(x, y))
        return {};
    // Counted from the window's left edge, prefix included, unlike the text columns measured from
    // gridOriginX.
    const int column = x / model_.charWidth;
    const int row = y / model_.lineHeight;
    if (selection_.hasSelection() && selection_.containsPoint(x, y)) {
        const std::string selected = selection_.getTextPtr();
        return navigation_.tipText(column, row, &selected);
    }
    return navigation_.tipText(column, row, nullptr);
}

// --- Commands --------------------------------------------------------------------------------------------

bool KivCodeViewInput::onCommand(int id) {
    switch (id) {
    case cmdViewAtAddress:
        viewAtAddress();
        return true;
    case cmdFind:
        find(true, true);
        return true;
    case cmdFindNext:
        find(false, true);
        return true;
    case cmdFindPrevious:
        find(false, false);
        return true;
    case cmdFollowCodeFocus:
        model_.codeFocus = !model_.codeFocus;
        return true;
    case cmdCopy:
        copySelection();
        return true;
    case cmdFirstLine:
        navigation_.firstLine();
        return true;
    case cmdLastLine:
        navigation_.lastLine();
        return true;
    case cmdMemoryFormat:
        return true;
    case cmdBreakpoints:
        breakpointsDialog();
        return true;
    default:
        return false;
    }
}

bool KivCodeViewInput::onUpdateCommand(ui::CommandUi& command) {
    switch (command.id()) {
    case cmdFind:
        // Matches find, which returns without a dialog outside source mode.
        command.enable(model_.cursor.getMode() == KivCodeCursor::ModeSource);
        return true;
    case cmdFindNext:
    case cmdFindPrevious:
        command.enable(navigation_.canFindAgain());
        return true;
    case cmdFollowCodeFocus:
        command.setCheck(model_.codeFocus);
        return true;
    case cmdCopy:
        command.enable(selection_.hasSelection());
        return true;
    default:
        return false;
    }
}

// The steps build on one another, so the first failure shows its own warning and ends the copy.
void KivCodeViewInput::copySelection() {
    if (!selection_.hasSelection())
        return;
    const auto fail = [this](const char* text) {
        ui::messageBox(&window_, {text, "", platform::MessageButtons::Ok, platform::MessageIcon::Warning});
    };
    // The session closes the clipboard on every way out, an emptying that failed included.
    ui::ClipboardSession board;
    if (!board) {
        fail(cannotOpenClipboard);
        return;
    }
    if (!board->empty()) {
        fail(cannotEmptyClipboard);
        return;
    }
    // The clipboard was emptied by now, so a failure here does not bring the former contents back.
    if (!board->setText(selection_.getTextPtr()))
        fail(cannotSetClipboard);
}

// Without the dialog the last search is repeated; with it the user is asked first. The navigation
// keeps text and direction between searches, while the dialog object supplies the matching, so the
// values are copied across before a search and back after an accepted dialog.
void KivCodeViewInput::find(bool withDialog, bool down) {
    const auto matches = [this](const std::string& text) {
        int position = 0, length = 0;
        return findDialog_.find(text, position, length);
    };
    if (!withDialog) {
        findDialog_.text = navigation_.findText;
        navigation_.findAgain(down, matches);
        return;
    }
    if (model_.cursor.getMode() != KivCodeCursor::ModeSource)
        return;
    // A selection becomes the proposed search text. It is stored in the navigation before the
    // dialog opens, so it remains the text for Find Next even when the dialog is cancelled.
    if (selection_.hasSelection() && *selection_.getTextPtr() != '\0')
        navigation_.findText = selection_.getTextPtr();
    findDialog_.text = navigation_.findText;
    findDialog_.direction = navigation_.findDown;
    findDialog_.prepare();
    if (ui::execModal(findDialog_) != QDialog::Accepted)
        return;
    navigation_.findText = findDialog_.text;
    navigation_.findDown = findDialog_.direction;
    navigation_.searchText(matches);
}

void KivCodeViewInput::viewAtAddress() {
    // Without an evaluator a typed address could not be worked out, so the dialog does not open.
    if (model_.evalGate.connectedServer() == nullptr)
        return;
    KivEntryDlg dialog(144, &window_, "Address");
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    navigation_.showAddressText(dialog.text, 3, true);
}

void KivCodeViewInput::breakpointsDialog() {
    KivBreakpoints dialog(&window_);
    KivBreakpointsModel& breakpoints = dialog.model();
    // The dialog is built anew on each call and given this window's servers, all before prepare.
    // The casts yield null for an empty gate or a server of another class.
    breakpoints.drm.connect(dynamic_cast<KivLoDrm*>(model_.drmGate.connectedServer()));
    breakpoints.symbols.connect(dynamic_cast<KivSymBase*>(model_.code.symServer.connectedServer()));
    breakpoints.addrUniv.connect(dynamic_cast<CpuAddressUniverse*>(model_.addrUnivGate.connectedServer()));
    breakpoints.eval.connect(dynamic_cast<KivEval*>(model_.evalGate.connectedServer()));
    breakpoints.state.connect(dynamic_cast<KivState*>(model_.stateGate.connectedServer()));
    breakpoints.cpu.connect(dynamic_cast<KivLoCpu*>(model_.cpuGate.connectedServer()));
    dialog.prepare();
    // While the dialog is open its "&View at" moves this window even without the code focus.
    navigation_.breakpointsOwner = true;
    ui::execModal(dialog);
    // execModal returns when the dialog has closed, so the flag covers just the time it is open.
    navigation_.breakpointsOwner = false;
}
