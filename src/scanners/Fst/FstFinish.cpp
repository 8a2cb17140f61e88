// Finishing: the staging tables become the finished tables and indexes of the FST image. Ferrow and
// Halvscan run these same steps; only the symbol and type layouts differ.

#include "FstImage.h"
#include "FstRangeTable.h"
#include "FstTables.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>
#include <vector>

namespace fst {

namespace {

constexpr const char* kNoMemory = "Error: not enough memory\n";
constexpr const char* kCannotRead = "Error: cannot read temporary buffer\n";

// Orders names without regard to case; when one is the beginning of the other the shorter comes
// first, so "ab" precedes "ABC". The casts to unsigned char are needed because tolower is
// undefined for negative values other than EOF.
int compareNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = std::tolower(static_cast<unsigned char>(a[i]));
        int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x - y;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The positions 0 to n-1. The sorts below reorder such a list and leave the records where they
// are, so record numbers held elsewhere stay valid.
std::vector<uint32_t> identity(size_t n) {
    std::vector<uint32_t> index(n);
    std::iota(index.begin(), index.end(), 0u);
    return index;
}

} // namespace

// Carries one conversion from staging to the finished image. Each step appends a table in its
// staged order, notes the offset in the header, and then appends indexes of 4-byte record
// positions that give the sorted orders. The members hold what later steps still need: the types
// for symbol sizes, the blocks for their runs of locals, and the modules for their runs of statics
// and lines.
class FstFinisher {
public:
    explicit FstFinisher(FstTables& tables)
        : t_(tables), h_(tables.header), L_(tables.layout()), format_(tables.header.format) {}

    void run();

private:
    uint32_t linear(uint32_t address) const { return linearAddress(address, format_); }
    // The offset at which the next append will land. It has to be taken before the append whose
    // start it records, as it moves with every write.
    uint32_t end() {
        t_.image.seek(0, 2);
        return static_cast<uint32_t>(t_.image.position());
    }
    void append(const void* bytes, size_t length) {
        t_.image.seek(0, 2);
        t_.write_image(bytes, static_cast<uint32_t>(length));
    }
    // Adds base to each entry, turning positions within a run into positions in the whole table:
    // {2, 0, 1} with base 100 is written as 102, 100, 101.
    void writeIndex(const std::vector<uint32_t>& index, uint32_t base) {
        std::vector<uint8_t> bytes(index.size() * 4);
        for (size_t i = 0; i < index.size(); ++i)
            putU32(&bytes[i * 4], index[i] + base);
        append(bytes.data(), bytes.size());
    }
    // Names are cut at 31 characters, so two that differ only after that count as equal, both in
    // the filter for duplicates and in the sorts.
    std::string name(uint32_t offset) const { return FstImage(t_.image, h_, L_).read_text(offset, 31); }
    // Reads a whole staged table into memory and then releases its staging buffer, so a table can
    // be loaded once.
    template <class Record> std::vector<Record> load(Staged table, uint32_t count) {
        std::vector<Record> records;
        records.reserve(count);
        uint8_t bytes[Record::kSize];
        for (uint32_t i = 0; i < count; ++i) {
            t_.spin();
            t_.read_staged(table, i, bytes, sizeof bytes);
            records.push_back(Record::decode(bytes));
        }
        t_.staging(table).release();
        return records;
    }

    void removeDuplicateGlobals();
    void createOverrideArrays();
    void sortTypes();
    void countModules();
    void finishBlocks();
    void sortSymbols();
    uint32_t symbolSize(uint8_t* record);
    void sortSymbolRun(uint32_t base, uint32_t count, std::vector<uint32_t>& byAddress,
                       std::vector<uint32_t>& byName);
    void sortLines();
    void sortModules();
    void mergeCode();
    // A run of staged chunks that continue each other, and where its bytes begin in the work buffer.
    struct MergedChunk {
        FstChunk chunk;
        int32_t bytes;
    };
    bool continues(const FstChunk& current, const FstChunk& next) const;
    std::vector<MergedChunk> joinChunks(uint32_t count, PagedBuffer& work);
    std::vector<uint32_t> codeOrder(const std::vector<MergedChunk>& merged);
    uint32_t writeChunks(PagedBuffer& work, const std::vector<MergedChunk>& merged,
                         const std::vector<uint32_t>& index);

    FstTables& t_;
    FstHeader& h_;
    const RecordLayout& L_;
    const uint8_t format_;
    std::vector<uint8_t> types_;      // type records in table order
    // Stays in memory after sortTypes because symbolSize searches it.
    std::vector<uint32_t> typeOrder_; // their positions by ascending type number
    // Filled by countModules, used by the symbol, line and range steps, and emptied by
    // sortModules.
    std::vector<FstModule> modules_;
    // Filled by finishBlocks and emptied by sortSymbols.
    std::vector<FstBlock> blocks_;
};

// The order of the steps matters. Duplicates go first, since the module and block steps add the
// global count to their positions. Override arrays add type records, so they must precede
// sortTypes, which releases the staged types. Symbols need the sorted types for their sizes and
// the module and block runs for their indexes. Lines and the range table use modules_, which
// sortModules clears.
void FstFinisher::run() {
    if (format_ != kSegmentedFormat)
        removeDuplicateGlobals();
    t_.print("Sorting...           \b\b\b\b\b\b\b\b\b\b");
    if (t_.options.verbose)
        t_.print("\n");
    t_.image.seek(0, 2);
    createOverrideArrays();
    sortTypes();
    countModules();
    finishBlocks();
    sortSymbols();
    sortLines();
    t_.create_range_table(modules_);
    sortModules();
    mergeCode();
    t_.print("done.\n");
}

void FstFinisher::removeDuplicateGlobals() {
    t_.print("Filtering...           \b\b\b\b\b\b\b\b\b\b");
    if (t_.options.verbose)
        t_.print("\n");
    // A global is a duplicate of a kept one with the same name, address, type and memory space; looking
    // the key up keeps the first of each and the order, as comparing with every kept one would.
    std::unordered_set<std::string> kept;
    kept.reserve(h_.globalCount);
    std::vector<uint8_t> record(L_.symbolSize);
    uint32_t count = h_.globalCount, keptCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        t_.spin();
        t_.read_staged(Staged::Globals, i, record.data(), L_.symbolSize);
        // The key is the name, a NUL, and the raw bytes of value, type and space. A name cannot
        // hold a NUL, so two different symbols cannot run together into one key. Unlike the sorts,
        // this comparison respects case.
        std::string key = name(L_.symName.get(record.data()));
        key.push_back('\0');
        for (uint32_t v :
             {L_.symValue.get(record.data()), L_.symType.get(record.data()), L_.symSpace.get(record.data())})
            key.append(reinterpret_cast<const char*>(&v), sizeof v);
        if (!kept.insert(std::move(key)).second)
            continue;
        // Closes the gaps in place: if record 2 of 5 is a duplicate, record 3 moves to 2 and 4 to
        // 3. keptCount does not exceed i, so no unread record is overwritten.
        if (keptCount != i)
            t_.write_staged(Staged::Globals, keptCount, record.data(), L_.symbolSize);
        ++keptCount;
    }
    if (!t_.staging(Staged::Globals).resize(static_cast<int32_t>(keptCount * L_.symbolSize)))
        t_.fatal_error("%s", kNoMemory);
    // The total includes the globals, so both counts have to drop by the same number.
    h_.symbolCount -= count - keptCount;
    h_.globalCount = keptCount;
}

// Gives an array type to globals whose size field holds a marker instead of a size: 0x8000 in the
// upper half and the element count in the lower. A size of 0x80000010 with type 3 becomes an array
// of 16 elements of type 3. This has to happen while types can still be staged.
void FstFinisher::createOverrideArrays() {
    std::vector<uint8_t> record(L_.symbolSize);
    for (uint32_t i = 0; i < h_.globalCount; ++i) {
        t_.spin();
        t_.read_staged(Staged::Globals, i, record.data(), L_.symbolSize);
        uint32_t marker = L_.symSize.get(record.data());
        if (marker >> 16 != 0x8000)
            continue;
        uint32_t count = marker & 0xFFFF;
        uint32_t element = L_.symType.get(record.data());
        // An empty array, or an element type outside 1 to 11, gets no array type; the symbol keeps
        // its own type and just loses the marker.
        if (count != 0 && element >= 1 && element <= 11) {
            std::vector<uint8_t> type(L_.typeSize);
            // The number follows from the type count at this moment, so it must be taken before
            // the record is added.
            uint32_t number = kFirstUserType + h_.typeCount;
            L_.typeNumber.set(type.data(), number);
            L_.typeKind.set(type.data(), kArray);
            L_.arraySize.set(type.data(), t_.basic_size(element) * count);
            L_.arrayCount.set(type.data(), count);
            L_.arrayElement.set(type.data(), element);
            t_.add_type_record(type.data());
            L_.symType.set(record.data(), number);
        }
        // The marker must not remain as a size; sortSymbols later fills in the real one from the
        // type.
        L_.symSize.set(record.data(), 0);
        t_.write_staged(Staged::Globals, i, record.data(), L_.symbolSize);
    }
}

// Writes the type records in staged order and an index by ascending type number. Both stay in
// memory, because symbolSize looks up types by binary search in typeOrder_. Without types the
// search list is empty, and a symbol that names a user type then ends the conversion with an
// error.
void FstFinisher::sortTypes() {
    uint32_t count = h_.typeCount;
    if (count == 0)
        return;
    if (t_.options.verbose)
        t_.print("Sorting %ld types\n", static_cast<long>(count));
    // The multiplication is done in size_t so that a large table does not wrap at 32 bits.
    types_.resize(size_t{count} * L_.typeSize);
    for (uint32_t i = 0; i < count; ++i) {
        t_.spin();
        t_.read_staged(Staged::Types, i, &types_[size_t{i} * L_.typeSize], L_.typeSize);
    }
    t_.staging(Staged::Types).release();
    h_.typeTable = end();
    append(types_.data(), types_.size());
    typeOrder_ = identity(count);
    // Being stable, the sort leaves records with the same number in table order, and a lookup
    // finds the first of them.
    std::stable_sort(typeOrder_.begin(), typeOrder_.end(), [this](uint32_t a, uint32_t b) {
        return L_.typeNumber.get(&types_[size_t{a} * L_.typeSize]) <
               L_.typeNumber.get(&types_[size_t{b} * L_.typeSize]);
    });
    h_.typeIndex = end();
    writeIndex(typeOrder_, 0);
}

// Turns the first static and first line of each module into runs, where a run ends at the start of
// the next module's. A negative firstStatic marks a module without statics; it takes the start of
// the next module that has some, or the end of the table. With starts 0, -1, 5 and 9 statics the
// second start becomes 5, and the counts are 5, 0 and 4.
void FstFinisher::countModules() {
    uint32_t count = h_.moduleCount;
    if (count == 0)
        return;
    modules_ = load<FstModule>(Staged::Modules, count);
    // The first module begins at 0 whatever the reader stored, so no static lies ahead of the
    // first run.
    modules_[0].firstStatic = 0;
    for (uint32_t i = 1; i < count; ++i) {
        if (modules_[i].firstStatic >= 0)
            continue;
        int32_t next = static_cast<int32_t>(h_.staticCount);
        for (uint32_t k = i + 1; k < count; ++k)
            if (modules_[k].firstStatic >= 0) {
                next = modules_[k].firstStatic;
                break;
            }
        modules_[i].firstStatic = next;
    }
    for (uint32_t i = 0; i < count; ++i) {
        FstModule& m = modules_[i];
        // A reader's numbers that run backwards or past the table give an empty run, never a wrapped one.
        uint32_t first = std::min<uint32_t>(static_cast<uint32_t>(m.firstStatic), h_.staticCount);
        // The next module's start is still relative to the statics here, because the loop goes
        // upwards and adds the global count to each module only in its own turn.
        uint32_t next = i + 1 < count ? static_cast<uint32_t>(modules_[i + 1].firstStatic) : h_.staticCount;
        m.staticCount = next > first ? std::min(next, h_.staticCount) - first : 0;
        // Statics follow the globals in the symbol table: with 10 globals, static 5 is symbol 15.
        m.firstStatic = static_cast<int32_t>(first + h_.globalCount);
        uint32_t firstLine = std::min(m.firstLine, h_.lineCount);
        uint32_t nextLine = i + 1 < count ? modules_[i + 1].firstLine : h_.lineCount;
        m.firstLine = firstLine;
        m.lineCount =
            static_cast<uint16_t>(nextLine > firstLine ? std::min(nextLine, h_.lineCount) - firstLine : 0);
    }
}

// Derives the local count of each block from the start of the next one, finds the deepest sum of
// locals, and writes the blocks with an index by address. Locals must be staged in block order:
// starts 0, 3, 3 with 7 locals give counts 3, 0 and 4.
void FstFinisher::finishBlocks() {
    uint32_t count = h_.blockCount;
    if (count == 0)
        return;
    if (t_.options.verbose)
        t_.print("Sorting %ld blocks\n", static_cast<long>(count));
    blocks_ = load<FstBlock>(Staged::Blocks, count);
    // Locals come after globals and statics in the symbol table, so their positions shift by both
    // counts. The next block's start is read before its own shift.
    uint32_t localBase = h_.globalCount + h_.staticCount;
    for (uint32_t i = 0; i < count; ++i) {
        FstBlock& b = blocks_[i];
        uint32_t next = i + 1 < count ? blocks_[i + 1].firstLocal : h_.localCount;
        b.localCount = static_cast<uint16_t>(next > b.firstLocal ? next - b.firstLocal : 0);
        b.firstLocal += localBase;
    }
    // For each block the locals of the block and of those around it are added up, and the header
    // keeps the largest sum, capped at 0xFFFF. A block with 2 locals inside one with 3 inside one
    // with 4 gives 9.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t sum = 0;
        // Enclosing blocks form a chain; one longer than the table is a loop in the reader's numbers.
        int32_t k = static_cast<int32_t>(i);
        for (uint32_t steps = 0; k >= 0 && static_cast<uint32_t>(k) < count && steps <= count; ++steps) {
            sum += blocks_[k].localCount;
            k = blocks_[k].enclosing;
        }
        h_.mostLocals =
            static_cast<uint16_t>(std::max<uint32_t>(h_.mostLocals, std::min<uint32_t>(sum, 0xFFFF)));
    }
    // Empty blocks lose their address and their enclosing block. This must follow the loop above,
    // which still walks the enclosing links through them.
    for (FstBlock& b : blocks_)
        if (b.length == 0) {
            b.start = 0xFFFFFFFF;
            b.enclosing = -1;
        }
    h_.blockTable = end();
    std::vector<uint8_t> bytes(blocks_.size() * FstBlock::kSize);
    for (size_t i = 0; i < blocks_.size(); ++i)
        blocks_[i].encode(&bytes[i * FstBlock::kSize]);
    append(bytes.data(), bytes.size());
    std::vector<uint32_t> index = identity(count);
    // At the same start the longer block comes first, so an outer block precedes an inner one that
    // begins with it: length 0x40 before length 0x10. The enclosing numbers remain valid because
    // the table itself is not reordered.
    std::stable_sort(index.begin(), index.end(), [this](uint32_t x, uint32_t y) {
        const FstBlock& a = blocks_[x];
        const FstBlock& b = blocks_[y];
        if (linear(a.start) != linear(b.start))
            return linear(a.start) < linear(b.start);
        if (a.length != b.length)
            return a.length > b.length;
        return a.enclosing < b.enclosing;
    });
    h_.blockIndex = end();
    writeIndex(index, 0);
}

// Returns the size of the symbol's type, and on the way replaces attribute types in the record by
// the type and memory space they stand for. The caller writes the record afterwards, so these
// changes reach the image. Needs types_ and typeOrder_ from sortTypes.
uint32_t FstFinisher::symbolSize(uint8_t* record) {
    uint32_t type = L_.symType.get(record);
    uint32_t address = L_.symValue.get(record);
    for (uint32_t steps = 0;; ++steps) {
        // Numbers below kFirstUserType have no type record: 0 to 12 take their size from the basic
        // sizes, and a plain pointer has the target's pointer size. An untyped address is stored
        // as type 0 with size 0.
        if (type < kFirstUserType) {
            if (type <= 12)
                return t_.basic_size(type);
            if (type == kUntypedAddress) {
                L_.symType.set(record, 0);
                return 0;
            }
            return type == kPointer ? t_.targetPointerSize : 0;
        }
        auto found =
            std::lower_bound(typeOrder_.begin(), typeOrder_.end(), type, [this](uint32_t p, uint32_t n) {
                return L_.typeNumber.get(&types_[size_t{p} * L_.typeSize]) < n;
            });
        // A type chain longer than the table loops and is as unusable as a missing type.
        if (found == typeOrder_.end() || steps > h_.typeCount ||
            L_.typeNumber.get(&types_[size_t{*found} * L_.typeSize]) != type)
            t_.fatal_error("%s", kCannotRead);
        const uint8_t* t = &types_[size_t{*found} * L_.typeSize];
        switch (L_.typeKind.get(t)) {
        case kPointer:
            return L_.pointerSize.get(t);
        case kArray:
            return L_.arraySize.get(t);
        case kStruct:
        case kUnion:
            return L_.structSize.get(t);
        // An attribute wraps another type and may set the space. With 0x30 around type 3 the
        // record gets space 1 and type 3, and the next round of the loop returns the size of type
        // 3. Other upper nibbles leave the space as it was.
        case kAttribute: {
            type = L_.attributeType.get(t);
            uint32_t space = L_.symSpace.get(record);
            switch (L_.attributeSpace.get(t) & 0xF0) {
            case 0x10:
                space = 2;
                break;
            case 0x20:
                space = 3;
                break;
            case 0x30:
                space = 1;
                break;
            case 0x40:
                // The symbol's address decides here, 127 giving space 4 and 128 space 5, and type
                // 12 takes the place of the wrapped type.
                space = address < 128 ? 4 : 5;
                type = 12;
                break;
            case 0x50:
                space = 5;
                break;
            case 0x60:
                space = 0;
                break;
            default:
                break;
            }
            L_.symType.set(record, type);
            L_.symSpace.set(record, space);
            break;
        }
        default:
            return 0;
        }
    }
}

// Sorts one run of symbols already in the image, by space and address and again by name. The
// results are positions relative to base, which writeIndex adds back. Values are read into arrays
// first so that the comparisons need no image access.
void FstFinisher::sortSymbolRun(uint32_t base, uint32_t count, std::vector<uint32_t>& byAddress,
                                std::vector<uint32_t>& byName) {
    std::vector<int8_t> spaces(count);
    std::vector<uint32_t> addresses(count);
    std::vector<std::string> names(count);
    std::vector<uint8_t> record(L_.symbolSize);
    for (uint32_t i = 0; i < count; ++i) {
        t_.spin();
        t_.read_image(static_cast<int32_t>(h_.symbolTable + (base + i) * L_.symbolSize), record.data(),
                      L_.symbolSize);
        // As a signed byte, a space of 0xFF sorts as -1 and so ahead of space 0.
        spaces[i] = static_cast<int8_t>(L_.symSpace.get(record.data()));
        addresses[i] = linear(L_.symValue.get(record.data()));
        names[i] = name(L_.symName.get(record.data()));
    }
    byAddress = identity(count);
    std::stable_sort(byAddress.begin(), byAddress.end(), [&](uint32_t a, uint32_t b) {
        return spaces[a] != spaces[b] ? spaces[a] < spaces[b] : addresses[a] < addresses[b];
    });
    byName = identity(count);
    std::stable_sort(byName.begin(), byName.end(),
                     [&](uint32_t a, uint32_t b) { return compareNoCase(names[a], names[b]) < 0; });
}

// Writes the symbols and their two indexes. Globals, statics and locals must go out in this order,
// since the module and block runs were computed for it. Each index is a series of runs, first the
// globals, then each module's statics, then each block's locals, and sorting happens within a run.
void FstFinisher::sortSymbols() {
    if (h_.symbolCount == 0) {
        blocks_.clear();
        return;
    }
    h_.symbolTable = end();
    std::vector<uint8_t> record(L_.symbolSize);
    auto writeGroup = [&](Staged table, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            t_.spin();
            t_.read_staged(table, i, record.data(), L_.symbolSize);
            // symbolSize may also change the type and space in the record, so it has to run before
            // the append.
            L_.symSize.set(record.data(), symbolSize(record.data()));
            append(record.data(), L_.symbolSize);
        }
        t_.staging(table).release();
    };
    writeGroup(Staged::Globals, h_.globalCount);
    writeGroup(Staged::Statics, h_.staticCount);
    writeGroup(Staged::Locals, h_.localCount);

    enum Group { kGlobals, kModule, kBlock };
    struct Run {
        uint32_t base, count;
        Group group;
        // Number of the module or block, used in the progress messages.
        long owner;
    };
    std::vector<Run> runs;
    if (h_.globalCount != 0)
        runs.push_back({0, h_.globalCount, kGlobals, 0});
    for (size_t m = 0; m < modules_.size(); ++m)
        if (modules_[m].staticCount != 0)
            runs.push_back({static_cast<uint32_t>(modules_[m].firstStatic), modules_[m].staticCount, kModule,
                            static_cast<long>(m)});
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const FstBlock& block = blocks_[b];
        // Trims a run that would pass the end of the table: with 20 symbols, a block starting at
        // 18 with 5 locals keeps 2.
        uint32_t count = std::min<uint32_t>(
            block.localCount, h_.symbolCount > block.firstLocal ? h_.symbolCount - block.firstLocal : 0);
        if (count != 0)
            runs.push_back({block.firstLocal, count, kBlock, static_cast<long>(b)});
    }
    // The name orders wait here until the last address run is written, because each index has to
    // lie in one piece in the image.
    std::vector<std::vector<uint32_t>> byName;
    h_.symbolByAddress = end();
    for (size_t r = 0; r < runs.size(); ++r) {
        if (t_.options.verbose) {
            if (runs[r].group == kGlobals)
                t_.print("Sorting %ld global symbols\n", static_cast<long>(runs[r].count));
            else if (runs[r].group == kModule)
                t_.print("Sorting %ld symbols in module %ld\n", static_cast<long>(runs[r].count),
                         runs[r].owner);
            else
                t_.print("Sorting %d symbols in block %ld\n", static_cast<int>(runs[r].count), runs[r].owner);
        }
        std::vector<uint32_t> address, names;
        sortSymbolRun(runs[r].base, runs[r].count, address, names);
        writeIndex(address, runs[r].base);
        byName.push_back(std::move(names));
    }
    h_.symbolByName = end();
    for (size_t r = 0; r < runs.size(); ++r)
        writeIndex(byName[r], runs[r].base);
    blocks_.clear();
}

// Writes the lines in staged order and three indexes: by address within each module, by number
// within each module, and by address over the whole table. The last one does not depend on
// modules.
void FstFinisher::sortLines() {
    uint32_t count = h_.lineCount;
    if (count == 0)
        return;
    h_.lineTable = end();
    std::vector<FstLine> lines = load<FstLine>(Staged::Lines, count);
    std::vector<uint8_t> bytes(size_t{count} * FstLine::kSize);
    for (uint32_t i = 0; i < count; ++i)
        lines[i].encode(&bytes[size_t{i} * FstLine::kSize]);
    append(bytes.data(), bytes.size());

    // Lines at the same address follow their line numbers, which gives them a fixed order.
    auto byAddress = [&](uint32_t a, uint32_t b) {
        uint32_t x = linear(lines[a].address), y = linear(lines[b].address);
        return x != y ? x < y : lines[a].number < lines[b].number;
    };
    auto byNumber = [&](uint32_t a, uint32_t b) {
        if (lines[a].number != lines[b].number)
            return lines[a].number < lines[b].number;
        return linear(lines[a].address) < linear(lines[b].address);
    };
    auto moduleRuns = [&](auto less, bool announce) {
        for (size_t m = 0; m < modules_.size(); ++m) {
            const FstModule& module = modules_[m];
            if (module.lineCount == 0)
                continue;
            if (announce && t_.options.verbose)
                t_.print("Sorting %d lines in module %ld\n", static_cast<int>(module.lineCount),
                         static_cast<long>(m));
            std::vector<uint32_t> index(module.lineCount);
            // The list starts at the module's first line, so its entries are already table
            // positions and are written with base 0.
            std::iota(index.begin(), index.end(), module.firstLine);
            std::stable_sort(index.begin(), index.end(), less);
            writeIndex(index, 0);
        }
    };
    h_.lineByAddress = end();
    moduleRuns(byAddress, true);
    h_.lineByNumber = end();
    moduleRuns(byNumber, false);
    if (t_.options.verbose)
        t_.print("Sorting %ld lines globally\n", static_cast<long>(count));
    std::vector<uint32_t> all = identity(count);
    std::stable_sort(all.begin(), all.end(), byAddress);
    h_.lineByAddressAll = end();
    writeIndex(all, 0);
}

// Writes the modules in table order and an index by name. It has to be the last step that uses
// modules_, which it empties.
void FstFinisher::sortModules() {
    uint32_t count = h_.moduleCount;
    if (count == 0)
        return;
    if (t_.options.verbose)
        t_.print("Sorting %ld modules\n", static_cast<long>(count));
    h_.moduleTable = end();
    std::vector<uint8_t> bytes(size_t{count} * FstModule::kSize);
    std::vector<std::string> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        modules_[i].encode(&bytes[size_t{i} * FstModule::kSize]);
        names[i] = name(modules_[i].name);
    }
    append(bytes.data(), bytes.size());
    std::vector<uint32_t> index = identity(count);
    std::stable_sort(index.begin(), index.end(),
                     [&](uint32_t a, uint32_t b) { return compareNoCase(names[a], names[b]) < 0; });
    h_.moduleIndex = end();
    writeIndex(index, 0);
    modules_.clear();
}

// Joins and orders the staged code in two passes. joinChunks gathers the bytes in a work buffer,
// codeOrder picks the order, and writeChunks copies them to the image. Without chunks there is a
// warning and the header's code offset is left alone.
void FstFinisher::mergeCode() {
    uint32_t count = h_.chunkCount;
    if (count == 0) {
        t_.print("Warning: no code/data detected\n");
        return;
    }
    if (t_.options.verbose)
        t_.print("Sorting code\n");
    PagedBuffer work;
    const std::vector<MergedChunk> merged = joinChunks(count, work);
    const std::vector<uint32_t> index = codeOrder(merged);
    h_.codeTable = end();
    // Joining lowers the number of chunks, and FstImage::open walks exactly as many chunk headers
    // as the header states.
    h_.chunkCount = writeChunks(work, merged, index);
    t_.staging(Staged::Code).release();
}

// True when next begins right where current ends and has the same kind. The 64-bit sum keeps a
// chunk that ends at 0xFFFFFFFF from continuing at 0. Outside the segmented format the upper
// address halves must match too, so a chunk at 0x1FF00 of size 0x100 is not continued by one at
// 0x20000.
bool FstFinisher::continues(const FstChunk& current, const FstChunk& next) const {
    return uint64_t{linear(next.address)} == uint64_t{linear(current.address)} + current.size &&
           next.kind == current.kind &&
           (format_ == kSegmentedFormat || next.address >> 16 == current.address >> 16);
}

// The staged chunks in their order, each joined to the one before where it continues it; their bytes
// go into the work buffer.
std::vector<FstFinisher::MergedChunk> FstFinisher::joinChunks(uint32_t count, PagedBuffer& work) {
    std::vector<MergedChunk> merged;
    PagedBuffer& staged = t_.staging(Staged::Code);
    // Walks the staged buffer, where each chunk header is followed directly by that chunk's bytes.
    int32_t at = 0;
    uint8_t piece[1024];
    for (uint32_t i = 0; i < count; ++i) {
        t_.spin();
        uint8_t head[FstChunk::kSize];
        if (!staged.read_at(at, head, sizeof head))
            t_.fatal_error("%s", kCannotRead);
        FstChunk chunk = FstChunk::decode(head);
        at += FstChunk::kSize;
        // The start in the work buffer is noted before the bytes are copied. Joined chunks are
        // neighbours in staged order, so their bytes follow on there and one start serves them:
        // 0x20 bytes at 0x100 and 0x10 at 0x120 become one chunk of 0x30.
        if (merged.empty() || !continues(merged.back().chunk, chunk))
            merged.push_back({chunk, work.size()});
        else
            merged.back().chunk.size += chunk.size;
        // Copies through a small buffer, 2500 bytes as 1024, 1024 and 452; a chunk of size 0
        // copies nothing.
        for (uint32_t done = 0; done < chunk.size;) {
            uint32_t n = std::min<uint32_t>(sizeof piece, chunk.size - done);
            if (!staged.read_at(at, piece, n))
                t_.fatal_error("%s", kCannotRead);
            if (!work.transfer(1, piece, n, work.size()))
                t_.fatal_error("%s", kNoMemory);
            at += static_cast<int32_t>(n);
            done += n;
        }
    }
    return merged;
}

// Code before data, each by address; where two of a kind overlap the chunks keep the order they came in.
std::vector<uint32_t> FstFinisher::codeOrder(const std::vector<MergedChunk>& merged) {
    std::vector<uint32_t> index = identity(merged.size());
    std::stable_sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) {
        const FstChunk& x = merged[a].chunk;
        const FstChunk& y = merged[b].chunk;
        return x.kind != y.kind ? x.kind < y.kind : x.address < y.address;
    });
    bool overlap = false;
    for (size_t i = 0; i + 1 < index.size(); ++i) {
        const FstChunk& x = merged[index[i]].chunk;
        const FstChunk& y = merged[index[i + 1]].chunk;
        // Chunks that merely touch do not overlap: 0x100 plus 0x20 is not above 0x120. The sum is
        // 64-bit so that a chunk at the top of the range does not wrap to a low address.
        if (x.kind == y.kind && uint64_t{x.address} + x.size > y.address) {
            if (t_.options.verbose)
                t_.print("Overlapped code/data: %04lX-%04lX <-> %04lX-%04lX\n",
                         static_cast<unsigned long>(x.address),
                         static_cast<unsigned long>(x.address + x.size - 1),
                         static_cast<unsigned long>(y.address),
                         static_cast<unsigned long>(y.address + y.size - 1));
            overlap = true;
        }
    }
    // One overlap anywhere gives up the sorted order for the whole list. Where bytes overlap, the
    // order of the chunks decides which come last, and sorting could change that.
    if (overlap)
        index = identity(merged.size());
    return index;
}

// The chunks written in that order, joined again where one now continues the one before; the number of
// chunks written.
uint32_t FstFinisher::writeChunks(PagedBuffer& work, const std::vector<MergedChunk>& merged,
                                  const std::vector<uint32_t>& index) {
    uint8_t piece[1024];
    uint32_t written = 0;
    FstChunk last;
    uint32_t lastHeader = 0;
    for (uint32_t m : index) {
        t_.spin();
        const MergedChunk& piece_ = merged[m];
        uint8_t head[FstChunk::kSize];
        // Sorting can bring together chunks that were apart in staging: 0x200 staged before 0x100
        // of size 0x100 now follows it directly. The header already written is overwritten with
        // the larger size, and the new bytes fit behind it because the last chunk still ends the
        // image.
        if (written != 0 && continues(last, piece_.chunk)) {
            last.size += piece_.chunk.size;
            last.encode(head);
            if (!t_.image.transfer(1, head, sizeof head, static_cast<int32_t>(lastHeader)))
                t_.fatal_error("%s", kNoMemory);
        } else {
            last = piece_.chunk;
            lastHeader = end();
            last.encode(head);
            append(head, sizeof head);
            ++written;
        }
        // The bytes come from the work buffer at the merged chunk's own start, whatever place it
        // has in the new order.
        for (uint32_t done = 0; done < piece_.chunk.size;) {
            uint32_t n = std::min<uint32_t>(sizeof piece, piece_.chunk.size - done);
            if (!work.read_at(piece_.bytes + static_cast<int32_t>(done), piece, n))
                t_.fatal_error("%s", kCannotRead);
            append(piece, n);
            done += n;
        }
    }
    return written;
}

// To be called when the readers have staged everything; the steps release staging tables as they
// go.
void FstTables::finish_tables() {
    FstFinisher(*this).run();
}

} // namespace fst
