#pragma once
// Where the parts of an AXE86 executable stand and how its debug records read. Classes 1 and 3 use
// short records with 16-bit indexes, class 4 longer ones with mostly 32-bit indexes; every decoder
// widens the short form to the long one, so the conversion has one shape for all classes.

#include <array>
#include <cstdint>

namespace axe86 {

// The bytes of a file; every field past the end reads as zero, as a read at the end of a file leaves
// a cleared buffer unchanged.
struct Bytes {
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;

    std::uint32_t u8(std::uint64_t at) const { return at < length ? data[at] : 0; }
    std::uint32_t u16(std::uint64_t at) const { return u8(at) | (u8(at + 1) << 8); }
    std::uint32_t u32(std::uint64_t at) const { return u16(at) | (u16(at + 2) << 16); }
    bool holds(std::uint64_t at, std::uint64_t count) const { return at <= length && count <= length - at; }
};

constexpr std::uint32_t ExeSignature = 0x5A4D;
constexpr std::uint32_t AxeSignature = 0x524E;
constexpr std::uint32_t DebugMagic = 0x52FB;
constexpr std::uint64_t HeaderSize = 28, ExtensionEnd = 42, ChunkSize = 12;

// The executable header's test, shared by the content test and the open.
bool headerAccepted(const Bytes& file);

// File offset of the debug information: the end of the load image.
std::uint64_t debugStart(const Bytes& file);

struct Chunk {
    std::uint32_t fileOffset = 0;
    std::uint32_t offset = 0;
    std::uint32_t segment = 0;
    std::uint32_t length = 0; // 65536 for a whole segment
    bool skip = false;
};
std::uint32_t chunkCount(const Bytes& file);
Chunk chunkAt(const Bytes& file, std::uint32_t index);

enum Table : int {
    Symbols,
    Modules,
    Sources,
    Lines,
    Scopes,
    Segments,
    Correlations,
    Types,
    Members,
    Classes,
    Parents,
    ScopeClasses,
    ModuleClasses,
    CoverageMap,
    CoverageOffsets,
    BrowserDefinitions,
    OptimizedSymbols,
    TableCount
};

enum class DebugKind { None, Present, Invalid, Damaged };

struct Layout {
    int versionClass = 0; // 1, 3 or 4
    std::uint32_t version = 0;
    std::uint32_t globalCount = 0;
    std::array<std::uint32_t, TableCount> count{};
    std::array<std::uint32_t, TableCount> recordSize{};
    std::array<std::uint64_t, TableCount> position{};
    std::uint64_t tablesStart = 0;
    std::uint64_t namesPool = 0;

    bool wide() const { return versionClass == 4; }
    std::uint64_t record(Table table, std::uint32_t oneBasedIndex) const {
        return position[table] + std::uint64_t(oneBasedIndex - 1) * recordSize[table];
    }
    // An index from the file that names a row of the table.
    bool valid(Table table, std::uint64_t oneBasedIndex) const {
        return oneBasedIndex >= 1 && oneBasedIndex <= count[table];
    }
};

// Reads the debug header at the file's debug start. Damaged: a table or the names pool does not lie
// within the file.
DebugKind readLayout(const Bytes& file, Layout& layout);

struct SymbolRecord {
    std::uint32_t name = 0, type = 0, offset = 0, segment = 0, flags = 0;
};
struct ModuleRecord {
    std::uint32_t name = 0, language = 0, modelFlags = 0, firstSymbol = 0, symbolCount = 0;
    std::uint32_t firstSource = 0, sourceCount = 0, firstCorrelation = 0, correlationCount = 0;
};
struct ScopeRecord {
    std::uint32_t firstSymbol = 0, symbolCount = 0, parent = 0, offset = 0, length = 0;
};
struct SegmentRecord {
    std::uint32_t module = 0, codeSegment = 0, firstScope = 0, scopeCount = 0;
};
struct CorrelationRecord {
    std::uint32_t segment = 0, source = 0, firstLine = 0, lineCount = 0;
};
struct TypeRecord {
    std::uint32_t id = 0, name = 0, size = 0, extra = 0, referenced = 0;
    std::uint32_t upperSize = 0, vlReferenced = 0; // variable-length kinds
    std::uint32_t enumFirstMember = 0;             // from the following slot
    std::uint32_t memberPointerClass = 0;          // from the following slot
    std::uint64_t at = 0;                          // file offset of the record
};
struct MemberRecord {
    std::uint32_t flags = 0, name = 0, value = 0;
    std::int32_t enumValue = 0;
};
struct ClassRecord {
    std::uint32_t firstParent = 0, parentCount = 0, firstMember = 0, name = 0, virtualPointer = 0, info = 0;
};

SymbolRecord symbolAt(const Bytes& file, const Layout& layout, std::uint32_t index);
ModuleRecord moduleAt(const Bytes& file, const Layout& layout, std::uint32_t index);
std::uint32_t sourceNameAt(const Bytes& file, const Layout& layout, std::uint32_t index);
ScopeRecord scopeAt(const Bytes& file, const Layout& layout, std::uint32_t index);
SegmentRecord segmentAt(const Bytes& file, const Layout& layout, std::uint32_t index);
CorrelationRecord correlationAt(const Bytes& file, const Layout& layout, std::uint32_t index);
TypeRecord typeAt(const Bytes& file, const Layout& layout, std::uint32_t index);
MemberRecord memberAt(const Bytes& file, const Layout& layout, std::uint32_t index);
ClassRecord classAt(const Bytes& file, const Layout& layout, std::uint32_t index);
std::uint32_t parentAt(const Bytes& file, const Layout& layout, std::uint32_t index);

} // namespace axe86
