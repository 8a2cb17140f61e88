#pragma once
// The symbol database under construction: the converter's readers add names, code bytes, symbols and
// lines; finish merges equal names, removes duplicate symbols, builds the search indexes and orders the
// code table, after which the database is written.

#include "KivDb/KivDb.h"

#include <cstdint>
#include <string>

class AddressTable;
class KivDbScratch;
class KivDbWorkers;

// Table numbers in the database the maker creates.
enum KivDbMkTable : int {
    MkDirectory = 0,
    MkSymbol,
    MkModule,
    MkSource,
    MkBlock,
    MkLine,
    MkType,
    MkMember,
    MkRange,
    MkCode,
    MkAttrib,
    MkCodeAttr,
    MkNames,
    MkNameIndex,
    MkCodeBytes,
    MkTableCount
};

// Columns of the tables the readers fill.
constexpr int SymbolColumns = 11, ModuleColumns = 4, SourceColumns = 3, BlockColumns = 6, LineColumns = 6,
              TypeColumns = 7, MemberColumns = 4, RangeColumns = 4, CodeColumns = 6, AttribColumns = 2,
              CodeAttrColumns = 4;

class KivDbMk {
public:
    explicit KivDbMk(const char* name = nullptr);
    ~KivDbMk() = default;
    KivDbMk(const KivDbMk&) = delete;
    KivDbMk& operator=(const KivDbMk&) = delete;

    int createTables();
    int addName(const std::string& text) { return addName(text.c_str(), text.size()); }
    // A text of the given length with its terminator behind it.
    int addName(const char* text, std::size_t length);
    // The text of a name row, whatever its length; "Undefined_name" for a row that cannot be read.
    std::string getName(std::int32_t row);
    int addData(const void* bytes, std::uint32_t size, std::uint32_t count);
    // Every table of fixed records takes at most this many (the database's own limit unless lowered).
    void setRecordLimit(std::uint64_t limit);
    // Why a record was refused for want of room in a table ("its symbols take more than ..."), or null
    // while every table had room.
    const char* fullMessage();
    int AddSymbol(const std::uint32_t* row);
    int SetSymbol(int number, const std::uint32_t* row);
    int addLine(const std::uint32_t* row);
    int setLine(int number, const std::uint32_t* row);
    // With a file named by writeWhileFinishing, the tables final first are written to it while the
    // indexes are sorted; write then completes that file. 0, or -1 when a step failed: it printed why, and
    // the database must not be written.
    int finish(int dumpLevel);
    void writeWhileFinishing(const std::string& fileName, KivDb::Replace replace) {
        early_ = {fileName, replace};
    }
    // 0, or -1 when the table could not be read or written back (said on the console).
    int replace_names(KivDbTable* table, int column, std::uint32_t bound, const std::int32_t* map);
    // In a scratch area and with its threads, parts of the work run side by side; the result is the same.
    // Without one, in memory of its own on the calling thread. 0, or -1 when the names could not be read,
    // sorted or renumbered (said on the console).
    int sortNames(KivDbScratch* scratch = nullptr);
    // Orders the code table by section and address. 0, or -1 when it could not be read or written back.
    int dumpCode(int dumpLevel);
    void dumpSymbol(const char* label, int number, const std::uint32_t* row);
    void setStartAddress(std::uint32_t) {}
    void setInputName(int) {}

    KivDb& database() { return db_; }
    KivDbTable* table(KivDbMkTable which) { return tables_[which]; }
    int write(const std::string& fileName, KivDb::Replace replace = KivDb::Replace::Beside) {
        if (writing_ && early_.fileName == fileName && early_.replace == replace)
            return db_.endWrite(std::move(writing_));
        writing_.reset();
        return db_.write(fileName, replace);
    }

    AddressTable* addressTable = nullptr;
    // Threads the finishing steps (the sort of the names, the indexes) may use: the cores the process may
    // run on. The database is the same with any number.
    unsigned threads;
    // The finishing takes a thread for this many rows of its largest table, and at most this many: the
    // sorts' steps are short, and more threads make each of them slower than they save (a 64-unit
    // program: 4.08 s of processor time with four, 4.37 s with eleven, the same wall time).
    static constexpr std::size_t FinishRowsPerThread = std::size_t(1) << 17;
    static constexpr unsigned MostFinishThreads = 4;
    int nameCount = 0;
    std::uint64_t totalCodeSize = 0;

private:
    int storeSymbol(int number, const std::uint32_t* row, bool append);
    // 1 when symbols were removed, 0 when none was, -1 when the table could not be read. Its keys are
    // sorted in the scratch area.
    int removeDuplicateSymbols(KivDbScratch& scratch);
    // Gives every table's names their numbers after the sort; 0, or -1 when a table could not be renamed.
    int renumberNames(KivDbScratch& scratch, std::uint32_t names, const std::int32_t* nameChange);

    KivDb db_;
    KivDbTable* tables_[MkTableCount] = {};
    std::string fullMessage_;
    struct {
        std::string fileName;
        KivDb::Replace replace = KivDb::Replace::Beside;
    } early_;
    std::unique_ptr<KivDb::Writing> writing_;
};
