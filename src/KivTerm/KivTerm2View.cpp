/*
 * Draws a terminal's line buffer and turns keys, pastes, drops and remote bytes into its input
 * line. New output is announced through callbacks of screen_ that queue the window work onto this
 * object's thread, where showOutput() takes it in and repaints as little as it can. Local and
 * remote characters meet in typed(), which gives them to the target's console, the interrupt bus
 * or the input line; enter() hands a finished line back to screen_. After a change of text or
 * font, recalcLayout() must run before the caret is scrolled into view, since the scroll ranges
 * limit where the bars can go.
 */
#include "KivTerm/KivTerm2View.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <array>

#include "KivTerm/AnsiOutput.h"
#include "KivTerm/KivRemoteDebugDialog.h"
#include "KivTerm/TermSelection.h"
#include "KivTerm/VioInput.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "ui/Accelerators.h"
#include "ui/Colour.h"
#include "ui/Dc.h"
#include "ui/KivDropSource.h"
#include "ui/RangeCheck.h"
#include "ui/Responder.h"

namespace {

// The attribute colours are packed red-low; the window layer takes the same 0x00BBGGRR layout.
QColor attributeColour(std::uint8_t attribute) {
    return ui::toQColor(ansiAttributeColour(attribute));
}

// The "Shell configuration" dialog: buffer length 50 to 30000 lines and tab width 1 to 16 characters;
// OK keeps the dialog open while a value is out of range.
class KivTerm2Config : public QDialog {
public:
    KivTerm2Config(QWidget* parent, int maxLines, int tabWidth) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Shell configuration"));
        auto* form = new QFormLayout(this);
        lines_ = field(form, "Buffer length [lines]:", KivTerm2View::idBufferLength, maxLines, bufferRange);
        tabs_ = field(form, "Tab width [chars]:", KivTerm2View::idTabWidth, tabWidth, tabRange);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        form->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            // The fields are checked in turn, so the tab width is looked at once the buffer length
            // is in range.
            if (ui::integerInRange(*lines_, bufferRange.low, bufferRange.high) &&
                ui::integerInRange(*tabs_, tabRange.low, tabRange.high))
                accept();
        });
        QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    int maxLines() const { return lines_->text().toInt(); }
    int tabWidth() const { return tabs_->text().toInt(); }

private:
    struct Range {
        int low, high;
    };
    static constexpr Range bufferRange{50, 30000};
    static constexpr Range tabRange{1, 16};

    QLineEdit* field(QFormLayout* form, const char* label, int id, int value, Range range) {
        auto* edit = new QLineEdit(QString::number(value), this);
        edit->setObjectName(QString::number(id));
        // The validator also lets through text that can still become valid: 4 may be typed on the
        // way to 400. That is why OK checks the range again.
        edit->setValidator(new QIntValidator(range.low, range.high, edit));
        form->addRow(QString::fromLatin1(label), edit);
        return edit;
    }
    QLineEdit* lines_;
    QLineEdit* tabs_;
};

} // namespace

const ui::MenuResource& KivTerm2View::menuResource() {
    static const ui::MenuResource resource = {{"Command",
                                               {{cmdClear, "Clear"},
                                                {cmdSave, "Save..."},
                                                {cmdRemote, "Remote access..."},
                                                {cmdFont, "Font..."},
                                                {cmdConfiguration, "Configuration..."},
                                                {"Capture to file",
                                                 {{cmdCaptureSelect, "Select file..."},
                                                  {cmdCaptureClose, "Close file"},
                                                  {cmdCaptureOn, "On"},
                                                  {cmdCaptureOff, "Off"}}}}}};
    return resource;
}

// Reports success for whatever id comes in, including one that the view's switch passes over.
bool KivTerm2View::MenuCommands::onCommand(int id) {
    view_.onCommand(id);
    return true;
}

// Close, On and Off need an open file. On and Off share one state, so the check sits on one or the
// other according to capturing().
void KivTerm2View::MenuCommands::onUpdateCommand(ui::CommandUi& command) {
    const bool open = view_.capture_.isOpen();
    switch (command.id()) {
    case cmdCaptureClose:
        command.enable(open);
        break;
    case cmdCaptureOn:
        command.enable(open);
        command.setCheck(view_.capture_.capturing());
        break;
    case cmdCaptureOff:
        command.enable(open);
        command.setCheck(!view_.capture_.capturing());
        break;
    default:
        break;
    }
}

KivTerm2View::KivTerm2View(QWidget* parent) : QAbstractScrollArea(parent), menu_(new QMenu(this)) {
    ui::loadMenu(
        *menu_, menuResource(), [this](int id, const QString& text) { return commands_.add(id, text); },
        [this](QMenu& sub) { commands_.watchMenu(&sub); });
    font_ = logFont_.toQFont();
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Every paint fills its rows, so the shown pixels can be moved when old lines are deleted.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The queued calls run later on this object's thread, so widgets are touched there whichever
    // thread the callback comes from. With this as context, Qt drops calls that are still queued
    // when the view is destroyed.
    screen_.postPuts = [this] {
        QMetaObject::invokeMethod(
            this, [this] { showOutput(); }, Qt::QueuedConnection);
    };
    screen_.enableInput = [this](bool on) {
        QMetaObject::invokeMethod(
            this, [this, on] { setInputEnabled(on); }, Qt::QueuedConnection);
    };
    screen_.clearInputLine = [this] {
        QMetaObject::invokeMethod(
            this, [this] { input_.clear(); }, Qt::QueuedConnection);
    };
    screen_.intBus.window.store(this);
    // Capture and remote sending run inside the caller's call instead of being queued, because the
    // text is a view that need not outlive it.
    screen_.capture = [this](std::string_view text) { capture_.write(text); };
    screen_.remoteSend = [this](std::string_view raw) {
        if (socket_.isWritable())
            socket_.send(raw.data(), static_cast<int>(raw.size()));
    };
    recalcLayout();
}

KivTerm2View::~KivTerm2View() {
    // The screen is deactivated first, while the capture file and the socket that its callbacks
    // use still exist.
    screen_.deactivate();
    capture_.close();
}

// An embedded view puts its title on the parent; without a parent it is its own window. The base
// part of this title is also the name under which the settings are stored.
QWidget* KivTerm2View::titleWidget() {
    return parentWidget() != nullptr ? parentWidget() : this;
}

void KivTerm2View::updateTitle() {
    QWidget* target = titleWidget();
    // Starting from the base title keeps the suffixes of earlier calls from piling up.
    const std::string base = terminalBaseTitle(target->windowTitle().toStdString());
    target->setWindowTitle(QString::fromStdString(capture_.title(base)));
}

std::string askLogFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Select a log file"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Log file (*.log)"), QStringLiteral("Text file (*.txt)")});
    // A name typed without a suffix gets this one: "trace" comes back as "trace.log".
    dialog.setDefaultSuffix(QStringLiteral("log"));
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

void KivTerm2View::reportError(const std::string& text) {
    ui::messageBox(this, {text, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Warning});
}

void KivTerm2View::onCommand(int id) {
    switch (id) {
    case cmdClear:
        clearWindow();
        break;
    case cmdSave:
        if (const std::string path = askFile(); !path.empty())
            if (std::string error = saveTerminalText(screen_.lines, path); !error.empty())
                reportError(error);
        break;
    case cmdCaptureSelect:
        if (const std::string path = askFile(); !path.empty()) {
            // The title is renewed before an error is shown, so it already tells the capture state
            // while the message is up.
            const std::string error = capture_.select(path);
            updateTitle();
            if (!error.empty())
                reportError(error);
        }
        break;
    case cmdCaptureOn:
        // The menu greys this entry without an open file, but onCommand() can also be called
        // directly, as the key handler does, so the state is tested here too.
        if (capture_.isOpen())
            capture_.on();
        updateTitle();
        break;
    case cmdCaptureOff:
        if (capture_.isOpen())
            capture_.off();
        updateTitle();
        break;
    case cmdCaptureClose:
        capture_.close();
        updateTitle();
        break;
    case cmdRemote:
        setupRemote(true);
        break;
    case cmdCopy:
        // The copied text is the one stored when the mouse button was released, so output that
        // arrived since then does not change it.
        if (selection_.hasSelection())
            QApplication::clipboard()->setText(QString::fromLatin1(selection_.getTextPtr()));
        break;
    case cmdPaste:
        // The console has the first claim on a paste. If it does not take the text, the input line
        // gets it, provided a line is being requested.
        if (linuxMode_ && sendToVio(QApplication::clipboard()->text().toLatin1().toStdString()))
            break;
        if (inputEnabled_) {
            input_.paste(QApplication::clipboard()->text().toLatin1().toStdString());
            updateInputLine();
        }
        break;
    case cmdFont:
        chooseFont();
        break;
    case cmdConfiguration: {
        KivTerm2Config dialog(this, screen_.maxLines, tabWidth_);
        if (ui::execModal(dialog) != QDialog::Accepted)
            break;
        // A smaller buffer takes effect with the next output.
        screen_.maxLines = dialog.maxLines();
        tabWidth_ = dialog.tabWidth();
        // The base title, without capture or remote suffixes, is the key that loadSettings() looks
        // up. Using the full title would store the values where the next start does not find them.
        const std::string object = terminalBaseTitle(titleWidget()->windowTitle().toStdString());
        if (KivKey<KivConfig> config{kivConfigGate}) {
            config->writeInt(1, object.c_str(), "MaxLines", screen_.maxLines);
            config->writeInt(1, object.c_str(), "TabWidth", tabWidth_);
        }
        recalcLayout();
        viewport()->update();
        break;
    }
    default:
        break;
    }
}

namespace {

// Where remote mode listens: loopback unless the setting names another address, so that no other host
// types into the debugger without the user asking for it.
std::string remoteBindAddress() {
    std::string address;
    if (KivKey<KivConfig> config{kivConfigGate})
        config->readString(0, "RemoteTerminal", "BindAddress", address);
    return address;
}

} // namespace

void KivTerm2View::chooseFont() {
    QFontDialog dialog(font_, this);
    dialog.setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::MonospacedFonts);
    // Attributes change only the colour, so the dialog offers no effects to choose.
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
        if (group->title().contains(QStringLiteral("Effects")))
            group->hide();
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    // font_ is what gets drawn, while logFont_ is the fixed-size form that can be stored as bytes.
    // Both must change together, and the cell size has to be measured again below before the next
    // paint.
    font_ = dialog.currentFont();
    logFont_ = ui::LogFont::fromQFont(font_);
    const std::string object = terminalBaseTitle(titleWidget()->windowTitle().toStdString());
    if (KivKey<KivConfig> config{kivConfigGate}) {
        const auto bytes = logFont_.toBytes();
        config->writeBytes(1, object.c_str(), "Font", bytes.data(), ui::LogFont::size);
    }
    recalcLayout();
    viewport()->update();
}

// Sets the defaults for buffer length and tab width first and replaces them by stored values that
// are present and in range. The limits repeat those of the configuration dialog: a stored MaxLines
// of 40 is ignored and the default stays. A font that cannot be read leaves the current one in
// place.
void KivTerm2View::loadSettings() {
    const std::string object = terminalBaseTitle(titleWidget()->windowTitle().toStdString());
    screen_.maxLines = KivTermScreen::defaultMaxLines;
    tabWidth_ = defaultTabWidth;
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::array<std::uint8_t, ui::LogFont::size> bytes{};
        if (config->readBytes(1, object.c_str(), "Font", bytes.data(), ui::LogFont::size)) {
            logFont_ = ui::LogFont::fromBytes(bytes);
            font_ = logFont_.toQFont();
        }
        std::int32_t value = 0;
        if (config->readInt(1, object.c_str(), "MaxLines", value) && value >= 50 && value <= 30000)
            screen_.maxLines = value;
        if (config->readInt(1, object.c_str(), "TabWidth", value) && value >= 1 && value <= 16)
            tabWidth_ = value;
    }
    recalcLayout();
}

// Tells three states apart: no active socket gives the plain title, a peer address of 0 means that
// no client has come yet, and another address names the connected client.
std::string KivTerm2View::remoteTitle() {
    const std::string base = terminalBaseTitle(titleWidget()->windowTitle().toStdString());
    if (!socket_.isActive())
        return base;
    if (socket_.peerAddress() != 0)
        return base + remoteConnectedSuffix(socket_.peerAddress());
    return base + remoteWaitingSuffix(socket_.localAddress(), socket_.localPort());
}

// A mode of 1 asks about a session that is up, 0 about a port just opened. In setupRemote() the
// answers work in opposite ways: OK ends the session in the first case, while in the second
// anything but OK closes the port again.
bool KivTerm2View::askRemote(int mode) {
    KivRemoteDebugDialog dialog(this, socket_.hostName(), formatIpAddress(socket_.localAddress()),
                                std::to_string(socket_.localPort()), mode);
    return ui::execModal(dialog) == QDialog::Accepted;
}

// Switches remote mode on or off when called from the menu. pollRemote() calls it with false,
// which shows no dialog: an inactive socket then listens anew, so another client can come, and an
// active one just gets its title and timer brought up to date.
void KivTerm2View::setupRemote(bool interactive) {
    if (socket_.isActive()) {
        if (interactive && askRemote(1)) {
            socket_.close();
            lastSentInput_.clear();
        }
    } else {
        // The socket may be inactive and still hold something from an ended session, so it is
        // closed before a port is sought. With 2000 and 2001 taken, for example, the search then
        // gives 2002.
        socket_.close();
        const std::uint16_t port = listenOnFirstFreePort(socket_, this, remoteBindAddress());
        if (port == 0) {
            if (interactive)
                ui::messageBox(this, {"Could not listen on a remote debugging socket", "Error",
                                      platform::MessageButtons::Ok, platform::MessageIcon::Warning});
        } else if (interactive && !askRemote(0)) {
            socket_.close();
        }
    }
    titleWidget()->setWindowTitle(QString::fromStdString(remoteTitle()));
    // The timer runs while the socket is active and drives pollRemote() every 20 ms. A timer id of
    // 0 stands for no timer, which keeps a second call from starting another one.
    if (socket_.isActive() && remoteTimer_ == 0)
        remoteTimer_ = startTimer(20);
    else if (!socket_.isActive() && remoteTimer_ != 0) {
        killTimer(remoteTimer_);
        remoteTimer_ = 0;
    }
}

// Takes the waiting socket events without blocking, as this runs on the window's thread. Received
// bytes go through typed() one at a time, just like local keys, so a remote client can edit and
// enter the same input line.
void KivTerm2View::pollRemote() {
    for (const auto& [fd, event] : socket_.pendingEvents(0)) {
        const int result = socket_.onEvent(fd, event);
        char c;
        while (socket_.hasData() && socket_.receive(&c, 1) == 1)
            typed(c);
        // A result of 2 means that a client came or the connection ended. In both cases the far
        // screen no longer matches what was echoed, so the echo state is cleared before the title
        // and the listening state are renewed. The return leaves out the remaining events, which
        // were collected for the sockets as they were before.
        if (!socket_.isActive() || result == 2) {
            lastSentInput_.clear();
            setupRemote(false);
            return;
        }
    }
}

void KivTerm2View::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // The settings are keyed by the window title, which need not be set when the view is
    // constructed, so they are read at the first show.
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        loadSettings();
    }
}

void KivTerm2View::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void KivTerm2View::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void KivTerm2View::dropEvent(QDropEvent* event) {
    // The drag handlers accept text without looking at inputEnabled_; whether a line is being
    // requested is settled here, at the moment of the drop.
    if (!inputEnabled_ || !event->mimeData()->hasText())
        return;
    input_.drop(event->mimeData()->text().toLatin1().toStdString());
    updateInputLine();
    event->acceptProposedAction();
}

void KivTerm2View::timerEvent(QTimerEvent* event) {
    if (event->timerId() == remoteTimer_)
        pollRemote();
    else
        QAbstractScrollArea::timerEvent(event);
}

// Brings the remote screen and the local view up to date after an edit. The remote side gets the
// difference from lastSentInput_, which must then be set to the new text, or the next difference
// would start from a line the client no longer shows. Locally the scroll range is widened before
// the caret is scrolled to, since a scroll bar cuts a value off at its range.
void KivTerm2View::updateInputLine() {
    if (socket_.isWritable()) {
        for (const std::string& piece : remoteInputEcho(lastSentInput_, input_.text()))
            socket_.send(piece.data(), static_cast<int>(piece.size()));
        lastSentInput_ = input_.text();
    }
    recalcLayout();
    scrollCaretIntoView();
    viewport()->update();
}

QMenu& KivTerm2View::contextMenu() {
    // The menu resource has one top entry, and its popup serves as the context menu. An entry
    // placed before it would change what a right click shows.
    QMenu& popup = *menu_->actions().front()->menu();
    // Enabled and checked states depend on the capture file, so they are computed afresh each time
    // the popup is asked for.
    commands_.updateAll();
    if (menuShortcuts)
        menuShortcuts(popup);
    return popup;
}

void KivTerm2View::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu().exec(event->globalPos());
}

void KivTerm2View::recalcLayout() {
    const QFontMetrics metrics(font_);
    // Averaging over five letters evens out rounding: an advance of 48 pixels gives a cell of 9.
    // The lower limit of 1, here and for the height, keeps the divisions by the cell size valid.
    charWidth_ = std::max(1, metrics.horizontalAdvance(QStringLiteral("WWWWW")) / 5);
    lineHeight_ = std::max(1, metrics.height());
    // The input line is not in the buffer yet, but its caret must be reachable.
    const int longest = std::max(std::max(screen_.lines.getMaxLineLength(), caretCell().x()) + 3, 80);
    // The three extra columns leave room behind the longest line, with 80 as the least width. A
    // line of 100 characters gives 103 cells; at 9 pixels each in a 600-pixel view, the range ends
    // at 927 - 600 = 327.
    horizontalScrollBar()->setRange(0, std::max(0, longest * charWidth_ - viewport()->width()));
    // The buffer's whole length, so the scroll box does not shrink while output fills it; a full buffer
    // still leaves the input row below its last complete line in reach.
    const int rows = std::max(screen_.maxLines, screen_.lines.lineCount() + 1);
    verticalScrollBar()->setRange(0, std::max(0, rows * lineHeight_ - viewport()->height()));
    verticalScrollBar()->setSingleStep(lineHeight_);
    horizontalScrollBar()->setSingleStep(charWidth_);
}

void KivTerm2View::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    recalcLayout();
}

void KivTerm2View::showOutput() {
    // The line count and scroll position must be taken before onPutsMsg(), which adds the new text
    // and may delete old lines. The comparison below depends on the state the user still sees.
    const int linesBefore = screen_.lines.lineCount();
    const QPoint scrolledBefore(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (!screen_.onPutsMsg())
        return;
    recalcLayout();
    scrollCaretIntoView();
    const int dy = verticalScrollBar()->value();
    // A scroll or a shown selection repaints the whole view: the selection's cells do not move with
    // the lines deleted under them.
    if (QPoint(horizontalScrollBar()->value(), dy) != scrolledBefore || selectionShown_) {
        viewport()->update();
        return;
    }
    // The text that stays moves up by the deleted lines, pixel for pixel; only the rows from the last
    // line shown before down to the bottom are painted anew.
    const int trimmed = screen_.trimmedLines;
    if (trimmed > 0)
        viewport()->scroll(0, -trimmed * lineHeight_);
    // The last line shown before may have been incomplete and grown, so painting starts with it.
    // With 100 lines before, 10 deleted, a line height of 18 and dy at 1400, that line now has
    // index 89 and starts at 1602 - 1400 = 202. The rows above it were already moved up by 180
    // pixels.
    const int top = std::max(0, linesBefore - trimmed - 1) * lineHeight_ - dy;
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void KivTerm2View::setInputEnabled(bool on) {
    // The frame is raised when input goes from off to on, so a repeated request does not bring it
    // to the front again.
    if (on && !inputEnabled_ && bringToFront_) {
        QWidget* frame = titleWidget();
        frame->show();
        frame->raise();
    }
    inputEnabled_ = on;
    // Comes after inputEnabled_ is set, because caretCell() adds the caret's place in the input
    // text while input is on.
    if (on)
        scrollCaretIntoView();
    viewport()->update();
}

void KivTerm2View::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font_);
    // The viewport is marked opaque, so Qt does not clear it and the background has to be filled
    // here.
    painter.fillRect(viewport()->rect(), palette().base());
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    const QFontMetrics metrics(font_);
    ui::LineBuffer& lines = screen_.lines;
    const int count = lines.lineCount();
    // Starts with the row that the top edge cuts. With dy at 40 and a line height of 18 that is
    // row 2, drawn at 36 - 40 = -4, so its lower part shows.
    for (int row = std::max(0, dy / lineHeight_); row < count; ++row) {
        const int y = row * lineHeight_ - dy;
        if (y > viewport()->height())
            break;
        // Moves the buffer's current line; the text, attributes and length read below belong to
        // that line.
        lines.seekLine(row);
        const char* text = lines.getCurrentText();
        const std::uint8_t* attributes = lines.getCurrentAttributes();
        int column = 0;
        for (int i = 0; i < lines.getCurrentLength(); ++i) {
            if (text[i] == '\t') {
                column = nextTabStop(column, tabWidth_);
                continue;
            }
            painter.setPen(attributeColour(attributes[i]));
            // Characters are drawn one by one at their cell, so text, caret and selection stay on
            // one grid whatever advance the font has. drawText() takes the baseline, hence the
            // added ascent.
            painter.drawText(column * charWidth_ - dx, y + metrics.ascent(),
                             QString(QChar::fromLatin1(text[i])));
            ++column;
        }
    }
    // The selection inverts pixels that are already there, so it must follow the text. The caret
    // and the input line are drawn afterwards and are not inverted by it.
    paintSelection(painter);
    if (hasFocus() && (inputEnabled_ || linuxMode_)) {
        const QPoint caret = caretCell();
        painter.fillRect(caret.x() * charWidth_ - dx, caret.y() * lineHeight_ - dy, 2, lineHeight_,
                         attributeColour(0));
    }
    if (inputEnabled_) {
        // Places the input text behind an unfinished prompt, or on a row of its own after a
        // complete line; caretCell() chooses the row in the same way.
        const bool complete = lines.lastLineComplete();
        const int row = count == 0 ? 0 : complete ? count : count - 1;
        const int column = complete ? 0 : screen_.promptLength;
        painter.setPen(attributeColour(KivTermScreen::enteredAttribute));
        painter.drawText(column * charWidth_ - dx, row * lineHeight_ - dy + metrics.ascent(),
                         QString::fromLatin1(input_.text().data(), static_cast<int>(input_.text().size())));
    }
}

// Tries the meanings of a key in a fixed order: clipboard, console arrows, pause and paging,
// editing of the input line, and last a plain character. An arrow that the console does not take
// falls through to the later steps.
void KivTerm2View::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        onCommand(cmdPaste);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        onCommand(cmdCopy);
        return;
    }
    if (linuxMode_) {
        static const std::pair<int, LinuxKey> linuxKeys[] = {{Qt::Key_Up, LinuxKey::up},
                                                             {Qt::Key_Down, LinuxKey::down},
                                                             {Qt::Key_Right, LinuxKey::right},
                                                             {Qt::Key_Left, LinuxKey::left}};
        for (const auto& [key, linuxKey] : linuxKeys)
            if (event->key() == key && sendToVio(linuxKeyText(linuxKey)))
                return;
    }
    switch (event->key()) {
    case Qt::Key_Pause:
        screen_.setPaused(!screenPaused_);
        screenPaused_ = !screenPaused_;
        return;
    case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    default:
        break;
    }
    // Editing keys belong to the input line just while one is requested. Otherwise they go on and,
    // having no character, reach the base class.
    if (inputEnabled_) {
        bool handled = true;
        switch (event->key()) {
        case Qt::Key_Up:
            input_.older();
            break;
        case Qt::Key_Down:
            input_.newer();
            break;
        case Qt::Key_Left:
            input_.left();
            break;
        case Qt::Key_Right:
            input_.right();
            break;
        case Qt::Key_Home:
            input_.home();
            break;
        case Qt::Key_End:
            input_.end();
            break;
        case Qt::Key_Delete:
            input_.deleteAtCaret();
            break;
        default:
            handled = false;
        }
        if (handled) {
            updateInputLine();
            return;
        }
    }
    char c = 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        c = 13;
        break;
    case Qt::Key_Escape:
        c = 27;
        break;
    case Qt::Key_Backspace:
        c = 8;
        break;
    case Qt::Key_Tab:
        c = 9;
        break;
    default: {
        // Keys with no text or more than one character leave c at 0, as do menu keys, so they are
        // passed on instead of being typed.
        const QByteArray text = event->text().toLatin1();
        if (text.size() == 1 && !ui::isMenuKey(*event))
            c = text[0];
    }
    }
    // Arrow keys pressed while no line is requested end up here, and the base class scrolls the
    // view with them.
    if (c == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    typed(c);
}

// Finds the receiver of one character, whether it came from the keyboard, the remote client or
// typeInput(). The console comes first, then the bus if no line is requested, and the input line
// last.
void KivTerm2View::typed(char c) {
    if (linuxMode_ && sendToVio(std::string_view(&c, 1)))
        return;
    // The cast keeps a character above 127 positive: 0xE4 is stored as 228, not as -28 where char
    // is signed.
    if (!inputEnabled_) {
        // The shell takes keys and the break request from the bus while no line is requested.
        screen_.intBus.key.store(c == 27 ? KivIntBus::breakRequest : static_cast<unsigned char>(c));
        return;
    }
    screen_.addTyped(c);
    switch (input_.type(c)) {
    case TermInputLine::Typed::entered:
        enter(false);
        break;
    case TermInputLine::Typed::breakKey:
        enter(true);
        break;
    default:
        updateInputLine();
        break;
    }
}

// Ends the input line and hands it to screen_. A break request is put on the bus first, so that
// whoever receives the line finds the request already there.
void KivTerm2View::enter(bool breakRequest) {
    if (breakRequest)
        screen_.intBus.key.store(KivIntBus::breakRequest);
    // Switched off before the line is handed over. A request for the next line comes back as a
    // queued setInputEnabled(true), which runs after this function and so is not undone by it.
    inputEnabled_ = false;
    if (socket_.isWritable()) {
        // Moves the client to a new, empty line; the echo state is cleared to match, so the next
        // edit is sent in full.
        socket_.send("\r\n", 2);
        lastSentInput_.clear();
    }
    screen_.enterLine(input_.enter());
    recalcLayout();
    viewport()->update();
}

// Enters a text as if it had been typed. Input is switched on first, or the characters would go to
// the bus. A 13 inside the text ends the line early, and what follows it then meets switched-off
// input.
void KivTerm2View::typeInput(const std::string& text) {
    auto typeAll = [this, text] {
        setInputEnabled(true);
        for (const char c : text)
            typed(c);
        typed(13);
    };
    // A blocking queued call to the caller's own thread would wait for itself, so that case runs
    // directly. From another thread, the caller waits until the whole line has been entered.
    if (QThread::currentThread() == thread())
        typeAll();
    else
        QMetaObject::invokeMethod(this, typeAll, Qt::BlockingQueuedConnection);
}

void KivTerm2View::clearWindow() {
    screen_.clear();
    // Emptied before the 13 is typed below, so a waiting reader gets an empty line and not a
    // half-typed command.
    input_.clear();
    recalcLayout();
    scrollCaretIntoView();
    viewport()->update();
    // A macro waiting for input shows its prompt again in the empty window.
    if (inputEnabled_)
        typed(13);
}

void KivTerm2View::paintSelection(QPainter& painter) {
    if (!selectionShown_)
        return;
    // The selection inverts only what changed since it was last drawn; a repaint starts from plain
    // text, so a copy that believes nothing is drawn inverts the whole band once.
    ui::TextCellSelection band = selection_;
    if (band.isDrawn()) {
        // Hiding the copy on a one-pixel image changes its drawn state without touching the view.
        // selection_ itself stays as it is.
        QImage scratch(1, 1, QImage::Format_RGB32);
        ui::Dc elsewhere(&scratch);
        band.show(elsewhere, false);
    }
    ui::Dc dc(painter);
    band.show(dc, true);
}

void KivTerm2View::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // A press inside the selection drags its text out as a copy. Returning here keeps the
    // selection, as no new anchor is set.
    if (selection_.hasSelection() && selection_.containsPoint(at.x(), at.y())) {
        auto dragged = std::make_unique<QMimeData>();
        dragged->setText(QString::fromLatin1(selection_.getTextPtr()));
        ui::KivDropSource(this).doDragDrop(std::move(dragged), Qt::CopyAction);
        return;
    }
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    // The grid is shifted by the part of a cell that is scrolled off: dx at 25 with 9-pixel cells
    // gives -7. It must be set before the anchor, whose point is measured against it.
    selection_.setGrid(-(dx % charWidth_), -(dy % lineHeight_), viewport()->width(), viewport()->height(),
                       charWidth_, lineHeight_);
    selection_.setAnchor(at.x(), at.y());
    selectionShown_ = true;
    viewport()->update();
    QAbstractScrollArea::mousePressEvent(event);
}

void KivTerm2View::mouseMoveEvent(QMouseEvent* event) {
    if (selection_.isDragging()) {
        const QPoint at = event->position().toPoint();
        // Only the band's state moves here; the cells are inverted when the view is painted.
        QImage scratch(1, 1, QImage::Format_RGB32);
        ui::Dc elsewhere(&scratch);
        selection_.extendTo(elsewhere, at.x(), at.y());
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void KivTerm2View::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && selection_.isDragging()) {
        int startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
        selection_.getRange(startColumn, startRow, endColumn, endRow);
        // The selection counts cells from the edge of the view, while the buffer counts from its
        // start, so the columns and rows scrolled off are added. With dx at 25 and 9-pixel cells,
        // 2 columns are hidden, and view column 4 is buffer column 6.
        const int columns = horizontalScrollBar()->value() / charWidth_;
        const int rows = verticalScrollBar()->value() / lineHeight_;
        const std::string text = terminalSelectionText(screen_.lines, startColumn + columns, startRow + rows,
                                                       endColumn + columns, endRow + rows, tabWidth_);
        // Stores the text now, so that copying and dragging use what was selected even after the
        // buffer changes.
        selection_.setText(text.c_str());
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void KivTerm2View::focusOutEvent(QFocusEvent* event) {
    if (selectionShown_) {
        // Hides the band and leaves selection_ untouched, so its text is still there for a later
        // copy.
        selectionShown_ = false;
        viewport()->update();
    }
    QAbstractScrollArea::focusOutEvent(event);
}

// A usable command switches console mode on at once and an empty one switches it off. The next
// focus event decides anew from the target's status.
void KivTerm2View::setVio(VioCommand vio) {
    vio_ = std::move(vio);
    setLinuxMode(static_cast<bool>(vio_));
}

void KivTerm2View::setLinuxMode(bool on) {
    // Console mode claims the one window for which accelerators are off. On leaving, the claim is
    // withdrawn just when it is this view's own, since another view may have taken it meanwhile.
    linuxMode_ = on;
    if (on)
        ui::setNoAcceleratorWindow(this);
    else if (ui::noAcceleratorWindow() == this)
        ui::setNoAcceleratorWindow(nullptr);
}

// Calls vio_ without testing it. The callers check linuxMode_ first, and that is switched on just
// when vio_ holds a command.
bool KivTerm2View::sendToVio(std::string_view characters) {
    return sendVioInput(characters, [this](const char* command) { return vio_(command, nullptr); });
}

void KivTerm2View::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    bool console = false;
    if (vio_) {
        // The status says whether a Linux console runs on the target; a terminal holds 999 characters.
        std::string status;
        // A null return means that the status could be read. The search from position 0 tests the
        // beginning: "Linux ready" counts as a console, "no Linux" does not.
        if (vio_("", &status) == nullptr) {
            status.resize(std::min<std::size_t>(status.size(), 999));
            console = status.rfind("Linux", 0) == 0;
        }
    }
    setLinuxMode(console);
}

bool KivTerm2View::event(QEvent* event) {
    if (linuxMode_ && event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as a normal key press instead of
        // triggering a shortcut, so the console can receive it.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// Gives the caret's cell in buffer coordinates. With 5 lines, the last an unfinished prompt of 2
// characters, and the input caret at 3, the result is row 4, column 5; if the last line is
// complete, it is row 5, column 3. In console mode the input caret is left out, because typed text
// goes to the target.
QPoint KivTerm2View::caretCell() {
    const int count = screen_.lines.lineCount();
    const bool complete = screen_.lines.lastLineComplete();
    const int row = count == 0 ? 0 : complete ? count : count - 1;
    int column = count == 0 || complete ? 0 : screen_.promptLength;
    if (inputEnabled_ && !linuxMode_)
        column += static_cast<int>(input_.caret());
    return {column, row};
}

void KivTerm2View::scrollCaretIntoView() {
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    const int width = viewport()->width();
    // One row is taken off, so a row cut by the lower edge does not count as visible.
    const int height = viewport()->height() - lineHeight_;
    const QPoint caret = caretCell();
    const int x = caret.x() * charWidth_;
    const int y = caret.y() * lineHeight_;
    if (x >= dx && x < dx + width && y >= dy && y < dy + height)
        return;
    // Leaves five columns between the caret and the edge it crossed, so that typing on does not
    // scroll at each character. The rows below get a margin of three in the same way.
    int newX = x < dx ? std::max(0, x - 5 * charWidth_) : dx;
    if (x >= dx + width)
        newX = x + 5 * charWidth_ - width;
    int newY = y < dy ? std::max(0, y - 3 * lineHeight_) : dy;
    if (y >= dy + height)
        newY = y + 3 * lineHeight_ - height;
    // Rounds down to a whole row so the top line is not cut. With a line height of 18, a usable
    // height of 400 and the caret at row 50, newY is 900 + 54 - 400 = 554 and becomes 540, which
    // puts row 30 at the top.
    newY -= newY % lineHeight_;
    horizontalScrollBar()->setValue(newX);
    verticalScrollBar()->setValue(newY);
}
