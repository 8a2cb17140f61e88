#pragma once
// What "About to Connect to an Emulator" edits: the choice and the recently used specifications, with
// the rules that tie the radio buttons to the history list. The window only mirrors this state.

#include <string>
#include <vector>

namespace brevoc {

class AboutConnectModel {
public:
    enum Choice { Automatic = 0, SelectAndCustomise = 1, RecentlyUsed = 2 };

    // Takes the history up to its first empty entry (at most five) and selects the first entry.
    AboutConnectModel(const std::vector<std::string>& history, int choice);

    const std::vector<std::string>& history() const { return history_; }
    int choice() const { return choice_; }
    int selected() const { return selected_; }
    bool listEnabled() const { return listEnabled_; }
    bool recentEnabled() const { return !history_.empty(); }

    // A radio button was pressed.
    void pick(int choice);
    // A history entry was picked in the list.
    void selectEntry(int index);
    // "Next >": the selected entry moves to the front when the choice is the recent one; true when
    // the history changed.
    bool accept();

private:
    std::vector<std::string> history_;
    int choice_;
    int selected_ = -1;
    bool listEnabled_ = false;
};

} // namespace brevoc
