#include "KivSym/KivSymBase.h"

#include "KivDb/KivDbQuery.h"
#include "core/KivframeDebug.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

using namespace kivdb;

namespace {

// Longest text the name-lookup cache holds; longer names are looked up every time.
constexpr std::size_t CACHED_NAME_MAX = 255;
// Longest name text copied out of a name record that is not among the sorted names.
constexpr std::uint32_t NAME_BUFFER_MAX = 255;
// An address that no block with a symbol at its start holds is named by a symbol at most this far below.
constexpr std::uint32_t SYMBOL_REACH = 4096;
constexpr std::uint32_t NONE = KIVDB_NONE;

struct Required {
    Content content;
    int columns; // 0: no column test
};

constexpr Required REQUIRED[] = {{SYMB, symb::COLUMNS},
                                 {MODU, modu::COLUMNS},
                                 {SORC, sorc::COLUMNS},
                                 {BLOC, bloc::COLUMNS},
                                 {LINE, line::COLUMNS},
                                 {TYPE, type::COLUMNS},
                                 {MEMB, memb::COLUMNS},
                                 {RANG, rang::COLUMNS},
                                 {CODE, code::COLUMNS},
                                 {NAME, 0},
                                 {INAM, 0},
                                 {CODB, 0}};

bool allHex(const char* p) {
    for (; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

bool allDigits(const char* p) {
    if (!*p)
        return false;
    for (; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

} // namespace

KivSymBase::KivSymBase(std::string_view name)
    : KivServer(name), stateGate_(std::string(name) + "-state"), targetGate_(std::string(name) + "-target") {
    clear();
}

KivSymBase::~KivSymBase() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        forget();
    }
    shutdown();
    // The gates go in reverse order of declaration: target first, then state; the database last.
}

void KivSymBase::forget() {
    programFile_.clear();
    blockCursor_ = KivSymCursor();
    lineCursor_ = KivSymCursor();
    symbolCursor_ = KivSymCursor();
    blockSymbol_[0].clear();
    blockSymbol_[1].clear();
    sourcePath_.clear();
    symbolOfName_.clear();
    nameHash_.clear();
    tables_.fill(nullptr);
    rangeHit_ = -1;
    sortedNames_ = 0;
    nameIndex_ = namePool_ = nullptr;
    namePoolSize_ = 0;
    namesCounted_ = namesPrepared_ = false;
    nameBuffer_.clear();
    cachedName_.clear();
    cachedResult_ = -1;
}

int KivSymBase::clear() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return clearLocked();
}

int KivSymBase::clearLocked() {
    forget();
    db_.close();
    // Placeholders answer every lookup with nothing: one for the directory, one per content table.
    db_.addTable(KIVDB_PLACEHOLDER);
    for (int c = 0; c < CONTENT_COUNT; ++c)
        tables_[c] = db_.addTable(KIVDB_PLACEHOLDER);
    tellUnwinder(false);
    return 0;
}

int KivSymBase::fail(int result) {
    clearLocked();
    return result;
}

int KivSymBase::open(const std::string& fileName) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (fileName.empty())
        return clearLocked();
    forget();
    db_.close();
    // A database a user names may be a FIFO or a device: only a file is read, and nothing waits on it.
    const int opened = platform::fileReadProblem(fileName).empty() ? db_.open(fileName, true) : -1;
    if (opened < 0)
        return fail(opened);
    if (db_.header.nofTables == 0)
        return fail(-4);
    KivDbTable* directory = db_.getTable(0);
    if (directory->header.isVar || directory->header.nofColumns < 2)
        return fail(-4);
    auto lookUp = [&](Content content) -> KivDbTable* {
        const int entry = directory->find(0, kivDbTag(CONTENT_TAGS[content]), KIVDB_EQUAL);
        std::uint32_t number = 0;
        if (entry < 0 || directory->get(entry, 1, &number) < 0 || number >= db_.header.nofTables)
            return nullptr;
        return db_.getTable(int(number));
    };
    for (const Required& r : REQUIRED) {
        KivDbTable* table = lookUp(r.content);
        if (!table)
            return fail(-4);
        if (r.columns && (table->header.isVar || table->header.nofColumns != std::uint32_t(r.columns)))
            return fail(-3);
        tables_[r.content] = table;
    }
    for (Content optional : {ATTR, CATT}) {
        KivDbTable* table = lookUp(optional);
        const std::uint32_t columns =
            optional == ATTR ? std::uint32_t(attr::COLUMNS) : std::uint32_t(catt::COLUMNS);
        if (table && (table->header.isVar || table->header.nofColumns != columns))
            return fail(-3);
        tables_[optional] = table ? table : db_.addTable(KIVDB_PLACEHOLDER);
    }
    // Names are read in place: the pool must be byte records and the index one word per name.
    if (!tables_[NAME]->header.isVar || tables_[INAM]->header.isVar || tables_[INAM]->header.nofColumns != 1)
        return fail(-3);
    if (tables_[INAM]->header.nofRecords) {
        nameIndex_ = tables_[INAM]->getPtr(0);
        if (!nameIndex_)
            return fail(-3);
    }
    namePoolSize_ = tables_[NAME]->header.nofRecords;
    namePool_ = namePoolSize_ ? tables_[NAME]->getPtr(0) : nullptr;

    // Everything else that grows with the program (the names' checks and hash, the symbol of each
    // name, the cursors' layouts) is made by the first lookup that needs it: a fresh build is loaded
    // before anyone asks anything of it.
    blockCursor_ = KivSymCursor(db_, tables_[BLOC], bloc::blkbegin, bloc::blkend);
    lineCursor_ = KivSymCursor(db_, tables_[LINE], line::address, line::source, line::number);
    symbolCursor_ = KivSymCursor(db_, tables_[SYMB], symb::address);
    tellUnwinder(true);
    return 0;
}

// The sorted names are the leading entries of the name index before the first empty one.
void KivSymBase::countNames() {
    if (namesCounted_)
        return;
    namesCounted_ = true;
    const std::uint32_t entries = nameIndex_ ? tables_[INAM]->header.nofRecords : 0;
    std::uint32_t k = 0;
    while (k < entries && kivDbLoad32(nameIndex_ + 4ull * k) != NONE)
        ++k;
    sortedNames_ = k;
}

// Makes sure each sorted name lies whole, terminated, inside the pool, and builds their hash. A pool
// that fails the check leaves no sorted names: every name is then read through the bounded copy.
void KivSymBase::prepareNames() {
    countNames();
    if (namesPrepared_)
        return;
    namesPrepared_ = true;
    for (std::uint32_t k = 0; k < sortedNames_; ++k) {
        if (!checkedName(k)) {
            // Names are then read through the bounded copy, so texts read before are read again.
            sortedNames_ = 0;
            sourcePath_.clear();
            return;
        }
    }
    nameHash_.build(sortedNames_, [this](std::uint32_t n) { return sortedName(n); });
}

const char* KivSymBase::checkedName(std::uint32_t k) const {
    const std::uint32_t offset = kivDbLoad32(nameIndex_ + 4ull * k);
    if (!namePool_ || std::uint64_t(offset) + 4 > namePoolSize_)
        return nullptr;
    const std::uint32_t length = kivDbLoad32(namePool_ + offset);
    if (length == 0 || std::uint64_t(offset) + 4 + length > namePoolSize_ ||
        namePool_[offset + 4 + length - 1])
        return nullptr;
    return reinterpret_cast<const char*>(namePool_ + offset + 4);
}

const char* KivSymBase::sortedName(std::uint32_t k) const {
    return reinterpret_cast<const char*>(namePool_ + kivDbLoad32(nameIndex_ + 4ull * k) + 4);
}

const char* KivSymBase::getName(std::uint32_t k) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (k == NONE)
        return UNDEFINED_NAME;
    countNames();
    if (k < sortedNames_) {
        // Before the whole pool is checked each name is checked as it is handed out.
        const char* text = namesPrepared_ ? sortedName(k) : checkedName(k);
        if (text)
            return text;
    }
    auto buffered = nameBuffer_.find(k);
    if (buffered != nameBuffer_.end())
        return buffered->second.c_str();
    std::uint32_t offset = 0, length = 0;
    char text[NAME_BUFFER_MAX + 1] = {};
    if (tables_[INAM]->header.nofRecords <= k || tables_[INAM]->get(int(k), 0, &offset) < 0 ||
        offset == NONE || offset > std::uint32_t(INT_MAX) ||
        tables_[NAME]->getVar(int(offset), text, NAME_BUFFER_MAX, &length) < 0)
        return UNDEFINED_NAME;
    text[length < NAME_BUFFER_MAX ? length : NAME_BUFFER_MAX] = 0;
    return nameBuffer_.emplace(k, text).first->second.c_str();
}

int KivSymBase::searchSorted(const char* text) const {
    if (nameHash_.usable())
        return nameHash_.find(text, [this](std::uint32_t n) { return sortedName(n); });
    std::int64_t lo = 0, hi = std::int64_t(sortedNames_) - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        const char* name = namesPrepared_ ? sortedName(std::uint32_t(mid)) : checkedName(std::uint32_t(mid));
        if (!name)
            return -1;
        const int order = std::strcmp(text, name);
        if (order == 0)
            return int(mid);
        if (order < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

int KivSymBase::findNameIndex(const char* text) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return findNameIndexLocked(text);
}

int KivSymBase::findNameIndexLocked(const char* text, bool prepared) {
    if (prepared)
        prepareNames();
    else
        countNames();
    if (sortedNames_ == 0 || !text)
        return -1;
    const int found = searchSorted(text);
    if (found >= 0 || text[0] == '_')
        return found;
    // Compilers that prefix C names with an underscore: one retry, never a second underscore.
    return searchSorted(("_" + std::string(text)).c_str());
}

int KivSymBase::findNameCached(const char* text) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!text)
        return -1;
    const bool cacheable = std::strlen(text) <= CACHED_NAME_MAX;
    if (cacheable && cachedName_ == text)
        return cachedResult_;
    const int k = findNameIndexLocked(text);
    const int result = k < 0 ? -1 : symbolNamed(std::uint32_t(k));
    if (cacheable) {
        cachedName_ = text;
        cachedResult_ = result;
    }
    return result;
}

int KivSymBase::symbolNamed(std::uint32_t k) {
    if (symbolOfName_.empty() && sortedNames_ > 0) {
        // Most names belong to one symbol: those are answered without a search of the symbol table.
        symbolOfName_.assign(sortedNames_, -1);
        KivDbTable* symbols = tables_[SYMB];
        const std::uint8_t* rows = symbols->header.nofRecords ? symbols->getPtr(0) : nullptr;
        for (std::uint32_t r = 0; rows && r < symbols->header.nofRecords; ++r) {
            const std::uint32_t n =
                kivDbLoad32(rows + 4ull * (std::uint64_t(r) * symb::COLUMNS + symb::name));
            if (n < sortedNames_)
                symbolOfName_[n] = symbolOfName_[n] == -1 ? std::int32_t(r) : -2;
        }
    }
    const std::int32_t only = k < symbolOfName_.size() ? symbolOfName_[k] : -2;
    return only != -2 ? only : tables_[SYMB]->find(symb::name, k, KIVDB_EQUAL);
}

int KivSymBase::findSymbolAt(std::uint32_t address, bool code) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return tables_[SYMB]->findByIndex2(symb::address, address, symb::storageClass,
                                       code ? SC_STATIC : SC_DATA);
}

std::uint32_t KivSymBase::findRange(std::uint32_t address) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    KivDbTable* ranges = tables_[CATT];
    const std::uint32_t count = ranges->header.nofRecords;
    if (count == 0)
        return 0;
    std::uint32_t range[catt::COLUMNS];
    auto holds = [&](std::int64_t record) {
        return record >= 0 && record < std::int64_t(count) && ranges->get(int(record), range) == 0 &&
               range[catt::minAddr] <= address && address <= range[catt::maxAddr];
    };
    // Consecutive addresses mostly stay in the remembered range or move on to a neighbour.
    if (rangeHit_ >= 0 && ranges->get(rangeHit_, range) == 0) {
        if (range[catt::minAddr] <= address && address <= range[catt::maxAddr])
            return range[catt::attr];
        int neighbour = -1;
        if (address > range[catt::maxAddr])
            neighbour = rangeHit_ + 1;
        else if (rangeHit_ >= 1)
            neighbour = rangeHit_ - 1;
        if (holds(neighbour)) {
            rangeHit_ = neighbour;
            return range[catt::attr];
        }
    }
    rangeHit_ = -1;
    const int found = ranges->find(catt::minAddr, address, KIVDB_EQUAL | KIVDB_LESS | KIVDB_LOWEST);
    if (found < 0 || ranges->get(found, range) < 0 || address > range[catt::maxAddr])
        return 0;
    rangeHit_ = found;
    return range[catt::attr];
}

const char* KivSymBase::attributeText(const char* name) {
    // Attributes are few and read at open: a halving search, without the names' hash.
    const int k = findNameIndexLocked(name, false);
    if (k < 0)
        return nullptr;
    const int record = tables_[ATTR]->find(attr::name, std::uint32_t(k), KIVDB_EQUAL);
    std::uint32_t value = 0;
    if (record < 0 || tables_[ATTR]->get(record, attr::value, &value) < 0)
        return nullptr;
    return getName(value);
}

int KivSymBase::getAttribute(const char* name, char* buffer, int bufferSize) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const char* text = attributeText(name);
    if (!text)
        return -1;
    const std::size_t length = std::strlen(text);
    if (buffer && bufferSize >= 1) {
        const std::size_t copied = length < std::size_t(bufferSize) ? length : std::size_t(bufferSize) - 1;
        std::memcpy(buffer, text, copied);
        buffer[copied] = 0;
    }
    return int(length);
}

std::string KivSymBase::getAttributeString(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const char* text = attributeText(name);
    return text ? text : "";
}

int KivSymBase::getAttributeNumber(const char* name, std::int32_t* number) {
    char text[40];
    const int length = getAttribute(name, text, sizeof text);
    if (length < 1 || length >= int(sizeof text))
        return -1;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    errno = 0;
    if ((p[0] == '0') && (p[1] == 'x' || p[1] == 'X') && p[2] && allHex(p + 2)) {
        // Read as the 32-bit number the value always was.
        *number = std::int32_t(std::uint32_t(std::strtoull(p + 2, nullptr, 16)));
        return 1;
    }
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!allDigits(digits))
        return -1;
    const long long value = std::strtoll(p, nullptr, 10);
    *number = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : std::int32_t(value);
    return 1;
}

int KivSymBase::getBlockAt(std::uint32_t address, std::uint32_t* block) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return getBlockAtLocked(address, block);
}

int KivSymBase::getBlockAtLocked(std::uint32_t address, std::uint32_t* block) {
    // No block is looked for at address 0.
    std::uint32_t begin = 0, record = 0, end = 0;
    if (address == 0 || !blockCursor_.entry(blockCursor_.lastNotAbove(address), begin, record, end))
        return -1;
    // Mostly the block found holds the address, and its row is read only when it is wanted.
    if (!block && address <= end)
        return int(record);
    // A damaged parent chain could run in a ring: no chain is longer than the table.
    for (std::int64_t steps = 0; steps <= blockCursor_.size(); ++steps) {
        const std::uint8_t* row = blockCursor_.row(record);
        if (!row) {
            KIV_LOG(2, "block cannot be read");
            return -1;
        }
        std::uint32_t words[bloc::COLUMNS];
        for (int c = 0; c < bloc::COLUMNS; ++c)
            words[c] = kivDbLoad32(row + 4 * c);
        if (words[bloc::blkbegin] <= address && address <= words[bloc::blkend]) {
            if (block)
                std::memcpy(block, words, sizeof words);
            return int(record);
        }
        if (words[bloc::parent] == NONE)
            return -1;
        record = words[bloc::parent];
    }
    return -1;
}

int KivSymBase::getLineAt(std::uint32_t address, std::uint32_t* lineRecord) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The last line starting at or below the address; below every line (and at address 0) the first.
    std::int64_t position = address == 0 ? -1 : lineCursor_.lastNotAbove(address);
    if (position < 0)
        position = 0;
    std::uint32_t at = 0, answer = 0;
    if (!lineCursor_.entry(position, at, answer))
        return -1;
    auto column = [&](std::uint32_t record, int c) { return kivDbLoad32(lineCursor_.row(record) + 4 * c); };
    if (at == address) {
        // The run of lines that start here.
        std::int64_t first = position, last = position;
        std::uint32_t value = 0, record = 0;
        while (lineCursor_.entry(first - 1, value, record) && value == address)
            --first;
        while (lineCursor_.entry(last + 1, value, record) && value == address)
            ++last;
        std::uint32_t following = 0;
        if (!lineCursor_.entry(last + 1, value, following)) {
            lineCursor_.entry(last, value, answer); // off the end of the index: the run's last line
        } else {
            lineCursor_.entry(first, value, answer);
            // Several line records at one address: the statement that starts here is the smallest line
            // of the following line's source below it.
            std::uint32_t reference = column(following, line::number);
            const std::uint32_t referenceSource = column(following, line::source);
            for (std::int64_t p = last; last > first && p >= first; --p) {
                lineCursor_.entry(p, value, record);
                if (column(record, line::source) == referenceSource &&
                    column(record, line::number) < reference) {
                    reference = column(record, line::number);
                    answer = record;
                }
            }
        }
    } else if (getBlockAtLocked(address, nullptr) < 0) {
        return -1;
    }
    if (lineRecord)
        for (int c = 0; c < line::COLUMNS; ++c)
            lineRecord[c] = column(answer, c);
    return int(answer);
}

int KivSymBase::findByAddress(std::uint32_t address, std::uint32_t* symbol, char* sourceName,
                              std::size_t sourceSize, std::uint32_t* lineNumber, int flags) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (flags == 0)
        flags = 0xFF;
    int result = 0;
    std::uint32_t scratch[symb::COLUMNS];
    if (flags & (WANT_SYMBOL | WANT_LABELS))
        findSymbolByAddress(address, symbol ? symbol : scratch, flags, result);
    if ((flags & WANT_SOURCE) && sourceName && sourceSize > 0)
        findSourceByAddress(address, sourceName, sourceSize, lineNumber, result);
    return result;
}

bool KivSymBase::readSymbol(int record, std::uint32_t* out) {
    const std::uint8_t* row = symbolCursor_.row(std::uint32_t(record));
    if (!row)
        return tables_[SYMB]->get(record, out) == 0;
    for (int c = 0; c < symb::COLUMNS; ++c)
        out[c] = kivDbLoad32(row + 4 * c);
    return true;
}

int KivSymBase::symbolByAddress(std::uint32_t address, bool orBelow) {
    if (symbolCursor_.size() == 0)
        return tables_[SYMB]->find(symb::address, address, orBelow ? KIVDB_EQUAL | KIVDB_LESS : KIVDB_EQUAL);
    std::uint32_t value = 0, record = 0;
    return symbolCursor_.entry(symbolCursor_.findEqual(address, orBelow), value, record) ? int(record) : -1;
}

int KivSymBase::blockSymbol(int b, std::uint32_t* out, int flags) {
    KivDbTable* blocks = tables_[BLOC];
    int candidate = -1;
    std::uint32_t block[bloc::COLUMNS];
    if (blocks->get(b, block) < 0)
        return -1;
    for (std::uint32_t steps = 0; steps <= blocks->header.nofRecords; ++steps) {
        const int s = symbolByAddress(block[bloc::blkbegin], false);
        if (s >= 0) {
            if (!readSymbol(s, out))
                break;
            candidate = s;
            if (out[symb::type] != T_LABEL || (flags & WANT_LABELS))
                break;
        }
        if (block[bloc::parent] == NONE)
            break;
        b = int(block[bloc::parent]);
        if (blocks->get(b, block) < 0) {
            KIV_LOG(2, "block cannot be read");
            break;
        }
    }
    return candidate;
}

void KivSymBase::findSymbolByAddress(std::uint32_t address, std::uint32_t* out, int flags, int& result) {
    // The symbol that starts the innermost block, outwards past labels unless labels are wanted. It
    // depends on the block alone, so each block's is found once and remembered.
    const int innermost = getBlockAtLocked(address, nullptr);
    BlockMemo* memo = blockMemo(innermost, flags);
    const int candidate = memo != nullptr ? innermostBlockSymbol(innermost, *memo, out, flags) : -1;
    findNamingSymbol(address, candidate, out, flags, result);
    if (answerIsFunction(memo, out[symb::type]))
        result |= FOUND_FUNCTION;
}

KivSymBase::BlockMemo* KivSymBase::blockMemo(int block, int flags) {
    if (block < 0)
        return nullptr;
    std::vector<BlockMemo>& known = blockSymbol_[(flags & WANT_LABELS) ? 1 : 0];
    if (known.empty())
        known.assign(tables_[BLOC]->header.nofRecords, BlockMemo());
    return &known[std::size_t(block)];
}

int KivSymBase::innermostBlockSymbol(int block, BlockMemo& memo, std::uint32_t* out, int flags) {
    if (memo.symbol != UNKNOWN_SYMBOL) {
        if (memo.symbol >= 0)
            std::memcpy(out, memo.row.data(), sizeof memo.row);
        return memo.symbol;
    }
    const int candidate = blockSymbol(block, out, flags);
    memo.symbol = candidate;
    if (candidate >= 0)
        std::memcpy(memo.row.data(), out, sizeof memo.row);
    return candidate;
}

void KivSymBase::findNamingSymbol(std::uint32_t address, int candidate, std::uint32_t* out, int flags,
                                  int& result) {
    const std::uint32_t symbolCount = tables_[SYMB]->header.nofRecords;
    int s = candidate;
    std::uint32_t below = address;
    for (std::uint32_t steps = 0; steps <= symbolCount; ++steps) {
        if (s < 0) {
            s = symbolByAddress(below, true);
            if (s < 0) {
                out[symb::type] = 0;
                break;
            }
        }
        if (s != candidate && !readWithinReach(s, below, out)) {
            out[symb::type] = 0;
            break;
        }
        if (namesAddress(out, flags, result))
            break;
        if (out[symb::address] == 0) {
            out[symb::type] = 0;
            break;
        }
        below = out[symb::address] - 1;
        s = -1;
    }
}

bool KivSymBase::readWithinReach(int s, std::uint32_t below, std::uint32_t* out) {
    if (!readSymbol(s, out)) {
        KIV_LOG(2, "symbol cannot be read");
        return false;
    }
    // The symbol that starts a block holding the address (a function and its extent) names every
    // address of it, however far in; the reach bounds only a search below.
    return below - out[symb::address] < SYMBOL_REACH;
}

bool KivSymBase::namesAddress(std::uint32_t* out, int flags, int& result) {
    if (out[symb::address] == 0 && out[symb::cpuValue] != 0 && functionWithoutAddress(out))
        return true;
    const std::uint32_t kind = out[symb::type];
    if (kind == T_LABEL && out[symb::module] == NONE) {
        if (flags & WANT_LABELS)
            result |= FOUND_LABEL;
        return true;
    }
    return kind != 0 && kind != T_LABEL;
}

bool KivSymBase::functionWithoutAddress(std::uint32_t* out) {
    KivDbQuery query(tables_[SYMB]);
    query.setConditions(symb::address, KIVDB_EQUAL, 0, symb::cpuValue, KIVDB_EQUAL, 0);
    for (int more = query.first(); more; more = query.next()) {
        if (query.getRecord(out) < 0) {
            out[symb::type] = 0;
            return false;
        }
        if (isFunctionType(out[symb::type]))
            return true;
    }
    return false;
}

bool KivSymBase::answerIsFunction(BlockMemo* memo, std::uint32_t type) {
    // Mostly the answer is the block's own symbol, whose type was looked at by the last lookup there.
    if (memo && memo->function >= 0 && memo->type == type)
        return memo->function != 0;
    const bool function = isFunctionType(type);
    if (memo) {
        memo->type = type;
        memo->function = function ? 1 : 0;
    }
    return function;
}

bool KivSymBase::isFunctionType(std::uint32_t typeRef) {
    std::uint32_t kind = 0;
    return typeRef >= TYPE_RECORD_BASE &&
           tables_[TYPE]->get(int(typeRef - TYPE_RECORD_BASE), type::kind, &kind) == 0 && kind == T_FUNCTION;
}

void KivSymBase::findSourceByAddress(std::uint32_t address, char* sourceName, std::size_t sourceSize,
                                     std::uint32_t* lineNumber, int& result) {
    KivDbTable* lines = tables_[LINE];
    sourceName[0] = 0;
    if (lineNumber)
        *lineNumber = 0;
    // The lowest line at the address, else the highest below it; then the lowest line at or above it.
    // The cursor holds each line's source and number beside its address, so no line row is read.
    std::uint32_t at = 0, source = 0, number = 0, nextSource = 0;
    bool following = false;
    if (lineCursor_.size() > 0) {
        const std::int64_t position = lineCursor_.firstNotBelow(address);
        std::uint32_t value = 0, record = 0, lineSource = 0, lineNumberHere = 0;
        bool found = false;
        if (lineCursor_.entry(position, value, record, lineSource, lineNumberHere)) {
            following = true;
            nextSource = lineSource;
            if (value == address) {
                found = true;
                at = value;
                source = lineSource;
                number = lineNumberHere;
            }
        }
        if (!found && lineCursor_.entry(position - 1, value, record, lineSource, lineNumberHere)) {
            found = true;
            at = value;
            source = lineSource;
            number = lineNumberHere;
        }
        if (!found)
            return;
    } else {
        const int found = lines->find(line::address, address, KIVDB_EQUAL | KIVDB_LESS | KIVDB_LOWEST);
        const int next = lines->find(line::address, address, KIVDB_EQUAL | KIVDB_GREATER | KIVDB_LOWEST);
        std::uint32_t first[line::COLUMNS];
        if (found < 0)
            return;
        if (lines->get(found, first) < 0) {
            KIV_LOG(2, "line cannot be read");
            return;
        }
        at = first[line::address];
        source = first[line::source];
        number = first[line::number];
        if (at != address && next >= 0) {
            if (lines->get(next, line::source, &nextSource) < 0) {
                KIV_LOG(2, "line cannot be read");
                return;
            }
            following = true;
        }
    }
    if (lineNumber)
        *lineNumber = number;
    if (at != address && (!following || nextSource != source))
        return; // past the last line, or between the last line of one source and the first of another
    const char* text = sourcePath(source);
    if (!text) {
        KIV_LOG(2, "source name cannot be read");
        return;
    }
    const std::size_t length = std::strlen(text);
    const std::size_t copied = length < sourceSize ? length : sourceSize - 1;
    std::memcpy(sourceName, text, copied);
    sourceName[copied] = 0;
    result |= FOUND_SOURCE;
}

const char* KivSymBase::sourcePath(std::uint32_t source) {
    KivDbTable* sources = tables_[SORC];
    if (source >= sources->header.nofRecords)
        return nullptr;
    if (sourcePath_.empty())
        sourcePath_.assign(sources->header.nofRecords, nullptr);
    const char*& known = sourcePath_[source];
    std::uint32_t path = 0;
    if (!known && sources->get(int(source), sorc::path, &path) == 0)
        known = getName(path);
    return known;
}

std::uint32_t KivSymBase::getAge() {
    KivKey<KivState> state(stateGate_);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state)
        age_ = state->getAge(KivState::SYMBOLS_STATE);
    return age_;
}

// The unwinder reads its frames from the program file itself: after an open it learns the first
// object file of the database, after a clear it forgets what it had.
void KivSymBase::tellUnwinder(bool afterOpen) {
    std::int32_t count = 0;
    KivSymUnwinder* unwinder = nullptr;
    {
        // Without a target nobody is told, and the attributes are not read: finding one counts the
        // sorted names, which the open of a large program should not wait for.
        KivKey<KivSymTarget> target(targetGate_);
        if (!target || (afterOpen && (getAttributeNumber("MULTI_CNT", &count) < 0 || count <= 0)))
            return;
        unwinder = target->getCallStack(afterOpen);
    }
    if (!unwinder)
        return;
    unwinder->loadSymbols(nullptr, 0, nullptr);
    if (!afterOpen)
        return;
    // There cannot be more file names than attributes; a damaged count must not spin.
    const std::uint32_t files =
        std::min<std::uint32_t>(std::uint32_t(count), tables_[ATTR]->header.nofRecords);
    for (std::uint32_t n = 0; n < files; ++n) {
        const std::string file = getAttributeString(("MULTI_NAME" + std::to_string(n)).c_str());
        if (file.empty())
            continue;
        std::int32_t offset = 0;
        if (getAttributeNumber(("MULTI_OFFSET" + std::to_string(n)).c_str(), &offset) < 0)
            offset = 0;
        const std::string compiler = getAttributeString("COMPILER");
        const std::string options = compiler.empty() ? "" : "COMPILER=" + compiler;
        unwinder->loadSymbols(file.c_str(), std::uint32_t(offset), options.c_str());
        break;
    }
}
