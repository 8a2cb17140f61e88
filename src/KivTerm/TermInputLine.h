#pragma once
// The line a terminal window lets the user edit after the prompt, with the history of entered lines:
// what the window's key handling changes, kept apart from painting so that it is tested without one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TermInputLine {
public:
    static constexpr std::size_t historyMax = 50;

    enum class Typed {
        edited,   // the line changed (or the key did nothing)
        entered,  // Enter: the line was handed over (enter())
        breakKey, // ESC: the line was emptied and handed over; the caller raises the break request
        ignored,  // a control character the line does not take
    };

    // One typed character: backspace, tab (a blank), carriage return, ESC and the printable ones.
    Typed type(char c);
    // Pasted text up to the first NUL, carriage return or line feed; dropped text up to the first NUL or
    // line feed (a carriage return is kept). Characters go in without the printable check.
    void paste(std::string_view text);
    void drop(std::string_view text);

    void backspace();
    void deleteAtCaret();
    void home() { caret_ = 0; }
    void end() { caret_ = line_.size(); }
    void left();
    void right();
    // Up shows an older entry, Down a newer one; both pass through an empty line at the ends.
    void older();
    void newer();
    // Hands the line over: stored in the history unless it equals the newest entry; the line is emptied.
    std::string enter();
    void clear();

    const std::string& text() const { return line_; }
    std::size_t caret() const { return caret_; }
    const std::vector<std::string>& history() const { return history_; }
    int historyIndex() const { return historyIndex_; }

private:
    void insert(char c);
    void insertUntil(std::string_view text, std::string_view stops);
    void showEntry();

    std::string line_;
    std::size_t caret_ = 0;
    std::vector<std::string> history_; // newest first
    int historyIndex_ = -1;
    bool recalled_ = false;
};
