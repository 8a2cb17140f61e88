// The reader against damaged files: random mutations of a complete database must be refused with an
// error or, when accepted, be searched and dumped without reading outside the image. Run under the
// address sanitizer this proves the bounds; the random start is fixed so that a failure repeats.

#include "KivDbTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace {

std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

// The words that mutations aim at most of the time: the header words that mean something (file header,
// table headers, the descriptors of the columns in use) and the data words, except the bitmaps of the
// hash maps, which are most of the file and hold nothing a reader trusts.
struct Targets {
    std::vector<std::size_t> header, data;
};

Targets targetWords(const std::vector<std::uint8_t>& bytes) {
    Targets targets;
    targets.header = {0, 4, 8, 12, 16};
    std::size_t at = 20;
    for (std::uint32_t i = 0; i < wordAt(bytes, 16); ++i) {
        const bool isVar = wordAt(bytes, at + 8) & 1;
        const std::uint32_t columns = wordAt(bytes, at + 12);
        const std::uint64_t size = isVar ? wordAt(bytes, at + 4) : 4ull * wordAt(bytes, at + 4) * columns;
        for (std::size_t w = 0; w < 16 + 20 * std::size_t(std::max(columns, 1u)); w += 4)
            targets.header.push_back(at + w);
        const std::uint64_t aimed = (isVar && size == 4 + HASHMAP_SIZE) ? 4 : size;
        for (std::size_t w = 0; w + 4 <= aimed; w += 4)
            targets.data.push_back(at + 336 + w);
        at += 336 + size;
    }
    return targets;
}

void exercise(KivDb& db, std::mt19937& random) {
    std::ostringstream out;
    db.dump(out);
    KivDb::setDetailedDump(true);
    db.dump(out);
    KivDb::setDetailedDump(false);
    db.getExtraData();
    const std::uint32_t keys[] = {0, 1, 2, 0x8000, 0x8004, 0x20001000, 0xFFFFFFFF, std::uint32_t(random())};
    for (std::uint32_t t = 0; t < db.header.nofTables; ++t) {
        KivDbTable* table = db.getTable(int(t));
        if (table->header.isVar) {
            std::uint32_t length = 0;
            char buffer[64];
            for (std::uint32_t at = 0; at < table->header.nofRecords && at < 100000;) {
                if (table->getVar(int(at), buffer, sizeof buffer, &length) < 0)
                    break;
                at += length + 4;
            }
            table->getVar(int(random() % (table->header.nofRecords + 8)), buffer, sizeof buffer, &length);
            table->findString("main", 5);
            continue;
        }
        for (int c = 0; c < int(table->header.nofColumns); ++c) {
            for (std::uint32_t key : keys) {
                for (int mode : {1, 2, 3, 4, 5, 9, 11, 13})
                    table->find(c, key, mode);
                table->findByIndex2(c, key, (c + 1) % int(table->header.nofColumns), key);
                db.find2(table, c, key, int(table->header.columns[c].secondColumn), key);
            }
            KivDbQuery query(table);
            query.setConditions(c, KIVDB_EQUAL, keys[random() % 8], 0, KIVDB_EQUAL | KIVDB_LESS, 0x8000);
            for (int more = query.first(), n = 0; more && n < 1000; more = query.next(), ++n)
                ;
            KivDbIndexIter iter(table, c);
            for (std::uint32_t key : keys) {
                iter.seek(key);
                iter.prev();
                iter.next();
                iter.next();
            }
        }
    }
}

} // namespace

TEST(KivDbMutationTest, DamagedFilesAreRefusedOrReadWithinTheImage) {
    TempFolder folder;
    KivDb built;
    buildSymbolDb(built, true);
    ASSERT_EQ(built.write(folder.file("good.kdb")), 0);
    const auto good = readBytes(folder.file("good.kdb"));
    const auto targets = targetWords(good);
    const std::uint32_t interesting[] = {
        0,   1,    2,          4,          16,         17,         31,         32,         33,     335,
        336, 8192, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x30486A17, 0x246D6C01, 0x10000};

    ReportCapture reports; // keeps the reports of thousands of refusals off the console
    std::mt19937 random(0x6b6462);
    int accepted = 0, refused = 0;
    for (int iteration = 0; iteration < 1000; ++iteration) {
        auto bytes = good;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 4) {
            case 0: // a header or data word set to a value that tests a limit
            case 1: {
                const auto& words = random() % 2 ? targets.header : targets.data;
                std::size_t at = words[random() % words.size()];
                std::uint32_t v = interesting[random() % std::size(interesting)];
                if (random() % 2)
                    v = wordAt(bytes, at) + std::uint32_t(random() % 5) - 2;
                for (int i = 0; i < 4; ++i)
                    bytes[at + i] = std::uint8_t(v >> (8 * i));
                break;
            }
            case 2: // any byte of the file, data included
                bytes[random() % bytes.size()] = std::uint8_t(random());
                break;
            default: // cut short
                if (random() % 4 == 0)
                    bytes.resize(random() % bytes.size());
                break;
            }
        }
        writeBytes(folder.file("mutated.kdb"), bytes);
        KivDb db;
        int result = db.open(folder.file("mutated.kdb"), iteration % 2 == 0);
        if (result < 0) {
            ASSERT_GE(result, -3) << iteration;
            ASSERT_EQ(db.header.nofTables, 0u) << iteration;
            ++refused;
            continue;
        }
        ASSERT_EQ(result, 0) << iteration;
        ++accepted;
        exercise(db, random);
    }
    EXPECT_GT(accepted, 150);
    EXPECT_GT(refused, 150);
}
