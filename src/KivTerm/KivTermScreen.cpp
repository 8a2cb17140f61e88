/*
 * Carries text from writing threads into a line buffer and entered lines back to a blocked reader.
 * puts gathers text under putsLock_ and asks through postPuts for a call of onPutsMsg, which runs
 * the batch through ansi_ and Sink into lines. gets waits until that text is drained, then for the
 * line that enterLine or cancelInput leaves under inputLock_. deactivate ends both waits.
 */
#include "KivTerm/KivTermScreen.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Bounds each wait in gets: a reader that starts waiting just after deactivate has notified still
// finds the terminal inactive within a second.
constexpr std::chrono::milliseconds inputSlice{1000};

} // namespace

// Stores the text of a batch in the lines with its attribute; erasing uses the caret column as it stood
// before the batch.
class KivTermScreen::Sink : public AnsiTextSink {
public:
    Sink(KivTermScreen& screen, int caretColumn) : screen_(screen), caretColumn_(caretColumn) {}

    void storeText(std::string_view text, std::uint8_t attribute) override {
        screen_.lines.setDefaultAttribute(attribute);
        screen_.lines.putText(text, screen_.lines.defaultAttributeSource());
        // Reached from onPutsMsg with putsLock_ held, so capture must not call puts.
        if (screen_.capture)
            screen_.capture(text);
    }

    void eraseInLine(std::int32_t mode) override {
        ui::LineBuffer& lines = screen_.lines;
        if (lines.lineCount() == 0 || lines.seekLine(lines.lineCount() - 1) < 0)
            return;
        const int length = lines.getCurrentLength();
        // The caret past the line's end stands on nothing to erase from or to.
        if (caretColumn_ > length)
            return;
        // With the caret at column 3 of a 10-character line, mode 0 deletes the 7 characters from
        // there on, mode 1 the 3 before it and mode 2 all 10.
        if (mode == 0)
            lines.deleteInLine(caretColumn_, length - caretColumn_);
        else if (mode == 1)
            lines.deleteInLine(0, caretColumn_);
        else if (mode == 2)
            lines.deleteInLine(0, length);
    }

private:
    KivTermScreen& screen_;
    int caretColumn_;
};

KivTermScreen::KivTermScreen() = default;

KivTermScreen::~KivTermScreen() {
    deactivate();
    slaves.releaseAll();
}

void KivTermScreen::deactivate() {
    {
        std::lock_guard lock(putsLock_);
        // Cleared under the lock so that a reader in gets cannot test the flag and then miss the
        // notification.
        flags.fetch_and(~active);
    }
    outputDrained_.notify_all();
    { std::lock_guard lock(inputLock_); }
    inputReady_.notify_all();
    intBus.window.store(nullptr);
}

void KivTermScreen::puts(const char* text) {
    if (!isActive() || text == nullptr || *text == 0)
        return;
    std::lock_guard lock(putsLock_);
    if (!isActive())
        return;
    pendingOutput_ += text;
    // Posted under the lock: once deactivate has taken it, no post can reach a window that is going.
    if (pendingPosts_ == 0) {
        // One post serves all text that gathers until onPutsMsg runs; postPuts must not call
        // onPutsMsg directly, as it takes the same lock.
        pendingPosts_ = 1;
        if (postPuts)
            postPuts();
    }
}

bool KivTermScreen::onPutsMsg() {
    std::unique_lock lock(putsLock_);
    if (pendingPosts_ > 0)
        --pendingPosts_;
    // While paused, the text stays pending and a reader in gets keeps waiting for it.
    if (paused_ || pendingOutput_.empty())
        return false;
    if (remoteSend)
        remoteSend(pendingOutput_);
    Sink sink(*this, caretCol);
    ansi_.write(pendingOutput_, sink);
    pendingOutput_.clear();

    // With maxLines at 1000 and 1005 lines stored, the 5 oldest go.
    trimmedLines = std::max(0, lines.lineCount() - maxLines);
    if (trimmedLines > 0)
        lines.deleteLines(0, trimmedLines);
    const int count = lines.lineCount();
    promptLength = 0;
    if (count > 0 && lines.seekLine(count - 1) >= 0)
        promptLength = lines.getCurrentLength();
    caretRow = count > 0 ? count - 1 : 0;
    caretCol = count == 0 ? 0 : linuxMode || count == 1 ? promptLength : 0;
    lock.unlock();
    outputDrained_.notify_all();
    return true;
}

void KivTermScreen::setPaused(bool on) {
    bool post = false;
    {
        std::lock_guard lock(putsLock_);
        if (paused_ && !on) {
            // Replaces the post that onPutsMsg used up while paused, and counts it because
            // onPutsMsg lowers the count again.
            ++pendingPosts_;
            post = true;
        }
        paused_ = on;
    }
    if (post && postPuts)
        postPuts();
}

void KivTermScreen::gets(char* buffer, std::int32_t size) {
    if (size <= 0)
        return;
    if (!isActive()) {
        buffer[0] = 0;
        return;
    }
    {
        // Everything written before the request is on the screen before the input line appears.
        std::unique_lock lock(putsLock_);
        outputDrained_.wait(lock, [this] { return !isActive() || pendingOutput_.empty(); });
        if (!isActive())
            return;
    }
    if (enableInput)
        enableInput(true);
    std::string line;
    {
        std::unique_lock lock(inputLock_);
        while (!lineEntered_) {
            inputReady_.wait_for(lock, inputSlice);
            if (!isActive() && !lineEntered_) {
                buffer[0] = 0;
                return;
            }
        }
        lineEntered_ = false;
        line = std::move(enteredLine_);
        enteredLine_.clear();
    }
    if (capture)
        capture(line + "\r\n");
    // A line that does not fit loses its rest: with size 4, "hello" arrives as "hel" and the
    // terminator.
    const std::size_t length = std::min(line.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, line.data(), length);
    buffer[length] = 0;
}

void KivTermScreen::enterLine(const std::string& line) {
    lines.setDefaultAttribute(enteredAttribute);
    lines.appendLine(line, lines.defaultAttributeSource());
    if (enableInput)
        enableInput(false);
    {
        std::lock_guard lock(inputLock_);
        enteredLine_ = line;
        lineEntered_ = true;
        // After a line is entered, getkey sees only characters typed later.
        typedChars_.clear();
    }
    inputReady_.notify_all();
}

void KivTermScreen::cancelInput() {
    if (clearInputLine)
        clearInputLine();
    if (enableInput)
        enableInput(false);
    {
        std::lock_guard lock(inputLock_);
        // A line entered before the cancel is still handed over.
        if (!lineEntered_) {
            enteredLine_.clear();
            // Counts as an entered line, so the waiting reader returns with an empty one.
            lineEntered_ = true;
        }
    }
    inputReady_.notify_all();
}

void KivTermScreen::addTyped(char c) {
    std::lock_guard lock(inputLock_);
    typedChars_.push_back(c);
}

std::int32_t KivTermScreen::getkey() {
    std::lock_guard lock(inputLock_);
    if (typedChars_.empty())
        return 0;
    // Unsigned, so that characters from 0x80 up do not come back negative; 0 means no key.
    const auto c = static_cast<unsigned char>(typedChars_.front());
    typedChars_.erase(0, 1);
    return c;
}

// Pending output is untouched and still appears with a later onPutsMsg.
void KivTermScreen::clear() {
    lines.clear();
    promptLength = 0;
    caretCol = 0;
    caretRow = 0;
}
