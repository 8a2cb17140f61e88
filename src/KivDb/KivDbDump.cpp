// The text dumps of a table and of a whole database.

#include "KivDb/KivDb.h"
#include "KivDb/KivDbTable.h"

#include <atomic>
#include <cstdio>
#include <ostream>
#include <vector>

namespace {

// One switch for all databases, atomic so that it can be set while another thread reads it.
std::atomic<bool> detailed{false};
constexpr std::uint32_t NAME_LIMIT = 1024;

// Small values and "none" read better as decimals; addresses and other large words as hexadecimal.
void writeValue(std::ostream& out, std::uint32_t v) {
    char text[32];
    // Both forms are 11 characters wide, which keeps the columns aligned: 65535 prints as a
    // decimal, 65536 as 0x00010000, and 0xFFFFFFFF as -1 through the signed cast.
    if (v < 0x10000 || v == 0xFFFFFFFF)
        std::snprintf(text, sizeof text, " %10ld", long(std::int32_t(v)));
    else
        std::snprintf(text, sizeof text, " 0x%08X", unsigned(v));
    out << text;
}

void writeRecordNumber(std::ostream& out, long number) {
    char text[32];
    std::snprintf(text, sizeof text, "%5ld:", number);
    out << text;
}

} // namespace

void KivDb::setDetailedDump(bool on) {
    detailed = on;
}
bool KivDb::detailedDump() {
    return detailed;
}

void KivDbTable::dump(std::ostream& out) {
    out << "Table #" << number_ << "\n";
    if (header.isVar) {
        out << "  Skipped (variable record)\n";
        return;
    }
    std::uint32_t record[KIVDB_MAX_COLUMNS];
    for (std::uint32_t r = 0; r < header.nofRecords; ++r) {
        // An unreadable record ends the dump of this table only; KivDb::dump goes on with the next
        // one.
        if (get(int(r), record) < 0)
            return;
        writeRecordNumber(out, long(r));
        for (std::uint32_t c = 0; c < header.nofColumns; ++c)
            writeValue(out, record[c]);
        out << "\n";
    }
}

void KivDb::dump(std::ostream& out) {
    if (detailedDump()) {
        dumpDetailed(out);
        return;
    }
    for (std::uint32_t i = 0; i < header.nofTables; ++i)
        tables_[i]->dump(out);
}

// Writes eight record tables in a fixed order, then the names reached through INAM, then the code
// blocks reached through CODE. Because the sections follow one another, a missing early table also
// suppresses the later ones.
void KivDb::dumpDetailed(std::ostream& out) {
    KivDbTable* directory = tableAt(0);
    // A tag that the directory lacks (or that names no table) ends the dump there.
    auto byTag = [&](std::uint32_t tag) -> KivDbTable* {
        // The directory needs the tag in column 0 and the table number in column 1. An empty
        // database has no table 0, so every lookup gives null and nothing is written.
        if (!directory || directory->header.isVar || directory->header.nofColumns < 2)
            return nullptr;
        int entry = directory->find(0, tag, KIVDB_EQUAL);
        std::uint32_t number = 0;
        if (entry < 0 || directory->get(entry, 1, &number) < 0)
            return nullptr;
        return tableAt(number);
    };
    for (std::uint32_t tag : {kivDbTag("SYMB"), kivDbTag("MODU"), kivDbTag("SORC"), kivDbTag("BLOC"),
                              kivDbTag("LINE"), kivDbTag("TYPE"), kivDbTag("MEMB"), kivDbTag("RANG")}) {
        KivDbTable* table = byTag(tag);
        if (!table)
            return;
        table->dump(out);
    }

    KivDbTable* nameIndex = byTag(kivDbTag("INAM"));
    KivDbTable* names = byTag(kivDbTag("NAME"));
    if (!nameIndex || !names)
        return;
    out << "Table NAMES\n";
    std::vector<char> name(NAME_LIMIT + 1);
    for (std::uint32_t k = 0;
         !nameIndex->header.isVar && nameIndex->header.nofColumns >= 1 && k < nameIndex->header.nofRecords;
         ++k) {
        std::uint32_t offset = 0;
        // A KIVDB_NONE entry ends the name list, but the code section still follows.
        if (nameIndex->get(int(k), 0, &offset) < 0 || offset == KIVDB_NONE)
            break;
        std::uint32_t length = 0;
        // Wiping the buffer removes the previous name. It is one byte longer than NAME_LIMIT, so a
        // name that fills the limit still ends in a zero.
        std::fill(name.begin(), name.end(), '\0');
        // getVar is given an int, so larger offsets are turned away before the cast. A name that
        // cannot be read shows as an empty pair of bars.
        if (offset > 0x7FFFFFFF || names->getVar(int(offset), name.data(), NAME_LIMIT, &length) < 0)
            name[0] = '\0';
        writeRecordNumber(out, long(k));
        out << "|" << name.data() << "|\n";
    }

    KivDbTable* codes = byTag(kivDbTag("CODE"));
    KivDbTable* bytes = byTag(kivDbTag("CODB"));
    if (!codes || !bytes)
        return;
    out << "Table CODES\n";
    // The first three columns are printed, and the fourth is the offset of the bytes in CODB.
    if (codes->header.isVar || codes->header.nofColumns < 4)
        return;
    std::uint32_t record[KIVDB_MAX_COLUMNS];
    std::vector<std::uint8_t> block;
    for (std::uint32_t r = 0; r < codes->header.nofRecords; ++r) {
        if (codes->get(int(r), record) < 0)
            return;
        writeRecordNumber(out, long(r));
        for (int c = 0; c < 3; ++c)
            writeValue(out, record[c]);
        out << "\n";
        std::uint32_t length = 0;
        // The first getVar call passes no buffer and only asks for the length; the second fills a
        // block of that size. If the length cannot be had, the record is listed without bytes.
        if (record[3] <= 0x7FFFFFFF && bytes->getVar(int(record[3]), nullptr, 0, &length) == 0) {
            block.resize(length);
            bytes->getVar(int(record[3]), block.data(), length, &length);
            char text[32];
            // Sixteen bytes go on a line, each headed by its address: a block of 20 bytes at
            // 0x1000 gives 00001000 with 16 bytes and 00001010 with the last 4.
            for (std::uint32_t at = 0; at < length; at += 16) {
                std::snprintf(text, sizeof text,
                              "          %08lX:", static_cast<unsigned long>(record[0] + at));
                out << text;
                for (std::uint32_t i = at; i < length && i < at + 16; ++i) {
                    std::snprintf(text, sizeof text, " %02x", unsigned(block[i]));
                    out << text;
                }
                out << "\n";
            }
        }
        out << "\n";
    }
}
