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
#include <thread>
#include <vector>

struct KivDbHeader {
    std::uint32_t magic = KIVDB_MAGIC;
    std::uint32_t headerSize = KIVDB_HEADER_SIZE;
    std::uint32_t version = KIVDB_VERSION;
    std::uint32_t extraOffset = 0;
    std::uint32_t nofTables = 0;
};

class KivDb {
public:
    // A write in two steps, between beginWrite and endWrite.
    struct Writing {
        KivDbFile out;
        std::string fileName;
        std::string made; // the file beside the name, renamed over it once whole
        bool beside = false;
        int result = 0;                      // the first failure, as write gives it
        std::uint32_t ready = 0;             // tables whose data the thread writes
        std::vector<std::uint64_t> headerAt; // where their headers go
        std::thread thread;
        bool dataWritten = true; // the thread's outcome
        int error = 0;           // errno where it failed
        bool settled = false;    // written whole, or its failure cleaned up
        Writing() = default;
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
        // Left unfinished: the file made beside is removed.
        ~Writing();
        // Closes the file, and removes it where it was made beside; gives the failure back.
        int fail(int failure);
    };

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
    // The same file written in two steps, for a database whose first tables are final while the others
    // are still made: beginWrite writes the data of the first `ready` tables built in memory on a thread
    // of its own, and the caller meanwhile adds tables and changes headers, but no data of those; endWrite
    // writes the rest and every header, with the result write gives (Writing is above).
    std::unique_ptr<Writing> beginWrite(const std::string& fileName, Replace replace, std::uint32_t ready);
    int endWrite(std::unique_ptr<Writing> writing);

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
