/*
 * Keeps a choice, a history list and a selected index consistent while the user edits them. The
 * constructor brings the input into range, pick and selectEntry change the state, and accept
 * finally reorders the list by it. With an empty history selected_ stays -1 and RecentlyUsed
 * cannot be reached.
 */
#include "tools/Brevoc/AboutConnectModel.h"

#include "tools/Brevoc/ConnectHistory.h"

namespace brevoc {

AboutConnectModel::AboutConnectModel(const std::vector<std::string>& history, int choice) : choice_(choice) {
    for (const std::string& entry : history) {
        if (entry.empty() || static_cast<int>(history_.size()) == HISTORY_SIZE)
            break;
        history_.push_back(entry);
    }
    if (!history_.empty())
        selected_ = 0;
    if (choice_ < Automatic || choice_ > RecentlyUsed || (history_.empty() && choice_ == RecentlyUsed))
        choice_ = Automatic;
    listEnabled_ = choice_ == RecentlyUsed;
}

void AboutConnectModel::pick(int choice) {
    if (choice == RecentlyUsed && history_.empty())
        return;
    choice_ = choice;
    listEnabled_ = choice == RecentlyUsed;
}

void AboutConnectModel::selectEntry(int index) {
    if (index < 0 || index >= static_cast<int>(history_.size()))
        return;
    selected_ = index;
    choice_ = RecentlyUsed;
}

bool AboutConnectModel::accept() {
    // Index 0 is in front already and -1 means no selection, so neither changes the list.
    if (choice_ != RecentlyUsed || selected_ <= 0)
        return false;
    // Copied first because erase destroys the element: A, B, C with selected_ 2 becomes C, A, B.
    std::string entry = history_[selected_];
    history_.erase(history_.begin() + selected_);
    history_.insert(history_.begin(), entry);
    selected_ = 0;
    return true;
}

} // namespace brevoc
