#pragma once
// Hand-made symbol databases for what a compiler never writes: missing or misshapen content tables,
// holes in the name index, lines sharing one address. Names are given up front and kept sorted; rows
// refer to them by text.

#include "KivDb/KivDb.h"
#include "KivDb/KivDbContent.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class SymDbBuilder {
public:
    using Row = std::vector<std::uint32_t>;

    // Names in any order; they become the sorted names (equal ones only where a test wants them). Extra names
    // follow a hole in the name index.
    explicit SymDbBuilder(std::multiset<std::string> names, std::vector<std::string> extraNames = {});

    std::uint32_t name(const std::string& text) const;
    void add(kivdb::Content content, Row row) { rows_[content].push_back(std::move(row)); }
    void attribute(const std::string& key, const std::string& value) {
        add(kivdb::ATTR, {name(key), name(value)});
    }
    // A code section: its CODE row and its bytes in CODB.
    void code(std::uint32_t address, std::vector<std::uint8_t> bytes, std::uint32_t cpuValue = 0,
              std::uint32_t cpuTypeSpace = 0) {
        add(kivdb::CODE, {address, 0, std::uint32_t(bytes.size()), bodyEnd_, cpuValue, cpuTypeSpace});
        bodyEnd_ += 4 + std::uint32_t(bytes.size());
        bodies_.push_back(std::move(bytes));
    }
    // Leaves a table out of the directory, or gives it another column count.
    void omit(kivdb::Content content) { omitted_.insert(content); }
    void reshape(kivdb::Content content, int columns) { columns_[content] = columns; }
    // Creates the content tables last first, so that only the directory says which is which.
    void reverseTables() { reversed_ = true; }
    // Writes the database with the indexes and maps a finished one carries; false on failure.
    bool write(const std::string& fileName);

private:
    std::vector<std::string> sorted_, extra_;
    std::map<int, std::vector<Row>> rows_;
    std::set<int> omitted_;
    std::map<int, int> columns_;
    bool reversed_ = false;
    std::vector<std::vector<std::uint8_t>> bodies_;
    std::uint32_t bodyEnd_ = 0;
};
