/*
 * Lists a register manager's registers for a chosen filter and turns the rows the user picks back
 * into register indices. init keeps the manager and the test for registers already shown, builds
 * the filters and fills the list once. Each later fill replaces the list, and chosen reads it as
 * the last fill left it, so row numbers must come from that same list.
 */
#include "KivView/KivSfrAddRegisterModel.h"

#include <algorithm>

void KivSfrAddRegisterModel::init(IRegManager* manager, std::function<bool(const std::string&)> shown) {
    manager_ = manager;
    shown_ = std::move(shown);
    filters_.clear();
    list_.clear();
    if (manager_ == nullptr)
        return;
    filters_.push_back({" All registers", allRegisters});
    filters_.push_back({" All registers without groups", withoutGroups});
    for (int g = 0; g < manager_->getGroupCount(); ++g) {
        char name[256] = {};
        if (manager_->getGroupName(g, name, int(sizeof name)))
            filters_.push_back({name, g});
    }
    fill(allRegisters);
}

void KivSfrAddRegisterModel::fill(int filter) {
    list_.clear();
    if (manager_ == nullptr)
        return;
    for (int r = manager_->firstRegister(); r >= 0; r = manager_->nextRegister(r)) {
        RegDef def;
        if (!manager_->getRegister(r, &def))
            continue;
        const int memberships = manager_->getMembershipCount(r);
        bool take = filter == allRegisters || (filter == withoutGroups && memberships == 0);
        // A filter of 0 or more is a group number. The loop ends at the first membership that
        // matches, so a register in several groups is listed once.
        for (int m = 0; filter >= 0 && m < memberships && !take; ++m) {
            int group = -1;
            take = manager_->getMembership(r, m, &group) && group == filter;
        }
        if (!take || (shown_ && shown_(def.name)))
            continue;
        list_.push_back({def.name, r});
    }
    if (list_.empty())
        list_.push_back({"- no registers to select -", -1});
}

std::vector<int> KivSfrAddRegisterModel::chosen(const std::vector<int>& selectedRows, bool all) const {
    // Marking rows before collecting gives list order without duplicates: rows 3, 1, 3 yield the
    // indices of rows 1 and 3. Row numbers outside the list are ignored.
    std::vector<bool> selected(list_.size(), all);
    for (const int row : selectedRows)
        if (row >= 0 && std::size_t(row) < list_.size())
            selected[std::size_t(row)] = true;
    std::vector<int> indices;
    for (std::size_t i = 0; i < list_.size(); ++i)
        if (selected[i] && list_[i].value >= 0)
            indices.push_back(list_[i].value);
    return indices;
}
