/*
 * Walks an OMF-86 file record by record and turns what it finds into rows of the symbol database.
 * scan cuts the file into record bodies, handleRecord picks a reader by the type byte, and the
 * readers share the current module, block and source plus the segment frames and type list. Order
 * matters: a segment or type index resolves only against definitions already read, otherwise it
 * falls back to a zero frame or type entry 0. A reader that returns false ends the scan, so many
 * kinds of damage return true and lose just that record. Type descriptions are numbered as they
 * are met and built after the last record.
 */
#include "Filverto/omf86/Omf86Reader.h"

#include "Filverto/AddressTable.h"
#include "Filverto/ConverterSettings.h"
#include "Filverto/KivDbMk.h"
#include "Filverto/maps/DbMapListingReader.h"
#include "KivFiles/FilePaths.h"

#include <cstdio>
#include <cstring>

namespace {

// Type number for symbols that come without a type; checkDuplicateSymbol also uses it to tell a
// bare label from a typed symbol.
constexpr std::uint32_t LabelType = 13;
// Values of column 3 of a symbol row. Duplicate detection compares against StaticClass rows only,
// since column 9 of the other two classes holds a frame offset or a register number instead of an
// address.
enum : std::uint32_t { StaticClass = 0, AutoClass = 1, RegisterClass = 2 };

// Nesting deeper than this is no iterated data a locator writes but a damaged record.
constexpr int MaxIteratedDepth = 16;
// Iterated data fills at most the processor's address space.
constexpr std::uint64_t MaxIteratedBytes = 0x110000;

// Packs frame and offset side by side without resolving them: 0x1234:0x0010 gives 0x12340010.
// addCode splits the value again, so the offset must stay within 16 bits.
std::uint32_t segmented(std::uint32_t frame, std::uint32_t offset) {
    return (frame << 16) + offset;
}

// Real-mode address arithmetic: 0x1234:0x0010 gives 0x12340 + 0x10 = 0x12350. Different frame and
// offset pairs can therefore give the same linear address.
std::uint32_t linear(std::uint32_t frame, std::uint32_t offset) {
    return frame * 16 + offset;
}

// Space goes in the high half and type in the low half, so cpuType(2, 7) is 0x00070002.
std::uint32_t cpuType(std::uint32_t type, std::uint32_t space) {
    return (space << 16) | type;
}

// Names just the record types that handleRecord has no reader for. A null result makes skipRecord
// print the raw type byte instead.
const char* recordName(std::uint8_t type) {
    switch (type) {
    case 0x82:
        return "LHEADR";
    case 0x8C:
        return "EXTDEF";
    case 0x96:
        return "LNAMES";
    case 0x9A:
        return "GRPDEF";
    default:
        return nullptr;
    }
}

} // namespace

// Assembles up to four bytes with the lowest first, so 34 12 reads as 0x1234. A short read
// consumes the rest and returns 0; ok is not set back to true, so a caller may read several fields
// and test it once at the end.
std::uint32_t Omf86Reader::Cursor::bytes(int count) {
    if (remaining() < std::uint64_t(count)) {
        ok = false;
        // Moving to the end makes remaining() zero, which stops the loops that run while bytes are
        // left.
        position = end;
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= std::uint32_t(data[position + std::uint64_t(i)]) << (8 * i);
    position += std::uint64_t(count);
    return value;
}

// An index takes one byte below 0x80, otherwise two with the high part first, unlike the words: 05
// is 5, and 81 05 is 0x105. The largest is 0x7FFF.
std::uint32_t Omf86Reader::Cursor::index() {
    const std::uint8_t first = byte();
    if (first < 0x80)
        return first;
    return (std::uint32_t(first & 0x7F) << 8) | byte();
}

// A count byte followed by that many characters, with no terminator, so a name has at most 255. If
// the count runs past the end, the whole name is dropped rather than shortened.
std::string Omf86Reader::Cursor::name() {
    const std::uint8_t count = byte();
    if (remaining() < count) {
        ok = false;
        position = end;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(data + position), count);
    position += count;
    return text;
}

// Reads one leaf and advances past its operand. A code without a case here stands for its own
// value, so byte 0x10 has the value 16; text and index leaves also keep their code in value, and
// callers must look at the code first.
Omf86Reader::Leaf Omf86Reader::readLeaf(Cursor& in) {
    Leaf leaf;
    leaf.code = in.byte();
    leaf.value = leaf.code;
    switch (leaf.code) {
    case 0x81:
        leaf.value = in.word();
        break;
    case 0x82:
        leaf.text = in.name();
        break;
    case 0x83:
        leaf.index = in.index();
        break;
    case 0x84:
        // Three bytes are taken as unsigned: FF FF FF gives 16777215, whereas the one, two and
        // four byte forms below are sign-extended.
        leaf.value = in.bytes(3);
        break;
    case 0x86:
        // The cast through a signed byte carries the sign into the 64-bit value: FF becomes -1,
        // not 255.
        leaf.value = std::int8_t(in.byte());
        break;
    case 0x87:
        leaf.value = std::int16_t(in.word());
        break;
    case 0x88:
        leaf.value = std::int32_t(in.bytes(4));
        break;
    default:
        break;
    }
    return leaf;
}

Omf86Reader::Omf86Reader() {
    formatName = "OMF86";
}

// Defined here because the header only forward-declares MapListingReader, and unique_ptr needs the
// complete type to delete it.
Omf86Reader::~Omf86Reader() = default;

// Looks at the first byte alone; the length test comes first so that an empty buffer is not read.
// open then checks that the first record really fits.
bool Omf86Reader::check(const std::uint8_t* buffer, std::size_t length) {
    return length > 0 && buffer[0] == 0x82;
}

// Accepts the file if its first record has type 0x82 and its declared length fits. The file
// position is left behind that record, but scan starts again from the beginning.
bool Omf86Reader::open() {
    seek(0, SEEK_SET);
    Cursor in = fileCursor(0);
    const std::uint8_t type = in.byte();
    const std::uint16_t size = in.word();
    if (!in.ok || type != 0x82 || in.remaining() < size)
        return false;
    seek(std::int64_t(in.position + size), SEEK_SET);
    return true;
}

// Resets the type and segment lists, then steps through the records by their declared lengths. The
// result is false as soon as the file proves cut short or a reader gives up, and buildTypes is
// then not reached; rows already added stay in the database.
bool Omf86Reader::scan(KivDbMk& db, int test, int quietLevel) {
    database = &db;
    testLevel = test;
    quiet = quietLevel;
    formatName = "OMF86";
    // FFFF:0000 is where an 8086 starts after reset. It stands unless a MODEND record supplies a
    // start address.
    database->setStartAddress(0xFFFF0000u);
    // Entry 0 is a placeholder with number 0, meaning no type. OMF indexes count from 1, so with
    // it in place the first TYPDEF lands at index 1 and boundedIndex has an entry to fall back on.
    types_.assign(1, TypeInfo{});
    // Entry 0 fills the same role for segments: the first SEGDEF becomes index 1.
    segmentFrames_.assign(1, 0);
    if (testLevel)
        std::printf("OMF type=%d, FST type=%d, offset=%lx\n", 0, 0, 0ul);
    seek(0, SEEK_SET);
    if (const char* options = getExtraOptions()) {
        mapListing_ = std::make_unique<DbMapListingReader>(database, testLevel != 0);
        // Without usable linker maps the reader is dropped, and readModuleHeader takes the null
        // pointer as the sign to read no listings.
        if (!mapListing_->ReadLinkerMaps(options))
            mapListing_.reset();
    }

    std::uint64_t position = 0;
    while (position < length()) {
        Cursor head = fileCursor(position);
        const std::uint8_t type = head.byte();
        const std::uint16_t size = head.word();
        if (!head.ok) {
            // A type byte with no room for its length is the same damage as a body past the end.
            std::printf("*** Corrupted file detected ***\n");
            std::printf(" Next record pos=%ld is located past end of file=%ld\n", long(position + 3),
                        long(length()));
            std::printf(" File scanning was aborted\n");
            return false;
        }
        const std::uint64_t start = head.position;
        // The length counts from behind the three header bytes: a record at 0 with length 0x10 has
        // its body at 3 and the next record at 0x13.
        const std::uint64_t next = start + size;
        if (size == 0) {
            position = next;
            continue;
        }
        if (testLevel)
            std::printf("FILEPOS = %ld\n", long(start));
        // A file cut short: what was read of it is no database of the program.
        if (next > length()) {
            std::printf("*** Corrupted file detected ***\n");
            std::printf(" Next record pos=%ld is located past end of file=%ld\n", long(next), long(length()));
            std::printf(" File scanning was aborted\n");
            return false;
        }
        // The body still includes the trailing checksum byte, which is why the readers that loop
        // over entries stop when one byte remains.
        Cursor body{data(), start, next};
        if (!handleRecord(type, body))
            return false;
        // Advances by the declared length, not by where the reader stopped, so a reader may leave
        // part of its record unread without upsetting the next one.
        position = next;
    }
    seek(std::int64_t(length()), SEEK_SET);
    // Has to wait for the last record: a description may refer to a type defined after it, and the
    // used marks set by useType are complete only now.
    return buildTypes();
}

// Dispatches by type byte through a table of member functions. A type that is not in the table is
// skipped and counts as success, so unknown records do not stop the scan; a reader's own result is
// passed straight on to scan.
bool Omf86Reader::handleRecord(std::uint8_t type, Cursor& body) {
    using Handler = bool (Omf86Reader::*)(Cursor&);
    static const struct {
        std::uint8_t type;
        const char* name;
        Handler handler;
    } handlers[] = {
        {0x7A, "BLKDEF", &Omf86Reader::readBlockDefinition},
        {0x7C, "BLKEND", &Omf86Reader::endBlock},
        {0x7E, "DEBSYM", &Omf86Reader::readDebugSymbols},
        {0x80, "THEADR", &Omf86Reader::readModuleHeader},
        {0x84, "PEDATA", &Omf86Reader::readEnumeratedData},
        {0x86, "PIDATA", &Omf86Reader::readIteratedRecord},
        {0x88, "COMENT", &Omf86Reader::readComment},
        {0x8A, "MODEND", &Omf86Reader::readModuleEnd},
        {0x8E, "TYPDEF", &Omf86Reader::readTypeDefinition},
        {0x90, "PUBDEF", &Omf86Reader::readPublicSymbols},
        {0x92, "PUBDEF", &Omf86Reader::readPublicSymbols},
        {0x94, "LINNUM", &Omf86Reader::readLineNumbers},
        {0x98, "SEGDEF", &Omf86Reader::readSegmentDefinition},
    };
    for (const auto& h : handlers) {
        if (h.type != type)
            continue;
        if (testLevel)
            std::printf("%s, length=%d\n", h.name, int(body.end - body.position));
        return (this->*h.handler)(body);
    }
    skipRecord(recordName(type), type, body);
    return true;
}

// Module type 0x80 ends the scan with failure, 0xC0 carries a start address as frame and offset,
// and other values change nothing. A start address cut short is ignored, leaving the one already
// set.
bool Omf86Reader::readModuleEnd(Cursor& in) {
    const std::uint8_t moduleType = in.byte();
    if (moduleType == 0x80)
        return false;
    if (moduleType == 0xC0) {
        const std::uint16_t frame = in.word();
        const std::uint16_t offset = in.word();
        if (in.ok) {
            database->setStartAddress(segmented(frame, offset));
            if (testLevel)
                std::printf("Start address = 0x%08lx\n", (unsigned long)segmented(frame, offset));
        }
    }
    return true;
}

// Only prints, as a hex dump that includes the checksum. It can return without consuming the bytes
// because scan finds the next record by itself.
void Omf86Reader::skipRecord(const char* name, std::uint8_t type, Cursor& in) {
    if (!testLevel)
        return;
    if (name)
        std::printf("Skipping %s, length=%d |", name, int(in.remaining()));
    else
        std::printf("Skipping=%#x, length=%d |", unsigned(type), int(in.remaining()));
    while (in.remaining())
        std::printf("%02x ", unsigned(in.byte()));
    std::printf("|\n");
}

bool Omf86Reader::endBlock(Cursor&) {
    // A BLKEND without an open block leaves the module's scope as it is.
    if (currentBlock < 0)
        return true;
    std::uint32_t row[BlockColumns] = {};
    if (database->table(MkBlock)->get(currentBlock, row) < 0)
        return true;
    // Column 2 is the parent that readBlockDefinition stored. It was written as unsigned, so a
    // parent of 0xFFFFFFFF comes back as -1, which means no open block.
    currentBlock = std::int32_t(row[2]);
    return true;
}

// Resolves the group and segment pair that opens several record types to a frame. With both zero
// the frame follows as a word, so 00 00 34 12 gives 0x1234; with a segment alone its SEGDEF frame
// is used. A nonzero group or an unknown segment leaves the frame at 0.
Omf86Reader::Base Omf86Reader::readBase(Cursor& in) {
    const std::uint32_t group = in.index();
    const std::uint32_t segment = in.index();
    Base base;
    if (group == 0 && segment == 0)
        base.frame = in.word();
    else if (group == 0 && segment < segmentFrames_.size())
        base.frame = segmentFrames_[segment];
    return base;
}

// Opens a module that later symbols, blocks and lines refer to by row number. The database gets
// the result of GetBaseName, while the listing lookup gets the name as the record spells it.
bool Omf86Reader::readModuleHeader(Cursor& in) {
    const std::string full = in.name();
    const std::string module = GetBaseName(full);
    const int name = database->addName(module);
    const std::uint32_t row[ModuleColumns] = {std::uint32_t(name), 0, KIVDB_NONE, 0};
    const int added = name < 0 ? -1 : database->table(MkModule)->append(row);
    if (added < 0)
        return false;
    currentModule = added;
    // Forgets the previous module's source, so that lines arriving before a source comment make
    // readLineNumbers assume one for this module.
    currentSource = -1;
    if (mapListing_)
        mapListing_->ReadListingLines(full, added);
    if (testLevel)
        std::printf("Module=%d: '%s'\n", added, module.c_str());
    return true;
}

// Accepts alignment codes 0 and 5, the top three bits of the first byte, and fails the scan on
// others. Of the fields read, only the frame is kept; the rest are for the trace.
bool Omf86Reader::readSegmentDefinition(Cursor& in) {
    const std::uint8_t acbp = in.byte();
    const int alignment = acbp >> 5;
    if (testLevel)
        std::printf("  attrib = 0x%02x\n", unsigned(acbp));
    if (alignment != 0 && alignment != 5)
        return false;
    const std::uint16_t frame = in.word();
    const std::uint8_t offset = in.byte();
    const std::uint16_t size = in.word();
    if (testLevel)
        std::printf("  frame  = 0x%04x\n  offset = 0x%02x\n  length = 0x%04x\n", unsigned(frame),
                    unsigned(offset), unsigned(size));
    // Appended in file order, because the position in this list is the segment index that readBase
    // looks up.
    segmentFrames_.push_back(frame);
    if (alignment == 0) {
        const std::uint32_t segName = in.index(), className = in.index(), overlay = in.index();
        if (testLevel)
            std::printf("  segname index = %d\n  segclass index = %d\n  overlay name index = %d\n",
                        int(segName), int(className), int(overlay));
    }
    return true;
}

// Stores the bytes and adds a code row that holds the address both ways: 0x12340010 goes in as
// linear 0x12350 and unchanged as the segmented form. With size 0 no data is stored and the body
// column stays KIVDB_NONE, but the row is still added.
bool Omf86Reader::addCode(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size) {
    std::uint32_t body = KIVDB_NONE;
    if (size > 0) {
        const int stored = database->addData(bytes, size, 1);
        if (stored < 0)
            return false;
        body = std::uint32_t(stored);
    }
    const std::uint32_t row[CodeColumns] = {
        linear(address >> 16, address & 0xFFFF), StaticClass, size, body, address, cpuType(1, 0)};
    if (database->table(MkCode)->append(row) < 0)
        return false;
    database->totalCodeSize += size;
    if (testLevel)
        std::printf("Code chunk: %d bytes at 0x%08lx\n", int(size), (unsigned long)address);
    return true;
}

bool Omf86Reader::readEnumeratedData(Cursor& in) {
    const std::uint16_t frame = in.word();
    const std::uint8_t offset = in.byte();
    // Everything up to the checksum byte is data; a record too short for its own header holds none and
    // is left as damaged.
    if (!in.ok || in.remaining() < 1) {
        if (testLevel)
            std::printf("PEDATA record too short, skipped\n");
        return true;
    }
    const std::uint32_t size = std::uint32_t(in.remaining() - 1);
    return addCode(segmented(frame, offset), in.data + in.position, size);
}

// Expands one block and appends it to out. A block is a repeat count and a block count; with block
// count 0 a length byte and plain data follow, otherwise that many nested blocks. Repeat 3, blocks
// 0, length 2, AA BB gives AA BB AA BB AA BB; an outer block repeating that twice gives 12 bytes.
bool Omf86Reader::expandIteratedBlock(Cursor& in, int depth, std::vector<std::uint8_t>& out) {
    if (depth > MaxIteratedDepth)
        return false;
    const std::uint16_t repeat = in.word();
    const std::uint16_t blocks = in.word();
    if (!in.ok)
        return false;
    std::vector<std::uint8_t> one;
    if (blocks == 0) {
        const std::uint8_t count = in.byte();
        if (in.remaining() < count) {
            in.ok = false;
            return false;
        }
        one.assign(in.data + in.position, in.data + in.position + count);
        in.position += count;
    } else {
        for (std::uint32_t b = 0; b < blocks; ++b)
            if (!expandIteratedBlock(in, depth + 1, one))
                return false;
    }
    // Computed in 64 bits and checked before anything is copied, so a few nested repeat counts can
    // neither wrap the total nor claim huge amounts of memory. The limit applies at each nesting
    // level.
    const std::uint64_t total = std::uint64_t(one.size()) * repeat;
    if (out.size() + total > MaxIteratedBytes)
        return false;
    for (std::uint32_t r = 0; r < repeat; ++r)
        out.insert(out.end(), one.begin(), one.end());
    return true;
}

bool Omf86Reader::readIteratedRecord(Cursor& in) {
    const std::uint16_t frame = in.word();
    const std::uint8_t offset = in.byte();
    // Every block of the record is expanded, nested ones included, into one run of bytes; blocks that
    // run past the record or multiply beyond the address space leave the record out as damaged.
    Cursor blocks{in.data, in.position, in.end > in.position ? in.end - 1 : in.end};
    std::vector<std::uint8_t> bytes;
    bool damaged = !in.ok;
    while (!damaged && blocks.remaining() > 0)
        damaged = !expandIteratedBlock(blocks, 0, bytes);
    if (damaged) {
        if (testLevel)
            std::printf("PIDATA record damaged, skipped\n");
        return true;
    }
    // Blocks with a repeat count of 0 expand to nothing, and then no code row is added.
    if (bytes.empty())
        return true;
    return addCode(segmented(frame, offset), bytes.data(), std::uint32_t(bytes.size()));
}

// Maps an index without an entry to the placeholder at 0. This includes a type whose TYPDEF comes
// later in the file, so such a symbol counts as having no type.
std::uint32_t Omf86Reader::boundedIndex(std::uint32_t index) const {
    return index < types_.size() ? index : 0;
}

// Returns the database type number and marks the entry as reached by a symbol. Code that merely
// wants to print a number goes through boundedIndex instead, leaving the mark alone.
std::uint32_t Omf86Reader::useType(std::uint32_t index) {
    const std::uint32_t bounded = boundedIndex(index);
    types_[bounded].used = true;
    return types_[bounded].number;
}

// Returns true if a static symbol of the same name already stands at this segmented address, in
// which case the caller must not add another. Of the two the typed one wins: an existing "main" of
// type 13 met by "_main" of type 20 is changed in place to the new name and type. Otherwise the
// old row stays as it is.
bool Omf86Reader::checkDuplicateSymbol(const std::string& name, std::uint32_t address, std::uint32_t type) {
    AddressTable* table = database->addressTable;
    if (!table)
        return false;
    // Drops all leading underscores, so "_main" and "main" compare equal. For a name of nothing
    // but underscores the search finds no position, and the min turns that into an empty string
    // instead of an out-of-range substr.
    auto stripped = [](const std::string& text) {
        return text.substr(std::min(text.find_first_not_of('_'), text.size()));
    };
    const std::string wanted = stripped(name);
    KivDbTable* symbols = database->table(MkSymbol);
    for (std::int32_t row = table->findFirst(address); row >= 0; row = table->findNext()) {
        std::uint32_t existing[SymbolColumns] = {};
        if (symbols->get(row, existing) < 0 || existing[3] != StaticClass)
            continue;
        if (stripped(database->getName(std::int32_t(existing[1]))) != wanted)
            continue;
        const char* verdict = "multiple def, ignore";
        if (type == LabelType && existing[2] != LabelType) {
            verdict = "already defined";
        } else if (type != LabelType && existing[2] == LabelType) {
            verdict = "replacing old one";
            const int newName = database->addName(name);
            if (newName >= 0) {
                existing[1] = std::uint32_t(newName);
                existing[2] = type;
                database->SetSymbol(row, existing);
            }
        }
        if (testLevel)
            std::printf("Public symbol: '%s', addr=0x%08lx, type=%d -- %s\n", name.c_str(),
                        (unsigned long)address, int(type), verdict);
        return true;
    }
    return false;
}

// Adds a global symbol, shared by PUBDEF entries and named blocks, so a function described by both
// ends up as one row. A duplicate counts as success. The type is marked as used even then, because
// the existing row may take it over.
bool Omf86Reader::addPublic(const std::string& name, std::uint32_t frame, std::uint32_t offset,
                            std::uint32_t typeIndex, std::uint32_t linearAddress) {
    std::uint32_t type = useType(typeIndex);
    if (type == 0)
        type = LabelType;
    const std::uint32_t address = segmented(frame, offset);
    if (checkDuplicateSymbol(name, address, type))
        return true;
    const int nameIndex = database->addName(name);
    if (nameIndex < 0)
        return false;
    // Columns 5 and 6, where debug symbols carry their module and block, stay KIVDB_NONE: a public
    // belongs to neither.
    const std::uint32_t row[SymbolColumns] = {linearAddress,
                                              std::uint32_t(nameIndex),
                                              type,
                                              StaticClass,
                                              0,
                                              KIVDB_NONE,
                                              KIVDB_NONE,
                                              KIVDB_NONE,
                                              0,
                                              address,
                                              cpuType(1, 0)};
    return database->AddSymbol(row) >= 0;
}

// One base serves the whole record, followed by entries of name, offset and type index. An entry
// is read completely before it is judged, so that skipping one still leaves the cursor at the
// start of the next.
bool Omf86Reader::readPublicSymbols(Cursor& in) {
    const Base base = readBase(in);
    // The last byte is the checksum; an entry cut short by it is no entry.
    while (in.ok && in.remaining() > 1) {
        const std::string name = in.name();
        const std::uint16_t offset = in.word();
        const std::uint32_t typeIndex = in.index();
        if (!in.ok)
            break;
        if (testLevel)
            std::printf("GLOB_SYM |%s| TYPE = %d\n", name.c_str(), int(typeIndex));
        if (!name.empty() && name[0] == '?')
            continue;
        if (testLevel) {
            std::uint32_t type = types_[boundedIndex(typeIndex)].number;
            std::printf("Public symbol: '%s', addr=0x%08lx, type=%d\n", name.c_str(),
                        (unsigned long)segmented(base.frame, offset), int(type ? type : LabelType));
        }
        if (!addPublic(name, base.frame, offset, typeIndex, linear(base.frame, offset)))
            return false;
    }
    return true;
}

// Adds a block nested in the currently open one and makes it current until endBlock returns to its
// parent. A named block is also entered as a public symbol at its start address.
bool Omf86Reader::readBlockDefinition(Cursor& in) {
    const Base base = readBase(in);
    const std::string name = in.name();
    const std::uint16_t offset = in.word();
    const std::uint16_t size = in.word();
    const std::uint32_t begin = linear(base.frame, offset);
    // The end address is inclusive: frame 0x100, offset 0x20 and size 0x10 give 0x1020 to 0x102F.
    // The parent is taken here, before currentBlock moves on to the new row.
    const std::uint32_t row[BlockColumns] = {
        begin, begin + size - 1, std::uint32_t(currentBlock), std::uint32_t(currentModule), KIVDB_NONE, 0};
    const int added = database->table(MkBlock)->append(row);
    if (added < 0)
        return false;
    if (testLevel)
        std::printf("Block %d: parent=%d, addr=0x%lx..0x%lx\n", added, int(currentBlock),
                    (unsigned long)begin, (unsigned long)(begin + size - 1));
    currentBlock = added;
    const std::uint8_t procedure = in.byte();
    // With the top bit set, one more word stands before the type index. It is not used but has to
    // be consumed, or the index would be read from the wrong place.
    if (procedure & 0x80)
        in.word();
    if (name.empty() || name[0] == '?')
        return true;
    const std::uint32_t typeIndex = in.index();
    if (!in.ok)
        return true;
    if (testLevel)
        std::printf("Function: '%s', addr=0x%08lx, type=%d\n", name.c_str(),
                    (unsigned long)segmented(base.frame, offset),
                    int(types_[boundedIndex(typeIndex)].number));
    return addPublic(name, base.frame, offset, typeIndex, begin);
}

// The low three bits of the first byte choose the kind: 0 gives symbols at a fixed base, 2 gives
// symbols relative to the frame pointer, and others fail the scan. The symbols are attached to the
// current module and block, so they must come between that block's BLKDEF and BLKEND.
bool Omf86Reader::readDebugSymbols(Cursor& in) {
    const int kind = in.byte() & 7;
    Base base;
    if (kind == 0)
        base = readBase(in);
    else if (kind == 2)
        in.index();
    else
        return false;
    while (in.ok && in.remaining() > 1) {
        const std::string name = in.name();
        const std::uint16_t offset = in.word();
        const std::uint32_t typeIndex = in.index();
        if (!in.ok)
            break;
        if (!name.empty() && (name[0] == '?' || name[0] == '@' || name[0] == '$'))
            continue;
        std::uint32_t type = useType(typeIndex);
        const int nameIndex = database->addName(name);
        if (nameIndex < 0)
            return false;
        std::uint32_t row[SymbolColumns] = {0,
                                            std::uint32_t(nameIndex),
                                            type,
                                            StaticClass,
                                            0,
                                            std::uint32_t(currentModule),
                                            std::uint32_t(currentBlock),
                                            KIVDB_NONE,
                                            0,
                                            0,
                                            0};
        if (kind == 0) {
            // Only located symbols fall back to the label type; a frame-relative symbol without a
            // type keeps 0.
            if (type == 0)
                row[2] = type = LabelType;
            row[0] = linear(base.frame, offset);
            row[9] = segmented(base.frame, offset);
            row[10] = cpuType(1, 0);
        } else {
            // A frame offset is signed: locals lie below the frame pointer.
            row[3] = AutoClass;
            // Sign-extends through 16 bits: offset 0xFFFC is -4 and is stored as 0xFFFFFFFC.
            // Column 0 stays 0, as there is no linear address.
            row[9] = std::uint32_t(std::int32_t(std::int16_t(offset)));
            row[10] = cpuType(2, 7);
        }
        if (testLevel)
            std::printf("%s symbol: '%s', addr=0x%08lx, type=%d\n", currentBlock >= 0 ? "Block" : "Module",
                        name.c_str(), (unsigned long)row[9], int(type));
        if (database->AddSymbol(row) < 0)
            return false;
    }
    return true;
}

// Two comment classes carry data: 0xC0 describes a register variable and 0xC1 names the source
// file for the lines that follow. The others are only dumped in test mode. A cut-short 0xC0 or
// 0xC1 comment is ignored without failing the scan.
bool Omf86Reader::readComment(Cursor& in) {
    const std::uint8_t commentType = in.byte();
    const std::uint8_t commentClass = in.byte();
    const char* skipped = nullptr;
    // Declared outside the switch because skipped may point into it and is printed after the
    // switch ends.
    char buffer[64];
    switch (commentClass) {
    case 0x00:
        skipped = "Skipped MICROSOFT COMMENT - TRANSLATOR\n";
        break;
    case 0x9D:
        skipped = "Skipped MICROSOFT COMMENT - MEMORY MODEL\n";
        break;
    case 0x9F:
        skipped = "Skipped MICROSOFT COMMENT - DEFAULT LIBRARY\n";
        break;
    case 0xA1:
        skipped = "Skipped MICROSOFT COMMENT - NEW OMF EXTENSION\n";
        break;
    case 0xA2:
        skipped = "Skipped MICROSOFT COMMENT - LINK PASS\n";
        break;
    case 0xA3:
        skipped = "Skipped MICROSOFT COMMENT - LIBMOD\n";
        break;
    case 0xC0: {
        const std::string name = in.name();
        // An index that is not used, consumed to reach the type index behind it.
        in.index();
        const std::uint32_t typeIndex = in.index();
        const std::uint8_t reg = in.byte();
        if (!in.ok)
            return true;
        if (testLevel)
            std::printf("PARADIGM COMMENT - Register variable=%x\n", unsigned(reg));
        const std::uint32_t type = useType(typeIndex);
        const int nameIndex = database->addName(name);
        if (nameIndex < 0)
            return false;
        // Column 9, an address or frame offset for other symbols, holds the register number here,
        // and cpuType(4, 2) marks it as such.
        const std::uint32_t row[SymbolColumns] = {0,
                                                  std::uint32_t(nameIndex),
                                                  type,
                                                  RegisterClass,
                                                  0,
                                                  std::uint32_t(currentModule),
                                                  std::uint32_t(currentBlock),
                                                  KIVDB_NONE,
                                                  0,
                                                  reg,
                                                  cpuType(4, 2)};
        return database->AddSymbol(row) >= 0;
    }
    case 0xC1: {
        const std::string name = in.name();
        if (!in.ok)
            return true;
        // Looks for a source row of the same name first, so a file named again, say by another
        // module, is reused and its lines stay together under one row.
        KivDbTable* sources = database->table(MkSource);
        for (std::uint32_t i = 0; i < sources->header.nofRecords; ++i) {
            std::uint32_t path = 0;
            if (sources->get(int(i), 0, &path) >= 0 && database->getName(std::int32_t(path)) == name) {
                currentSource = std::int32_t(i);
                return true;
            }
        }
        const int nameIndex = database->addName(name);
        const std::uint32_t row[SourceColumns] = {std::uint32_t(nameIndex), KIVDB_NONE, 0};
        const int added = nameIndex < 0 ? -1 : sources->append(row);
        if (added < 0)
            return false;
        currentSource = added;
        if (testLevel)
            std::printf("PARADIGM COMMENT Source '%s'\n", name.c_str());
        return true;
    }
    case 0xC2:
    case 0xC3:
    case 0xC5:
        std::snprintf(buffer, sizeof buffer, "Skipped PARADIGM COMMENT record %x\n", unsigned(commentClass));
        skipped = buffer;
        break;
    default:
        std::snprintf(buffer, sizeof buffer, "Unknown COMMENT TYPE %x\n", unsigned(commentClass));
        skipped = buffer;
        break;
    }
    if (!testLevel)
        return true;
    std::printf("%s", skipped);
    std::printf("COMMENT=0x%02x 0x%02x BODY=", unsigned(commentType), unsigned(commentClass));
    std::string text;
    // The cap of 255 characters bounds the dump of a long comment; what is left unread is passed
    // over by scan.
    while (in.remaining() && text.size() < 255) {
        const std::uint8_t c = in.byte();
        std::printf("%02X ", unsigned(c));
        text.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    }
    std::printf("|%s|\n", text.c_str());
    return true;
}

// Invents a source for a module that names none, from the module name plus the configured
// extension: "MAIN" with "c" gives "MAIN.c". Without an extension the module's own name entry is
// reused. Returns the new row, or -1 on failure.
std::int32_t Omf86Reader::sourceOfModule() {
    std::uint32_t moduleName = 0;
    if (database->table(MkModule)->get(currentModule, 0, &moduleName) < 0)
        return -1;
    int path = int(moduleName);
    std::string shown = database->getName(std::int32_t(moduleName));
    if (!sourceExtension_.empty()) {
        shown += "." + sourceExtension_;
        path = database->addName(shown);
        if (path < 0)
            return -1;
    }
    if (testLevel)
        std::printf("Assume source '%s'\n", shown.c_str());
    const std::uint32_t row[SourceColumns] = {std::uint32_t(path), KIVDB_NONE, 0};
    return database->table(MkSource)->append(row);
}

// Reads pairs of line number and offset, four bytes each, against one base. The lines go to the
// source last named by a comment, so the order of comments and line records decides which file a
// line belongs to.
bool Omf86Reader::readLineNumbers(Cursor& in) {
    const Base base = readBase(in);
    while (in.ok && in.remaining() > 1) {
        const std::uint16_t number = in.word();
        const std::uint16_t offset = in.word();
        if (!in.ok)
            break;
        // Done at the first line instead of at the module header, since a source comment may still
        // come in between. The row is kept in currentSource, so later lines reuse it.
        if (currentSource < 0 && currentModule >= 0)
            currentSource = sourceOfModule();
        const std::uint32_t address = segmented(base.frame, offset);
        const std::uint32_t row[LineColumns] = {
            address, number,       std::uint32_t(currentSource), std::uint32_t(currentModule),
            address, cpuType(1, 0)};
        if (database->addLine(row) < 0)
            return false;
        if (testLevel)
            std::printf("Line %d: addr=0x%08lx\n", int(number), (unsigned long)linear(base.frame, offset));
    }
    return true;
}

// Gives the next type index a database number by looking at its first leaves. Basic types get a
// fixed number, others a fresh one from nextUserType whose row is built later. Whichever case
// applies, one entry must be added, or the indexes of all later types would shift.
bool Omf86Reader::readTypeDefinition(Cursor& in) {
    in.name();
    in.byte();
    TypeInfo info;
    // Remembers where the first leaf stands in the file, so that the description can be read again
    // after the last record.
    info.offset = in.position;
    // The highest index defined so far. This record becomes earlier + 1, so a larger index is a
    // reference to itself or to a later type.
    const std::uint32_t earlier = std::uint32_t(types_.size() - 1);
    const Leaf first = readLeaf(in);
    auto composite = [&] { return std::uint32_t(nextUserType++); };
    switch (first.code) {
    case 0x71:
        info.number = LabelType;
        break;
    case 0x7A:
    case 0x7F:
        info.number = 0;
        break;
    // A scalar is a size leaf and a kind leaf looked up together: 7B 10 7C has size 16 and kind
    // 0x7C and gives number 4, while the same size with 0x7D gives 3. The break inside the loop
    // leaves only the loop, hence the found flag.
    case 0x7B: {
        const Leaf size = readLeaf(in);
        const Leaf kind = readLeaf(in);
        static const struct {
            std::int64_t bits;
            std::uint8_t leaf;
            std::uint32_t number;
        } scalars[] = {{8, 0x6F, 0},  {8, 0x7C, 2},  {8, 0x7D, 1},   {16, 0x6F, 0},
                       {16, 0x7C, 4}, {16, 0x7D, 3}, {32, 0x6F, 0},  {32, 0x7C, 6},
                       {32, 0x7D, 5}, {32, 0x7E, 9}, {64, 0x7E, 10}, {80, 0x7E, 11}};
        bool found = false;
        for (const auto& s : scalars)
            if (size.value == s.bits && kind.code == s.leaf) {
                info.number = s.number;
                found = true;
                break;
            }
        if (found)
            break;
        // Must come before the lookup below, which indexes types_ directly and relies on the entry
        // being present.
        if (kind.isIndex() && kind.index > earlier) {
            info.number = composite();
            if (testLevel)
                std::printf("No desc exists for OMF_type=%d (offs=%lx), create FST_type=%d\n",
                            int(kind.index), (unsigned long)info.offset, int(info.number));
            break;
        }
        // Looks at the first leaf of the earlier type; 0x62 there gives number 4. Index 0 is
        // excluded because the placeholder's offset of 0 would point at the first byte of the
        // file, not at a description.
        if (kind.isIndex() && kind.index > 0 && types_[kind.index].offset < length() &&
            data()[types_[kind.index].offset] == 0x62) {
            info.number = 4;
            break;
        }
        info.number = composite();
        break;
    }
    default:
        // A first leaf of 0x80 or more is a number, text or index operand rather than a kind of
        // type, so it is treated like a label; smaller codes are left for the later build.
        if (first.code >= 0x80) {
            info.number = LabelType;
            if (testLevel)
                std::printf("UNSERVICED LEAF - SET TO VOID\n");
        } else {
            info.number = composite();
        }
        break;
    }
    types_.push_back(info);
    if (testLevel)
        std::printf("\nOMF type=%d, FST type=%d, offset=%lx\n", int(types_.size() - 1), int(info.number),
                    (unsigned long)info.offset);
    return true;
}
