/*
 * Prepares and observes what the database tests work on: scratch folders, raw file bytes, captured
 * reports and ready-made databases. TempFolder and ReportCapture set things up in their
 * constructors and undo them in their destructors, so a test has to keep them alive while it uses
 * the folder or the sinks. The sample database is built with addRows and addName, and its tables
 * refer to one another by number, which makes the order of the calls part of its content. Setup
 * failures that are checked throw instead of returning.
 */
#include "KivDbTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivdb-test-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
    // in a zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = name.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which would end the
    // program if it came out of a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ReportCapture::ReportCapture() {
    // The sinks hold this, so the object must stay at its address while they are installed. Nested
    // captures have to end in reverse order, or an outer one's sinks would be put back wrongly.
    previousLog_ = setKivDbLogSink(
        [this](int level, const char* message, const char*, int) { messages.emplace_back(level, message); });
    previousAssert_ = setKivDbAssertSink(
        [this](const char* expression, const char*, int) { assertions.emplace_back(expression); });
}

ReportCapture::~ReportCapture() {
    setKivDbLogSink(previousLog_);
    setKivDbAssertSink(previousAssert_);
}

bool ReportCapture::logged(const std::string& message, int level) const {
    for (const auto& [l, text] : messages)
        if (l == level && text == message)
            return true;
    return false;
}

bool ReportCapture::asserted(const std::string& expression) const {
    for (const auto& text : assertions)
        if (text == expression)
            return true;
    return false;
}

KivDbTable* addRows(KivDb& db, int columns, const std::vector<std::vector<std::uint32_t>>& rows) {
    KivDbTable* table = db.addTable(columns);
    if (!table)
        throw std::runtime_error("cannot add a table");
    for (const auto& row : rows)
        if (table->append(row.data()) < 0)
            throw std::runtime_error("cannot append a row");
    return table;
}

namespace {

constexpr std::uint32_t N = KIVDB_NONE;

void addName(KivDbTable* names, std::vector<std::uint32_t>& offsets, const char* text) {
    // The terminating zero is stored too. With the stride of length + 4 that copyDatabase walks
    // by, "", "main", "x" and "counter" start at 0, 5, 14 and 20.
    offsets.push_back(std::uint32_t(names->appendVar(text, std::uint32_t(std::strlen(text) + 1))));
}

} // namespace

void buildSymbolDb(KivDb& db, bool finished) {
    const char* tags[] = {"SYMB", "MODU", "SORC", "BLOC", "LINE", "TYPE", "MEMB",
                          "RANG", "CODE", "ATTR", "CATT", "NAME", "INAM", "CODB"};
    std::vector<std::vector<std::uint32_t>> directory;
    for (std::uint32_t i = 0; i < 14; ++i) {
        char tag[5] = {};
        std::memcpy(tag, tags[i], 4);
        directory.push_back({kivDbTag(tag), i + 1});
    }
    // The directory must be the first table: it then has number 0, and the tag at index i belongs
    // to table i + 1. Moving one of the tables below would make its entry point elsewhere.
    addRows(db, 2, directory);
    // Names: 0 "", 1 "counter", 2 "main", 3 "x" (sorted), pool in another order.
    KivDbTable* symbols = addRows(db, 11,
                                  {{0x8000, 2, 13, 0, 0, 0, N, N, 0, 0x8000, 0},
                                   {0x20001000, 1, 5, 0x10, 0, 0, N, N, 0, 0x1000, 0x00050000},
                                   {0, 3, 15, 1, 0, 0, 0, 0, 1, 0, 0},
                                   {0x8000, 2, 100, 0, 0, 0, N, N, 0, 0x8000, 0}});
    addRows(db, 4, {{2, 2, 0, 1}});
    KivDbTable* sources = addRows(db, 3, {{1, 0, 3}});
    KivDbTable* blocks = addRows(db, 6, {{0x8000, 0x8013, N, 0, 2, 1}, {0x8004, 0x8010, 0, 0, N, 0}});
    KivDbTable* lines = addRows(
        db, 6, {{0x8000, 10, 0, 0, 0x8000, 0}, {0x8004, 12, 0, 0, 0x8004, 0}, {0x8010, 11, 0, 0, 0x8010, 0}});
    KivDbTable* types = addRows(db, 7, {{0x39, 2, 0, 0, 15, N, 0}});
    addRows(db, 4, {{3, 15, 4, 0}});
    addRows(db, 4, {{0x8004, 0x8010, 4, 1}});
    addRows(db, 6, {{0x8000, 0, 20, 0, 0x8000, 0}});
    addRows(db, 2, {{2, 1}});
    KivDbTable* codeAttributes = addRows(db, 4, {{0, 0x8000, 0x8013, 1}});
    KivDbTable* names = db.addTable(0);
    std::vector<std::uint32_t> pool;
    addName(names, pool, "");
    addName(names, pool, "main");
    addName(names, pool, "x");
    addName(names, pool, "counter");
    // One pool offset per name in sorted order, so name 2 is pool[1], "main". The last row holds
    // N, not an offset.
    addRows(db, 1, {{pool[0]}, {pool[3]}, {pool[1]}, {pool[2]}, {N}});
    KivDbTable* code = db.addTable(0);
    std::uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = std::uint8_t(0xA0 + i);
    code->appendVar(bytes, sizeof bytes);
    if (!finished)
        return;
    symbols->createIndex2(1, 6);
    symbols->createMap(0);
    symbols->createIndex2(0, 2);
    lines->createIndex(0);
    lines->createIndex2(2, 1);
    blocks->createIndex(0);
    blocks->createIndex(1);
    codeAttributes->createIndex(1);
    types->createIndex2(1, 0);
    (void)sources;
}

void copyDatabase(KivDb& from, KivDb& to) {
    for (std::uint32_t i = 0; i < from.header.nofTables; ++i) {
        KivDbTable* source = from.getTable(int(i));
        // The new tables get the numbers of the old ones only if the target starts without tables.
        // The index and map table numbers copied below rely on that.
        KivDbTable* copy = to.addTable(source->header.isVar ? 0 : int(source->header.nofColumns));
        if (!copy)
            throw std::runtime_error("cannot add a table");
        if (source->header.isVar) {
            // For a variable table nofRecords is the extent in bytes and a record is addressed by
            // its offset. The first getVar asks for the length alone, the second fills a buffer of
            // that size.
            for (std::uint32_t at = 0; at < source->header.nofRecords;) {
                std::uint32_t length = 0;
                source->getVar(int(at), nullptr, 0, &length);
                std::vector<std::uint8_t> record(length);
                source->getVar(int(at), record.data(), length, &length);
                copy->appendVar(record.data(), length);
                at += length + 4;
            }
            continue;
        }
        std::uint32_t record[KIVDB_MAX_COLUMNS];
        for (std::uint32_t r = 0; r < source->header.nofRecords; ++r) {
            source->get(int(r), record);
            copy->append(record);
        }
        // Index and map tables were copied like all others, so nothing is built again; the columns
        // just have to refer to them.
        for (std::uint32_t c = 0; c < source->header.nofColumns; ++c) {
            copy->header.columns[c].hasIndex = source->header.columns[c].hasIndex;
            copy->header.columns[c].hasMap = source->header.columns[c].hasMap;
            copy->header.columns[c].secondColumn = source->header.columns[c].secondColumn;
            copy->header.columns[c].indexTable = source->header.columns[c].indexTable;
            copy->header.columns[c].mapTable = source->header.columns[c].mapTable;
        }
    }
}
