#pragma once
// The rows of the symbol browser without widgets: every symbol a symbol accessor enumerates, with its
// kind and address, rebuilt when the accessor's age grows, sorted by any column, searched by a name
// prefix, and turned into the "show this address" request of a double click.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KivSymAcc;
class CpuAddressUniverse;

class KivSymbolBrowserModel {
public:
    static constexpr std::uint32_t noAddress = 0xFFFFFFFF;

    struct Row {
        std::string name; // a copy: the accessor's names go away when symbols are reloaded
        std::string label;
        std::string addressText;
        std::uint32_t sortNumber = 0;
        std::uint32_t linear = noAddress;
    };

    struct ShowRequest {
        std::string pattern;
        int value = 0; // 1 code windows, 4 data windows
        std::uint32_t address = 0;
    };

    // Rebuilds the rows when the accessor's age is newer than the last fill or the accessor was
    // (re)connected since; nothing happens without an accessor. True when the rows were rebuilt.
    bool refill(KivSymAcc* accessor, CpuAddressUniverse* universe, bool reconnected);

    // Sorts the shown order by a column (0 name, 1 kind, 2 address; others are ignored), ascending.
    void sortBy(int column);

    // The shown position of the first row whose name begins with the text without regard to case, or -1.
    int findPrefix(const std::string& text) const;

    // The double click on the shown position; empty when the row has no address worth showing.
    std::optional<ShowRequest> showRequest(int position, const std::string& windowTitle) const;

    std::size_t size() const { return order_.size(); }
    // The row at a shown position.
    const Row& at(int position) const { return rows_[order_[position]]; }
    std::uint32_t lastAge() const { return lastAge_; }

    // The kind's label and sort number, and whether its address is looked up.
    static const char* kindLabel(std::int32_t kind);

private:
    void buildOrder(int column);

    std::vector<Row> rows_;
    std::vector<std::uint32_t> order_; // shown position → row
    // Per column: the position of each row in that column's sorted order; empty until needed.
    std::vector<std::uint32_t> ranks_[3];
    std::uint32_t lastAge_ = 0;
};
