#pragma once
// The text output stream that the diagnostics program and its test objects write to: whole lines go
// to a list that keeps at most a given number of them, an unfinished line stays open and grows, and a
// second stream (the log file) may receive a copy. Any thread may write.
//
// The stream keeps the lines itself; a view (the dialog's list box) is told what changed, so the rules
// hold and are tested without a window, and a writer never waits for the window's thread.

#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sondrel {

// What a window showing the lines is told. The calls arrive in order, from whichever thread wrote.
class LogListView {
public:
    virtual ~LogListView() = default;
    // Asked once, at the first output: the width of one character of the list's fixed-pitch font.
    virtual int characterWidth() = 0;
    virtual void removeAllLines() = 0;
    virtual void removeLastLine() = 0;
    virtual void addLine(const std::string& line) = 0;
    virtual void deleteFirstLine() = 0;
    virtual void setHorizontalExtent(int pixels) = 0;
    // Only for output of the program's main thread: show the line.
    virtual void selectLine(int index) = 0;
    // The program's main thread flushed what it wrote: what the lines hold is to be seen now, as the
    // thread may go on to wait for something before it returns to the window's events.
    virtual void showWritten() {}
};

class ListBoxLogStream : public std::ostream {
public:
    static constexpr size_t kLineBufferSize = 1024;

    // The thread that builds the stream is taken as the program's main thread.
    ListBoxLogStream(LogListView* view, int maxLineCount);
    ~ListBoxLogStream() override;

    void setMirror(std::ostream* mirror);
    // Removes every line; text not yet passed on stays in the buffer.
    void clear();
    // A whole line straight into the list, not into the mirror stream.
    void addListLine(const std::string& line);

    std::vector<std::string> lines() const;
    int selectedLine() const;
    int horizontalExtent() const;
    bool lineOpen() const;

private:
    class LineBuffer : public std::streambuf {
    public:
        explicit LineBuffer(ListBoxLogStream& owner) : owner_(owner) {}

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    public:
        // Every thread's unfinished text, as the stream ends. Called with the owner's lock held.
        void passOnAll();

    private:
        // Each writing thread's line until it ends: lines written side by side do not mix.
        struct Pending {
            std::string text;
            // The last character was a carriage return, which already ended its line.
            bool afterReturn = false;
        };
        using Entries = std::unordered_map<std::thread::id, Pending>;
        void passOn(Pending& pending, bool lineEnd);
        // Forgets a thread's entry once it holds nothing.
        void settle(Entries::iterator entry);

        ListBoxLogStream& owner_;
        Entries pending_;
    };

    void sink(const std::string& text, bool lineEnd);
    // A line feed right behind a carriage return. Called with the lock held.
    void giveBackLine();

    LineBuffer buffer_;
    LogListView* view_;
    const int maxLineCount_;
    std::thread::id mainThread_;
    mutable std::mutex mutex_; // the line buffer and everything the sink touches
    std::ostream* mirror_ = nullptr;
    std::deque<std::string> lines_;
    int characterWidth_ = -1;
    int horizontalExtent_ = -1;
    int selectedLine_ = -1;
    bool openLine_ = false;
    // The open line that the last text, a carriage return, emptied; kept until the next text.
    std::optional<std::string> emptied_;
};

} // namespace sondrel
