#pragma once
// A database a reader has filled, with its rows read back as the tests compare them.

#include "Filverto/KivDbMk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Row = std::vector<std::uint32_t>;

struct ScannedDatabase {
    bool ok = false;
    std::string out;
    std::unique_ptr<KivDbMk> db = std::make_unique<KivDbMk>("KivSymBase");

    std::uint32_t rows(KivDbMkTable t) { return db->table(t)->header.nofRecords; }
    Row row(KivDbMkTable t, int i) {
        Row r(db->table(t)->header.nofColumns);
        EXPECT_GE(db->table(t)->get(i, r.data()), 0) << "row " << i;
        return r;
    }
    std::string name(std::uint32_t index) { return db->getName(std::int32_t(index)); }
};
