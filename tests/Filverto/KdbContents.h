/*
 * Reads a finished database into plain maps and sets that a test can compare whole. read opens the
 * file, walks four tables row by row and has name turn the name numbers of symbols and modules
 * into text. A failed open is recorded as a test failure but does not itself end read.
 */
#pragma once
// What a converted symbol database holds, read back for the end-to-end tests: symbols with their places,
// modules, lines and code.

#include "KivDb/KivDb.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace kdb {

struct Placed {
    std::uint32_t address;
    int space;
    bool operator==(const Placed&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << std::hex << p.address << std::dec << " in space " << p.space;
}

struct Database {
    std::map<std::string, std::uint32_t> symbols;
    std::map<std::string, Placed> placed;
    std::set<std::string> modules;
    std::set<std::pair<std::uint32_t, std::uint32_t>> lines; // number, address
    std::map<std::uint32_t, std::uint32_t> code;             // address, size
};

// The row in table 13 holds the handle of the text in table 12; one byte of the zeroed buffer is
// held back to keep the text terminated.
inline std::string name(KivDb& db, std::uint32_t row) {
    std::uint32_t handle = 0, length = 0;
    db.getTable(13)->get(int(row), 0, &handle);
    char text[256] = {};
    db.getTable(12)->getVar(int(handle), text, sizeof text - 1, &length);
    return text;
}

inline Database read(const std::string& kdb) {
    Database d;
    KivDb db;
    EXPECT_EQ(db.open(kdb, true), 0) << kdb;
    // Names need tables 12 and 13, so with fewer than 14 tables the result stays empty.
    if (db.header.nofTables < 14)
        return d;
    auto rows = [&](int table, auto each) {
        KivDbTable* t = db.getTable(table);
        for (std::uint32_t r = 0; r < t->header.nofRecords; ++r) {
            std::uint32_t row[16] = {};
            t->get(int(r), row);
            each(row);
        }
    };
    // Symbols that share a name leave one entry, the last row's; the space is the upper half of
    // column 10.
    rows(1, [&](const std::uint32_t* row) {
        d.symbols[name(db, row[1])] = row[9];
        d.placed[name(db, row[1])] = {row[9], int(row[10] >> 16)};
    });
    rows(2, [&](const std::uint32_t* row) { d.modules.insert(name(db, row[0])); });
    rows(5, [&](const std::uint32_t* row) { d.lines.insert({row[1], row[4]}); });
    rows(9, [&](const std::uint32_t* row) { d.code[row[4]] = row[2]; });
    return d;
}

} // namespace kdb
