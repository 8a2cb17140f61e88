/*
 * Copies a symbol accessor's symbols into rows and sorts index lists over them, so the rows
 * themselves stay in place. refill reads the accessor and drops every earlier sort; sortBy then
 * builds the rank tables it lacks and reorders order_ by them. findPrefix and showRequest work on
 * shown positions, so their answers depend on the last sort. A caller that wants a sorted list
 * must call sortBy again after each refill that returns true.
 */
#include "KivSym/KivSymbolBrowserModel.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <numeric>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivSym/KivSymAcc.h"

namespace {

struct KindRow {
    const char* label;
    std::uint32_t sortNumber;
    bool hasAddress;
};

// By key kind; the sort numbers put the labels in alphabetical order.
constexpr KindRow kinds[] = {
    {"", 0, false},       {"Const", 2, true},  {"Variable", 9, true}, {"Pointer", 5, true},
    {"Array", 1, true},   {"Struct", 7, true}, {"Function", 3, true}, {"Typedef", 8, false},
    {"String", 6, false}, {"Label", 4, true},
};

// A negative or unknown kind falls back to the first row: empty label, sort number 0, no address
// lookup.
const KindRow& kindRow(std::int32_t kind) {
    return kind >= 0 && kind < std::int32_t(std::size(kinds)) ? kinds[kind] : kinds[0];
}

int compareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values other than EOF, so each char goes through
        // unsigned char first.
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

const char* KivSymbolBrowserModel::kindLabel(std::int32_t kind) {
    return kindRow(kind).label;
}

bool KivSymbolBrowserModel::refill(KivSymAcc* accessor, CpuAddressUniverse* universe, bool reconnected) {
    if (accessor == nullptr)
        return false;
    const std::uint32_t age = accessor->getAge();
    // Another accessor may report a lower age than the last one did, so a reconnect has to
    // override the comparison.
    if (age <= lastAge_ && !reconnected)
        return false;
    lastAge_ = age;
    rows_.clear();
    // One walk sizes the rows: symbols that come or go while walking cannot overrun anything.
    KivExprValue key;
    std::uint32_t record[32] = {};
    for (const char* name = accessor->getFirst(&key, record); name != nullptr;
         name = accessor->getNext(&key, record)) {
        if (name[0] == '?')
            continue;
        const KindRow& kind = kindRow(accessor->getKind(&key));
        Row row;
        row.name = name;
        row.label = kind.label;
        row.sortNumber = kind.sortNumber;
        CpuAddress address;
        // A row without a linear address keeps noAddress, the largest 32-bit value, and so sorts
        // to the end of the address column.
        if (kind.hasAddress && accessor->getAddress(&key, &address, 0) && universe != nullptr) {
            std::string text;
            if (universe->formatCpuAddress(text, address, address) && !text.empty())
                row.addressText = text;
            if (const std::optional<std::uint32_t> linear = universe->getLinearAddress(address))
                row.linear = *linear;
        }
        rows_.push_back(std::move(row));
    }
    // Back to the accessor's order. The old ranks number rows that are gone; emptied, they make
    // sortBy build new ones.
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    for (auto& ranks : ranks_)
        ranks.clear();
    return true;
}

// ranks_ holds the inverse of the sorted list: if sorted is {2, 0, 1}, ranks becomes {1, 2, 0}.
// Columns 1 and 2 break ties through byName, so ranks_[0] must be filled before either is built.
void KivSymbolBrowserModel::buildOrder(int column) {
    std::vector<std::uint32_t> sorted(rows_.size());
    std::iota(sorted.begin(), sorted.end(), 0u);
    const std::vector<std::uint32_t>& byName = ranks_[0];
    auto key = [&](std::uint32_t row) { return column == 1 ? rows_[row].sortNumber : rows_[row].linear; };
    if (column == 0) {
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
            return compareNoCase(rows_[a].name, rows_[b].name) < 0;
        });
    } else {
        std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
            return key(a) != key(b) ? key(a) < key(b) : byName[a] < byName[b];
        });
    }
    std::vector<std::uint32_t>& ranks = ranks_[column];
    ranks.assign(rows_.size(), 0);
    for (std::uint32_t position = 0; position < sorted.size(); ++position)
        ranks[sorted[position]] = position;
}

void KivSymbolBrowserModel::sortBy(int column) {
    if (column < 0 || column > 2)
        return;
    // The other columns fall back to the name order for ties.
    if (ranks_[0].size() != rows_.size())
        buildOrder(0);
    if (ranks_[column].size() != rows_.size())
        buildOrder(column);
    const std::vector<std::uint32_t>& ranks = ranks_[column];
    std::sort(order_.begin(), order_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return ranks[a] < ranks[b]; });
}

int KivSymbolBrowserModel::findPrefix(const std::string& text) const {
    if (text.empty())
        return -1;
    for (std::size_t position = 0; position < order_.size(); ++position) {
        const std::string& name = rows_[order_[position]].name;
        if (name.size() >= text.size() && compareNoCase(name.substr(0, text.size()), text) == 0)
            return static_cast<int>(position);
    }
    return -1;
}

std::optional<KivSymbolBrowserModel::ShowRequest>
KivSymbolBrowserModel::showRequest(int position, const std::string& windowTitle) const {
    if (position < 0 || position >= static_cast<int>(order_.size()))
        return std::nullopt;
    const Row& row = at(position);
    const bool code = row.label == "Function" || row.label == "Label";
    unsigned long segment = 0, offset = 0, address = 0;
    // Text with a colon is read as segment and offset: 0x1234:0x10 gives 0x1234 * 16 + 0x10 =
    // 0x12350. Text that does not parse leaves address at 0.
    if (row.addressText.find(':') != std::string::npos) {
        if (std::sscanf(row.addressText.c_str(), "0x%lx:0x%lx", &segment, &offset) == 2)
            address = segment * 16 + offset;
    } else {
        std::sscanf(row.addressText.c_str(), "0x%lx", &address);
    }
    // Zero covers an empty or unreadable text as well as a symbol at address 0; none of them gives
    // a request.
    if (address == 0)
        return std::nullopt;
    ShowRequest request;
    const std::size_t colon = windowTitle.find(':');
    // A title "T1:Symbols" gives the pattern "T1:*"; with no colon, or one at the very start, it
    // is "*".
    request.pattern = colon != std::string::npos && colon >= 1 ? windowTitle.substr(0, colon) + ":*" : "*";
    request.value = code ? 1 : 4;
    request.address = static_cast<std::uint32_t>(address);
    return request;
}
