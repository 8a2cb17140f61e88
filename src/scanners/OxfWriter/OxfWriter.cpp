#include "OxfWriter.h"

#include "OxfUnitOutput.h"
#include "OxfWriteBehind.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kFlushSize = 0x100000;
constexpr size_t kBufferSize = 0x101000;
constexpr const char* kLowerDigits = "0123456789abcdef";
constexpr const char* kUpperDigits = "0123456789ABCDEF";

// Each byte's two digits, for the program's image: tens of megabytes of it pass through here.
struct DigitPairs {
    char of[256][2];
    constexpr explicit DigitPairs(const char* digits) : of{} {
        for (int b = 0; b < 256; ++b) {
            of[b][0] = digits[b >> 4];
            of[b][1] = digits[b & 15];
        }
    }
};
constexpr DigitPairs kLowerPairs(kLowerDigits);
constexpr DigitPairs kUpperPairs(kUpperDigits);

struct OxfCodeChunk {
    int32_t kind; // 0 code, otherwise data
    uint32_t address;
    uint32_t size;
    size_t offset; // of its bytes in the pool
};

struct OxfWriterState {
    std::string buffer;
    OxfPendingText pending; // lines behind the buffer
    std::string spare;      // an empty buffer the writer gave back, to fill next
    OxfWriteBehind file;
    OxfUnitCounts counts;
    long generatedNames = 1;
    int currentSource = -1;
    OxfSourceTable sources;
    int32_t addressBase = 0;
    uint32_t addressMask = 0xFFFFFFFF;
    uint32_t bankMask = 0;
    std::vector<OxfCodeChunk> chunks;
    std::vector<uint8_t> pool;
    OxfPathMapper* pathMap = nullptr;
    bool writeFailed = false;
    bool tooMany = false; // a table ran out of record numbers
    size_t flushSize = kFlushSize;
};

// One state for the library: every field of every record reaches it, so it is reached without the
// guard a function's own static takes on each call. Nothing writes text before the library is loaded.
OxfWriterState writerState;

// The part this thread writes, or null when it writes the output itself. A plain pointer: the library
// that holds it is unloaded after its run, and nothing of it may need running at a thread's end. Every
// line written asks for it: in the static block of thread storage, where asking costs one load, not a
// call as the storage a library gets when it is loaded.
[[gnu::tls_model("initial-exec")]] thread_local OxfUnitOutput* unitOutput = nullptr;

inline OxfWriterState& state() {
    return writerState;
}

// The text a thread writes into (a unit's part, or the output's buffer for none) and the lines kept
// back behind it.
inline std::string& textOf(OxfUnitOutput* unit) {
    return unit ? unit->text : writerState.buffer;
}
inline OxfPendingText& pendingOf(OxfUnitOutput* unit) {
    return unit ? unit->pending : writerState.pending;
}

// The lines kept back join the text they follow.
inline void addPending(std::string& text, OxfPendingText& pending) {
    if (pending.used > 0) {
        text.append(pending.text, pending.used);
        pending.used = 0;
    }
}

// The text this thread writes, with every line written before it.
inline std::string& out() {
    OxfUnitOutput* unit = unitOutput;
    std::string& text = textOf(unit);
    addPending(text, pendingOf(unit));
    return text;
}

inline OxfUnitCounts& counts() {
    OxfUnitOutput* unit = unitOutput;
    return unit ? unit->counts : writerState.counts;
}

// More records of one table than a record number of the format and a symbol database take.
constexpr int kMostRecords = INT32_MAX;
const char* const kTooManyRecords = "more records of one table than a symbol database holds (2147483647)";

// The number of the next record of a table, counted on; at the last number the output fails rather than
// number records over again.
inline int nextRecord(int& count) {
    if (count == kMostRecords) {
        writerState.tooMany = true;
        return count;
    }
    return count++;
}

// A part is written out only when merged into the output.
inline void flushWhenFull() {
    OxfWriterState& s = state();
    if (!unitOutput && s.buffer.size() + s.pending.used >= s.flushSize)
        FlushOxfBuffer();
}

void put(std::string_view text) {
    out().append(text);
}

void endLine() {
    out().append("\r\n");
    flushWhenFull();
}

void appendHex(std::string& b, uint32_t value) {
    char text[12];
    char* end = text + sizeof text;
    char* p = end;
    do {
        *--p = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    *--p = 'x';
    *--p = '0';
    b.append(p, static_cast<size_t>(end - p));
}

void putHex(uint32_t value) {
    appendHex(out(), value);
}

// A generated name in a part: the mark, a key that no name read from a file holds by chance, and the
// part's own number of the name in fixed width; the merge puts the output's number in its place.
constexpr char kNameMark = '\x01';
constexpr size_t kNameKeyLength = 8;
constexpr size_t kNameDigits = 10;
constexpr size_t kNameMarkLength = 1 + kNameKeyLength + kNameDigits;

const std::string& nameKey() {
    static const std::string key = [] {
        std::random_device device;
        std::string k;
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (size_t i = 0; i < kNameKeyLength; ++i)
            k.push_back(letters[device() % (sizeof letters - 1)]);
        return k;
    }();
    return key;
}

// The length of the generated-name mark at text[at], or 0 when none stands there.
size_t nameMarkAt(std::string_view text, size_t at) {
    if (text.size() - at < kNameMarkLength || text[at] != kNameMark ||
        text.compare(at + 1, kNameKeyLength, nameKey()) != 0)
        return 0;
    for (size_t i = at + 1 + kNameKeyLength; i < at + kNameMarkLength; ++i)
        if (text[i] < '0' || text[i] > '9')
            return 0;
    return kNameMarkLength;
}

// A quoted string that the reader gives back unchanged, in the escapes every writer of the text uses. A
// generated name's mark in a part travels as it is, for the merge to find.
void appendString(std::string& b, std::string_view text) {
    b.push_back('"');
    size_t at = 0;
    if (unitOutput) {
        for (size_t mark = text.find(kNameMark); mark != std::string_view::npos;
             mark = text.find(kNameMark, mark + 1)) {
            if (const size_t length = nameMarkAt(text, mark)) {
                AppendOxfEscaped(b, text.substr(at, mark - at));
                b.append(text.data() + mark, length);
                at = mark + length;
                mark = at - 1;
            }
        }
    }
    AppendOxfEscaped(b, text.substr(at));
    b.push_back('"');
}

// A line of names and numbers put together behind the lines kept back for the text, which join it a
// block at a time: added part by part, each part cost a call that checked the text's room. A part longer
// than the room left goes straight to the text behind what came before it.
class ShortLine {
public:
    ShortLine() : unit_(unitOutput), pending_(pendingOf(unit_)), at_(pending_.text + pending_.used) {}

    // The parts are names of a few letters: copied a byte at a time, which costs less than measuring
    // them and calling a copy.
    [[gnu::always_inline]] ShortLine& text(const char* part) {
        // Kept in a local: a store of a char could otherwise change the member, which would be read
        // and written again for every byte.
        char* at = at_;
        char* const limit = std::end(pending_.text);
        while (*part && at < limit)
            *at++ = *part++;
        at_ = at;
        if (*part) {
            spill();
            target().append(part);
        }
        return *this;
    }
    // Text of a known length, copied at once: the record writers' fixed parts of several lines.
    template <size_t N> [[gnu::always_inline]] ShortLine& literal(const char (&part)[N]) {
        static_assert(N - 1 <= OxfPendingText::Room, "a part fits the room");
        if (static_cast<size_t>(std::end(pending_.text) - at_) < N - 1)
            spill();
        std::memcpy(at_, part, N - 1);
        at_ += N - 1;
        return *this;
    }
    [[gnu::always_inline]] ShortLine& hex(uint32_t value) {
        makeRoom();
        at_[0] = '0';
        at_[1] = 'x';
        at_ = std::to_chars(at_ + 2, std::end(pending_.text), value, 16).ptr;
        return *this;
    }
    [[gnu::always_inline]] ShortLine& decimal(int32_t value) {
        makeRoom();
        at_ = std::to_chars(at_, std::end(pending_.text), value).ptr;
        return *this;
    }
    // A quoted string, as appendString writes it: a plain one that fits is copied here a byte at a
    // time (names are a few letters long), any other goes to appendString.
    [[gnu::always_inline]] ShortLine& quoted(std::string_view value) {
        char* at = at_;
        // Room for the closing quote behind the value.
        char* const limit = std::end(pending_.text) - 1;
        if (at < limit) {
            *at++ = '"';
            const char* p = value.data();
            const char* const end = p + value.size();
            while (p < end && at < limit && OxfPlainInString(*p))
                *at++ = *p++;
            if (p == end) {
                *at++ = '"';
                at_ = at;
                return *this;
            }
        }
        spill();
        appendString(target(), value);
        return *this;
    }
    // A record number: in a part, left out of the text and kept beside it.
    [[gnu::always_inline]] ShortLine& number(OxfUnitNumber kind, int32_t value) {
        if (OxfUnitOutput* unit = unit_) {
            const size_t offset = unit->text.size() + static_cast<size_t>(at_ - pending_.text);
            unit->numbers.push_back({offset, 0, kind, value});
            return *this;
        }
        return decimal(value);
    }
    // Ends the line.
    [[gnu::always_inline]] void end() {
        text("\r\n");
        pending_.used = static_cast<uint32_t>(at_ - pending_.text);
        flushWhenFull();
    }

private:
    std::string& target() { return textOf(unit_); }
    // Room for a number of 32 bits with its sign or prefix.
    void makeRoom() {
        if (std::end(pending_.text) - at_ < 12)
            spill();
    }
    void spill() {
        target().append(pending_.text, static_cast<size_t>(at_ - pending_.text));
        at_ = pending_.text;
        pending_.used = 0;
    }
    OxfUnitOutput* const unit_;
    OxfPendingText& pending_;
    char* at_;
};

void header(const char* table, int index) {
    ShortLine().text(table).text(".").decimal(index).text("{").end();
}

void header(const char* table, OxfUnitNumber kind, int index) {
    ShortLine().text(table).text(".").number(kind, index).text("{").end();
}

void closing() {
    ShortLine().text("}").end();
}

void hexField(const char* name, uint32_t value) {
    ShortLine().text(name).text("=").hex(value).text(";").end();
}

void decimalField(const char* name, int32_t value) {
    ShortLine().text(name).text("=").decimal(value).text(";").end();
}

void stringField(const char* name, std::string_view value) {
    ShortLine().text(name).text("=").quoted(value).text(";").end();
}

void nameField(const char* name, const char* value) {
    ShortLine().text(name).text("=").text(value).text(";").end();
}

// A reference to a Module, whose numbers are the output's own in a part as well.
void referenceField(const char* name, const char* table, int index) {
    ShortLine().text(name).text("=@").text(table).text(".").decimal(index).text(";").end();
}

void referenceField(const char* name, const char* table, OxfUnitNumber kind, int index) {
    ShortLine().text(name).text("=@").text(table).text(".").number(kind, index).text(";").end();
}

void typeField(int typeMode, const char* typeName, int typeIndex) {
    if (typeMode < 0)
        return;
    if (typeMode == 0)
        referenceField("type", "Type", OxfUnitNumber::Type, typeIndex);
    else
        nameField("type", typeName ? typeName : "void");
}

uint32_t masked(uint32_t address) {
    const OxfWriterState& s = state();
    return (address + static_cast<uint32_t>(s.addressBase)) & s.addressMask;
}

// b is one of the format's names, in lower case: letters of a are folded, in ASCII, as the names are.
bool equalsNoCase(const char* a, const char* b) {
    if (!a)
        return false;
    for (;; ++a, ++b) {
        const char c = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (c != *b)
            return false;
        if (c == '\0')
            return true;
    }
}

// Lines of at most 32 bytes, each in double quotes as hexadecimal pairs.
void putBodyLines(const uint8_t* bytes, uint32_t size, bool semicolonOnLast,
                  const DigitPairs& digits = kLowerPairs) {
    // Lines are written in place, some thousands at a time: a program's whole image passes here, and
    // adding it a character at a time cost more than all the other records of the head of a file.
    constexpr uint32_t perLine = 32;
    constexpr uint32_t linesAtOnce = 2048;
    for (uint32_t done = 0; done < size;) {
        const uint32_t batch = std::min<uint32_t>(size - done, perLine * linesAtOnce);
        const uint32_t lines = (batch + perLine - 1) / perLine;
        std::string& b = out();
        const size_t at = b.size();
        // Two quotes and a line end a line, and perhaps the semicolon after the last.
        b.resize(at + 2 * static_cast<size_t>(batch) + 4 * static_cast<size_t>(lines) + 1);
        char* p = b.data() + at;
        for (uint32_t line = 0; line < batch; line += perLine) {
            const uint32_t n = std::min(perLine, batch - line);
            const uint8_t* from = bytes + done + line;
            *p++ = '"';
            for (uint32_t i = 0; i < n; ++i, p += 2)
                std::memcpy(p, digits.of[from[i]], 2);
            *p++ = '"';
            if (semicolonOnLast && done + line + n == size)
                *p++ = ';';
            *p++ = '\r';
            *p++ = '\n';
        }
        b.resize(static_cast<size_t>(p - b.data()));
        done += batch;
        flushWhenFull();
    }
}

} // namespace

bool OpenOxfOutput(const char* path) {
    OxfWriterState& s = state();
    // Record numbers are references inside one file: each file starts its own from 0.
    s.counts = OxfUnitCounts{};
    s.sources.clear();
    s.currentSource = -1;
    s.writeFailed = false;
    s.tooMany = false;
    s.flushSize = kFlushSize;
    s.addressBase = 0;
    s.addressMask = 0xFFFFFFFF;
    if (s.buffer.capacity() < kBufferSize)
        s.buffer.reserve(kBufferSize);
    if (s.file.isOpen())
        CloseOxfOutput();
    s.buffer.clear();
    s.pending.used = 0;
    return s.file.open(path);
}

bool CloseOxfOutput() {
    OxfWriterState& s = state();
    if (s.file.isOpen()) {
        addPending(s.buffer, s.pending);
        while (!s.buffer.empty())
            FlushOxfBuffer();
        if (!s.file.close())
            s.writeFailed = true;
    }
    s.sources.clear();
    return !s.writeFailed && !s.tooMany;
}

const char* OxfOutputError() {
    OxfWriterState& s = state();
    if (s.tooMany)
        return kTooManyRecords;
    if (!s.writeFailed)
        return "";
    const int error = s.file.error();
    return error != 0 ? std::strerror(error) : "write failed";
}

void FlushOxfBuffer() {
    OxfWriterState& s = state();
    addPending(s.buffer, s.pending);
    size_t n = std::min(s.buffer.size(), s.flushSize);
    if (!s.file.isOpen() || n == 0) {
        s.buffer.erase(0, n);
        return;
    }
    // The chunk is handed over as it stands; what lies behind it starts the next buffer, which keeps
    // the room every record's text counts on.
    std::string chunk = std::move(s.spare);
    chunk.reserve(kBufferSize);
    chunk.assign(s.buffer, n, std::string::npos);
    s.buffer.resize(n);
    std::swap(chunk, s.buffer);
    s.spare = s.file.write(std::move(chunk));
}

void SetOxfAddressBase(int32_t base) {
    state().addressBase = base;
}
int32_t GetOxfAddressBase() {
    return state().addressBase;
}
void SetOxfAddressMask(uint32_t mask) {
    state().addressMask = mask == 0 ? 0xFFFFFFFF : mask;
}
uint32_t GetOxfAddressMask() {
    return state().addressMask;
}
void SetOxfBankMask(uint32_t mask) {
    state().bankMask = mask;
}
void SetOxfPathMap(OxfPathMapper* map) {
    state().pathMap = map;
}

void SetOxfFlushSize(size_t size) {
    state().flushSize = size == 0 ? kFlushSize : std::min(size, kFlushSize);
}

void WriteOxfOutputBehind() {
    state().file.writeBehind();
}

void WriteOxfText(const char* text, size_t length) {
    // Mostly a comment line, a warning of the scanner's: behind the lines kept back when it fits.
    OxfPendingText& pending = pendingOf(unitOutput);
    if (length <= OxfPendingText::Room - pending.used) {
        std::memcpy(pending.text + pending.used, text, length);
        pending.used += static_cast<uint32_t>(length);
    } else {
        out().append(text, length);
    }
    flushWhenFull();
}

void WriteOxfText(const std::string& text) {
    WriteOxfText(text.data(), text.size());
}

void WriteOxfSource(const char* path) {
    OxfWriterState& s = state();
    std::string text = path ? path : "";
    if (s.pathMap)
        s.pathMap->apply(text);
    int32_t hash = OxfSourceTable::hashOf(text);
    uint32_t length = static_cast<uint32_t>(text.size()) + 1;
    if (OxfUnitOutput* unit = unitOutput) {
        // The part knows only its own paths: the merge drops the record when an earlier part wrote it.
        int known = unit->sources.find(hash, length, text);
        if (known >= 0) {
            unit->currentSource = known;
            return;
        }
        unit->currentSource = unit->sources.add(hash, length, text);
        size_t record = unit->numbers.size();
        unit->numbers.push_back({out().size(), 0, OxfUnitNumber::SourceRecord, unit->currentSource});
        header("Source", OxfUnitNumber::Source, unit->currentSource);
        stringField("path", text);
        closing();
        unit->numbers[record].end = out().size();
        return;
    }
    int known = s.sources.find(hash, length, text);
    if (known >= 0) {
        s.currentSource = known;
        return;
    }
    s.currentSource = s.sources.add(hash, length, text);
    header("Source", s.currentSource);
    stringField("path", text);
    closing();
}

void WriteOxfModule(const char* name, const char* language) {
    OxfWriterState& s = state();
    std::string text = name ? name : "";
    if (s.pathMap)
        s.pathMap->apply(text);
    size_t dot = text.rfind('.');
    if (dot != std::string::npos)
        text.erase(dot);
    header("Module", nextRecord(counts().module));
    stringField("name", text);
    nameField("language", language);
    closing();
}

void WriteOxfAttrib(const char* name, const char* value) {
    header("Attrib", OxfUnitNumber::Attrib, nextRecord(counts().attrib));
    stringField("name", name);
    stringField("value", value);
    closing();
}

void WriteOxfBlock(int parent, uint32_t begin, uint32_t end, int module) {
    header("Block", OxfUnitNumber::Block, nextRecord(counts().block));
    hexField("blkbegin", masked(begin));
    hexField("blkend", masked(end));
    if (parent >= 0)
        referenceField("parent", "Block", OxfUnitNumber::Block, parent);
    if (module >= 0)
        referenceField("module", "Module", module);
    closing();
}

void WriteOxfLine(int module, int source, int number, uint32_t address) {
    header("Line", OxfUnitNumber::Line, nextRecord(counts().line));
    hexField("address", masked(address));
    decimalField("number", number);
    if (module >= 0)
        referenceField("module", "Module", module);
    if (source >= 0)
        referenceField("source", "Source", OxfUnitNumber::Source, source);
    closing();
}

void WriteOxfType(const char* kind, const char* name, int size, int count, int typeMode, const char* typeName,
                  int typeIndex, int info, int index) {
    int record = index >= 0 ? index : nextRecord(counts().type);
    header("Type", OxfUnitNumber::Type, record);
    nameField("kind", kind);
    if (name)
        stringField("name", name);
    if (size >= 0)
        decimalField("size", size);
    if (count >= 0)
        decimalField("count", count);
    typeField(typeMode, typeName, typeIndex);
    if (info >= 0)
        referenceField("info", "Member", OxfUnitNumber::Member, info);
    closing();
}

void WriteOxfMember(const char* name, int value, int typeMode, const char* typeName, int typeIndex) {
    header("Member", OxfUnitNumber::Member, nextRecord(counts().member));
    stringField("name", name ? name : "");
    decimalField("value", value);
    typeField(typeMode, typeName, typeIndex);
    closing();
}

void WriteOxfSymbol(const char* name, const char* space, uint32_t address, int typeMode, const char* typeName,
                    int typeIndex, const char* storageClass, int module, int block, int location,
                    int locationCount) {
    OxfWriterState& s = state();
    if (equalsNoCase(storageClass, "global") || equalsNoCase(storageClass, "public") ||
        equalsNoCase(storageClass, "static"))
        address += static_cast<uint32_t>(s.addressBase);
    bool global = equalsNoCase(storageClass, "global") || equalsNoCase(storageClass, "global_rwpi");
    header("Symbol", OxfUnitNumber::Symbol, nextRecord(counts().symbol));
    stringField("name", name ? name : "<NULL>");
    ShortLine line;
    line.text("address=");
    if (space)
        line.text(space).text(" ");
    line.hex(address).text(";").end();
    typeField(typeMode, typeName, typeIndex);
    if (!global && storageClass)
        nameField("storageClass", storageClass);
    if (location >= 0) {
        referenceField("location", "Range", OxfUnitNumber::Range, location);
        decimalField("locationCount", locationCount);
    }
    if (!global && module >= 0)
        referenceField("module", "Module", module);
    if (block >= 0)
        referenceField("block", "Block", OxfUnitNumber::Block, block);
    closing();
}

void WriteOxfRange(uint32_t begin, uint32_t end, const char* storageClass, uint32_t info, int32_t value) {
    OxfWriterState& s = state();
    header("Range", OxfUnitNumber::Range, nextRecord(counts().range));
    hexField("blkbegin", masked(begin));
    hexField("blkend", masked(end));
    if (storageClass) {
        int32_t v = value;
        if (equalsNoCase(storageClass, "global") || equalsNoCase(storageClass, "public") ||
            equalsNoCase(storageClass, "static"))
            v = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(s.addressBase));
        if (equalsNoCase(storageClass, "register")) {
            hexField("value", static_cast<uint32_t>(v));
            nameField("info", "register");
        } else {
            if (v >= 0)
                decimalField("value", v);
            else
                hexField("value", static_cast<uint32_t>(v));
            nameField("info", "auto");
        }
    } else {
        hexField("value", static_cast<uint32_t>(value));
        hexField("info", info);
    }
    closing();
}

void WriteOxfCodeAttr(int index, uint32_t minAddr, uint32_t maxAddr, uint32_t attribute) {
    // Hundreds of thousands on a large program, each as short as one line: the whole record is put
    // together on the stack and added to the text at once.
    ShortLine()
        .literal("CodeAttr.")
        .decimal(index)
        .literal("{\r\nmemSpace=0x0;\r\nminAddr=")
        .hex(minAddr)
        .literal(";\r\nmaxAddr=")
        .hex(maxAddr)
        .literal(";\r\nattr=")
        .hex(attribute)
        .literal(";\r\n}")
        .end();
}

void BeginOxfCode() {
    OxfWriterState& s = state();
    s.chunks.clear();
    s.pool.clear();
    s.bankMask = 0;
}

void AddOxfCodeChunk(uint32_t address, uint32_t size, int kind, const uint8_t* bytes) {
    if (size == 0)
        return;
    OxfWriterState& s = state();
    // Both grow by half of what they hold: a repeated load of single bytes adds millions of chunks, and
    // growing by a fixed step would copy everything held so far at every step.
    if (s.chunks.size() == s.chunks.capacity())
        s.chunks.reserve(std::max<size_t>(1024, s.chunks.size() + s.chunks.size() / 2));
    size_t offset = s.pool.size();
    if (offset + size > s.pool.capacity())
        s.pool.reserve(std::max(offset + size, (s.pool.capacity() + s.pool.capacity() / 2 + 0x1FFFF) &
                                                   ~static_cast<size_t>(0x1FFFF)));
    s.chunks.push_back({kind, address + static_cast<uint32_t>(s.addressBase), size, offset});
    s.pool.insert(s.pool.end(), bytes, bytes + size);
}

void WriteOxfCode(OxfCodeLines lines) {
    OxfWriterState& s = state();
    std::stable_sort(s.chunks.begin(), s.chunks.end(), [](const OxfCodeChunk& a, const OxfCodeChunk& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.address < b.address;
    });
    int shift = 0;
    if (s.bankMask != 0)
        while (((s.bankMask >> shift) & 1) == 0)
            ++shift;
    int record = 0;
    for (size_t first = 0; first < s.chunks.size();) {
        const OxfCodeChunk& start = s.chunks[first];
        uint32_t runSize = start.size;
        size_t last = first + 1;
        while (last < s.chunks.size() && s.chunks[last].kind == start.kind &&
               s.chunks[last].address == start.address + runSize &&
               (s.chunks[last].address & s.bankMask) == (start.address & s.bankMask)) {
            runSize += s.chunks[last].size;
            ++last;
        }
        header("Code", record++);
        put("address=");
        if (start.kind != 0) {
            put("data ");
            putHex(start.address);
        } else if ((start.address & s.bankMask) != 0) {
            uint32_t bank = (((start.address & s.bankMask) >> shift) & 0xFF) | 0x800;
            put("code bank ");
            putHex(bank);
            put(" ");
            putHex(start.address & ~s.bankMask);
        } else {
            putHex(start.address);
        }
        put(";");
        endLine();
        put("body=");
        putHex(runSize);
        endLine();
        if (lines == OxfCodeLines::PerRunUpperCase) {
            std::vector<uint8_t> run;
            run.reserve(runSize);
            for (size_t i = first; i < last; ++i)
                run.insert(run.end(), s.pool.begin() + static_cast<ptrdiff_t>(s.chunks[i].offset),
                           s.pool.begin() + static_cast<ptrdiff_t>(s.chunks[i].offset + s.chunks[i].size));
            putBodyLines(run.data(), runSize, false, kUpperPairs);
        } else {
            for (size_t i = first; i < last; ++i)
                putBodyLines(s.pool.data() + s.chunks[i].offset, s.chunks[i].size, false);
        }
        put(";");
        endLine();
        closing();
        first = last;
    }
    s.chunks.clear();
    s.chunks.shrink_to_fit();
    s.pool.clear();
    s.pool.shrink_to_fit();
}

void WriteOxfCodeNoBank(int index, uint32_t address, uint32_t size, bool data, const uint8_t* bytes) {
    header("Code", index);
    put("address=");
    if (data)
        put("data ");
    putHex(address + static_cast<uint32_t>(state().addressBase));
    put(";");
    endLine();
    put("body=");
    putHex(size);
    endLine();
    putBodyLines(bytes, size, true);
    if (size == 0) {
        // The body must still end, or the reader would take the closing brace as part of it.
        put(";");
        endLine();
    }
    closing();
}

void BeginOxfRecord(const char* table, int index) {
    header(table, index);
}

void EndOxfRecord() {
    closing();
}

void WriteOxfField(const char* name, std::string_view value, std::string_view after) {
    put(name);
    put("=");
    put(value);
    put(";");
    put(after);
    endLine();
}

std::string OxfHexText(uint32_t value) {
    std::string text;
    appendHex(text, value);
    return text;
}

const char* OxfBasicTypeName(uint32_t type) {
    static const char* const kNames[] = {"void",  "uchar", "char",  "ushort", "short",   "uint", "int",
                                         "ulong", "long",  "float", "double", "ldouble", "bit"};
    static const char* const kKinds[] = {"void",     "...",    "address",       "pointer",
                                         "array",    "struct", "union",         "bitfield",
                                         "function", "attrib", "stringliteral", "enumeration"};
    if (type <= 12)
        return kNames[type];
    if (type < 32)
        return "???";
    if (type <= 43)
        return kKinds[type - 32];
    return "****unknown";
}

int NextOxfTypeIndex() {
    return nextRecord(counts().type);
}
int LastOxfTypeIndex() {
    return counts().type - 1;
}
int LastOxfMemberIndex() {
    return counts().member - 1;
}
int LastOxfModuleIndex() {
    return counts().module - 1;
}
int LastOxfBlockIndex() {
    return counts().block - 1;
}
int LastOxfRangeIndex() {
    return counts().range - 1;
}
int LastOxfSymbolIndex() {
    return counts().symbol - 1;
}
int LastOxfLineIndex() {
    return counts().line - 1;
}
int LastOxfAttribIndex() {
    return counts().attrib - 1;
}
int CurrentOxfSourceIndex() {
    OxfUnitOutput* unit = unitOutput;
    return unit ? unit->currentSource : state().currentSource;
}

std::string NextOxfGeneratedName() {
    if (OxfUnitOutput* unit = unitOutput) {
        char digits[kNameDigits + 1];
        std::snprintf(digits, sizeof digits, "%010ld", unit->generatedNames++);
        return "." + std::string(1, kNameMark) + nameKey() + digits + "f";
    }
    char text[24];
    std::snprintf(text, sizeof text, ".%ldf", state().generatedNames++);
    return text;
}

void ResetOxfGeneratedNames() {
    state().generatedNames = 1;
}

void BeginOxfUnit(OxfUnitOutput& unit, int nextModule) {
    unit.clear();
    unit.counts.module = nextModule;
    unitOutput = &unit;
}

void EndOxfUnit() {
    if (OxfUnitOutput* unit = unitOutput)
        addPending(unit->text, unit->pending);
    unitOutput = nullptr;
}

namespace {

// The digits of a number written in decimal: from its bits, corrected by one power of ten, without a
// division.
int decimalDigits(unsigned long value) {
    static constexpr auto kPowers = [] {
        std::array<unsigned long, 20> powers{};
        unsigned long power = 1;
        for (unsigned long& each : powers) {
            each = power;
            power *= 10; // past the last one it wraps, unread
        }
        return powers;
    }();
    // 1233 / 4096 is just above log10(2): the estimate is the count or one more. Zero has the digit of
    // one, and so has every even number that of the odd one after it.
    const unsigned long odd = value | 1;
    const int estimate = (std::bit_width(odd) * 1233) >> 12;
    return estimate + 1 - (odd < kPowers[estimate]);
}

unsigned long magnitudeOf(long value) {
    return value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
}

// The characters of a number as the output writes it, and the number written into them.
size_t decimalLength(long value) {
    return static_cast<size_t>((value < 0) + decimalDigits(magnitudeOf(value)));
}

void writeDecimal(char* at, size_t length, long value) {
    std::to_chars(at, at + length, value);
}

// A part's changes in the order of its text, with how much longer the output is than the part.
class TextChanges {
public:
    explicit TextChanges(std::vector<OxfTextChange>& changes) : changes_(changes) { changes_.clear(); }

    void add(size_t from, size_t length, long value, bool writes) {
        const size_t written = writes ? decimalLength(value) : 0;
        changes_.push_back({from, length, static_cast<size_t>(static_cast<ptrdiff_t>(from) + growth_),
                            static_cast<uint32_t>(written), value});
        growth_ += static_cast<ptrdiff_t>(written) - static_cast<ptrdiff_t>(length);
    }
    // The generated names' marks in text[from, to), numbered from nameBase on.
    void addNames(const std::string& text, size_t from, size_t to, long nameBase) {
        const std::string_view bounded(text.data(), to);
        while (from < to) {
            const void* found = std::memchr(text.data() + from, kNameMark, to - from);
            if (!found)
                return;
            const size_t at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
            if (const size_t mark = nameMarkAt(bounded, at)) {
                long local = 0;
                for (size_t i = at + 1 + kNameKeyLength; i < at + mark; ++i)
                    local = local * 10 + (text[i] - '0');
                add(at, mark, nameBase + local, true);
                from = at + mark;
            } else {
                from = at + 1;
            }
        }
    }
    // Turns the part's text into the output's where it lies, each stretch between two changes moved
    // once. What moves right (stretches and numbers) goes from the last to the first, then what moves
    // left from the first to the last. The output keeps the order of the text, so what moves right can
    // only land on the old place of a later stretch that moves right too, and what moves left only on
    // that of an earlier stretch moving left: in these orders that stretch has moved already.
    void apply(std::string& text) const {
        const size_t partSize = text.size();
        const size_t outputSize = static_cast<size_t>(static_cast<ptrdiff_t>(partSize) + growth_);
        if (outputSize > partSize)
            text.resize(outputSize);
        char* const base = text.data();
        const size_t count = changes_.size();
        // Stretch k lies before change k, and the last one after every change.
        const auto move = [&](size_t k, bool right) {
            const size_t from = k == 0 ? 0 : size_t(changes_[k - 1].from) + changes_[k - 1].length;
            const size_t to = k == 0 ? 0 : size_t(changes_[k - 1].to) + changes_[k - 1].written;
            const size_t end = k < count ? changes_[k].from : partSize;
            if (end > from && (right ? to > from : to < from))
                std::memmove(base + to, base + from, end - from);
        };
        const auto write = [&](const OxfTextChange& change, bool right) {
            if (change.written > 0 && (change.to >= change.from) == right)
                writeDecimal(base + change.to, change.written, change.value);
        };
        for (size_t k = count + 1; k-- > 0;) {
            move(k, true);
            if (k > 0)
                write(changes_[k - 1], true);
        }
        for (size_t k = 0; k <= count; ++k) {
            if (k > 0)
                write(changes_[k - 1], false);
            move(k, false);
        }
        text.resize(outputSize);
    }

private:
    std::vector<OxfTextChange>& changes_;
    ptrdiff_t growth_ = 0;
};

constexpr OxfUnitNumber kShiftedKinds[] = {
    OxfUnitNumber::Attrib, OxfUnitNumber::Block,  OxfUnitNumber::Line, OxfUnitNumber::Type,
    OxfUnitNumber::Member, OxfUnitNumber::Symbol, OxfUnitNumber::Range};

// Where the records of a kind are counted.
int OxfUnitCounts::*countOf(OxfUnitNumber kind) {
    switch (kind) {
    case OxfUnitNumber::Attrib:
        return &OxfUnitCounts::attrib;
    case OxfUnitNumber::Block:
        return &OxfUnitCounts::block;
    case OxfUnitNumber::Line:
        return &OxfUnitCounts::line;
    case OxfUnitNumber::Type:
        return &OxfUnitCounts::type;
    case OxfUnitNumber::Member:
        return &OxfUnitCounts::member;
    case OxfUnitNumber::Symbol:
        return &OxfUnitCounts::symbol;
    default:
        return &OxfUnitCounts::range;
    }
}

} // namespace

void PlaceOxfUnit(const OxfUnitOutput& unit, OxfUnitPlace& place) {
    OxfWriterState& s = state();
    place.base = s.counts;
    place.nameBase = s.generatedNames;
    place.sourceBefore = s.currentSource;
    // The part's paths in the order of their records.
    const int paths = unit.sources.size();
    place.sourceMap.assign(static_cast<size_t>(paths), -1);
    place.sourceKnown.assign(static_cast<size_t>(paths), 0);
    for (int local = 0; local < paths; ++local) {
        int32_t hash = unit.sources.hash(local);
        uint32_t length = unit.sources.length(local);
        const std::string& path = unit.sources.path(local);
        int known = s.sources.find(hash, length, path);
        place.sourceKnown[static_cast<size_t>(local)] = known >= 0;
        place.sourceMap[static_cast<size_t>(local)] = known >= 0 ? known : s.sources.add(hash, length, path);
    }
    for (OxfUnitNumber kind : kShiftedKinds) {
        int& count = s.counts.*countOf(kind);
        const int64_t sum = int64_t(count) + unit.counts.*countOf(kind);
        if (sum > kMostRecords)
            s.tooMany = true;
        count = static_cast<int>(std::min<int64_t>(sum, kMostRecords));
    }
    s.counts.module = unit.counts.module;
    if (unit.currentSource >= 0)
        s.currentSource = place.sourceMap[static_cast<size_t>(unit.currentSource)];
    s.generatedNames += unit.generatedNames;
}

void FormatOxfUnit(OxfUnitOutput& unit, OxfUnitPlace& place) {
    // Formatted in place, the text needs no second buffer of its size beside it for each unit in flight,
    // nor its fresh pages.
    TextChanges changes(place.changes);
    const size_t size = unit.text.size();
    // Only a name the part generated puts a mark into its text: without one it is not searched.
    const bool named = unit.generatedNames > 0;
    size_t at = 0;
    const size_t count = unit.numbers.size();
    for (size_t i = 0; i < count; ++i) {
        const OxfUnitOutput::Number& n = unit.numbers[i];
        const size_t offset = std::clamp<size_t>(n.offset, at, size);
        if (named)
            changes.addNames(unit.text, at, offset, place.nameBase);
        at = offset;
        switch (n.kind) {
        case OxfUnitNumber::SourceRecord:
            if (place.sourceKnown[static_cast<size_t>(n.value)]) {
                // An earlier part wrote the path: its record stands for this one.
                at = std::clamp<size_t>(n.end, offset, size);
                changes.add(offset, at - offset, 0, false);
                while (i + 1 < count && unit.numbers[i + 1].offset < n.end)
                    ++i;
            }
            break;
        case OxfUnitNumber::Source:
            changes.add(offset, 0,
                        n.value >= 0 && n.value < static_cast<int>(place.sourceMap.size())
                            ? place.sourceMap[static_cast<size_t>(n.value)]
                            : place.sourceBefore,
                        true);
            break;
        default:
            changes.add(offset, 0, static_cast<long>(place.base.*countOf(n.kind)) + n.value, true);
        }
    }
    if (named)
        changes.addNames(unit.text, at, size, place.nameBase);
    changes.apply(unit.text);
}

void WriteOxfUnitText(std::string& text) {
    OxfWriterState& s = state();
    addPending(s.buffer, s.pending);
    while (!s.buffer.empty())
        FlushOxfBuffer();
    if (!s.file.isOpen() || text.empty()) {
        text.clear();
        return;
    }
    // Handed over whole, not copied once more into the output's buffer; the file's thread gives back
    // the memory of a text it wrote, for the next.
    text = s.file.write(std::move(text));
}

void MergeOxfUnit(OxfUnitOutput& unit) {
    OxfUnitPlace place;
    PlaceOxfUnit(unit, place);
    FormatOxfUnit(unit, place);
    WriteOxfUnitText(unit.text);
}
