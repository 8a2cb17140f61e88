/*
 * Finds the debug tables appended to a DOS executable and decodes their records from raw bytes
 * into plain structures. readLayout locates the debug header with debugStart, picks the short or
 * long record form from the version, and fills a Layout with the count, size and position of each
 * table. The record readers depend on that Layout, so they may be used only after readLayout has
 * returned Present; they take record numbers from 1 and don't check them against the count. The
 * executable's own header and chunk list are read independently of any Layout.
 */
#include "Filverto/axe86/Axe86Layout.h"

#include <algorithm>

namespace axe86 {

namespace {

// Bytes per record, in the order of the Table enumeration. The tables lie back to back, so one
// wrong size shifts every table after it as well as misplacing rows within its own.
constexpr std::array<std::uint32_t, TableCount> ShortRecords = {9,  16, 6, 4, 12, 16, 8, 8, 5,
                                                                11, 2,  4, 4, 2,  2,  6, 9};
constexpr std::array<std::uint32_t, TableCount> WideRecords = {14, 20, 8, 4, 16, 16, 10, 12, 9,
                                                               15, 2,  4, 4, 2,  2,  8,  9};

// Reads a count or index that is 16 bits wide in short records and 32 bits in long ones.
std::uint32_t index(const Bytes& file, const Layout& layout, std::uint64_t at) {
    return layout.wide() ? file.u32(at) : file.u16(at);
}

// Counts of the debug header and its extension, at their offsets in short and in long records.
struct CountField {
    // The offsets count from the debug header in HeaderCounts, but from the start of the extension
    // in ExtensionCounts.
    Table table;
    std::uint32_t shortAt, wideAt;
};
// The count of global symbols, at 16 or 24 between Symbols and Modules, is left out because it
// describes a part of the symbol table, not a table of its own.
constexpr CountField HeaderCounts[] = {{Types, 10, 12},   {Members, 12, 16},  {Symbols, 14, 20},
                                       {Modules, 18, 28}, {Scopes, 22, 36},   {Lines, 24, 40},
                                       {Sources, 26, 44}, {Segments, 28, 48}, {Correlations, 30, 52}};
constexpr CountField ExtensionCounts[] = {
    {Classes, 0, 0}, {Parents, 2, 4}, {ScopeClasses, 8, 12}, {ModuleClasses, 10, 16}};

} // namespace

// All three words must match. The word at 6 is the relocation count of the DOS header, so a file
// with ordinary relocations is refused.
bool headerAccepted(const Bytes& file) {
    return file.u16(0) == ExeSignature && file.u16(6) == 0 && file.u16(28) == AxeSignature;
}

// The debug data begins where the image described by the DOS header ends. A last-page count of 0
// means that the last page is full, so 3 pages give 1536.
std::uint64_t debugStart(const Bytes& file) {
    const std::uint64_t lastPage = file.u16(2), pages = file.u16(4);
    // A last-page count above 512 is taken as it stands; only below the start would be meaningless.
    if (lastPage == 0)
        return pages * 512;
    // The page count includes the partly filled last page, so one page is taken off again: 3 pages
    // with 100 bytes in the last give 1536 + 100 - 512 = 1124. The test before the subtraction
    // prevents unsigned wraparound when the page count is 0.
    const std::uint64_t whole = pages * 512 + lastPage;
    return whole < 512 ? 0 : whole - 512;
}

std::uint32_t chunkCount(const Bytes& file) {
    return file.u16(40);
}

// Chunk indexes start at 0, unlike the record numbers of the debug tables.
Chunk chunkAt(const Bytes& file, std::uint32_t index) {
    const std::uint64_t at = ExtensionEnd + std::uint64_t(index) * ChunkSize;
    Chunk chunk;
    chunk.fileOffset = file.u32(at);
    chunk.offset = file.u16(at + 4);
    chunk.segment = file.u16(at + 6);
    const std::uint32_t flags = file.u16(at + 10);
    // A 16-bit length can't express a full 64 KB, so bit 0 of the flags stands for 0x10000 and the
    // stored length is then ignored.
    chunk.length = (flags & 1) ? 0x10000 : file.u16(at + 8);
    chunk.skip = (flags & 4) != 0;
    return chunk;
}

// On None or Invalid the caller's layout is left untouched. On Damaged it has been reset and
// partly filled, so it must not be used.
DebugKind readLayout(const Bytes& file, Layout& layout) {
    const std::uint64_t d = debugStart(file);
    const std::uint32_t magic = file.u16(d), version = file.u16(d + 2);
    // Two zero words mean no debug data; a zero magic with a nonzero version falls through to
    // Invalid.
    if (magic == 0 && version == 0)
        return DebugKind::None;
    if (magic != DebugMagic)
        return DebugKind::Invalid;
    // Clears results of an earlier call. It matters for version class 1, which doesn't read the
    // last four counts and keeps their reset values.
    layout = Layout{};
    layout.version = version;
    // Groups versions by format: 0x2FF gives 1, 0x310 gives 3 and 0x400 gives 4. It has to be set
    // before wide() is asked below, as all later offsets follow from that answer.
    layout.versionClass = version < 0x300 ? 1 : version < 0x400 ? 3 : 4;
    auto& count = layout.count;
    std::uint64_t extension = 0, extensionRead = 0, extensionSize = 0, namesOffset = 0;
    const bool w = layout.wide();
    const auto field = [&](std::uint64_t at) { return w ? file.u32(at) : file.u16(at); };
    const std::uint64_t header = d + (w ? 72 : 48);
    for (const CountField& c : HeaderCounts)
        count[c.table] = field(d + (w ? c.wideAt : c.shortAt));
    layout.globalCount = field(d + (w ? 24 : 16));
    extension = header;
    // The size of the extension is the last word of the main header, just before the extension
    // itself.
    extensionSize = file.u16(d + (w ? 70 : 46));
    extensionRead = w ? 42 : layout.versionClass == 1 ? 16 : 32;
    for (const CountField& c : ExtensionCounts)
        count[c.table] = field(extension + (w ? c.wideAt : c.shortAt));
    if (layout.versionClass != 1) {
        // The two coverage tables share one stored count, so they have equally many rows.
        count[CoverageMap] = count[CoverageOffsets] = field(extension + (w ? 20 : 12));
        namesOffset = file.u32(extension + (w ? 24 : 14));
        count[BrowserDefinitions] = field(extension + (w ? 28 : 18));
        count[OptimizedSymbols] = field(extension + (w ? 32 : 20));
    }
    layout.recordSize = layout.wide() ? WideRecords : ShortRecords;
    // The tables start after the larger of the stated extension size and the minimum for the
    // format. In class 3, a stated 20 still skips 32 bytes, while a stated 64 skips 64.
    layout.tablesStart = extension + std::max(extensionSize, extensionRead);
    std::uint64_t at = layout.tablesStart;
    for (int t = 0; t < TableCount; ++t) {
        layout.position[t] = at;
        // Widened to 64 bits before multiplying, so a huge 32-bit count can't wrap round and pass
        // the bounds check. Checking before advancing means that each accepted table lies wholly
        // within the file.
        const std::uint64_t bytes = std::uint64_t(count[t]) * layout.recordSize[t];
        if (!file.holds(at, bytes))
            return DebugKind::Damaged;
        at += bytes;
    }
    // In class 1 the names follow ModuleClasses directly, where the first coverage table would
    // begin. Later classes store an offset that counts from the first table, not from the debug
    // header.
    layout.namesPool =
        layout.versionClass == 1 ? layout.position[CoverageMap] : layout.tablesStart + namesOffset;
    // A pool starting exactly at the end of the file is accepted as empty.
    if (layout.namesPool > file.length)
        return DebugKind::Damaged;
    // The global symbols are the first rows of the symbol table.
    if (layout.globalCount > count[Symbols])
        return DebugKind::Damaged;
    return DebugKind::Present;
}

SymbolRecord symbolAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    const std::uint64_t at = layout.record(Symbols, i);
    SymbolRecord r;
    const bool w = layout.wide();
    r.name = index(file, layout, at);
    r.type = index(file, layout, at + (w ? 4 : 2));
    r.offset = file.u16(at + (w ? 8 : 4));
    r.segment = file.u16(at + (w ? 10 : 6));
    // The flags grow from one byte to two in long records; reading a word from a short record
    // would take in the first byte of the next one.
    r.flags = w ? file.u16(at + 12) : file.u8(at + 8);
    return r;
}

ModuleRecord moduleAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    const std::uint64_t at = layout.record(Modules, i);
    ModuleRecord r;
    const bool w = layout.wide();
    r.name = index(file, layout, at);
    r.language = file.u8(at + (w ? 4 : 2));
    r.modelFlags = w ? file.u8(at + 5) : 0;
    r.firstSymbol = index(file, layout, at + (w ? 6 : 4));
    r.symbolCount = file.u16(at + (w ? 10 : 6));
    // Short records supply none of the source and correlation fields, so those keep the defaults
    // of ModuleRecord.
    if (w) {
        r.firstSource = file.u16(at + 12);
        r.sourceCount = file.u16(at + 14);
        r.firstCorrelation = file.u16(at + 16);
        r.correlationCount = file.u16(at + 18);
    }
    return r;
}

std::uint32_t sourceNameAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    return index(file, layout, layout.record(Sources, i));
}

ScopeRecord scopeAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    const std::uint64_t at = layout.record(Scopes, i);
    ScopeRecord r;
    const bool w = layout.wide();
    r.firstSymbol = index(file, layout, at);
    r.symbolCount = file.u16(at + (w ? 4 : 2));
    r.parent = file.u16(at + (w ? 6 : 4));
    r.offset = file.u16(at + (w ? 12 : 8));
    r.length = file.u16(at + (w ? 14 : 10));
    return r;
}

SegmentRecord segmentAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    const std::uint64_t at = layout.record(Segments, i);
    // Segment records have the same 16-byte form in both formats, so no width test is needed. The
    // values are matched to SegmentRecord by position, so their order matters.
    return {file.u16(at), file.u16(at + 2), file.u16(at + 8), file.u16(at + 10)};
}

CorrelationRecord correlationAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    const std::uint64_t at = layout.record(Correlations, i);
    const bool w = layout.wide();
    return {file.u16(at), file.u16(at + 2), index(file, layout, at + 4), file.u16(at + (w ? 8 : 6))};
}

// Decodes every reading of the record at once without looking at the id. Some overlap: in long
// records extra and upperSize both start at byte 7, and referenced and vlReferenced at 8 and 9.
// The caller must choose by id.
TypeRecord typeAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    const std::uint64_t at = layout.record(Types, i);
    TypeRecord r;
    const bool w = layout.wide();
    r.at = at;
    r.id = file.u8(at);
    r.name = index(file, layout, at + 1);
    r.size = file.u16(at + (w ? 5 : 3));
    r.extra = file.u8(at + (w ? 7 : 5));
    r.referenced = index(file, layout, at + (w ? 8 : 6));
    r.upperSize = file.u16(at + (w ? 7 : 5));
    r.vlReferenced = index(file, layout, at + (w ? 9 : 7));
    // Lies past the end of the record, 4 bytes into the following row in both forms (16 - 12 and
    // 12 - 8), so it has meaning only for an enum.
    r.enumFirstMember = index(file, layout, at + (w ? 16 : 12));
    r.memberPointerClass = file.u16(at + 12);
    return r;
}

MemberRecord memberAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    const std::uint64_t at = layout.record(Members, i);
    MemberRecord r;
    const bool w = layout.wide();
    r.flags = file.u8(at);
    r.name = index(file, layout, at + 1);
    r.value = index(file, layout, at + (w ? 5 : 3));
    // Reads the low word of the same value with its sign: 0xFFFF becomes -1, where the unsigned
    // reading gives 65535.
    r.enumValue = std::int16_t(file.u16(at + (w ? 5 : 3)));
    return r;
}

ClassRecord classAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    const std::uint64_t at = layout.record(Classes, i);
    ClassRecord r;
    const bool w = layout.wide();
    r.firstParent = file.u16(at);
    r.parentCount = file.u16(at + 2);
    r.firstMember = index(file, layout, at + 4);
    r.name = index(file, layout, at + (w ? 8 : 6));
    r.virtualPointer = file.u16(at + (w ? 12 : 8));
    r.info = file.u8(at + (w ? 14 : 10));
    return r;
}

std::uint32_t parentAt(const Bytes& file, const Layout& layout, std::uint32_t i) {
    return file.u16(layout.record(Parents, i)) & 0x7FFF;
}

} // namespace axe86
