/*
 * Fills the symbol database from one executable: its code chunks first, then the names, symbols,
 * modules, blocks, sources and line numbers of the debug tables. scan drives the run and stops at
 * the first step that fails. The steps lean on one another: names go in before the rows that refer
 * to them, global symbols before those of modules and scopes, and sources before the correlations
 * that look them up. currentModule and currentBlock carry the owner from the module and segment
 * scans into scanSymbols. Types have no scan of their own; a symbol pulls in the type it names
 * through convertType.
 */
#include "Filverto/axe86/Axe86Reader.h"

#include "Filverto/KivDbMk.h"
#include "Filverto/Unmangle.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

using namespace axe86;

namespace {

// Storage classes and attributes of the rows written.
enum : std::uint32_t {
    StaticClass = 0,
    AutoClass = 1,
    RegisterClass = 2,
    NonexistClass = 0x50,
    ConstClass = 0x60,
    TypedefClass = 0x70
};
// LabelType and LongType are numbers of basic database types; types written as rows are numbered
// from 100 up, so the two cannot collide.
constexpr std::uint32_t OptimizedAttribute = 8, LabelType = 13, LongType = 5;
// Register numbers of the target end below this; higher ones name a variable the optimizer removed.
constexpr std::uint32_t RegisterLimit = 40;

// 0x1234:0x0010 packs to 0x12340010. The offset must fit 16 bits, or it would spill into the
// segment half.
std::uint32_t segmentOffset(std::uint32_t segment, std::uint32_t offset) {
    return (segment << 16) | offset;
}

// The same 0x1234:0x0010 comes to 0x12350 here. Different segment and offset pairs can share one
// linear address, which is why rows keep the packed form as well.
std::uint32_t linear(std::uint32_t segment, std::uint32_t offset) {
    return segment * 16 + offset;
}

} // namespace

bool Axe86Reader::check(const std::uint8_t* buffer, std::size_t length) {
    // A file this short cannot be told apart here; open decides on what it holds.
    if (length <= ExtensionEnd)
        return true;
    return headerAccepted({buffer, length});
}

// A file that check let through for its shortness is turned down here, unless it has exactly 42
// bytes and its header passes.
bool Axe86Reader::open() {
    seek(0, SEEK_SET);
    return length() >= ExtensionEnd && headerAccepted(bytes());
}

// Returns false so that a caller can report and fail in one statement; quiet drops the message,
// not the failure.
bool Axe86Reader::damaged(const char* what) {
    if (!quiet)
        std::printf("AXE86 file damaged: %s\n", what);
    return false;
}

bool Axe86Reader::scan(KivDbMk& db, int test, int quietLevel) {
    database = &db;
    testLevel = test;
    quiet = quietLevel;
    const Bytes file = bytes();
    // Code goes in before the debug information is looked at, so a file that has none still
    // delivers its chunks and the scan succeeds.
    if (!scanCodeChunks(chunkCount(file)))
        return false;
    // Even a file without debug information has its two words of zero there.
    if (!file.holds(debugStart(file), 4))
        return damaged("the debug information lies past the end of the file");
    switch (readLayout(file, layout_)) {
    case DebugKind::None:
        if (!quiet)
            std::printf("AXE86 file does not contain debug information\n");
        return true;
    case DebugKind::Invalid:
        return false;
    case DebugKind::Damaged:
        // Class 3 gives "AXE86-PD30". The text is kept in a member so that it outlasts this call,
        // and it is set before the failure so that a damaged file still has its format named.
        std::snprintf(formatBuffer_, sizeof formatBuffer_, "AXE86-PD%d0", layout_.versionClass);
        formatName = formatBuffer_;
        return damaged("a table or a count does not fit the file");
    case DebugKind::Present:
        break;
    }
    std::snprintf(formatBuffer_, sizeof formatBuffer_, "AXE86-PD%d0", layout_.versionClass);
    formatName = formatBuffer_;
    if (!readNames())
        return false;
    if (layout_.wide() && testLevel > 2)
        dumpTables();
    // One slot more than the table has rows, because the file counts types from 1 and uses 0 for
    // no type.
    typeMap_.assign(std::size_t(layout_.count[Types]) + 1, 0);
    converted_.assign(std::size_t(layout_.count[Types]) + 1, 0);
    // With slot 0 marked as done, convertType(0) succeeds at once and the mapped type is 0.
    converted_[0] = 1;
    classMap_.assign(std::size_t(layout_.count[Classes]) + 1, 0);
    typeSizes_.clear();
    // Global symbols belong to no module or block; their rows hold this -1 as 0xFFFFFFFF.
    currentModule = -1;
    currentBlock = -1;
    namesPastPool_ = false;
    // Besides the order of owners and sources, scanSegments has to precede scanCorrelations
    // because it tests the module index of each segment, which the line rows then use untested.
    if (!(scanSymbols(0, layout_.globalCount) && scanModules(layout_.count[Modules]) &&
          scanSegments(layout_.count[Segments]) && scanSources(layout_.count[Sources]) &&
          scanCorrelations(layout_.count[Correlations])))
        return false;
    // The pool ends the file, so a file cut between two names loses the names the tables count on.
    return !namesPastPool_ || damaged("name index out of range");
}

// The whole descriptor table is tested once, before the first read, with the product in 64 bits so
// that a large count cannot wrap.
bool Axe86Reader::scanCodeChunks(std::uint32_t count) {
    const Bytes file = bytes();
    if (!file.holds(ExtensionEnd, std::uint64_t(count) * ChunkSize))
        return damaged("the code-chunk descriptors run past the end of the file");
    for (std::uint32_t i = 0; i < count; ++i) {
        const Chunk chunk = chunkAt(file, i);
        if (chunk.skip)
            continue;
        if (!file.holds(chunk.fileOffset, chunk.length))
            return damaged("a code chunk lies outside the file");
        // An empty chunk still gets a row, with KIVDB_NONE where the index of its data would
        // stand.
        std::uint32_t body = KIVDB_NONE;
        if (chunk.length > 0) {
            const int stored = database->addData(file.data + chunk.fileOffset, chunk.length, 1);
            if (stored < 0)
                return false;
            body = std::uint32_t(stored);
        }
        // Both address forms are stored: a chunk at 0x1000:0x0020 has 0x10020 in column 0 and
        // 0x10000020 in column 4.
        const std::uint32_t row[CodeColumns] = {linear(chunk.segment, chunk.offset),
                                                StaticClass,
                                                chunk.length,
                                                body,
                                                segmentOffset(chunk.segment, chunk.offset),
                                                1};
        if (database->table(MkCode)->append(row) < 0)
            return false;
        if (testLevel >= 2)
            std::printf("Code chunk: %d bytes at 0x%08lx\n", int(chunk.length),
                        static_cast<unsigned long>(segmentOffset(chunk.segment, chunk.offset)));
    }
    return true;
}

// The empty name goes in first and the pool's names follow in file order, so file name n is found
// at namesBase_ + n. This relies on addName handing out consecutive indexes and on no other name
// being added meanwhile.
bool Axe86Reader::readNames() {
    namesBase_ = database->addName("");
    if (namesBase_ < 0)
        return false;
    poolNames_.clear();
    const Bytes file = bytes();
    // Names are kept whole whatever their length; bytes after the last NUL form no name (a name cut
    // there by a file cut short fails the scan where the tables name it).
    std::uint64_t start = layout_.namesPool;
    for (std::uint64_t at = start; at < file.length; ++at) {
        if (file.data[at] != 0)
            continue;
        // Two NULs in a row add an empty name, which must keep its place: leaving it out would
        // shift the number of each name after it.
        poolNames_.emplace_back(reinterpret_cast<const char*>(file.data + start), std::size_t(at - start));
        if (database->addName(poolNames_.back()) < 0)
            return false;
        start = at + 1;
    }
    return true;
}

// The file counts names from 1, so an index equal to the pool's size is still its last name, and 0
// is the empty name at namesBase_.
std::uint32_t Axe86Reader::nameIndex(std::uint32_t fileName) const {
    // An index past the pool names nothing the file holds: it reads as the empty name, and fails the scan
    // once the tables are read.
    if (fileName > poolNames_.size()) {
        namesPastPool_ = true;
        return std::uint32_t(namesBase_);
    }
    return std::uint32_t(namesBase_) + fileName;
}

// Unlike nameIndex, this does not record an index past the pool. The empty string is static so
// that the returned reference stays valid.
const std::string& Axe86Reader::poolName(std::uint32_t fileName) const {
    static const std::string empty;
    return fileName >= 1 && fileName <= poolNames_.size() ? poolNames_[fileName - 1] : empty;
}

// The buffer outgrows 1024 for names longer than 240 characters; 300 characters get 1264. A
// trailing "::" is cut, so "Foo::" comes back as "Foo".
std::string Axe86Reader::unmangled(const std::string& name) const {
    // Room for the longest text a name of this length can unmangle to, never less than the usual 1024.
    std::vector<char> buffer(std::max<std::size_t>(1024, 4 * name.size() + 64));
    Unmangle(name.c_str(), buffer.data(), buffer.size());
    std::string text(buffer.data());
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "::") == 0)
        text.resize(text.size() - 2);
    return text;
}

// first counts from 0 and the file from 1, so callers pass the file's index less 1. A file index
// of 0 arrives as -1 and fails the range test, but with a count of 0 nothing is tested and first
// may be anything.
bool Axe86Reader::scanSymbols(std::int64_t first, std::uint32_t count) {
    const Bytes file = bytes();
    KivDbTable* symbols = database->table(MkSymbol);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::int64_t i = first + k;
        if (i < 0 || i >= std::int64_t(layout_.count[Symbols]))
            return damaged("symbol index out of range");
        // The first context that reaches a symbol keeps it.
        if (i < std::int64_t(symbols->header.nofRecords)) {
            // A row counts as taken once its name column is not 0. A symbol listed among the
            // globals and again in a scope therefore keeps module and block -1.
            std::uint32_t name = 0;
            if (symbols->get(int(i), 1, &name) >= 0 && name != 0)
                continue;
        }
        const SymbolRecord s = symbolAt(file, layout_, std::uint32_t(i + 1));
        // convertType also tests the index, so it has to come before mapped, which reads typeMap_
        // without a check.
        if (!convertType(s.type))
            return false;
        std::uint32_t type = mapped(s.type);
        std::uint32_t row[SymbolColumns] = {};
        const std::uint32_t o = s.offset, seg = s.segment;
        // The low three bits of the flags choose the case; columns a case does not set stay 0.
        switch (s.flags & 7) {
        case 2:
            row[3] = AutoClass;
            // The offset is a signed 16-bit distance: 0xFFFE becomes -2, stored as 0xFFFFFFFE.
            row[9] = std::uint32_t(std::int32_t(std::int16_t(o)));
            row[10] = (7u << 16) | 2;
            break;
        case 4:
            if (o < RegisterLimit) {
                row[3] = RegisterClass;
                row[9] = o;
                row[10] = (2u << 16) | 4;
            } else {
                row[3] = NonexistClass;
                row[4] = OptimizedAttribute;
            }
            break;
        case 5:
            row[3] = ConstClass;
            // The segment field is the high half of a constant's value: segment 1 with offset 2
            // makes 0x00010002.
            row[9] = segmentOffset(seg, o);
            if (type == 0)
                type = LongType;
            break;
        case 6:
        case 7:
            row[3] = TypedefClass;
            break;
        // Flag values 0, 1 and 3 end here as symbols at a fixed address; one without a type
        // becomes a label.
        default:
            row[0] = linear(seg, o);
            row[3] = StaticClass;
            row[9] = segmentOffset(seg, o);
            row[10] = 1;
            if (type == 0)
                type = LabelType;
            break;
        }
        row[2] = type;
        const std::string& text = poolName(s.name);
        row[1] = nameIndex(s.name);
        std::string readable;
        bool rename = false;
        // "Foo$$bar" goes to the unmangler as "Foo::bar"; later "$$" pairs in the same name stay
        // as they are.
        if (const std::size_t at = text.find("$$"); at != std::string::npos) {
            std::string joined = text;
            joined.replace(at, 2, "::");
            readable = unmangled(joined);
            rename = true;
        } else if (!text.empty() && text[0] == '@') {
            readable = unmangled(text);
            rename = true;
        }
        // The readable text becomes an additional name. The pool's own entry is left alone, since
        // the numbering of the others rests on it.
        if (rename) {
            const int added = database->addName(readable);
            if (added < 0)
                return false;
            row[1] = std::uint32_t(added);
        }
        row[5] = std::uint32_t(currentModule);
        row[6] = std::uint32_t(currentBlock);
        row[7] = KIVDB_NONE;
        row[8] = 0;
        // Written at its own index, so row i stays symbol i + 1 of the file.
        if (database->SetSymbol(int(i), row) < 0)
            return false;
        if (testLevel >= 2)
            std::printf("Symbol: '%s' val=0x%lx, type=#%ld\n", rename ? readable.c_str() : text.c_str(),
                        static_cast<unsigned long>(row[9]), long(type));
    }
    return true;
}

bool Axe86Reader::scanModules(std::uint32_t count) {
    const Bytes file = bytes();
    for (std::uint32_t i = 0; i < count; ++i) {
        const ModuleRecord m = moduleAt(file, layout_, i + 1);
        // Language codes other than 1, 4 and 5 are stored as 0.
        std::uint32_t language = 0;
        switch (m.language) {
        case 1:
            language = 2;
            break;
        case 4:
            language = 1;
            break;
        case 5:
            language = 3;
            break;
        default:
            break;
        }
        const std::uint32_t row[ModuleColumns] = {nameIndex(m.name), language, KIVDB_NONE, 0};
        if (database->table(MkModule)->append(row) < 0)
            return false;
        if (testLevel >= 2)
            std::printf("Module: '%s'\n", poolName(m.name).c_str());
        // Set before scanSymbols, which copies module and block into the rows it writes.
        currentModule = std::int32_t(i);
        currentBlock = -1;
        if (!scanSymbols(std::int64_t(m.firstSymbol) - 1, m.symbolCount))
            return false;
    }
    return true;
}

bool Axe86Reader::scanSegments(std::uint32_t count) {
    const Bytes file = bytes();
    KivDbTable* blocks = database->table(MkBlock);
    for (std::uint32_t s = 1; s <= count; ++s) {
        const SegmentRecord seg = segmentAt(file, layout_, s);
        // Module 0 is let through and turns into -1, meaning no module.
        if (seg.module > layout_.count[Modules])
            return damaged("module index out of range");
        currentModule = std::int32_t(seg.module) - 1;
        for (std::uint32_t j = 0; j < seg.scopeCount; ++j) {
            // Added in 64 bits, so a large firstScope cannot wrap round to a valid index.
            const std::uint64_t k = std::uint64_t(seg.firstScope) + j;
            if (!layout_.valid(Scopes, k))
                return damaged("scope index out of range");
            const ScopeRecord scope = scopeAt(file, layout_, std::uint32_t(k));
            if (scope.parent > layout_.count[Scopes])
                return damaged("parent scope index out of range");
            // Scope k goes to row k - 1, so the parent column needs no lookup; parent 0 becomes
            // 0xFFFFFFFF. The end address is inclusive: offset 0x10 with length 0x20 ends at 0x2F.
            const std::uint32_t r = std::uint32_t(k - 1);
            // The end wraps within the segment, as the offset does on the target.
            const std::uint32_t row[BlockColumns] = {
                linear(seg.codeSegment, scope.offset),
                linear(seg.codeSegment, (scope.offset + scope.length - 1) & 0xFFFF),
                scope.parent - 1,
                std::uint32_t(currentModule),
                KIVDB_NONE,
                0};
            // Scopes need not come in order. If scope 4 comes first, rows 0 to 2 receive copies of
            // its row before it is written to row 3; scopes 1 to 3 overwrite the copies when they
            // are reached.
            while (blocks->header.nofRecords < r)
                if (blocks->append(row) < 0)
                    return false;
            if (blocks->put(int(r), row) < 0)
                return false;
            if (testLevel > 0)
                std::printf("Block %4d = 0x%lx..0x%lx parent %4d\n", int(blocks->header.nofRecords) - 1,
                            static_cast<unsigned long>(row[0]), static_cast<unsigned long>(row[1]),
                            int(row[2]));
            currentBlock = std::int32_t(r);
            if (!scanSymbols(std::int64_t(scope.firstSymbol) - 1, scope.symbolCount))
                return false;
        }
    }
    return true;
}

bool Axe86Reader::scanSources(std::uint32_t count) {
    const Bytes file = bytes();
    KivDbTable* sources = database->table(MkSource);
    // Starts with the sources the database already has, so a path known from before is not added
    // again.
    std::unordered_map<std::string, std::int32_t> byPath;
    for (std::uint32_t r = 0; r < sources->header.nofRecords; ++r) {
        std::uint32_t path = 0;
        if (sources->get(int(r), 0, &path) >= 0)
            byPath.emplace(database->getName(std::int32_t(path)), std::int32_t(r));
    }
    sourceMap_.assign(count, -1);
    for (std::uint32_t i = 1; i <= count; ++i) {
        const std::uint32_t name = sourceNameAt(file, layout_, i);
        const std::string& path = poolName(name);
        // Several file indexes may map to one row, which gathers the lines of a repeated path
        // under a single source.
        if (auto found = byPath.find(path); found != byPath.end()) {
            sourceMap_[i - 1] = found->second;
            continue;
        }
        const std::uint32_t row[SourceColumns] = {nameIndex(name), KIVDB_NONE, 0};
        const int added = sources->append(row);
        if (added < 0)
            return false;
        byPath.emplace(path, added);
        sourceMap_[i - 1] = added;
        if (testLevel >= 2)
            std::printf("Source '%s'\n", path.c_str());
    }
    return true;
}

bool Axe86Reader::scanCorrelations(std::uint32_t count) {
    const Bytes file = bytes();
    // Runs on across the correlations, so the line rows are numbered from 0 without gaps.
    std::int32_t line = 0;
    for (std::uint32_t c = 1; c <= count; ++c) {
        const CorrelationRecord corr = correlationAt(file, layout_, c);
        if (!layout_.valid(Segments, corr.segment))
            return damaged("segment index out of range");
        if (!layout_.valid(Sources, corr.source))
            return damaged("source-file index out of range");
        if (corr.lineCount > 0 && (corr.firstLine == 0 ||
                                   std::uint64_t(corr.firstLine) - 1 + corr.lineCount > layout_.count[Lines]))
            return damaged("line-number index out of range");
        const SegmentRecord seg = segmentAt(file, layout_, corr.segment);
        const std::int32_t source = sourceMap_[corr.source - 1];
        if (testLevel >= 2) {
            std::uint32_t path = 0;
            database->table(MkSource)->get(source, 0, &path);
            std::printf("Lines from %s (file_index=%d,lines_count=%d)\n",
                        database->getName(std::int32_t(path)).c_str(), int(corr.source), int(corr.lineCount));
        }
        for (std::uint32_t n = 0; n < corr.lineCount; ++n) {
            const std::uint64_t at = layout_.record(Lines, corr.firstLine + n);
            // A line record holds the line number in its first two bytes and the code offset in
            // the next two.
            const std::uint32_t number = file.u16(at), offset = file.u16(at + 2);
            const std::uint32_t row[LineColumns] = {
                segmentOffset(seg.codeSegment, offset), number, std::uint32_t(source), seg.module - 1,
                segmentOffset(seg.codeSegment, offset), 1};
            if (database->setLine(line++, row) < 0)
                return false;
            // The trace shows the linear address, while the row holds the packed one.
            if (testLevel >= 2)
                std::printf("#%ld: 0x%lx\n", long(number),
                            static_cast<unsigned long>(linear(seg.codeSegment, offset)));
        }
    }
    return true;
}
