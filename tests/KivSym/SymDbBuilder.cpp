/*
 * Turns rows and names collected beforehand into a symbol database file. The write first creates a
 * directory table, then the content tables with their rows, then the names, and last the indexes
 * over the filled tables. Rows hold name numbers handed out before the names are stored, so the
 * numbering in name() and the order in which write() appends names have to stay in step.
 */
#include "SymDbBuilder.h"

#include <algorithm>
#include <stdexcept>

using namespace kivdb;

namespace {} // namespace

SymDbBuilder::SymDbBuilder(std::multiset<std::string> names, std::vector<std::string> extraNames)
    : sorted_(names.begin(), names.end()), extra_(std::move(extraNames)) {}

// The result is the row the name will get in INAM. With three sorted names, they take 0 to 2, the
// hole takes 3 and the first extra name gets 4. Of equal names the first one is returned.
std::uint32_t SymDbBuilder::name(const std::string& text) const {
    auto at = std::find(sorted_.begin(), sorted_.end(), text);
    if (at != sorted_.end())
        return std::uint32_t(at - sorted_.begin());
    auto extra = std::find(extra_.begin(), extra_.end(), text);
    if (extra != extra_.end())
        return std::uint32_t(sorted_.size() + 1 + (extra - extra_.begin())); // behind the hole
    throw std::invalid_argument("name not declared: " + text);
}

bool SymDbBuilder::write(const std::string& fileName) {
    KivDb db;
    KivDbTable* directory = db.addTable(2);
    KivDbTable* tables[CONTENT_COUNT] = {};
    for (int step = 0; step < CONTENT_COUNT; ++step) {
        const int c = reversed_ ? CONTENT_COUNT - 1 - step : step;
        const int columns = columns_.count(c) ? columns_[c] : CONTENT_COLUMNS[c];
        tables[c] = db.addTable(columns);
        if (!tables[c])
            return false;
        // An omitted table still exists in the file; just its directory entry is missing.
        if (!omitted_.count(c)) {
            const std::uint32_t entry[2] = {kivDbTag(CONTENT_TAGS[c]), std::uint32_t(tables[c]->number())};
            directory->append(entry);
        }
        if (c == NAME || c == INAM || c == CODB)
            continue;
        for (Row row : rows_[c]) {
            // Pads a short row with zeros and cuts a long one to the table's width; at least one
            // value stays, so data() points at real storage.
            row.resize(std::size_t(std::max(columns, 1)), 0);
            if (tables[c]->append(row.data()) < 0)
                return false;
        }
    }
    auto addName = [&](const std::string& text) {
        const std::uint32_t offset =
            std::uint32_t(tables[NAME]->appendVar(text.c_str(), std::uint32_t(text.size() + 1)));
        tables[INAM]->append(&offset);
    };
    for (const std::string& text : sorted_)
        addName(text);
    const std::uint32_t hole = KIVDB_NONE;
    tables[INAM]->append(&hole);
    for (const std::string& text : extra_)
        addName(text);

    // A reshaped table gets no index, because the index columns are fixed positions in the normal
    // layout.
    auto indexed = [&](Content c) {
        return !tables[c]->header.isVar && tables[c]->header.nofColumns == std::uint32_t(CONTENT_COLUMNS[c]);
    };
    if (indexed(SYMB)) {
        tables[SYMB]->createIndex2(symb::name, symb::block);
        tables[SYMB]->createIndex2(symb::block, symb::name);
        tables[SYMB]->createMap(symb::address);
        tables[SYMB]->createIndex2(symb::address, symb::type);
    }
    if (indexed(LINE)) {
        tables[LINE]->createIndex(line::address);
        tables[LINE]->createIndex2(line::source, line::number);
    }
    if (indexed(BLOC)) {
        tables[BLOC]->createIndex(bloc::blkbegin);
        tables[BLOC]->createIndex(bloc::blkend);
    }
    if (indexed(CATT))
        tables[CATT]->createIndex(catt::minAddr);
    if (indexed(TYPE))
        tables[TYPE]->createIndex2(type::name, type::kind);
    return db.write(fileName) == 0;
}
