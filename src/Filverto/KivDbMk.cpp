#include "Filverto/KivDbMk.h"

#include "Filverto/AddressTable.h"
#include "KivDb/KivDbParallel.h"
#include "KivDb/KivDbPresent.h"
#include "KivDb/KivDbRadixSort.h"
#include "KivDb/KivDbScratch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct TableShape {
    std::uint32_t tag;
    int columns;
};

const TableShape Shapes[MkTableCount] = {
    {0, 2},
    {kivDbTag("SYMB"), SymbolColumns},
    {kivDbTag("MODU"), ModuleColumns},
    {kivDbTag("SORC"), SourceColumns},
    {kivDbTag("BLOC"), BlockColumns},
    {kivDbTag("LINE"), LineColumns},
    {kivDbTag("TYPE"), TypeColumns},
    {kivDbTag("MEMB"), MemberColumns},
    {kivDbTag("RANG"), RangeColumns},
    {kivDbTag("CODE"), CodeColumns},
    {kivDbTag("ATTR"), AttribColumns},
    {kivDbTag("CATT"), CodeAttrColumns},
    {kivDbTag("NAME"), 0},
    {kivDbTag("INAM"), 1},
    {kivDbTag("CODB"), 0},
};

// Symbol columns the duplicate pass reads.
enum : int { SymAddress = 0, SymName = 1, SymType = 2, SymClass = 3, SymBlock = 6, SymCpuValue = 9 };

bool dumpSymbolsWanted() {
    static const bool wanted = std::getenv("DUMPSYM") != nullptr;
    return wanted;
}

std::uint32_t linearLineAddress(std::uint32_t segmentOffset) {
    return (segmentOffset >> 16) * 16 + (segmentOffset & 0xFFFF);
}

// A fixed table's rows in memory as words; written back with its row count.
struct MappedRows {
    KivDbTable* table;
    std::uint8_t* base = nullptr;
    std::uint32_t columns = 0;
    bool mapped = false;

    explicit MappedRows(KivDbTable* t) : table(t) {
        if (t && t->mapToMemory() >= 0) {
            mapped = true;
            columns = t->header.nofColumns;
            base = t->getPtr(0);
        }
    }
    std::uint32_t get(std::uint32_t row, int column) const {
        return kivDbLoad32(base + 4ull * (std::uint64_t(row) * columns + std::uint32_t(column)));
    }
    void set(std::uint32_t row, int column, std::uint32_t value) {
        kivDbStore32(base + 4ull * (std::uint64_t(row) * columns + std::uint32_t(column)), value);
    }
    std::uint8_t* row(std::uint32_t r) { return base + 4ull * std::uint64_t(r) * columns; }
};

// An index or hash map of a finished table.
struct IndexJob {
    static constexpr int HashMap = -1;
    IndexJob(KivDbTable* t, int c, int second) : table(t), column(c), secondColumn(second) {}
    KivDbTable* table;
    int column;
    int secondColumn; // the column itself for a one-key index, HashMap for the column's hash map

    // Sorted on the scratch area's threads and in its memory, and attached to the database; false when it
    // could not be, as a database without it would find nothing by that column.
    bool make(KivDbScratch& scratch) {
        if (secondColumn == HashMap) {
            std::vector<std::uint8_t> map;
            return table->columnMap(column, map) && table->addMap(column, map) >= 0;
        }
        ByteBuffer rows;
        return table->indexOrder(column, secondColumn, rows, scratch.workers().threads(), &scratch) &&
               table->addIndex(column, secondColumn, std::move(rows)) >= 0;
    }
};

} // namespace

KivDbMk::KivDbMk(const char*) : threads(kivDbThreads()) {
    createTables();
}

int KivDbMk::createTables() {
    std::fill(std::begin(tables_), std::end(tables_), nullptr);
    db_.close();
    for (int t = 0; t < MkTableCount; ++t) {
        tables_[t] = db_.addTable(Shapes[t].columns);
        if (!tables_[t])
            return -1;
        if (t > 0) {
            const std::uint32_t entry[2] = {Shapes[t].tag, std::uint32_t(t)};
            tables_[MkDirectory]->append(entry);
        }
    }
    nameCount = 0;
    totalCodeSize = 0;
    return 0;
}

int KivDbMk::addName(const char* text, std::size_t length) {
    // A name is kept whole or not at all: a text cut to what a record's length holds would be another.
    KivDbTable* names = tables_[MkNames];
    if (!names->takes(std::uint64_t(length) + 1))
        return -1;
    const int handle = names->appendVar(text, std::uint32_t(length + 1));
    if (handle < 0)
        return -1;
    const std::uint32_t row[1] = {std::uint32_t(handle)};
    return tables_[MkNameIndex]->append(row);
}

std::string KivDbMk::getName(std::int32_t row) {
    std::uint32_t handle = 0, length = 0;
    if (row < 0 || tables_[MkNameIndex]->get(row, 0, &handle) < 0 || handle == KIVDB_NONE ||
        tables_[MkNames]->getVar(int(handle), nullptr, 0, &length) < 0)
        return "Undefined_name";
    std::string text(length, '\0');
    if (length > 0 && tables_[MkNames]->getVar(int(handle), text.data(), length, &length) < 0)
        return "Undefined_name";
    text.resize(std::strlen(text.c_str()));
    return text;
}

void KivDbMk::setRecordLimit(std::uint64_t limit) {
    for (KivDbTable* table : tables_)
        if (table && !table->header.isVar)
            table->setLimit(limit);
}

const char* KivDbMk::fullMessage() {
    // What each table holds, as a user knows the program's parts.
    static const char* const Contents[MkTableCount] = {
        "tables", "symbols",     "modules",    "source files",    "blocks", "lines", "types",     "members",
        "ranges", "code pieces", "attributes", "code attributes", "names",  "names", "code bytes"};
    for (int t = 0; t < MkTableCount; ++t) {
        const KivDbTable* table = tables_[t];
        if (!table || !table->full())
            continue;
        const char* unit = table->header.isVar ? "bytes" : "records";
        fullMessage_ = std::string("its ") + Contents[t] + " take more than " +
                       std::to_string(table->limit()) + " " + unit +
                       ", the most a symbol database holds in one table";
        return fullMessage_.c_str();
    }
    return nullptr;
}

int KivDbMk::addData(const void* bytes, std::uint32_t size, std::uint32_t count) {
    if (count == 1)
        return tables_[MkCodeBytes]->appendVar(bytes, size);
    const std::uint64_t total = std::uint64_t(size) * count;
    if (total == 0 || !tables_[MkCodeBytes]->takes(total))
        return -1;
    std::vector<std::uint8_t> buffer;
    buffer.reserve(std::size_t(total));
    for (std::uint32_t i = 0; i < count; ++i)
        buffer.insert(buffer.end(), static_cast<const std::uint8_t*>(bytes),
                      static_cast<const std::uint8_t*>(bytes) + size);
    return tables_[MkCodeBytes]->appendVar(buffer.data(), std::uint32_t(total));
}

int KivDbMk::storeSymbol(int number, const std::uint32_t* row, bool append) {
    KivDbTable* symbols = tables_[MkSymbol];
    int result;
    if (append) {
        result = symbols->append(row);
        if (result >= 0 && dumpSymbolsWanted())
            dumpSymbol("AddSymbol", result, row);
    } else {
        if (dumpSymbolsWanted())
            dumpSymbol("SetSymbol", number, row);
        const std::uint32_t zero[SymbolColumns] = {};
        while (int(symbols->header.nofRecords) < number)
            if (symbols->append(zero) < 0)
                return -1;
        result = symbols->put(number, row) < 0 ? -1 : number;
    }
    if (result >= 0 && addressTable)
        addressTable->insert(result, row[SymCpuValue]);
    return result;
}

int KivDbMk::AddSymbol(const std::uint32_t* row) {
    return storeSymbol(-1, row, true);
}

int KivDbMk::SetSymbol(int number, const std::uint32_t* row) {
    if (number < 0)
        return -1;
    return storeSymbol(number, row, false);
}

int KivDbMk::addLine(const std::uint32_t* row) {
    std::uint32_t copy[LineColumns];
    std::memcpy(copy, row, sizeof copy);
    copy[0] = linearLineAddress(copy[0]);
    return tables_[MkLine]->append(copy);
}

int KivDbMk::setLine(int number, const std::uint32_t* row) {
    std::uint32_t copy[LineColumns];
    std::memcpy(copy, row, sizeof copy);
    copy[0] = linearLineAddress(copy[0]);
    return tables_[MkLine]->put(number, copy) < 0 ? -1 : 0;
}

void KivDbMk::dumpSymbol(const char* label, int number, const std::uint32_t* row) {
    std::printf("%-12s #%d\n", label, number);
    std::printf("    %-13s: 0x%08x\n", "address", unsigned(row[0]));
    std::printf("    %-13s:   %8d |%s|\n", "name", int(row[1]), getName(std::int32_t(row[1])).c_str());
    std::printf("    %-13s:   %8d\n", "type", int(row[2]));
    std::printf("    %-13s: 0x%08x\n", "storageClass", unsigned(row[3]));
    std::printf("    %-13s: 0x%08x\n", "attributes", unsigned(row[4]));
    std::printf("    %-13s:   %8d\n", "module", int(row[5]));
    std::printf("    %-13s:   %8d\n", "block", int(row[6]));
    std::printf("    %-13s:   %8d\n", "location", int(row[7]));
    std::printf("    %-13s:   %8d\n", "locationCount", int(row[8]));
    std::printf("    %-13s: 0x%08x\n", "cpuAddr.value", unsigned(row[9]));
    std::printf("    %-13s:   %8d\n", "cpuAddr.type", int(row[10] & 0xFFFF));
    std::printf("    %-13s:   %8d\n", "cpuAddr.space", int(row[10] >> 16));
}

int KivDbMk::replace_names(KivDbTable* table, int column, std::uint32_t bound, const std::int32_t* map) {
    if (!table || table->header.nofRecords == 0)
        return 0;
    MappedRows rows(table);
    if (!rows.mapped) {
        std::printf("KivDbMk::replace_names - cannot map array to memory\n");
        return -1;
    }
    for (std::uint32_t r = 0; r < table->header.nofRecords; ++r) {
        const std::uint32_t v = rows.get(r, column);
        if (v != KIVDB_NONE && v < bound)
            rows.set(r, column, std::uint32_t(map[v]));
    }
    if (table->unmapFromMemory(true) < 0) {
        std::printf("KivDbMk::replace_names - cannot unmap array from memory\n");
        return -1;
    }
    return 0;
}

namespace {

// What the name sort keeps of a name while it sorts: the first 8 bytes of the name, big-endian and zero
// behind its end, order names as strcmp does, so the sort compares one word in place of two texts far
// apart in memory. Kept small, as every byte of the list is memory the sort must first be given: the
// name's handle waits in the row's place of the list of new numbers, which takes the number only once
// the handle was read, and the head is kept in two halves so that an entry takes 12 bytes.
struct NameEntry {
    // Left unset when the list is sized: each is written once by the pieces that fill it.
    NameEntry() {}
    NameEntry(std::uint64_t h, std::uint32_t r)
        : high(std::uint32_t(h >> 32)), low(std::uint32_t(h)), row(r) {}
    std::uint64_t head() const { return std::uint64_t(high) << 32 | low; }
    std::uint32_t high, low;
    std::uint32_t row;
};

// The scratch memory the name sort needs: the entries and the list the sort scatters them into.
std::size_t nameSortBytes(std::uint32_t names) {
    return 2 * std::size_t(names) * sizeof(NameEntry);
}

// The sort of the names in its steps: the entries made, sorted by their heads and then by their texts,
// and numbered, each name's handle once in the index table and each row's new number in nameChange.
class NameSort {
public:
    NameSort(KivDbTable* index, KivDbTable* names, KivDbScratch& scratch)
        : index_(index), names_(names), scratch_(scratch), crew_(scratch.workers()),
          workers_(crew_.threads()), n_(index->header.nofRecords) {}

    std::uint32_t rows() const { return n_; }
    const std::int32_t* nameChange() const { return nameChange_.get(); }

    // Both tables in memory; false (said) when one cannot be.
    bool open() {
        if (index_->mapToMemory() < 0) {
            std::printf("Cannot read nameindex array into memory\n");
            return false;
        }
        if (names_->mapToMemory() < 0) {
            std::printf("Cannot read names array into memory\n");
            index_->unmapFromMemory(false);
            return false;
        }
        namesSize_ = names_->header.nofRecords;
        nameBytes_ = names_->getPtr(0);
        return true;
    }

    // Neither list is cleared first: every row has its entry and its handle written once, and its new
    // number in the handle's place. Their pages are made present side by side; the entries lie in the
    // area the sorts after this one use. False (said, the tables let go of) without the memory.
    bool allocate() {
        try {
            void* area = scratch_.get(nameSortBytes(n_));
            entries_ = KivDbScratch::at<Entry>(area, 0, n_);
            scattered_ = KivDbScratch::at<Entry>(area, std::size_t(n_) * sizeof(Entry), n_);
            nameChange_.reset(new std::int32_t[n_]);
            kivDbMakePresent(nameChange_.get(), std::size_t(n_) * sizeof(std::int32_t), crew_);
        } catch (const std::bad_alloc&) {
            std::printf("Cannot allocate memory for 'name_change' array\n");
            index_->unmapFromMemory(false);
            names_->unmapFromMemory(false);
            return false;
        }
        return true;
    }

    // Every step up to the numbering orders by a key that ends in the row, so the names come out in the
    // same order on any number of workers.
    void makeEntries() {
        crew_.forRanges(n_,
                        std::max<std::size_t>(leastPerThread, (std::size_t(n_) + workers_ - 1) / workers_),
                        [&](std::size_t begin, std::size_t end) {
                            for (std::size_t r = begin; r < end; ++r) {
                                const std::uint32_t handle = kivDbLoad32(index_->getPtr(int(r)));
                                nameChange_[r] = std::int32_t(handle);
                                entries_[r] = entryOf(std::uint32_t(r), handle);
                            }
                        });
    }

    // Ordered by their first eight bytes a byte at a time, and among equal heads by the order they were
    // added, as the entries were made in row order; only names that go on past their head are then
    // compared as texts, in runs of a few.
    void sortByHead() {
        const auto headOf = [](const Entry& entry) { return entry.head(); };
        kivDbRadix::sortRange(entries_, scattered_, n_, headOf, crew_);
    }

    // A piece sorts the runs that start in it, to their ends; where the pieces start is settled before
    // any is sorted. The pieces are many more than the threads, which take the next as they become free:
    // runs of names compared as texts are far from even over the list. A run too long for one thread (a
    // name repeated in every unit, such as a basic type's) is left for all threads afterwards.
    void sortRunsByText() {
        const auto byText = [this](const Entry& a, const Entry& b) {
            const int order = compare(a, b);
            return order != 0 ? order < 0 : a.row < b.row;
        };
        const std::size_t pieces =
            workers_ > 1 ? std::max<std::size_t>(
                               1, std::min<std::size_t>(8 * std::size_t(workers_), n_ / leastPerThread))
                         : 1;
        std::vector<std::size_t> pieceStart(pieces + 1, n_);
        for (std::size_t p = 0; p < pieces; ++p) {
            std::size_t at = std::max(p * (n_ / pieces), p > 0 ? pieceStart[p - 1] : 0);
            while (at > 0 && at < n_ && entries_[at].head() == entries_[at - 1].head())
                ++at;
            pieceStart[p] = at;
        }
        const std::size_t longRun = pieces > 1 ? leastPerThread : n_;
        std::mutex longRunsLock;
        std::vector<std::pair<std::size_t, std::size_t>> longRuns;
        crew_.forPieces(pieces, [&](std::size_t piece) {
            // Runs end within their own stretch: what lies behind it is sorted meanwhile by another thread.
            for (std::size_t first = pieceStart[piece], stop = pieceStart[piece + 1]; first < stop;) {
                std::size_t last = first + 1;
                while (last < stop && entries_[last].head() == entries_[first].head())
                    ++last;
                if (last - first > 1 && (entries_[first].head() & 0xFF) != 0) {
                    if (last - first > longRun) {
                        std::lock_guard<std::mutex> guard(longRunsLock);
                        longRuns.emplace_back(first, last);
                    } else {
                        std::sort(entries_ + first, entries_ + last, byText);
                    }
                }
                first = last;
            }
        });
        for (const auto& [first, last] : longRuns)
            kivDbParallelSort(entries_ + first, entries_ + last, byText, workers_);
    }

    // A name's number counts the names before it that differ from the one before them. The index table
    // takes the first handle of every number in place, as nothing reads it after the entries were made,
    // and its rows past the last number none. The count of numbers; false when the sort went wrong.
    bool number(int& count) {
        bool misordered = false;
        if (workers_ > 1 && n_ > 0)
            misordered = !numberSideBySide(count);
        if (workers_ <= 1 || misordered)
            misordered = !numberInTurn(count);
        for (std::uint32_t r = std::uint32_t(count) + (n_ > 0); r < n_; ++r)
            store(r, KIVDB_NONE);
        return !misordered;
    }

    // Both tables let go of, the index written back; false (said) when one could not be.
    bool release() {
        bool released = true;
        if (index_->unmapFromMemory(true) < 0) {
            std::printf("Cannot release nameindex array from memory\n");
            released = false;
        }
        if (names_->unmapFromMemory(false) < 0) {
            std::printf("Cannot release names array from memory\n");
            released = false;
        }
        return released;
    }

private:
    using Entry = NameEntry;
    static constexpr std::size_t leastPerThread = 1 << 14;

    // Every name record was written with its terminator by addName; a handle outside the table reads
    // as the empty text rather than leading the comparison out of it.
    const char* textOf(std::uint32_t handle) const {
        static const char undefined[] = "";
        if (handle == KIVDB_NONE || std::uint64_t(handle) + 4 >= namesSize_ || !nameBytes_)
            return undefined;
        return reinterpret_cast<const char*>(nameBytes_ + handle + 4);
    }
    Entry entryOf(std::uint32_t row, std::uint32_t handle) const {
        std::uint64_t head = 0;
        const char* text = textOf(handle);
        for (int i = 0; i < 8 && text[i]; ++i)
            head |= std::uint64_t(static_cast<unsigned char>(text[i])) << (56 - 8 * i);
        return Entry(head, row);
    }
    // Two names by their heads, and by the rest of their texts where the heads are the same and go on;
    // the handles are asked for only then.
    template <class HandleA, class HandleB>
    int orderOf(std::uint64_t headA, std::uint64_t headB, HandleA handleA, HandleB handleB) const {
        if (headA != headB)
            return headA < headB ? -1 : 1;
        if ((headA & 0xFF) == 0)
            return 0; // both end within their first 8 bytes
        return std::strcmp(textOf(handleA()) + 8, textOf(handleB()) + 8);
    }
    std::uint32_t handleOf(const Entry& entry) const { return std::uint32_t(nameChange_[entry.row]); }
    int compare(const Entry& a, const Entry& b) const {
        return orderOf(
            a.head(), b.head(), [&] { return handleOf(a); }, [&] { return handleOf(b); });
    }
    void store(std::uint32_t at, std::uint32_t handle) { kivDbStore32(index_->getPtr(int(at)), handle); }

    // Each slice counts its own names, and numbers them from the count of the slices before it; false,
    // with nothing numbered, when two neighbours stand in the wrong order.
    bool numberSideBySide(int& count) {
        const std::size_t slices =
            std::max<std::size_t>(1, std::min<std::size_t>(workers_, n_ / leastPerThread));
        // Written for every name but the first before it is read; not cleared first.
        const std::unique_ptr<std::int8_t[]> step(new std::int8_t[n_]);
        std::vector<std::uint32_t> firsts(slices + 1, 0);
        std::atomic<bool> wrong{false};
        const std::size_t size = n_ / slices;
        const auto sliceOf = [&](std::size_t s) {
            return std::pair(s * size, s + 1 == slices ? std::size_t(n_) : (s + 1) * size);
        };
        crew_.forPieces(slices, [&](std::size_t s) {
            const auto [begin, end] = sliceOf(s);
            std::uint32_t counted = 0;
            for (std::size_t i = std::max<std::size_t>(begin, 1); i < end; ++i) {
                const int order = compare(entries_[i - 1], entries_[i]);
                step[i] = std::int8_t(order < 0 ? -1 : order > 0 ? 1 : 0);
                counted += order < 0;
                if (order > 0)
                    wrong = true;
            }
            firsts[s + 1] = counted;
        });
        if (wrong)
            return false;
        for (std::size_t s = 0; s < slices; ++s)
            firsts[s + 1] += firsts[s];
        crew_.forPieces(slices, [&](std::size_t s) {
            const auto [begin, end] = sliceOf(s);
            std::uint32_t k = firsts[s];
            for (std::size_t i = begin; i < end; ++i) {
                // The row's handle is read before its new number takes its place.
                if (i == 0 || step[i] < 0) {
                    k += i > 0;
                    store(k, handleOf(entries_[i]));
                }
                nameChange_[entries_[i].row] = std::int32_t(k);
            }
        });
        count = int(firsts[slices]);
        return true;
    }

    // One after another, and where the sort went wrong, with every misplaced name reported in turn. The
    // handle of the name before is kept, as its row already holds its new number. False when a name was
    // misplaced.
    bool numberInTurn(int& count) {
        bool misordered = false;
        int k = 0;
        std::uint32_t before = 0;
        if (n_ > 0) {
            before = handleOf(entries_[0]);
            store(0, before);
            nameChange_[entries_[0].row] = 0;
        }
        for (std::uint32_t i = 1; i < n_; ++i) {
            const std::uint32_t handle = handleOf(entries_[i]);
            const int ordered = orderOf(
                entries_[i - 1].head(), entries_[i].head(), [&] { return before; }, [&] { return handle; });
            if (ordered < 0) {
                ++k;
                store(std::uint32_t(k), handle);
            } else if (ordered > 0) {
                std::printf("Location = %d, pname = |%s| tname = |%s|\n", int(i), textOf(before),
                            textOf(handle));
                std::printf("Wrong sorting order\n");
                misordered = true;
            }
            nameChange_[entries_[i].row] = k;
            before = handle;
        }
        count = k;
        return !misordered;
    }

    KivDbTable* index_;
    KivDbTable* names_;
    KivDbScratch& scratch_;
    KivDbWorkers& crew_;
    const unsigned workers_;
    const std::uint32_t n_;
    std::uint64_t namesSize_ = 0;
    const std::uint8_t* nameBytes_ = nullptr;
    Entry* entries_ = nullptr;
    Entry* scattered_ = nullptr;
    std::unique_ptr<std::int32_t[]> nameChange_;
};

} // namespace

int KivDbMk::sortNames(KivDbScratch* scratch) {
    std::unique_ptr<KivDbScratch> own;
    if (!scratch)
        scratch = (own = std::make_unique<KivDbScratch>(1)).get();
    NameSort sort(tables_[MkNameIndex], tables_[MkNames], *scratch);
    if (!sort.open() || !sort.allocate())
        return -1;
    sort.makeEntries();
    sort.sortByHead();
    sort.sortRunsByText();
    // A failure from here on is said as it happens and fails the whole afterwards, so that the tables are
    // let go of on every road.
    const bool ordered = sort.number(nameCount);
    if (!sort.release() || !ordered)
        return -1;
    return renumberNames(*scratch, sort.rows(), sort.nameChange());
}

int KivDbMk::renumberNames(KivDbScratch& scratch, std::uint32_t names, const std::int32_t* nameChange) {
    // Each table's names on a thread of its own.
    const std::pair<int, int> named[] = {{MkSymbol, 1}, {MkModule, 0}, {MkSource, 0},
                                         {MkType, 1},   {MkMember, 0}, {MkAttrib, 0}};
    std::atomic<bool> renamed{true};
    scratch.workers().forPieces(std::size(named), [&](std::size_t t) {
        const auto [table, column] = named[t];
        if (replace_names(tables_[table], column, names, nameChange) < 0 ||
            (table == MkAttrib && replace_names(tables_[table], 1, names, nameChange) < 0))
            renamed = false;
    });
    return renamed ? 0 : -1;
}

namespace {

// The symbols' rows by name, then block, then row: rows come in order and keep it among equal keys.
std::vector<std::uint32_t> orderByNameAndBlock(const MappedRows& rows, std::uint32_t n, unsigned workers,
                                               KivDbScratch& scratch) {
    std::vector<std::uint32_t> order;
    order.reserve(n);
    kivDbMakePresent(order);
    order.resize(n);
    kivDbOrderByTwoKeys(
        n, workers, [&](std::uint32_t r) { return std::pair(rows.get(r, SymName), rows.get(r, SymBlock)); },
        [&](std::uint32_t i, std::uint32_t r) { order[i] = r; }, &scratch);
    return order;
}

// Finds the symbols that repeat one kept before them, over the rows in name order.
class DuplicateSymbols {
public:
    // How many rows a comparison dropped, and whether it met two globals of one name.
    struct Pass {
        std::uint32_t removed = 0;
        bool metGlobals = false;
    };

    DuplicateSymbols(const MappedRows& rows, const std::vector<std::uint32_t>& order, std::uint32_t n)
        : rows_(rows), order_(order) {
        // Written by one thread per row: the rows of a name are all looked at by the piece that holds it.
        dropped_.reserve(n);
        kivDbMakePresent(dropped_);
        dropped_.assign(n, 0);
    }

    bool dropped(std::uint32_t row) const { return dropped_[row] != 0; }

    // Compares the entries of order in [begin, end), which hold whole names; mappedName as it stood at
    // begin.
    Pass compare(std::uint32_t begin, std::uint32_t end, std::uint32_t mappedName) {
        Pass pass;
        auto drop = [&](std::uint32_t row) {
            if (!dropped_[row]) {
                dropped_[row] = 1;
                ++pass.removed;
            }
        };
        // Kept globals by address, filled only for names with more than one global: of one name at most
        // one global is kept per address, so an entry bearing c's name is c's twin. Looking the twin up
        // instead of searching back keeps a long run of globals of one name linear.
        std::unordered_map<std::uint32_t, std::uint32_t> keptGlobalAt;
        // p is the row the next entry is compared with: always one that is kept, so that a run of three
        // or more equal symbols loses all but one.
        std::uint32_t p = begin < end ? order_[begin] : 0;
        for (std::uint32_t k = begin + 1; k < end; ++k) {
            const std::uint32_t c = order_[k];
            if (block(c) == block(p)) {
                if (name(c) != name(p)) {
                    p = c;
                    continue;
                }
                if (block(c) != KIVDB_NONE) {
                    drop(p);
                    p = c;
                    continue;
                }
                // Both global: an earlier kept global of the same name at c's address is its twin. The
                // first time a name gets here, p is the only global of that name kept so far.
                pass.metGlobals = true;
                if (mappedName != name(c)) {
                    mappedName = name(c);
                    keptGlobalAt[address(p)] = p;
                }
                const std::uint32_t twin = keptTwin(keptGlobalAt, c);
                if (twin != KIVDB_NONE) {
                    const std::uint32_t type = rows_.get(c, SymType);
                    if (type == 0 || type == 13) {
                        drop(c); // a label adds nothing to the symbol already there
                    } else {
                        drop(twin);
                        p = c;
                        keptGlobalAt[address(c)] = c;
                    }
                    continue;
                }
                p = c;
                keptGlobalAt[address(c)] = c;
                continue;
            }
            if (name(c) == name(p) && block(c) == KIVDB_NONE && repeatsAPublicBefore(k, c)) {
                drop(c);
                continue;
            }
            p = c;
        }
        return pass;
    }

private:
    std::uint32_t name(std::uint32_t r) const { return rows_.get(r, SymName); }
    std::uint32_t block(std::uint32_t r) const { return rows_.get(r, SymBlock); }
    std::uint32_t address(std::uint32_t r) const { return rows_.get(r, SymAddress); }

    // The kept global of c's name at c's address, or KIVDB_NONE.
    std::uint32_t keptTwin(const std::unordered_map<std::uint32_t, std::uint32_t>& keptGlobalAt,
                           std::uint32_t c) const {
        if (const auto found = keptGlobalAt.find(address(c)); found != keptGlobalAt.end()) {
            const std::uint32_t e = found->second;
            if (name(e) == name(c) && block(e) == KIVDB_NONE && !dropped_[e])
                return e;
        }
        return KIVDB_NONE;
    }

    // Whether a kept symbol of class 0 with c's name and address stands before entry k.
    bool repeatsAPublicBefore(std::uint32_t k, std::uint32_t c) const {
        for (std::uint32_t at = k; at > 0;) {
            --at;
            const std::uint32_t e = order_[at];
            if (name(e) != name(c))
                return false;
            if (!dropped_[e] && address(e) == address(c) && rows_.get(e, SymClass) == 0)
                return true;
        }
        return false;
    }

    const MappedRows& rows_;
    const std::vector<std::uint32_t>& order_;
    std::vector<std::uint8_t> dropped_;
};

// Where each of the pieces of the named entries [0, named) begins, each cut where a name begins, and
// named behind the last.
std::vector<std::uint32_t> namePieces(const MappedRows& rows, const std::vector<std::uint32_t>& order,
                                      std::uint32_t named, std::uint32_t pieces) {
    std::vector<std::uint32_t> pieceStart(pieces + 1, named);
    pieceStart[0] = 0;
    for (std::uint32_t piece = 1; piece < pieces; ++piece) {
        std::uint32_t at = std::max(piece * (named / pieces), pieceStart[piece - 1]);
        while (at > 0 && at < named && rows.get(order[at], SymName) == rows.get(order[at - 1], SymName))
            ++at;
        pieceStart[piece] = at;
    }
    return pieceStart;
}

// How many rows the comparison of all names dropped.
std::uint32_t compareInPieces(DuplicateSymbols& duplicates, const MappedRows& rows,
                              const std::vector<std::uint32_t>& order, std::uint32_t n,
                              KivDbScratch& scratch) {
    const unsigned workers = scratch.workers().threads();
    // No name decides anything about another, so the names are compared in pieces side by side, each
    // cut where a name begins. The one exception: the nameless symbols, sorted last, are compared once the
    // others are, as whether a name before them met two globals decides how their first pair is seen.
    std::uint32_t named = n;
    while (named > 0 && rows.get(order[named - 1], SymName) == KIVDB_NONE)
        --named;
    // A few pieces to each thread, taken as threads become free.
    constexpr std::uint32_t leastPerPiece = 1 << 14;
    const std::uint32_t pieces = workers > 1 ? std::max(1u, std::min(4 * workers, named / leastPerPiece)) : 1;
    if (pieces <= 1)
        return duplicates.compare(0, n, KIVDB_NONE).removed;
    const std::vector<std::uint32_t> pieceStart = namePieces(rows, order, named, pieces);
    std::vector<DuplicateSymbols::Pass> passes(pieces);
    scratch.workers().forPieces(pieces, [&](std::size_t piece) {
        passes[piece] = duplicates.compare(pieceStart[piece], pieceStart[piece + 1], KIVDB_NONE);
    });
    std::uint32_t removed = 0;
    bool metGlobals = false;
    for (const DuplicateSymbols::Pass& pass : passes) {
        removed += pass.removed;
        metGlobals = metGlobals || pass.metGlobals;
    }
    // Any name but the nameless one stands for "a name before them met two globals".
    return removed + duplicates.compare(named, n, metGlobals ? 0 : KIVDB_NONE).removed;
}

// Moves the kept rows together; their count.
std::uint32_t compactRows(MappedRows& rows, const DuplicateSymbols& duplicates, std::uint32_t n) {
    std::uint32_t kept = 0;
    for (std::uint32_t r = 0; r < n; ++r) {
        if (duplicates.dropped(r))
            continue;
        if (kept != r)
            std::memmove(rows.row(kept), rows.row(r), 4ull * rows.columns);
        ++kept;
    }
    return kept;
}

} // namespace

int KivDbMk::removeDuplicateSymbols(KivDbScratch& scratch) {
    const unsigned workers = scratch.workers().threads();
    KivDbTable* symbols = tables_[MkSymbol];
    const std::uint32_t n = symbols->header.nofRecords;
    MappedRows rows(symbols);
    if (!rows.mapped)
        return -1;
    const std::vector<std::uint32_t> order = orderByNameAndBlock(rows, n, workers, scratch);
    DuplicateSymbols duplicates(rows, order, n);
    const std::uint32_t removed = compareInPieces(duplicates, rows, order, n, scratch);
    if (removed > 0)
        symbols->header.nofRecords = compactRows(rows, duplicates, n);
    if (symbols->unmapFromMemory(removed > 0) < 0)
        return -1;
    return removed > 0 ? 1 : 0;
}

int KivDbMk::finish(int dumpLevel) {
    for (KivDbTable* table : tables_)
        if (table)
            table->rowsWritten();
    std::size_t largest = 0;
    for (const int table : {MkSymbol, MkLine, MkBlock, MkCodeAttr, MkType, MkNameIndex})
        largest = std::max<std::size_t>(largest, tables_[table]->header.nofRecords);
    // No more threads than the sorts have pieces for: every thread is woken for every step of every
    // sort, and a small program's steps are over before the threads have woken.
    const unsigned workers = unsigned(std::clamp<std::size_t>(largest / FinishRowsPerThread, 1,
                                                              std::clamp(threads, 1u, MostFinishThreads)));
    // The sorts run one after another, each on every thread, in one scratch area: sorts side by side
    // each needed memory of their own, fresh memory costs more than the sorting in it, and the last of
    // them ran on one thread while the others waited. The name sort shares the area's threads. The
    // symbol table's indexes follow the removal of duplicates, as they describe its rows as they are
    // saved; the index tables are numbered as they are attached, in this order.
    KivDbScratch scratch(workers);
    // Made present once, for the largest sort (the names', or one of two keys, as a one-key sort needs
    // less), before the first; were it refused, each sort asks again for what it needs and goes without
    // as before.
    try {
        scratch.get(
            std::max(kivDbTwoKeysBytes(largest), nameSortBytes(tables_[MkNameIndex]->header.nofRecords)));
    } catch (const std::bad_alloc&) {
    }
    // A step that fails has said why; a database that missed it would be written with names, symbols
    // or code out of order, so nothing after it runs and nothing is written.
    if (sortNames(&scratch) < 0)
        return -1;
    const int removed = removeDuplicateSymbols(scratch);
    if (removed < 0) {
        std::printf("Cannot read symbol array into memory\n");
        return -1;
    }
    // The tables the indexes are made of are final now; the indexes only add tables and mark columns.
    if (dumpCode(dumpLevel) < 0)
        return -1;
    if (!early_.fileName.empty())
        writing_ = db_.beginWrite(early_.fileName, early_.replace, MkTableCount);
    std::vector<IndexJob> jobs;
    KivDbTable* symbols = tables_[MkSymbol];
    jobs.push_back({symbols, SymName, SymBlock});
    if (removed > 0)
        jobs.push_back({symbols, SymBlock, SymName});
    jobs.push_back({symbols, SymAddress, IndexJob::HashMap});
    jobs.push_back({symbols, SymAddress, SymType});
    for (const IndexJob& job : {IndexJob(tables_[MkLine], 0, 0), IndexJob(tables_[MkLine], 2, 1),
                                IndexJob(tables_[MkBlock], 0, 0), IndexJob(tables_[MkBlock], 1, 1),
                                IndexJob(tables_[MkCodeAttr], 1, 1), IndexJob(tables_[MkType], 1, 0)})
        jobs.push_back(job);
    for (IndexJob& job : jobs) {
        if (!job.make(scratch)) {
            const int number = int(std::find(std::begin(tables_), std::end(tables_), job.table) - tables_);
            std::printf("Cannot build index on column %d of table %d\n", job.column, number);
            writing_.reset();
            return -1;
        }
    }
    return 0;
}

int KivDbMk::dumpCode(int dumpLevel) {
    totalCodeSize = 0;
    KivDbTable* codes = tables_[MkCode];
    const std::uint32_t n = codes->header.nofRecords;
    if (n == 0)
        return 0;
    MappedRows rows(codes);
    if (!rows.mapped) {
        std::printf("Cannot read code array into memory\n");
        return -1;
    }
    std::vector<std::uint32_t> words(std::size_t(n) * CodeColumns);
    for (std::uint32_t r = 0; r < n; ++r)
        for (int c = 0; c < CodeColumns; ++c)
            words[std::size_t(r) * CodeColumns + c] = rows.get(r, c);
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t sa = words[std::size_t(a) * CodeColumns + 5] >> 16;
        const std::uint32_t sb = words[std::size_t(b) * CodeColumns + 5] >> 16;
        if (sa != sb)
            return sa < sb;
        return words[std::size_t(a) * CodeColumns] < words[std::size_t(b) * CodeColumns];
    });
    for (std::uint32_t r = 0; r < n; ++r) {
        const std::uint32_t* w = &words[std::size_t(order[r]) * CodeColumns];
        for (int c = 0; c < CodeColumns; ++c)
            rows.set(r, c, w[c]);
        const std::uint32_t address = w[0], size = w[2];
        totalCodeSize += size;
        if (dumpLevel & 2)
            std::printf("  Code #%-5d: 0x%08X .. 0x%08X size=%9ld bytes (%5ldKB)\n", int(r),
                        unsigned(address), unsigned(address + size - 1), long(size), long(size / 1024));
    }
    if (codes->unmapFromMemory(true) < 0) {
        std::printf("Cannot release code array from memory\n");
        return -1;
    }
    return 0;
}
