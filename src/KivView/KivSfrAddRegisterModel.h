#pragma once
// The add-register dialog without widgets: the group filter and the registers it lists, leaving out those
// the window already shows.

#include <functional>
#include <string>
#include <vector>

#include "interfaces/IRegManager.h"

class KivSfrAddRegisterModel {
public:
    struct Entry {
        std::string text;
        int value = -1;
    };
    static constexpr int allRegisters = -1, withoutGroups = -2;

    // The filter's entries; the list is filled for " All registers".
    void init(IRegManager* manager, std::function<bool(const std::string&)> shown);
    const std::vector<Entry>& filters() const { return filters_; }
    bool filterEnabled() const { return filters_.size() >= 3; }
    void fill(int filter);
    const std::vector<Entry>& list() const { return list_; }
    // The register indices of the chosen entries, leaving out "- no registers to select -".
    std::vector<int> chosen(const std::vector<int>& selectedRows, bool all) const;

private:
    IRegManager* manager_ = nullptr;
    std::function<bool(const std::string&)> shown_;
    std::vector<Entry> filters_;
    std::vector<Entry> list_;
};
