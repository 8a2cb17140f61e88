/*
 * Keeps breakpoints sorted by address and answers lookups by exact address or by the next address
 * upwards. An exact lookup passes the bit filter first, then takes the shared lock and searches
 * from the hint; a search upwards skips the filter, since a clear bit says nothing about higher
 * addresses. Changes hold the exclusive lock and keep array, filter and counter in step. The hint
 * is only a starting point, checked against the array before use, so its relaxed loads and stores
 * cannot give a wrong result.
 */
#include "KivDrm/KivBreakList.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

void copyText(const std::string& from, char* to, std::size_t size) {
    if (to == nullptr || size == 0)
        return;
    // One byte is kept back for the terminator: with size 4, "break" is cut to "bre".
    const std::size_t length = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), length);
    to[length] = '\0';
}

} // namespace

KivBreakList::KivBreakList() {
    for (auto& byte : filter_)
        byte.store(0, std::memory_order_relaxed);
    clear();
}

KivBreakList::~KivBreakList() = default;

std::size_t KivBreakList::lowerBound(std::uint32_t address) const {
    const std::size_t n = entries_.size();
    std::size_t hint = cursor_.load(std::memory_order_relaxed);
    // The hint serves only if its entry is not above the address, else a lower match could be
    // missed. With entries 10, 20, 30, 40 and hint 1, address 30 is found at the second step,
    // while address 5 goes to the binary search.
    if (hint < n && entries_[hint].address <= address) {
        // Ascending lookups: the entry found last or one or two after it.
        for (int steps = 0; steps < 3 && hint < n; ++steps, ++hint)
            if (entries_[hint].address >= address)
                return hint;
        if (hint == n)
            return n;
    }
    auto found = std::lower_bound(entries_.begin(), entries_.end(), address,
                                  [](const KivBreakSpec& e, std::uint32_t a) { return e.address < a; });
    return static_cast<std::size_t>(found - entries_.begin());
}

std::uint32_t KivBreakList::find(std::uint32_t address, char* text, std::size_t textSize) {
    if (!filterHas(address))
        return 0;
    std::shared_lock lock(lock_);
    const std::size_t i = lowerBound(address);
    // A set bit is no proof of an entry: 0x2345 and 0x4345 share one, so the address itself is
    // compared.
    if (i == entries_.size() || entries_[i].address != address)
        return 0;
    cursor_.store(i, std::memory_order_relaxed);
    copyText(entries_[i].text, text, textSize);
    return entries_[i].attribute;
}

std::uint32_t KivBreakList::findNext(std::uint32_t* address, char* text, std::size_t textSize) {
    std::shared_lock lock(lock_);
    const std::size_t i = lowerBound(*address);
    if (i == entries_.size())
        return 0;
    cursor_.store(i, std::memory_order_relaxed);
    *address = entries_[i].address;
    copyText(entries_[i].text, text, textSize);
    return entries_[i].attribute;
}

void KivBreakList::set(std::uint32_t address, std::uint32_t attribute, const char* text) {
    // Removing an address whose bit is clear has nothing to erase, so it need not wait for
    // readers.
    if (attribute == 0 && !filterHas(address))
        return;
    std::unique_lock lock(lock_);
    auto at = std::lower_bound(entries_.begin(), entries_.end(), address,
                               [](const KivBreakSpec& e, std::uint32_t a) { return e.address < a; });
    const bool exists = at != entries_.end() && at->address == address;
    if (attribute != 0) {
        if (exists) {
            at->attribute = attribute;
            at->text = text != nullptr ? text : "";
        } else {
            entries_.insert(at, KivBreakSpec{address, attribute, text != nullptr ? text : ""});
            // The entry is in before its bit shows, so a reader that sees the bit finds it.
            filter_[address & (filterBytes - 1)].fetch_or(static_cast<std::uint8_t>(1u << (address & 7)),
                                                          std::memory_order_relaxed);
            count_.fetch_add(1, std::memory_order_relaxed);
        }
    } else if (exists) {
        entries_.erase(at);
        // The bit cannot simply be cleared: a remaining entry whose address differs by a multiple
        // of 8192 needs the same one.
        rebuildFilter();
        count_.fetch_sub(1, std::memory_order_relaxed);
    }
    cursor_.store(0, std::memory_order_relaxed);
}

void KivBreakList::rebuildFilter() {
    // Built aside and stored byte by byte: a bit of a remaining entry is set in the old and the new
    // filter, so a reader testing it meanwhile never sees it clear.
    std::array<std::uint8_t, filterBytes> fresh{};
    for (const KivBreakSpec& entry : entries_)
        fresh[entry.address & (filterBytes - 1)] |= static_cast<std::uint8_t>(1u << (entry.address & 7));
    for (std::size_t i = 0; i < filterBytes; ++i)
        if (filter_[i].load(std::memory_order_relaxed) != fresh[i])
            filter_[i].store(fresh[i], std::memory_order_relaxed);
}

void KivBreakList::clear() {
    std::unique_lock lock(lock_);
    entries_.clear();
    for (auto& byte : filter_)
        byte.store(0, std::memory_order_relaxed);
    count_.store(0, std::memory_order_relaxed);
    cursor_.store(0, std::memory_order_relaxed);
}
