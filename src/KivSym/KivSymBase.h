#pragma once
// The symbol server of one target: owns the loaded symbol database and answers names, symbols, blocks,
// lines, sources, code attributes and program attributes by name and by address.
//
// Readers hold a shared key on the "kivSym" gate; open and clear run under the loader's exclusive key.
// Lookups share caches and cursors, so each one runs under the server's own lock, and a name text once
// handed out stays valid until the next open or clear, whatever other threads look up meanwhile.

#include "KivDb/KivDb.h"
#include "KivDb/KivDbContent.h"
#include "KivLo/KivState.h"
#include "KivSym/KivSymCursor.h"
#include "KivSym/KivSymNameHash.h"
#include "KivSym/KivSymTargetLinks.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class KivSymBase : public KivServer {
public:
    static constexpr const char* UNDEFINED_NAME = "Undefined_name";
    // findByAddress flags and result bits.
    enum : int { WANT_SYMBOL = 1, WANT_SOURCE = 2, WANT_LABELS = 4 };
    enum : int { FOUND_FUNCTION = 1, FOUND_SOURCE = 2, FOUND_LABEL = 4 };

    explicit KivSymBase(std::string_view name);
    ~KivSymBase();

    // 0; the negative result of the database open; -4 a required table is missing; -3 a table has the
    // wrong shape. An empty name just clears; every failure leaves the server cleared.
    int open(const std::string& fileName);
    int clear();
    // The program the open database was made from, as the load named it; empty while none is open.
    void setProgramFile(std::string file) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        programFile_ = std::move(file);
    }
    std::string programFile() {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return programFile_;
    }

    const char* getName(std::uint32_t nameIndex);
    int findNameIndex(const char* text);
    int findNameCached(const char* text);
    int findSymbolAt(std::uint32_t address, bool code);
    std::uint32_t findRange(std::uint32_t address);
    // Length of the value text, -1 when the attribute does not exist. With a size of at least 1 the value
    // is copied, cut to size − 1 characters.
    int getAttribute(const char* name, char* buffer, int bufferSize);
    std::string getAttributeString(const char* name);
    int getAttributeNumber(const char* name, std::int32_t* number);
    int getBlockAt(std::uint32_t address, std::uint32_t* block);
    int getLineAt(std::uint32_t address, std::uint32_t* line);
    // The source name is cut to the buffer's size, terminator included.
    int findByAddress(std::uint32_t address, std::uint32_t* symbol, char* sourceName, std::size_t sourceSize,
                      std::uint32_t* lineNumber, int flags);
    std::uint32_t getAge();

    // Direct access for the symbol accessors and the data source; a cleared server answers with empty
    // stand-in tables.
    KivDbTable* getTable(kivdb::Content content) const { return tables_[content]; }
    KivDb& getDb() { return db_; }
    std::uint32_t sortedNameCount() {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        prepareNames();
        return sortedNames_;
    }

    KivGate<KivState>& stateGate() { return stateGate_; }
    KivGate<KivSymTarget>& targetGate() { return targetGate_; }

private:
    void forget();
    int clearLocked();
    int fail(int result);
    void countNames();
    void prepareNames();
    // Name k of the sorted ones, or null when it does not lie whole and terminated in the pool.
    const char* checkedName(std::uint32_t k) const;
    const char* sortedName(std::uint32_t k) const;
    int searchSorted(const char* text) const;
    // With prepared, the names are checked and hashed first; without, a halving search finds it.
    int findNameIndexLocked(const char* text, bool prepared = true);
    const char* attributeText(const char* name);
    int getBlockAtLocked(std::uint32_t address, std::uint32_t* block);
    // The symbol table's search by address (equal, or with orBelow the highest below), answered through
    // the symbol cursor when the table has its index.
    int symbolByAddress(std::uint32_t address, bool orBelow);
    bool readSymbol(int record, std::uint32_t* out);
    // The symbol that starts block b or the nearest enclosing block with one (outwards past labels
    // unless they are wanted), read into out; -1 when none.
    int blockSymbol(int b, std::uint32_t* out, int flags);
    void findSymbolByAddress(std::uint32_t address, std::uint32_t* symbol, int flags, int& result);
    // findSymbolByAddress's steps. The remembered answers of a block (null without a block), and the
    // symbol that starts it or an enclosing one, read into out; -1 when none.
    struct BlockMemo;
    BlockMemo* blockMemo(int block, int flags);
    int innermostBlockSymbol(int block, BlockMemo& memo, std::uint32_t* out, int flags);
    // From the candidate (or, without one, the nearest symbol below the address) down past the symbols
    // that do not name the address; out's type is 0 when none does.
    void findNamingSymbol(std::uint32_t address, int candidate, std::uint32_t* out, int flags, int& result);
    // Symbol s read into out: false when it cannot be read or lies beyond the reach of a search below.
    bool readWithinReach(int s, std::uint32_t below, std::uint32_t* out);
    // Whether the symbol in out names the address: a function without a flat address, a label outside
    // every module, or anything else that is not a label.
    bool namesAddress(std::uint32_t* out, int flags, int& result);
    // The function among the symbols with neither a flat nor a processor address, read into out.
    bool functionWithoutAddress(std::uint32_t* out);
    bool answerIsFunction(BlockMemo* memo, std::uint32_t type);
    void findSourceByAddress(std::uint32_t address, char* sourceName, std::size_t sourceSize,
                             std::uint32_t* lineNumber, int& result);
    bool isFunctionType(std::uint32_t type);
    const char* sourcePath(std::uint32_t source);
    int symbolNamed(std::uint32_t nameIndex);
    void tellUnwinder(bool afterOpen);

    std::recursive_mutex lock_;
    std::string programFile_;
    KivDb db_;
    std::array<KivDbTable*, kivdb::CONTENT_COUNT> tables_{};
    // Sorted names: their count and, in the image, the name index and the name pool.
    std::uint32_t sortedNames_ = 0;
    bool namesCounted_ = false;
    bool namesPrepared_ = false;
    const std::uint8_t* nameIndex_ = nullptr;
    const std::uint8_t* namePool_ = nullptr;
    std::uint64_t namePoolSize_ = 0;
    KivSymNameHash nameHash_;
    // Names outside the sorted ones, copied once each, so their texts stay put.
    std::map<std::uint32_t, std::string> nameBuffer_;
    std::string cachedName_;
    int cachedResult_ = -1;
    // Per sorted name, the one symbol of that name: -1 none, -2 several (searched for).
    std::vector<std::int32_t> symbolOfName_;
    KivSymCursor blockCursor_;
    KivSymCursor lineCursor_;
    KivSymCursor symbolCursor_;
    // Per block, the symbol blockSymbol answers without and with labels with a copy of its row, and
    // whether the type last found for an address in the block is a function's; made by the first
    // lookup. The copy spares a lookup the read of a symbol row elsewhere in the image.
    static constexpr std::int32_t UNKNOWN_SYMBOL = -2;
    struct BlockMemo {
        std::int32_t symbol = UNKNOWN_SYMBOL;
        std::uint32_t type = 0;
        std::int32_t function = -1; // -1 not yet known for that type
        std::array<std::uint32_t, kivdb::symb::COLUMNS> row{};
    };
    std::array<std::vector<BlockMemo>, 2> blockSymbol_;
    // Per source record, its path's text once read: the name texts stay put until the next open.
    std::vector<const char*> sourcePath_;
    int rangeHit_ = -1;
    std::uint32_t age_ = 0;
    KivGate<KivState> stateGate_;
    KivGate<KivSymTarget> targetGate_;
};
