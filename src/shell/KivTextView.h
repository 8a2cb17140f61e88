#pragma once
// A read-only text window fed through an output stream that is a named server: the system log, the
// program log window and the terminals write into it through gates from any thread, and the text
// reaches the window on the GUI thread.

#include <QPlainTextEdit>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

#include "KivTerm/TermCaptureLog.h"
#include "core/KivOStream.h"

class KivTextView : public QPlainTextEdit {
public:
    // The stream is registered as a server under the name (made unique by the registry when taken).
    KivTextView(const std::string& streamName, QWidget* parent = nullptr);
    ~KivTextView() override;

    KivOStream& stream() { return *stream_; }
    // Everything shown so far.
    std::string text() const { return toPlainText().toStdString(); }

    // The context menu's "Capture to file" commands, numbered as a terminal window's: what the window
    // shows also goes to the chosen file (the system log's way into a file).
    void onCommand(int id);
    // "Select file..." with the path chosen: an empty text, or why the file could not be opened.
    std::string selectCaptureFile(const std::string& path);
    const TermCaptureLog& captureLog() const { return capture_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(KivTextView* view) : view_(view) {}
        void detach();

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;

    private:
        void flushPending(std::unique_lock<std::mutex>& lock);
        std::mutex mutex_;
        KivTextView* view_;
        std::string pending_;
    };

    void appendText(const QString& text);

    std::shared_ptr<Buffer> buffer_;
    std::unique_ptr<KivOStream> stream_;
    TermCaptureLog capture_;
};

// The view of a window whose own view comes with a later part of the program: it says which window it
// stands for.
class KivPlaceholderView : public QPlainTextEdit {
public:
    KivPlaceholderView(const std::string& kind, const std::string& viewClass, QWidget* parent = nullptr);
};
