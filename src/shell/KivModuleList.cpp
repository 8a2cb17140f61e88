/*
 * Builds the module browser's rows in two stages. readModules takes a snapshot of the symbol
 * tables, and refill keeps it until the target or the age changes, then filters, shortens and
 * sorts it into rows on each call. The list of recent modules and the decoding of menu commands
 * are independent of that.
 */
#include "shell/KivModuleList.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "KivSym/KivSymBase.h"
#include "core/KivConfig.h"
#include "core/PathFunctions.h"

namespace {

// tolower is undefined for negative values, which a plain char above 127 can have, hence the cast.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Both texts must have at least length characters; commonFolderLength tests the size first.
bool equalPrefixNoCase(std::string_view a, std::string_view b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool containsNoCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// The order of _stricmp: characters compared as lower case, a shorter text first.
bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

constexpr const char* recentObject = "Mod.Recent";

} // namespace

KivModuleSnapshot readModules(KivSymBase& symbols) {
    KivModuleSnapshot snapshot;
    // The age is read before the tables, so a change during the read leaves an older age and the
    // next refill reads again.
    snapshot.age = symbols.getAge();
    KivDbTable* sources = symbols.getTable(kivdb::SORC);
    KivDbTable* lines = symbols.getTable(kivdb::LINE);
    if (sources == nullptr)
        return snapshot;
    snapshot.sourceFiles = sources->header.nofRecords;
    std::vector<bool> hasLines(snapshot.sourceFiles, false);
    const std::uint32_t lineCount = lines != nullptr ? lines->header.nofRecords : 0;
    for (std::uint32_t r = 0; r < lineCount; ++r) {
        std::uint32_t source = 0;
        // The bounds test drops line records that name a source outside the table.
        if (lines->get(int(r), kivdb::line::source, &source) >= 0 && source < hasLines.size())
            hasLines[source] = true;
    }
    for (std::uint32_t i = 0; i < snapshot.sourceFiles; ++i) {
        std::uint32_t path = 0;
        if (!hasLines[i] || sources->get(int(i), kivdb::sorc::path, &path) < 0)
            continue;
        if (const char* name = symbols.getName(path))
            snapshot.modules.push_back({int(i), name});
    }
    return snapshot;
}

std::string_view KivModuleList::fileNamePart(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (isPathSeparator(path[i - 1]))
            return path.substr(i);
    return path;
}

std::size_t KivModuleList::commonFolderLength(const std::vector<KivModuleEntry>& entries) {
    if (entries.empty())
        return 0;
    const std::string& first = entries.front().name;
    // Starts with the first name's folder and shrinks it for each name that differs. With
    // "C:\src\a\x.c" and "C:\src\b\y.c" it goes from 9, "C:\src\a\", to 7, "C:\src\".
    std::size_t length = first.size() - fileNamePart(first).size();
    for (std::size_t e = 1; e < entries.size() && length > 0; ++e) {
        const std::string& name = entries[e].name;
        while (length > 0 && (name.size() < length || !equalPrefixNoCase(name, first, length))) {
            // Back to the separator before the one the prefix ends with, so that it shrinks each time.
            std::size_t cut = std::min(length - 1, name.size());
            while (cut > 0 && !isPathSeparator(name[cut - 1]))
                --cut;
            length = cut;
        }
    }
    return length;
}

void KivModuleList::refill(const std::string& target, Source* symbols, std::string_view filter, int mode) {
    if (target != listedTarget_) {
        // Another target's modules never stay listed, whatever the ages say.
        symbolAge_ = 0;
        entries_.clear();
        haveTable_ = false;
    }
    listedTarget_ = target;
    rows_.clear();
    countText_ = "??";
    if (target.empty() || symbols == nullptr)
        return;
    // A table that was missing or empty is asked for again on each refill, even at the same age.
    if (const std::uint32_t age = symbols->age(); age > symbolAge_ || !haveTable_) {
        KivModuleSnapshot snapshot = symbols->modules();
        symbolAge_ = snapshot.age;
        haveTable_ = snapshot.sourceFiles != 0;
        entries_ = std::move(snapshot.modules);
    }
    if (!haveTable_)
        return;

    // Taken over all entries, not just the filtered ones, so the shown paths don't change as the
    // filter is typed. No name is shorter than the prefix, as substr needs.
    const std::size_t prefix = mode == UniquePath ? commonFolderLength(entries_) : 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string_view shown = std::string_view(entries_[i].name).substr(prefix);
        // The filter looks at the file name alone, even when the row shows a path.
        const std::string_view file = fileNamePart(shown);
        if (!filter.empty() && !containsNoCase(file, filter))
            continue;
        rows_.push_back({int(i), std::string(mode == FileNameOnly ? file : shown)});
    }
    // Texts that differ only in case keep their table order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return lessNoCase(a.text, b.text); });
    countText_ = std::to_string(rows_.size());
}

void KivModuleList::addRecent(const std::string& name) {
    const auto at = std::find(recent_.begin(), recent_.end(), name);
    // In an empty list begin() equals end(), so the second test is needed to let the first name
    // in.
    if (at == recent_.begin() && at != recent_.end())
        return;
    // A known name moves to the front. A new one in a full list of 10 first cuts it to 9, so the
    // insertion brings it back to 10.
    if (at != recent_.end())
        recent_.erase(at);
    else if (recent_.size() >= maxRecent)
        recent_.resize(maxRecent - 1);
    recent_.insert(recent_.begin(), name);
}

void KivModuleList::loadRecent(const KivConfig* store) {
    if (store == nullptr)
        return;
    recent_.clear();
    std::int32_t count = 0;
    if (!store->readCount(0, recentObject, "Count", count))
        return;
    // The list never holds more, whatever a hand-edited profile says.
    count = std::min<std::int32_t>(count, std::int32_t(KivModuleList::maxRecent));
    for (std::int32_t n = 0; n < count; ++n) {
        std::string name;
        // Entries that can't be read are skipped, so the list may end up shorter than Count.
        if (store->readString(0, recentObject, ("Entry" + std::to_string(n)).c_str(), name))
            recent_.push_back(name);
    }
}

void KivModuleList::saveRecent(KivConfig* store) const {
    if (store == nullptr)
        return;
    // Entries of a longer earlier list may stay in the store; loadRecent stops at Count and
    // doesn't read them.
    store->writeInt(0, recentObject, "Count", std::int32_t(recent_.size()));
    for (std::size_t n = 0; n < recent_.size(); ++n)
        store->writeString(0, recentObject, ("Entry" + std::to_string(n)).c_str(), recent_[n]);
}

KivModuleList::MenuAction KivModuleList::decodeMenuCommand(int command) {
    MenuAction action;
    // Hundreds carry the recent index, the rest the action: 302 gives n = 3 and k = 1, so recent
    // module 3 opens. Commands 5, 6 and 7 give k from 4 to 6, and their low two bits choose
    // recent, filters or both.
    const int n = command / 100;
    const int k = command - 100 * n - 1;
    if (k == 0)
        action.openSelection = true;
    else if (k == 1)
        action.openRecent = n;
    else if (k >= 4 && k <= 6) {
        action.clearRecent = (command & 1) != 0;
        action.clearFilters = (command & 2) != 0;
    }
    return action;
}
