/*
 * Edits one input line at a caret and walks through the lines entered before. Typed, pasted and
 * dropped characters all go in through insert, and the caret stays between 0 and the line's
 * length, as the string calls need. History index -1 stands for the empty line, and 0 for the
 * newest entry.
 */
#include "KivTerm/TermInputLine.h"

TermInputLine::Typed TermInputLine::type(char c) {
    switch (c) {
    case 8:
        backspace();
        return Typed::edited;
    case 9:
        insert(' ');
        return Typed::edited;
    case 13:
        return Typed::entered;
    case 27:
        line_.clear();
        caret_ = 0;
        return Typed::breakKey;
    default:
        // Bytes above 126 are refused whether char is signed or not: as negative values they fall
        // below 32.
        if (c < 32 || c > 126)
            return Typed::ignored;
        insert(c);
        return Typed::edited;
    }
}

void TermInputLine::insert(char c) {
    line_.insert(caret_, 1, c);
    ++caret_;
}

void TermInputLine::insertUntil(std::string_view text, std::string_view stops) {
    for (const char c : text) {
        if (c == 0 || stops.find(c) != std::string_view::npos)
            break;
        insert(c);
    }
}

void TermInputLine::paste(std::string_view text) {
    insertUntil(text, "\r\n");
}

void TermInputLine::drop(std::string_view text) {
    insertUntil(text, "\n");
}

void TermInputLine::backspace() {
    if (caret_ == 0)
        return;
    line_.erase(--caret_, 1);
}

void TermInputLine::deleteAtCaret() {
    if (caret_ < line_.size())
        line_.erase(caret_, 1);
}

void TermInputLine::left() {
    if (caret_ > 0)
        --caret_;
}

void TermInputLine::right() {
    if (caret_ < line_.size())
        ++caret_;
}

void TermInputLine::showEntry() {
    line_ = historyIndex_ >= 0 ? history_[static_cast<std::size_t>(historyIndex_)] : std::string();
    caret_ = line_.size();
}

void TermInputLine::older() {
    // After an entry was entered again, the first Up shows that entry once more.
    if (!(recalled_ && historyIndex_ >= 0))
        ++historyIndex_;
    recalled_ = false;
    if (historyIndex_ >= static_cast<int>(history_.size()))
        historyIndex_ = -1;
    showEntry();
}

// From the empty line this wraps to the oldest entry; with no history the index stays -1.
void TermInputLine::newer() {
    if (historyIndex_ < 0)
        historyIndex_ = static_cast<int>(history_.size()) - 1;
    else
        --historyIndex_;
    showEntry();
}

std::string TermInputLine::enter() {
    recalled_ = false;
    if (line_.empty()) {
        historyIndex_ = -1;
    } else {
        const bool atEntry = historyIndex_ >= 0 && line_ == history_[static_cast<std::size_t>(historyIndex_)];
        recalled_ = atEntry;
        if (history_.empty() || line_ != history_.front()) {
            // Inserting at the front moves the recalled entry back by one. With history c, b, a
            // and b recalled at index 1, entering b gives b, c, b, a and index 2, so the next Up
            // shows b again and the one after it a.
            historyIndex_ = historyIndex_ >= 0 && atEntry ? historyIndex_ + 1 : -1;
            history_.insert(history_.begin(), line_);
            if (history_.size() > historyMax)
                history_.pop_back();
            // With 50 entries and the oldest recalled, the index becomes 50 while that entry is
            // dropped, so it returns to 49.
            if (historyIndex_ >= static_cast<int>(history_.size()))
                historyIndex_ = static_cast<int>(history_.size()) - 1;
        }
    }
    std::string entered = std::move(line_);
    // A moved-from string has no specified content, so it is emptied explicitly.
    clear();
    return entered;
}

void TermInputLine::clear() {
    line_.clear();
    caret_ = 0;
}
