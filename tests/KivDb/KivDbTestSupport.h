#pragma once
// Shared helpers of the database tests: a temporary folder, file bytes, captured log and assertion
// reports, and a small symbol database with every content table, index and map a finished one carries.

#include "KivDb/KivDb.h"
#include "KivDb/KivDbIndexIter.h"
#include "KivDb/KivDbLog.h"
#include "KivDb/KivDbQuery.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<std::uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Collects what the library reports while it lives; restores the previous sinks afterwards.
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    bool logged(const std::string& message, int level = 2) const;
    bool asserted(const std::string& expression) const;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::string> assertions;

private:
    KivDbLogSink previousLog_;
    KivDbAssertSink previousAssert_;
};

// Builds a fixed table with the given rows.
KivDbTable* addRows(KivDb& db, int columns, const std::vector<std::vector<std::uint32_t>>& rows);

// The sample symbol database: directory, the fourteen content tables in the converter's order and, when
// asked, the indexes and maps of a finished database.
void buildSymbolDb(KivDb& db, bool finished);

// Copies every table of an opened database into a new one built table by table.
void copyDatabase(KivDb& from, KivDb& to);
