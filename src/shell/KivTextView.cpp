/*
 * Feeds a read-only text window from a stream that may be written on other threads. Characters
 * written to the stream collect in Buffer under its mutex; a newline or a flush strips the escape
 * sequences and posts the text to the GUI thread, where appendText shows it and hands the same
 * text to the capture file. The buffer reaches the window only through a pointer that the
 * destructor clears, so teardown has a fixed order.
 */
#include "shell/KivTextView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <cctype>

#include "KivTerm/KivTerm2View.h"
#include "core/KivSysLog.h"
#include "ui/Responder.h"

// buffer_ is declared before stream_, so it already exists when the stream is given its raw
// pointer.
KivTextView::KivTextView(const std::string& streamName, QWidget* parent)
    : QPlainTextEdit(parent), buffer_(std::make_shared<Buffer>(this)),
      stream_(std::make_unique<KivOStream>(buffer_.get(), streamName)) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font("Monospace");
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
}

KivTextView::~KivTextView() {
    // Writers reach the stream through keys: shutting the server down waits for them and disconnects
    // their gates before the buffer stops forwarding.
    stream_->shutdown();
    // Pushes out a last line that had no newline while the buffer still has its view; after
    // detach() flushPending would only keep it.
    stream_->flush();
    buffer_->detach();
    // The stream holds a raw pointer to the buffer, so it goes before buffer_ is released.
    stream_.reset();
    capture_.close();
}

void KivTextView::appendText(const QString& text) {
    // insertPlainText writes at the cursor and replaces a selection, so a click or a selection of
    // the user would otherwise misplace the new text. The second move keeps the end in view.
    moveCursor(QTextCursor::End);
    insertPlainText(text);
    moveCursor(QTextCursor::End);
    capture_.write(text.toStdString());
}

std::string KivTextView::selectCaptureFile(const std::string& path) {
    return capture_.select(path);
}

void KivTextView::onCommand(int id) {
    switch (id) {
    case KivTerm2View::cmdCaptureSelect:
        // An empty path changes nothing: a capture already running goes on.
        if (const std::string path = askLogFile(this); !path.empty())
            if (const std::string error = selectCaptureFile(path); !error.empty())
                ui::messageBox(
                    this, {error, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Warning});
        break;
    case KivTerm2View::cmdCaptureOn:
        // The menu disables this entry without an open file, but onCommand is public and can be
        // called with the id directly.
        if (capture_.isOpen())
            capture_.on();
        break;
    case KivTerm2View::cmdCaptureOff:
        if (capture_.isOpen())
            capture_.off();
        break;
    case KivTerm2View::cmdCaptureClose:
        capture_.close();
        break;
    default:
        break;
    }
}

void KivTextView::contextMenuEvent(QContextMenuEvent* event) {
    // Qt leaves the standard menu to the caller to delete; exec() blocks until it closes, so the
    // pointer outlives its use.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    QMenu* capture = menu->addMenu(QStringLiteral("Capture to file"));
    auto add = [&](const char* text, int id, bool enabled) {
        QAction* action = capture->addAction(QString::fromLatin1(text));
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
        return action;
    };
    add("Select file...", KivTerm2View::cmdCaptureSelect, true);
    add("Close file", KivTerm2View::cmdCaptureClose, capture_.isOpen());
    QAction* on = add("On", KivTerm2View::cmdCaptureOn, capture_.isOpen());
    on->setCheckable(true);
    on->setChecked(capture_.capturing());
    QAction* off = add("Off", KivTerm2View::cmdCaptureOff, capture_.isOpen());
    off->setCheckable(true);
    off->setChecked(!capture_.capturing());
    menu->exec(event->globalPos());
}

// Taking the mutex waits for a flush in progress; later ones see null and post nothing.
void KivTextView::Buffer::detach() {
    std::lock_guard lock(mutex_);
    view_ = nullptr;
}

// The buffer sets no put area, so each single character arrives here. Only a newline sends the
// text on, which saves one GUI event per character.
KivTextView::Buffer::int_type KivTextView::Buffer::overflow(int_type c) {
    if (c != traits_type::eof()) {
        std::unique_lock lock(mutex_);
        pending_.push_back(static_cast<char>(c));
        if (c == '\n')
            flushPending(lock);
    }
    return traits_type::not_eof(c);
}

std::streamsize KivTextView::Buffer::xsputn(const char* s, std::streamsize n) {
    std::unique_lock lock(mutex_);
    pending_.append(s, static_cast<std::size_t>(n));
    // Everything pending goes out, also what follows the last newline: "a\nb" is posted whole.
    if (pending_.find('\n') != std::string::npos)
        flushPending(lock);
    return n;
}

int KivTextView::Buffer::sync() {
    std::unique_lock lock(mutex_);
    flushPending(lock);
    return 0;
}

// The caller must hold mutex_, for which the unnamed lock stands: view_ then cannot be cleared
// between this test and the post below.
void KivTextView::Buffer::flushPending(std::unique_lock<std::mutex>&) {
    if (pending_.empty() || view_ == nullptr)
        return;
    // The window shows plain text: the escape sequences that a terminal would draw (the system log's
    // underlined failures) would stand in it as codes. A sequence not yet whole waits for its end.
    std::size_t whole = pending_.size();
    // Only the last escape can be incomplete. With "ok\n", ESC, "[4" pending, the scan runs from
    // index 3 to the end at 6, so "ok\n" goes out and the rest waits for its "m".
    if (const std::size_t escape = pending_.rfind('\x1b'); escape != std::string::npos) {
        std::size_t at = escape + 1;
        if (at < pending_.size() && pending_[at] == '[')
            for (++at; at < pending_.size() && std::isdigit(static_cast<unsigned char>(pending_[at]));)
                ++at;
        if (at >= pending_.size())
            whole = escape;
    }
    const std::string plain = KivSysLog::removeEscapeSequences(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    if (plain.empty())
        return;
    const QString text = QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size()));
    QPointer<KivTextView> view(view_);
    // Queued, so a writer never waits for the GUI thread while it holds the mutex.
    QMetaObject::invokeMethod(
        view_,
        [view, text] {
            if (view)
                view->appendText(text);
        },
        Qt::QueuedConnection);
}

KivPlaceholderView::KivPlaceholderView(const std::string& kind, const std::string& viewClass, QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setPlainText(QString::fromStdString(kind + " window (" + viewClass +
                                        ")\n\nThis window is not available in this build."));
}
