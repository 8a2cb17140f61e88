#pragma once
// The symbol database (.kdb): a list of numbered tables read whole into memory, or built table by table
// and written. The symbol content is a convention on top, found through the directory in table 0.

#include "KivDb/KivDbFile.h"
#include "KivDb/KivDbFormat.h"
#include "KivDb/KivDbTable.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

struct KivDbHeader {
    std::uint32_t magic = KIVDB_MAGIC;
    std::uint32_t headerSize = KIVDB_HEADER_SIZE;
    std::uint32_t version = KIVDB_VERSION;
    std::uint32_t extraOffset = 0;
    std::uint32_t nofTables = 0;
};

class KivDb {
public:
    KivDb() = default;
    ~KivDb();
    KivDb(const KivDb&) = delete;
    KivDb& operator=(const KivDb&) = delete;

    // 0; -1 the file cannot be opened or a hash map allocated; -2 it cannot be read or holds a table that
    // reaches past its end; -3 a header is wrong or the tables do not fit together.
    int open(const std::string& fileName, bool loadMaps);
    KivDbTable* getTable(int i);
    // nofColumns 0 makes a variable table, KIVDB_PLACEHOLDER an empty stand-in without file.
    KivDbTable* addTable(int nofColumns);
    void close();
    // 0; -1 the file cannot be created or reopened; -2 the header cannot be written; -3 a table or the
    // extra block cannot be written; -4 the file cannot be closed. Where the caller writes to a name of
    // its own that it renames when done, `Replace::InPlace` writes that file itself: a second file beside
    // it, renamed over it, would make ext4 write the whole database out while the caller waits.
    enum class Replace { Beside, InPlace };
    int write(const std::string& fileName, Replace replace = Replace::Beside);

    const std::uint8_t* getExtraData() const;
    void setExtraData(const void* data, std::uint32_t length);

    // Lowest record of a fixed table with column1 = value1 and column2 >= value2 through a two-key index,
    // else the record with both columns equal found by a scan. The record goes to the buffer when given.
    int find2(KivDbTable* table, int column1, std::uint32_t value1, int column2, std::uint32_t value2,
              std::uint32_t* record = nullptr);

    void dump(std::ostream& out);
    // The detailed dump follows the directory and writes names and code bytes; off unless set.
    static void setDetailedDump(bool on);
    static bool detailedDump();

    KivDbHeader header;

private:
    friend class KivDbTable;

    const std::uint8_t* image() const { return image_.data(); }
    std::uint64_t imageSize() const { return image_.size(); }
    // Table i without the assertion: none when there is no such table.
    KivDbTable* tableAt(std::uint32_t i) const;
    int checkColumns(bool loadMaps);
    void dumpDetailed(std::ostream& out);
    void failOpen();

    std::unique_ptr<KivDbTable> tables_[KIVDB_MAX_TABLES];
    KivDbFile file_;
    KivDbImage image_;
    const void* extraData_ = nullptr;
    std::uint32_t extraLength_ = 0;
};
