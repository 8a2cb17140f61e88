#pragma once
// The named values of a combo box, read from the text of its value list: "a,b" or "x=2,y; comment".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CevValueItem {
    std::string name; // as written, for showing
    std::int32_t number = 0;
    // The name as EVT lines and saved files spell it: every space removed.
    std::string commandName() const;
};

std::vector<CevValueItem> parseCevValueList(std::string_view text);
