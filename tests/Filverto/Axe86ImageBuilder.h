/*
 * Assembles an image in memory from vectors that a test fills directly or through the helpers,
 * which return the one-based indexes that other records refer to. build() lays out the file
 * header, the chunk descriptors, the chunk bytes, the debug header with its extension, the tables
 * and the name pool, in that order. It records where the parts start as it goes. The version class
 * decides the width of index fields and the size of the headers. Values are written as given,
 * without checks, so a test can also describe an inconsistent file.
 */
#pragma once
// Builds small AXE86 executables for the tests field by field, little-endian, in the short records of
// classes 1 and 3 or the long ones of class 4. Positions of the parts are kept so that a test can
// check or damage exactly one of them.

#include <cstdint>
#include <string>
#include <vector>

struct Axe86ImageBuilder {
    // Becomes a 12-byte descriptor plus its bytes. The size is stored in 16 bits, so a chunk has
    // to stay below 65536 bytes.
    struct Chunk {
        std::uint16_t offset = 0, segment = 0, flags = 0;
        std::vector<std::uint8_t> bytes;
    };
    // Takes 9 bytes in the short form, where only the low byte of flags is written, and 14 in the
    // long one.
    struct Symbol {
        std::uint32_t name = 0, type = 0;
        std::uint16_t offset = 0, segment = 0, flags = 0;
    };
    struct Module {
        std::uint32_t name = 0;
        std::uint8_t language = 0;
        std::uint32_t firstSymbol = 0;
        std::uint16_t symbolCount = 0;
    };
    // Offset and length are 16-bit in both forms; only firstSymbol and a zero field behind parent
    // widen in class 4.
    struct Scope {
        std::uint32_t firstSymbol = 0;
        std::uint16_t symbolCount = 0, parent = 0, offset = 0, length = 0;
    };
    // Holds no index fields, so its record is 16 bytes in every class.
    struct Segment {
        std::uint16_t module = 0, codeSegment = 0, firstScope = 0, scopeCount = 0;
    };
    struct Correlation {
        std::uint16_t segment = 0, source = 0;
        std::uint32_t firstLine = 0;
        std::uint16_t lineCount = 0;
    };
    struct Member {
        std::uint8_t flags = 0;
        std::uint32_t name = 0, value = 0;
    };
    struct Class {
        std::uint16_t firstParent = 0, parentCount = 0;
        std::uint32_t firstMember = 0, name = 0;
        std::uint16_t virtualPointer = 0;
        std::uint8_t info = 0;
    };

    // Only 1, 3 and 4 give a consistent layout: version() reports 0x400 for other values, while
    // wide() keeps the short records for them.
    int versionClass = 1;
    bool debug = true;            // false writes magic 0 and version 0
    std::uint16_t magic = 0x52FB; // the debug magic written
    // Only the size the header states. build() still reserves the room its own extension fields
    // need, so 0 does not shorten the file.
    std::uint16_t extensionSize = 0;
    bool wholeLastPage = false; // pad the load image to whole pages, so the last-page count is 0
    // Just the count in the file header; no relocation entries are written for it.
    std::uint16_t relocations = 0;
    std::uint16_t extensionSignature = 0x524E;

    std::vector<Chunk> chunks;
    std::vector<Symbol> symbols;
    // Written as given and not derived from symbols, so a test has to keep the two in step itself.
    std::uint32_t globalCount = 0;
    std::vector<Module> modules;
    std::vector<std::uint32_t> sources;                         // name indexes
    std::vector<std::pair<std::uint16_t, std::uint16_t>> lines; // number, code offset
    std::vector<Scope> scopes;
    std::vector<Segment> segments;
    std::vector<Correlation> correlations;
    // A record pushed here directly needs exactly typeSize() bytes, or the tables behind the types
    // shift.
    std::vector<std::vector<std::uint8_t>> types; // raw records, one slot each
    std::vector<Member> members;
    std::vector<Class> classes;
    std::vector<std::uint16_t> parents;
    // Sets the stated count and the size of the zero-filled coverage tables; class 1 has neither.
    std::uint32_t coverageCount = 0;
    std::vector<std::string> names;
    std::string trailingNameBytes; // bytes after the last NUL of the pool

    // Filled by build().
    std::uint32_t debugStart = 0;
    std::uint32_t tablesStart = 0;
    std::uint32_t namesPool = 0;
    std::vector<std::uint32_t> chunkOffsets;

    bool wide() const { return versionClass == 4; }
    std::uint16_t version() const { return versionClass == 1 ? 0x200 : versionClass == 3 ? 0x300 : 0x400; }

    std::uint32_t name(const std::string& text) {
        names.push_back(text);
        // Taken after the push, so the first name gets 1 and 0 is never handed out. Equal texts
        // are not merged; each call adds an entry.
        return std::uint32_t(names.size());
    }

    // A type of the common layout: id, name, size, extra byte and referenced index.
    std::uint32_t type(std::uint8_t id, std::uint32_t nameIndex = 0, std::uint16_t size = 0,
                       std::uint32_t referenced = 0, std::uint8_t extra = 0) {
        std::vector<std::uint8_t> r;
        r.push_back(id);
        index(r, nameIndex);
        put16(r, size);
        r.push_back(extra);
        index(r, referenced);
        // The fields already fill the slot exactly: 1+2+2+1+2 = 8 bytes in the short form,
        // 1+4+2+1+4 = 12 in the long one.
        r.resize(typeSize(), 0);
        types.push_back(r);
        return std::uint32_t(types.size());
    }
    // A variable-length array, struct or union: the upper size word and the referenced index sit one
    // byte further back, so the record reaches into a second slot.
    std::uint32_t varType(std::uint8_t id, std::uint32_t nameIndex, std::uint32_t size,
                          std::uint32_t referenced) {
        std::vector<std::uint8_t> r;
        r.push_back(id);
        index(r, nameIndex);
        // The size is split into two words, low one first: 0x12345 is written as 0x2345 and then
        // 0x0001.
        put16(r, std::uint16_t(size));
        put16(r, std::uint16_t(size >> 16));
        index(r, referenced);
        r.resize(2 * typeSize(), 0);
        // The fields take 9 bytes in the short form and 13 in the long one, so the last byte of
        // the referenced index opens the second slot.
        types.emplace_back(r.begin(), r.begin() + typeSize());
        // Taken between the two pushes, so that it names the first slot. The second uses up an
        // index as well, and the next type gets t + 2.
        const std::uint32_t t = std::uint32_t(types.size());
        types.emplace_back(r.begin() + typeSize(), r.end());
        return t;
    }
    // An enumeration takes two slots; its first member stands in the second.
    std::uint32_t enumType(std::uint32_t nameIndex, std::uint16_t size, std::uint32_t firstMember) {
        // The index of the first slot is what other records refer to; the second slot follows
        // directly and has no index returned.
        const std::uint32_t t = type(34, nameIndex, size);
        std::vector<std::uint8_t> slot;
        put16(slot, 0);
        put16(slot, 0);
        index(slot, firstMember);
        slot.resize(typeSize(), 0);
        types.push_back(slot);
        return t;
    }
    std::size_t typeSize() const { return wide() ? 12 : 8; }

    std::vector<std::uint8_t> build() {
        std::vector<std::uint8_t> f(42, 0);
        set16(f, 0, 0x5A4D);
        set16(f, 6, relocations);
        set16(f, 28, extensionSignature);
        set16(f, 40, std::uint16_t(chunks.size()));
        const std::size_t descriptors = f.size();
        // Room for all descriptors is made before any chunk bytes are appended. With two chunks
        // the descriptors stand at 42 and 54, and the first chunk's bytes start at 66.
        f.resize(f.size() + 12 * chunks.size(), 0);
        // Cleared so that a second build() does not add to the offsets of the first.
        chunkOffsets.clear();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const Chunk& c = chunks[i];
            const std::size_t at = descriptors + 12 * i;
            chunkOffsets.push_back(std::uint32_t(f.size()));
            // The offset counts from the start of the file and is taken before the bytes are
            // appended.
            set32(f, at, std::uint32_t(f.size()));
            set16(f, at + 4, c.offset);
            set16(f, at + 6, c.segment);
            set16(f, at + 8, std::uint16_t(c.bytes.size()));
            set16(f, at + 10, c.flags);
            f.insert(f.end(), c.bytes.begin(), c.bytes.end());
        }
        if (wholeLastPage)
            f.resize((f.size() + 511) / 512 * 512, 0);
        // The debug data follows the load image directly, so this is also the image size from
        // which the page counts below are made.
        debugStart = std::uint32_t(f.size());
        // A load image of 1000 bytes gives 488 in the last page and 2 pages. Padded to 1024 it
        // gives 0 and still 2 pages.
        set16(f, 2, std::uint16_t(f.size() % 512));
        set16(f, 4, std::uint16_t((f.size() + 511) / 512));
        // The four zero bytes stand where magic and version would be. tablesStart and namesPool
        // are not set on this path.
        if (!debug) {
            f.resize(f.size() + 4, 0);
            return f;
        }
        const std::size_t d = f.size();
        const std::size_t headerSize = wide() ? 72 : 48;
        const std::size_t extensionRead = wide() ? 42 : versionClass == 1 ? 16 : 32;
        // The larger of the two sizes keeps the extension fields written below inside the buffer
        // even when extensionSize is 0.
        f.resize(d + headerSize + std::max<std::size_t>(extensionSize, extensionRead), 0);
        set16(f, d, magic);
        set16(f, d + 2, version());
        const std::size_t e = d + headerSize;
        if (wide()) {
            // The order of the counts is not the order of the tables: types come first here, but
            // writeTables() starts with the symbols. The sixth count is fixed at 0.
            const std::uint32_t counts[] = {std::uint32_t(types.size()),       std::uint32_t(members.size()),
                                            std::uint32_t(symbols.size()),     globalCount,
                                            std::uint32_t(modules.size()),     0,
                                            std::uint32_t(scopes.size()),      std::uint32_t(lines.size()),
                                            std::uint32_t(sources.size()),     std::uint32_t(segments.size()),
                                            std::uint32_t(correlations.size())};
            for (std::size_t i = 0; i < 11; ++i)
                set32(f, d + 12 + 4 * i, counts[i]);
            set16(f, d + 70, extensionSize);
            set32(f, e, std::uint32_t(classes.size()));
            set32(f, e + 4, std::uint32_t(parents.size()));
            set32(f, e + 20, coverageCount);
        } else {
            // The same eleven counts cut to 16 bits, so larger tables need class 4.
            const std::uint16_t counts[] = {std::uint16_t(types.size()),       std::uint16_t(members.size()),
                                            std::uint16_t(symbols.size()),     std::uint16_t(globalCount),
                                            std::uint16_t(modules.size()),     0,
                                            std::uint16_t(scopes.size()),      std::uint16_t(lines.size()),
                                            std::uint16_t(sources.size()),     std::uint16_t(segments.size()),
                                            std::uint16_t(correlations.size())};
            for (std::size_t i = 0; i < 11; ++i)
                set16(f, d + 10 + 2 * i, counts[i]);
            set16(f, d + 46, extensionSize);
            set16(f, e, std::uint16_t(classes.size()));
            set16(f, e + 2, std::uint16_t(parents.size()));
            if (versionClass == 3)
                set16(f, e + 12, std::uint16_t(coverageCount));
        }
        tablesStart = std::uint32_t(f.size());
        writeTables(f);
        // Known only once the tables are written, which is why the offset is filled into the
        // extension afterwards. It counts from tablesStart: in class 3, one symbol of 9 bytes and
        // one line of 4 give 13.
        namesPool = std::uint32_t(f.size());
        if (wide())
            set32(f, e + 24, namesPool - tablesStart);
        else if (versionClass == 3)
            set32(f, e + 14, namesPool - tablesStart);
        // The pool has no index of its own. A name is found by counting NULs, so a NUL inside a
        // text would shift every later name.
        for (const std::string& n : names) {
            f.insert(f.end(), n.begin(), n.end());
            f.push_back(0);
        }
        f.insert(f.end(), trailingNameBytes.begin(), trailingNameBytes.end());
        return f;
    }

private:
    // The headers hold counts but no table offsets, so a table's place follows from the sizes of
    // those before it. Changing this order or a record's size moves everything behind it.
    void writeTables(std::vector<std::uint8_t>& f) const {
        const bool w = wide();
        for (const Symbol& s : symbols) {
            index(f, s.name);
            index(f, s.type);
            put16(f, s.offset);
            put16(f, s.segment);
            if (w)
                put16(f, s.flags);
            else
                f.push_back(std::uint8_t(s.flags));
        }
        for (const Module& m : modules) {
            index(f, m.name);
            f.push_back(m.language);
            f.push_back(0);
            index(f, m.firstSymbol);
            put16(f, m.symbolCount);
            f.resize(f.size() + 8, 0);
        }
        for (std::uint32_t s : sources) {
            index(f, s);
            f.resize(f.size() + 4, 0);
        }
        for (const auto& [number, offset] : lines) {
            put16(f, number);
            put16(f, offset);
        }
        for (const Scope& s : scopes) {
            index(f, s.firstSymbol);
            put16(f, s.symbolCount);
            put16(f, s.parent);
            // Goes through index() although it is always zero, because the field is four bytes
            // wide in class 4.
            index(f, 0);
            put16(f, s.offset);
            put16(f, s.length);
        }
        for (const Segment& s : segments) {
            put16(f, s.module);
            put16(f, s.codeSegment);
            f.resize(f.size() + 4, 0);
            put16(f, s.firstScope);
            put16(f, s.scopeCount);
            f.resize(f.size() + 4, 0);
        }
        for (const Correlation& c : correlations) {
            put16(f, c.segment);
            put16(f, c.source);
            index(f, c.firstLine);
            put16(f, c.lineCount);
        }
        // Copied as raw slots, so the count in the header includes the second slots of
        // enumerations and variable-length types.
        for (const auto& t : types)
            f.insert(f.end(), t.begin(), t.end());
        for (const Member& m : members) {
            f.push_back(m.flags);
            index(f, m.name);
            index(f, m.value);
        }
        for (const Class& c : classes) {
            put16(f, c.firstParent);
            put16(f, c.parentCount);
            index(f, c.firstMember);
            index(f, c.name);
            put16(f, c.virtualPointer);
            f.push_back(c.info);
        }
        for (std::uint16_t p : parents)
            put16(f, p);
        // Coverage map and offsets, 2 bytes an entry each, in classes 3 and 4.
        if (versionClass != 1)
            f.resize(f.size() + 4 * coverageCount, 0);
    }
    // Outside class 4 only the low 16 bits are kept, so an index of 0x12345 would be written as
    // 0x2345.
    void index(std::vector<std::uint8_t>& f, std::uint32_t v) const {
        if (wide())
            put32(f, v);
        else
            put16(f, std::uint16_t(v));
    }
    static void put16(std::vector<std::uint8_t>& f, std::uint16_t v) {
        f.push_back(std::uint8_t(v));
        f.push_back(std::uint8_t(v >> 8));
    }
    static void put32(std::vector<std::uint8_t>& f, std::uint32_t v) {
        put16(f, std::uint16_t(v));
        put16(f, std::uint16_t(v >> 16));
    }
    // Overwrites bytes that must already exist, unlike put16, which appends. Header fields can
    // therefore be filled in after later parts have been written.
    static void set16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v) {
        f[at] = std::uint8_t(v);
        f[at + 1] = std::uint8_t(v >> 8);
    }
    static void set32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
        set16(f, at, std::uint16_t(v));
        set16(f, at + 2, std::uint16_t(v >> 16));
    }
};
