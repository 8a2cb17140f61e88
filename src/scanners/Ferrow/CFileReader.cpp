/*
 * Reads a 2500AD C symbol file and its Debug Control File and stages their modules, symbols,
 * types, blocks and lines in the tables of a Ferrow. compile_2500ad_c runs one CFileReader, which
 * loads the control file first and then walks the symbol file from front to back. Items become
 * functions, variables or structs, and each function walks the control file for its lines and
 * length. Fields have no positions of their own, so they must be read in file order. Type numbers,
 * shared types, the address code and the structure table belong to the Ferrow's cRun and outlive
 * the reader.
 */
#include "CFileReader.h"

#include "Ferrow.h"
#include "platform/UserFiles.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <strings.h>
#include <utility>
#include <vector>

namespace ferrow {

using namespace fst;

namespace {

// What an item record holds; longer fields are cut, with the rest skipped to stay in step.
constexpr size_t kNameLimit = 33, kTagLimit = 37, kDimensionLimit = 10;
// Both marks are read where another record could begin. kModuleEnd stands in the place of an
// item's name length, so 0xFD can never be one.
constexpr int kModuleEnd = 0xFD, kSourceTable = 0xFB;
// A table entry is the encoded type, the tag in 32 bytes and a 32-bit updated flag. The tag's last
// byte stays zero, so 31 characters are kept and lookups must cut their key to the same length.
constexpr uint32_t kStructEntry = 56, kStructTag = 32;

// Storage kinds, memory kinds and extension flags of an item.
enum : uint8_t {
    kUnsigned = 0x01,
    kAuto = 0x02,
    kFunctionKind = 0x04,
    kStatic = 0x10,
    kLocalStatic = 0x20,
    kRegister = 0x40
};
enum : uint8_t { kInternal = 0x01, kIdata = 0x08, kXdata = 0x20, kCodeMemory = 0x40 };
enum : uint8_t {
    kPointerLevels = 0x01,
    kTag = 0x02,
    kDimensions = 0x04,
    kMember = 0x08,
    kBitfieldExt = 0x10
};

// One record of the symbol file. The fields from levels on are filled when their flag is set in
// flags(). In the record that closes a struct, attributes holds two 32-bit values instead, the
// struct's size and its member count.
struct Item {
    std::string name;
    uint32_t address = 0;
    uint8_t attributes[12]{};
    uint8_t simple = 0;
    uint8_t levels = 0;
    std::string tag;
    std::vector<uint32_t> dimensions;
    uint16_t lowBit = 0, bits = 0;

    uint8_t storage() const { return attributes[0]; }
    uint8_t memory() const { return attributes[1]; }
    uint8_t flags() const { return attributes[2]; }
};

// Names lose a leading underscore the compiler adds, but keep a double one.
std::string plainName(const std::string& name) {
    // "_main" becomes "main"; "__x" and a lone "_" stay as they are.
    return name.size() > 1 && name[0] == '_' && name[1] != '_' ? name.substr(1) : name;
}

// An entry of the structure table.
struct StructEntry {
    FstType type;
    std::string tag;
    bool updated = false;
    static StructEntry decode(const uint8_t* p) {
        StructEntry e{FstType::decode(p),
                      std::string(reinterpret_cast<const char*>(p + FstType::kSize), kStructTag),
                      getU32(p + FstType::kSize + kStructTag) != 0};
        // find gives npos, the largest size_t, when there is no zero byte, and min then keeps the
        // whole tag. The same idiom cuts names at a zero or a dot below.
        e.tag.resize(std::min(e.tag.size(), e.tag.find('\0')));
        return e;
    }
    void encode(uint8_t* p) const {
        // Clearing first gives a short tag its closing zero, which decode relies on to find the
        // tag's end.
        std::memset(p, 0, kStructEntry);
        type.encode(p);
        std::memcpy(p + FstType::kSize, tag.data(), std::min<size_t>(tag.size(), kStructTag - 1));
        putU32(p + FstType::kSize + kStructTag, updated ? 1 : 0);
    }
};

// Holds what belongs to one symbol file. run_ refers to state of the Ferrow, so type numbers go on
// from those of an earlier reader, while structs_, modules_ and the rest start empty.
class CFileReader {
public:
    explicit CFileReader(Ferrow& f) : f_(f), t_(f.tables), in_(f.tables.input), run_(f.cRun) {}

    void run();

private:
    // The symbol file.
    [[noreturn]] void failInput() { t_.fatal_error("Error reading 2500AD file %s\n", f_.fileName.c_str()); }
    // Running out of input ends the run here, so callers need no check. Where the end of the file
    // has to be told from other bytes, in_.get_byte is called directly.
    int byte() {
        int c = in_.get_byte();
        if (c < 0)
            failInput();
        return c;
    }
    uint16_t bigU16() {
        // The high byte is read in a statement of its own: C++ does not fix which of two byte()
        // calls in one | expression runs first.
        int high = byte();
        return static_cast<uint16_t>(high << 8 | byte());
    }
    void skip(int count) {
        for (int i = 0; i < count; ++i)
            byte();
    }
    std::string text(size_t length, size_t limit) {
        std::string s;
        for (size_t i = 0; i < length; ++i) {
            char c = static_cast<char>(byte());
            // Bytes beyond the limit are still read, since the next field begins after the full
            // length.
            if (s.size() < limit)
                s.push_back(c);
        }
        s.resize(std::min(s.size(), s.find('\0')));
        return s;
    }
    uint32_t address(const uint8_t* p) const;
    uint32_t readAddress() {
        uint8_t bytes[4]{};
        for (int i = 0; i < addressSize(); ++i)
            bytes[i] = static_cast<uint8_t>(byte());
        return address(bytes);
    }
    int addressSize() const {
        // The size is 0 until a code from 2 to 5 is known. readAddress then takes no bytes and
        // gives 0.
        static constexpr int kSizes[] = {0, 0, 2, 3, 4, 4};
        return run_.addressCode >= 2 && run_.addressCode <= 5 ? kSizes[run_.addressCode] : 0;
    }
    void setAddressCode(int code);
    // Reads the item whose name length was just read.
    Item item(int nameLength);

    void module(bool first);
    void function(const Item& item);
    void variable(Item item);
    void compileStruct(const Item& description);
    uint32_t makeType(const Item& item);
    uint16_t typeNumber() { return static_cast<uint16_t>(run_.nextType++); }
    // Every function and pointer to one shares a single type: a function returning void.
    uint16_t functionType() {
        // Type number 0 means the shared type is not made yet. It is kept in run_, so a later
        // reader uses the same one.
        if (run_.functionType == 0) {
            FstType f;
            f.number = typeNumber();
            f.kind = kFunction;
            f.elementType = 32;
            t_.add_type(f);
            run_.functionType = f.number;
        }
        return run_.functionType;
    }
    uint32_t simpleType(const Item& item);
    void sourceFiles();

    // The structure table and the staged struct types.
    uint16_t structByTag(const std::string& tag);
    void checkStruct(FstType& placeholder, const std::string& tag);
    void updateStruct(const FstType& complete, const std::string& tag);
    void addStructType(const FstType& type, const std::string& tag);
    // The first entry of the structure table with this tag, and where it stands.
    std::optional<std::pair<int32_t, StructEntry>> findStruct(const std::string& key);

    // The Debug Control File.
    void loadDcf();
    [[noreturn]] void failDcf() { t_.fatal_error("Error reading 2500AD file %s\n", dcfName_.c_str()); }
    uint32_t scanDcf(int mode, uint32_t functionAddress, int scannedModule);
    class DcfScan;

    Ferrow& f_;
    FstTables& t_;
    PagedBuffer& in_;
    CFileRun& run_;
    int module_ = -1;
    // The block of the latest function in this module, or -1 before one. Automatic, register and
    // local static variables are attached to it.
    int block_ = -1;
    bool assembler_ = false;
    // Counted over the whole file. When it stays 0, run reads the source file table and scans the
    // assembler lines.
    int functions_ = 0;
    // Indexed by source file number, giving the module number, or -1 for a file no module matched.
    std::vector<int> fileModules_;
    std::vector<std::pair<int, std::string>> modules_; // number, name; assembler modules
    std::vector<int> assemblerModules_;
    // The number of a struct type is not kept here: index is its place among the staged types,
    // from which the record is read back.
    struct StagedStruct {
        std::string tag;
        uint32_t index;
    };
    std::vector<StagedStruct> structs_;
    std::string dcfName_;
    std::vector<uint8_t> dcf_;
};

// Code 2 takes one 16-bit value, code 4 two of them with the first as the upper half. Codes 3 and
// 5 take single bytes, the most significant first: 12 34 56 under code 3 is 0x123456. The caller's
// buffer must hold addressSize() bytes.
uint32_t CFileReader::address(const uint8_t* p) const {
    switch (run_.addressCode) {
    case 2:
        return getU16(p);
    case 3:
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    case 4:
        return static_cast<uint32_t>(getU16(p)) << 16 | getU16(p + 2);
    case 5:
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1] << 16 | p[2] << 8 | p[3]);
    default:
        return 0;
    }
}

void CFileReader::setAddressCode(int code) {
    const bool verbose = t_.options.verbose;
    // The first valid code holds for the rest of the run. After code 3, a module that gives 2 is
    // still read with 3-byte addresses, and the difference is told in verbose mode only.
    if (run_.addressCode >= 2 && run_.addressCode <= 5) {
        if (code != run_.addressCode && verbose)
            t_.print("*** changed addr size code set as %u\n", static_cast<unsigned>(code));
        return;
    }
    if (code >= 2 && code <= 5)
        run_.addressCode = code;
    else if (verbose)
        t_.print("*** invalid addr size code set as %u\n", static_cast<unsigned>(code));
}

// The record has fixed fields, then optional ones present only when their flag is set, then 8
// bytes that are not used. Each must be consumed, used or not: one byte too few or too many shifts
// every item after it.
Item CFileReader::item(int nameLength) {
    Item it;
    it.name = text(static_cast<size_t>(nameLength), kNameLimit);
    it.address = readAddress();
    for (uint8_t& b : it.attributes)
        b = static_cast<uint8_t>(byte());
    it.simple = static_cast<uint8_t>(byte());
    skip(2);
    if (it.flags() & kPointerLevels)
        it.levels = static_cast<uint8_t>(byte());
    if (it.flags() & kTag)
        it.tag = text(static_cast<size_t>(byte()), kTagLimit);
    if (it.flags() & kDimensions) {
        // Dimensions are 32-bit values closed by a zero. Ten are accepted, and an eleventh that is
        // not zero is fatal.
        for (;;) {
            uint8_t d[4];
            for (uint8_t& b : d)
                b = static_cast<uint8_t>(byte());
            uint32_t value = getU32(d);
            if (value == 0)
                break;
            if (it.dimensions.size() == kDimensionLimit)
                t_.fatal_error("Too many array dimensions\n");
            it.dimensions.push_back(value);
        }
    }
    if (it.flags() & kBitfieldExt) {
        uint8_t b[4];
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(byte());
        it.lowBit = getU16(b);
        it.bits = getU16(b + 2);
    }
    skip(8);
    // A C item with no simple type, no flags and no function kind is turned into a pointer to a
    // function. The pointer flag keeps module() from taking it as a function, and makeType then
    // gives the shared function type with one pointer level on it.
    if (!assembler_ && it.simple == 0 && it.flags() == 0 && it.storage() != kFunctionKind) {
        it.attributes[0] = kFunctionKind;
        it.attributes[2] = kPointerLevels;
        it.levels = 1;
        if (t_.options.verbose)
            t_.print("Symbol %s corrected as pointer to function\n", it.name.c_str());
    }
    return it;
}

// The control file has to be loaded before the first module, because function() scans it as soon
// as it meets a function.
void CFileReader::run() {
    const bool verbose = t_.options.verbose;
    t_.print("Compiling 2500AD C file '%s'\n", f_.fileName.c_str());
    loadDcf();
    t_.print("Compiling Debug Control File '%s'\n", dcfName_.c_str());
    in_.seek(1, 0);
    uint16_t version = bigU16();
    if (verbose)
        t_.print("Version=%u\n", static_cast<unsigned>(version));
    skip(4);
    uint16_t count = bigU16();
    for (uint16_t m = 0; m < count; ++m)
        module(m == 0);
    // Functions take their lines from the control file as they are read. With none in the file,
    // the lines belong to assembler modules, and sourceFiles must run first: the scan needs its
    // map from file numbers to modules.
    if (functions_ == 0) {
        // A symbol file may end here, so the end is not an error at this point as it would be with
        // byte().
        if (int c = in_.get_byte(); c == kSourceTable)
            sourceFiles();
        for (int number : assemblerModules_) {
            if (verbose)
                t_.print("Scanning lines for ASM module=%ld\n", static_cast<long>(number));
            uint8_t record[FstModule::kSize];
            t_.read_staged(Staged::Modules, static_cast<uint32_t>(number), record, sizeof record);
            FstModule m = FstModule::decode(record);
            // The line count before the scan is where this module's lines will begin, since
            // scanDcf appends them. The record is read, changed and written back because the
            // module was staged before its lines were known.
            m.firstLine = t_.header.lineCount;
            scanDcf(1, 0, number);
            m.encode(record);
            t_.write_staged(Staged::Modules, static_cast<uint32_t>(number), record, sizeof record);
        }
    }
    if (verbose)
        t_.print("EOF:\n\n");
}

void CFileReader::module(bool first) {
    const bool verbose = t_.options.verbose;
    // Only the first module reads its own 0xFD. The mark before each later module is the one that
    // ended the item loop of the module before, so it is already consumed.
    if (first && in_.get_byte() != kModuleEnd)
        t_.fatal_error("Invalid module header\n");
    std::string name = text(static_cast<size_t>(byte()), SIZE_MAX);
    // Cut at the first dot, as sourceFiles cuts its file names, so that the two can be compared.
    name.resize(std::min(name.size(), name.find('.')));
    assembler_ = byte() == 0;
    if (verbose)
        t_.print("Module: \"%s\", lang=%s\n", name.c_str(), assembler_ ? "asm" : "C");
    FstModule m;
    m.language = assembler_ ? 1 : 0;
    std::string stored = name;
    module_ = t_.add_module(m, stored, nullptr);
    modules_.emplace_back(module_, name);
    if (assembler_)
        assemblerModules_.push_back(module_);
    t_.set_basic_size(10, 8);
    // Without this, variables standing before the module's first function would be attached to the
    // last block of the module before.
    block_ = -1;
    skip(4);
    setAddressCode(byte());
    // The byte read is either the length of the next item's name or the end mark, which also
    // closes the module.
    for (int length; (length = byte()) != kModuleEnd;) {
        Item it = item(length);
        // Simple type 11 opens a struct, and compileStruct consumes its members and the closing
        // item of type 12. A 12 met in this loop has no struct to close and is only reported.
        if (it.simple == 11)
            compileStruct(it);
        else if (it.storage() == kFunctionKind && it.simple == 0 && it.flags() == 0)
            function(it);
        else if (it.simple >= 11) {
            if (verbose)
                t_.print("!!! Unrecognized item detected=%s\n", it.name.c_str());
        } else
            variable(std::move(it));
    }
}

// Stages the symbol and then the block, whose length is still unknown. The lines follow from the
// control file, and the length that scan returns is written into the staged block. block_ stays
// set for the variables that come after.
void CFileReader::function(const Item& it) {
    const bool verbose = t_.options.verbose;
    FstSymbol s;
    s.value = it.address;
    s.module = module_;
    s.type = functionType();
    s.space = 0;
    std::string name = plainName(it.name);
    if (verbose)
        t_.print("Symbol: \"%s\" addr=%08lX mem=%d type=%u\n", name.c_str(),
                 static_cast<unsigned long>(s.value), s.space, static_cast<unsigned>(s.type));
    t_.add_symbol(s, name);
    FstBlock b;
    b.start = it.address;
    b.module = static_cast<uint32_t>(module_);
    b.flags = 1;
    block_ = t_.add_block(b);
    if (verbose)
        t_.print("Function begin=%ld: \"%s\"\n", static_cast<long>(block_), name.c_str());
    uint32_t length = scanDcf(0, it.address, module_);
    if (block_ >= 0) {
        uint8_t record[FstBlock::kSize];
        t_.read_staged(Staged::Blocks, static_cast<uint32_t>(block_), record, sizeof record);
        FstBlock stored = FstBlock::decode(record);
        stored.length = length;
        stored.encode(record);
        t_.write_staged(Staged::Blocks, static_cast<uint32_t>(block_), record, sizeof record);
    }
    ++functions_;
}

void CFileReader::variable(Item it) {
    const bool verbose = t_.options.verbose;
    FstSymbol s;
    s.value = it.address;
    s.module = module_;
    const uint8_t storage = it.storage();
    // The first matching bit decides, so a register variable stays one even if other bits are set.
    // A plain static gets no block, as it does not belong to a function. With none of the bits the
    // class keeps its default.
    if (storage & kRegister) {
        s.storageClass = 3;
        s.block = block_;
    } else if (storage & kLocalStatic) {
        s.storageClass = 1;
        s.block = block_;
    } else if (storage & kStatic) {
        s.storageClass = 1;
    } else if (storage & kAuto) {
        s.storageClass = 2;
        s.block = block_;
        // An automatic variable's value is a signed 16-bit number and is widened here: 0xFFFE
        // becomes 0xFFFFFFFE, which is -2, while 0x0010 is unchanged.
        if (s.value & 0x8000)
            s.value |= 0xFFFF0000u;
    }
    const uint8_t memory = it.memory();
    // The memory bits are tested in order and the first one set decides. Internal memory is
    // divided further by simple type; for type 7, address 5 gives space 8 and address 0x20 gives
    // space 2.
    if (memory & kInternal) {
        switch (it.simple) {
        case 6:
            s.space = 4;
            break;
        case 7:
            s.space = it.address < 8 ? 8 : 2;
            break;
        case 9:
            s.space = 0;
            break;
        case 10:
            s.space = 8;
            break;
        default:
            s.space = 2;
            break;
        }
    } else if (memory & kIdata) {
        s.space = 3;
    } else if (memory & kXdata) {
        s.space = 1;
    } else if (memory & kCodeMemory) {
        s.space = 0;
    } else if (it.simple == 9) {
        // Leaves before makeType and add_symbol, so a dropped symbol uses up no type number.
        if (verbose)
            t_.print("*** SYMBOL %s AS EQUAL IS IGNORED\n", it.name.c_str());
        return;
    } else if (it.simple == 7) {
        // Without a memory bit the address decides. For simple type 7, 0x7F gives space 2 and 0x80
        // gives 5; for simple type 0, 0xFF gives space 2 and 0x100 gives 0.
        s.space = it.address >= 128 ? 5 : 2;
    } else if (it.simple == 0) {
        s.space = it.address >= 256 ? 0 : 2;
    } else {
        s.space = 2;
    }
    s.type = makeType(it);
    std::string name = plainName(it.name);
    // The "?" goes only when plainName changed nothing, so one character at most is removed: a
    // static "?x" becomes "x", but "_?x" becomes "?x".
    if (s.storageClass == 1 && name == it.name && !name.empty() && name[0] == '?')
        name.erase(0, 1);
    if (verbose)
        t_.print("Symbol: \"%s\" addr=%08lX sc=%d mem=%d type=%u\n", name.c_str(),
                 static_cast<unsigned long>(s.value), s.storageClass, s.space, static_cast<unsigned>(s.type));
    t_.add_symbol(s, name);
}

// Gives the number of a basic type. Codes 1 to 3 come in pairs with the signed number one higher:
// code 2 is 5 with kUnsigned and 6 without. Codes 0 and 9 both give 0.
uint32_t CFileReader::simpleType(const Item& it) {
    const bool isUnsigned = it.storage() & kUnsigned;
    switch (it.simple) {
    case 0:
        return 0;
    case 1:
        return isUnsigned ? 1 : 2;
    case 2:
        return isUnsigned ? 5 : 6;
    case 3:
        return isUnsigned ? 7 : 8;
    case 4:
        return 9;
    case 5:
        return 10;
    case 6:
        return 12;
    case 7:
        return 1;
    case 9:
        return 0;
    case 10:
        return 3;
    default:
        if (t_.options.verbose)
            t_.print("!!! Invalid simple type=%u\n", static_cast<unsigned>(it.simple));
        // An unknown code does not stop the run: in C it is taken as code 1, in an assembler
        // module as an untyped address.
        return assembler_ ? kUntypedAddress : isUnsigned ? 1 : 2;
    }
}

// Builds from the inside out: the base type, then its pointer levels, then its dimensions.
// Unsigned simple type 1 with one level and dimension 3 becomes type 1, a pointer to it, and an
// array of 3 such pointers.
uint32_t CFileReader::makeType(const Item& it) {
    uint32_t type;
    bool basic = false;
    if (it.storage() & kFunctionKind) {
        type = functionType();
    } else if (it.flags() & kTag) {
        std::string tag = plainName(it.tag);
        type = structByTag(tag);
        // The struct is used before its description was read. A placeholder gives it a number now;
        // checkStruct fills it from the table if it can, else updateStruct does so when the
        // description comes.
        if (type == 0) {
            FstType placeholder;
            placeholder.number = typeNumber();
            placeholder.kind = kStruct;
            std::string stored = tag;
            placeholder.tagName = t_.store_name(stored);
            checkStruct(placeholder, tag);
            type = placeholder.number;
        }
    } else if (!(it.flags() & kBitfieldExt)) {
        type = simpleType(it);
        // Only basic types have a row in run_.pointers, so the pointer cache below must not be
        // indexed with other type numbers.
        basic = type < 13;
    } else {
        FstType b;
        b.number = typeNumber();
        b.kind = kBitfield;
        b.bitPosition = static_cast<uint8_t>(it.lowBit);
        b.bitCount = static_cast<uint8_t>(it.bits);
        b.target = static_cast<uint16_t>(simpleType(it));
        t_.add_type(b);
        type = b.number;
    }
    if (it.flags() & kPointerLevels) {
        const uint32_t base = type;
        for (unsigned level = 0; level < it.levels; ++level) {
            // Pointers to the basic types are shared up to three levels; deeper ones are made each time.
            uint16_t* cached = basic && level < 3 ? &run_.pointers[base][level] : nullptr;
            // A cached entry of 0 means no such pointer was made yet. A found one becomes the
            // target of the next level, so the second pointer to a basic type uses two shared
            // types and adds none.
            if (cached && *cached != 0) {
                type = *cached;
                continue;
            }
            FstType p;
            p.number = typeNumber();
            p.kind = kPointer;
            p.target = static_cast<uint16_t>(type);
            p.pointerSize = static_cast<uint8_t>(addressSize());
            t_.add_type(p);
            type = p.number;
            if (cached)
                *cached = p.number;
        }
    }
    if (it.flags() & kDimensions) {
        // The first dimension listed becomes the innermost array. For 2-byte elements and
        // dimensions 4 and 3, an array of 4 with 8 bytes is made, then an array of 3 of those with
        // 24 bytes.
        uint32_t size = t_.type_size(type);
        for (uint32_t d : it.dimensions) {
            FstType a;
            a.number = typeNumber();
            a.kind = kArray;
            a.size = size * d;
            a.count = d;
            a.elementType = static_cast<uint16_t>(type);
            t_.add_type(a);
            type = a.number;
            size = a.size;
        }
    }
    return type;
}

// Searches the structs staged by this reader alone and returns the first with the tag, which is
// the placeholder if a use came before the description. 0 means none was staged.
uint16_t CFileReader::structByTag(const std::string& tag) {
    for (const StagedStruct& staged : structs_)
        if (staged.tag == tag) {
            uint8_t record[FstType::kSize];
            t_.read_staged(Staged::Types, staged.index, record, sizeof record);
            return FstType::decode(record).number;
        }
    return 0;
}

void CFileReader::addStructType(const FstType& type, const std::string& tag) {
    // typeCount is taken before add_type, as the index by which the new type is read back later.
    // Swapping the two lines would make structByTag and updateStruct read the wrong record.
    structs_.push_back({tag, t_.header.typeCount});
    t_.add_type(type);
}

// The key must already be cut to 31 characters, because the table holds tags cut that way and the
// comparison is exact.
std::optional<std::pair<int32_t, StructEntry>> CFileReader::findStruct(const std::string& key) {
    PagedBuffer& table = run_.structures;
    uint8_t bytes[kStructEntry];
    for (int32_t at = 0; at + int32_t{kStructEntry} <= table.size(); at += kStructEntry) {
        table.read_at(at, bytes, kStructEntry);
        StructEntry e = StructEntry::decode(bytes);
        if (e.tag == key)
            return std::make_pair(at, e);
    }
    return std::nullopt;
}

// Links uses of a struct to a description read earlier in the run, perhaps by another reader, as
// the table is in run_. An updated entry lends its size and members; a missing one is added as not
// updated, for updateStruct to complete. The placeholder is staged for this file in each case.
void CFileReader::checkStruct(FstType& placeholder, const std::string& tag) {
    const bool verbose = t_.options.verbose;
    if (verbose)
        t_.print("RC checking structure %s\n", tag.c_str());
    PagedBuffer& table = run_.structures;
    const std::string key = tag.substr(0, kStructTag - 1);
    uint8_t bytes[kStructEntry];
    if (auto found = findStruct(key)) {
        const StructEntry& e = found->second;
        if (e.updated) {
            placeholder.size = e.type.size;
            placeholder.members = e.type.members;
            placeholder.count = e.type.count;
            if (verbose)
                t_.print(
                    "** (2)Struct \"%s\", ti=%u -- updated from ti=%u\n  RC exiting (FOUND - and replaced)\n",
                    tag.c_str(), static_cast<unsigned>(placeholder.number),
                    static_cast<unsigned>(e.type.number));
        } else if (verbose) {
            t_.print("** Struct \"%s\" already in table\n  RC exiting (FOUND - but same - NOT replaced)\n",
                     tag.c_str());
        }
    } else {
        StructEntry{placeholder, key, false}.encode(bytes);
        // Writing at the table's present size appends the entry.
        if (!table.transfer(1, bytes, kStructEntry, table.size()))
            t_.fatal_error("Error: not enough memory\n");
        if (verbose)
            t_.print("** Struct \"%s\" inserted into table\n  RC exiting (FOUND - added)\n", tag.c_str());
    }
    addStructType(placeholder, tag);
}

void CFileReader::updateStruct(const FstType& complete, const std::string& tag) {
    const bool verbose = t_.options.verbose;
    if (verbose)
        t_.print("RC updating structure %s\n", tag.c_str());
    // A description with neither size nor members has nothing to give, and would mark the entry as
    // updated with empty values.
    if (complete.size == 0 && complete.count == 0) {
        if (verbose)
            t_.print("  RC exiting (wrong size)\n");
        return;
    }
    PagedBuffer& table = run_.structures;
    const std::string key = tag.substr(0, kStructTag - 1);
    uint8_t bytes[kStructEntry];
    // Entries are inserted by checkStruct alone. A struct described before any use has none, so
    // nothing is changed here, and later uses in this file find it through structByTag.
    if (auto found = findStruct(key)) {
        auto& [at, e] = *found;
        // The first full description of a tag stays in force for the run; later ones do not
        // replace it.
        if (e.updated) {
            if (verbose)
                t_.print("  RC exiting (already updated)\n");
            return;
        }
        if (verbose)
            t_.print("  RC updating\n");
        e.type.size = complete.size;
        e.type.members = complete.members;
        e.type.count = complete.count;
        e.updated = true;
        e.encode(bytes);
        table.transfer(1, bytes, kStructEntry, at);
        for (const StagedStruct& staged : structs_) {
            if (staged.tag != tag)
                continue;
            uint8_t record[FstType::kSize];
            t_.read_staged(Staged::Types, staged.index, record, sizeof record);
            FstType placeholder = FstType::decode(record);
            // Only placeholders without size and count are filled. The complete type, which
            // compileStruct has just staged under the same tag, is passed over by this test.
            if (placeholder.size != 0 || placeholder.count != 0)
                continue;
            placeholder.size = complete.size;
            placeholder.members = complete.members;
            placeholder.count = complete.count;
            placeholder.encode(record);
            t_.write_staged(Staged::Types, staged.index, record, sizeof record);
            if (verbose)
                t_.print("** (1)Struct \"%s\", ti=%u -- updated from ti=%u\n", tag.c_str(),
                         static_cast<unsigned>(placeholder.number), static_cast<unsigned>(complete.number));
        }
    }
    if (verbose)
        t_.print("  RC exiting\n");
}

// Reads member items until the closing one of simple type 12. Their types are made along the way,
// so the struct's own number comes after those of the types its members needed.
void CFileReader::compileStruct(const Item& description) {
    const bool verbose = t_.options.verbose;
    if (verbose)
        t_.print("START compile_struct(%s)\n", description.name.c_str());
    std::vector<uint8_t> members;
    uint32_t count = 0;
    bool allAtZero = true;
    Item end;
    for (;;) {
        int length = byte();
        // A module may not end inside a struct: the mark here means that the file is cut or out of
        // step.
        if (length == kModuleEnd)
            t_.fatal_error("Invalid struct member desc\n");
        Item member = item(length);
        if (member.simple == 12) {
            end = member;
            break;
        }
        if (!(member.flags() & kMember))
            t_.fatal_error("Invalid struct member desc\n");
        // A member takes 12 bytes: its address at 0, its name at 4, its type at 8, and two bytes
        // left zero.
        uint8_t entry[12]{};
        putU32(entry, member.address);
        std::string name = plainName(member.name);
        putU32(entry + 4, t_.store_name(name));
        putU16(entry + 8, makeType(member));
        members.insert(members.end(), entry, entry + sizeof entry);
        allAtZero = allAtZero && member.address == 0;
        ++count;
    }
    FstType type;
    type.number = typeNumber();
    // Two or more members all at address 0 make a union. A single member at 0 tells nothing, so
    // that stays a struct.
    type.kind = count >= 2 && allAtZero ? kUnion : kStruct;
    std::string tag = plainName(description.name);
    std::string stored = tag;
    type.tagName = t_.store_name(stored);
    type.size = getU32(end.attributes);
    if (count > 0) {
        // The length is passed as 16 bits, which allows 5461 members of 12 bytes (65532); one more
        // would not fit.
        if (members.size() > UINT16_MAX)
            t_.fatal_error("Invalid struct member desc\n");
        type.members = t_.store_data(members.data(), static_cast<uint16_t>(members.size()));
    }
    type.count = count;
    // The count of members read is the one stored; a different count in the closing record is only
    // reported.
    if (getU32(end.attributes + 4) != count && verbose)
        t_.print("!!! Invalid struct desc\n");
    // Staged before updateStruct, after the members. A struct with a pointer to itself therefore
    // got a placeholder while its members were read, and the next call gives that placeholder its
    // size and members.
    addStructType(type, tag);
    updateStruct(type, tag);
}

// Matches each source file to a module by its bare name, ignoring case: "C:\SRC\MAIN.ASM" is cut
// to "MAIN" and finds module "main". Among modules of equal name the first read is taken.
void CFileReader::sourceFiles() {
    const bool verbose = t_.options.verbose;
    uint16_t count = bigU16();
    for (uint16_t n = 0; n < count; ++n) {
        std::string path;
        // Characters beyond 4096 are dropped but still read up to the closing zero, where the next
        // path begins.
        for (int c; (c = byte()) != 0;)
            if (path.size() < 4096)
                path.push_back(static_cast<char>(c));
        size_t slash = path.find_last_of("\\/:");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (verbose)
            t_.print("Source file #%u = \"%s\"\n", static_cast<unsigned>(n), name.c_str());
        name.resize(std::min(name.size(), name.find('.')));
        int found = -1;
        for (const auto& [number, moduleName] : modules_)
            if (strcasecmp(moduleName.c_str(), name.c_str()) == 0) {
                found = number;
                break;
            }
        if (found < 0) {
            if (verbose)
                t_.print("  Cannot find module for filename #%u=\"%s\"\n", static_cast<unsigned>(n),
                         name.c_str());
            continue;
        }
        // A file without a module leaves a gap. If files 0 and 2 match and 1 does not, the list
        // holds -1 at 1.
        if (fileModules_.size() <= n)
            fileModules_.resize(n + 1u, -1);
        fileModules_[n] = found;
        if (verbose)
            t_.print("    Module index is %ld\n", static_cast<long>(found));
    }
}

// Keeps the whole control file in memory, because it is walked again from the front for every
// function and assembler module. An empty file passes here and is refused by the header check in
// scanDcf.
void CFileReader::loadDcf() {
    dcfName_ = companion_file(f_.inputName, "DCF");
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(platform::openFileStream(dcfName_, "rb"));
    if (!file)
        t_.fatal_error("File '%s' not found\n", dcfName_.c_str());
    PagedBuffer buffer;
    if (!buffer.load(file.get()))
        t_.fatal_error("Error: not enough memory\n");
    dcf_.resize(static_cast<size_t>(buffer.size()));
    if (!dcf_.empty() && !buffer.read_at(0, dcf_.data(), static_cast<uint32_t>(dcf_.size())))
        failDcf();
}

// The name of a DCF record type as the compiler's documentation gives it; null for a type it lists not.
const char* dcfEventName(uint8_t type) {
    static const char* const names[] = {nullptr,
                                        nullptr,
                                        "SRC_LINE_START",
                                        "SRC_LINE_END",
                                        "FUNCTION_START",
                                        "FUNCTION_END",
                                        "WHILE_LOOP_TOP",
                                        "FOR_LOOP_TOP",
                                        "DO_LOOP_TOP",
                                        "FUNCTION_CALL",
                                        "IND_FUNCTION_CALL",
                                        "FUNCTION_RETURN",
                                        "GOTO",
                                        "IF_TOP",
                                        "FOR_ADJUST",
                                        "FOR_LOOP_BOTTOM",
                                        "WHILE_LOOP_BOTTOM",
                                        "IF_ELSE",
                                        "SWITCH_START",
                                        "SWITCH_JUMP",
                                        "SWITCH_END",
                                        "SWITCH_BREAK",
                                        "SWITCH_CASE",
                                        "assembler line",
                                        "SOURCE_FILE_CHANGE",
                                        "BANKED_FUNCTION_CALL"};
    // 127 lies beyond the table of names, which ends at 25, so it is answered before the range
    // check.
    if (type == 127)
        return "DCF_FILE_END";
    return type < std::size(names) ? names[type] : nullptr;
}

// Where a DCF record's line number stands and how long its body must be, each as a multiple of the
// address size and a count of bytes; a record without a line number has 0 for both of its place.
struct DcfLayout {
    // Type 6 has its line number at 2 * size + 6 and a body of 2 * size + 9 bytes: with 3-byte
    // addresses the number is at 12 and the body is 15 long.
    uint8_t type;
    uint32_t lineTimes, linePlus;
    uint32_t expectedTimes, expectedPlus;
};

constexpr DcfLayout kDcfLayouts[] = {
    {2, 1, 4, 1, 7},  {4, 1, 4, 1, 7},  {5, 1, 4, 1, 7},  {23, 1, 4, 1, 7}, {6, 2, 6, 2, 9},
    {12, 2, 6, 2, 9}, {13, 2, 6, 2, 9}, {7, 4, 6, 4, 9},  {8, 3, 6, 3, 9},  {9, 0, 0, 2, 0},
    {10, 0, 0, 1, 0}, {11, 0, 0, 1, 0}, {22, 0, 0, 1, 0}, {25, 0, 0, 1, 0}, {14, 1, 4, 1, 7},
    {15, 1, 2, 1, 5}, {16, 1, 2, 1, 5}, {17, 2, 2, 2, 5},
};

// The bodies of fixed length, which carry no address.
constexpr std::pair<uint8_t, size_t> kDcfFixedBodies[] = {{3, 10}, {18, 1}, {19, 1},
                                                          {20, 1}, {21, 1}, {24, 3}};

// One walk of the Debug Control File: mode 0 takes the lines of the function at functionAddress and
// gives its length, mode 1 the assembler lines of the scanned module.
class CFileReader::DcfScan {
public:
    DcfScan(CFileReader& r, int mode, uint32_t functionAddress, int scannedModule)
        : r_(r), t_(r.t_), verbose_(r.t_.options.verbose), mode_(mode), functionAddress_(functionAddress),
          scannedModule_(scannedModule) {}

    uint32_t run();

private:
    struct Line {
        uint8_t type;
        uint32_t lineAt;
        uint32_t address;
        uint16_t number;
    };

    uint8_t next() {
        // The control file should end with record 127. Reaching the end of the bytes first is
        // fatal, so no record is used half read.
        if (at_ >= r_.dcf_.size())
            r_.failDcf();
        return r_.dcf_[at_++];
    }
    void tellEvent(uint8_t type);
    static size_t fixedLength(uint8_t type);
    void skipFixed(uint8_t type, size_t fixed);
    static const DcfLayout* layout(uint8_t type);
    Line readLine(uint8_t type, const DcfLayout& layout);
    void assemblerLine(const Line& l);
    bool functionLine(const Line& l);
    void addLine(uint32_t address, uint16_t number, bool unlessLast);

    CFileReader& r_;
    FstTables& t_;
    const bool verbose_;
    const int mode_;
    const uint32_t functionAddress_;
    const int scannedModule_;
    // Starts behind the 8-byte header, whose presence scanDcf has checked.
    size_t at_ = 8;
    // Set at the FUNCTION_START of the wanted address; lines before it belong to other functions.
    bool active_ = false;
    bool haveLast_ = false;
    FstLine last_;
    // The source file named by the latest record of type 24, or -1 before the first.
    int fileNumber_ = -1;
};

// A new DcfScan starts from the front each time, so functions may stand in another order in the
// two files. The size is tested first, as the header bytes are read right after.
uint32_t CFileReader::scanDcf(int mode, uint32_t functionAddress, int scannedModule) {
    if (dcf_.size() < 8 || dcf_[0] != 1 || dcf_[1] != 6)
        t_.fatal_error("Invalid DCF file \"%s\"\n", dcfName_.c_str());
    return DcfScan(*this, mode, functionAddress, scannedModule).run();
}

// In mode 0 the result is the function's length, or 0 if its end was not met. Mode 1 walks on to
// the end record and returns 0.
uint32_t CFileReader::DcfScan::run() {
    for (;;) {
        const uint8_t type = next();
        tellEvent(type);
        if (type == 127)
            return 0;
        // Records of fixed length have no length byte, so they must be sorted out before readLine,
        // which would take the first byte of their body for one.
        if (const size_t fixed = fixedLength(type)) {
            skipFixed(type, fixed);
            continue;
        }
        const DcfLayout* found = layout(type);
        // The length of an unknown record cannot be told, and so neither can the place of the
        // next. The walk ends here, with the lines added so far kept.
        if (!found) {
            if (verbose_)
                t_.print("OTHER=%x\n", static_cast<unsigned>(type));
            return 0;
        }
        const Line l = readLine(type, *found);
        if (mode_ == 1) {
            assemblerLine(l);
            continue;
        }
        // The end address is part of the function: from 0x100 to 0x12F the length is 0x30.
        if (functionLine(l))
            return l.address - functionAddress_ + 1;
    }
}

// A function's scan tells each event as it meets it; the assembler scan only skips them.
void CFileReader::DcfScan::tellEvent(uint8_t type) {
    if (verbose_ && mode_ == 0)
        if (const char* name = dcfEventName(type))
            t_.print("%s\n", name);
}

size_t CFileReader::DcfScan::fixedLength(uint8_t type) {
    for (const auto& [fixedType, length] : kDcfFixedBodies)
        if (fixedType == type)
            return length;
    return 0;
}

void CFileReader::DcfScan::skipFixed(uint8_t type, size_t fixed) {
    // Ten bytes are the longest fixed body, that of type 3. A longer one added to kDcfFixedBodies
    // needs a larger buffer here.
    uint8_t body[10];
    for (size_t i = 0; i < fixed; ++i)
        body[i] = next();
    if (type == 24)
        fileNumber_ = getU16(body + 1);
}

const DcfLayout* CFileReader::DcfScan::layout(uint8_t type) {
    for (const DcfLayout& l : kDcfLayouts)
        if (l.type == type)
            return &l;
    return nullptr;
}

CFileReader::DcfScan::Line CFileReader::DcfScan::readLine(uint8_t type, const DcfLayout& layout) {
    const uint32_t as = static_cast<uint32_t>(r_.addressSize());
    const uint32_t lineAt = layout.lineTimes * as + layout.linePlus;
    const uint32_t expected = layout.expectedTimes * as + layout.expectedPlus;
    // The length is a single byte, so 255 bytes hold any body, even one that the check below
    // refuses.
    uint8_t body[255];
    const uint8_t length = next();
    for (uint32_t i = 0; i < length; ++i)
        body[i] = next();
    // The expected length depends on the address size. A mismatch means that the address code
    // taken from the symbol file does not fit this record, and the address and line number would
    // be read from wrong places.
    if (length != expected)
        t_.fatal_error("Address size changed\n");
    const uint32_t address = r_.address(body);
    const uint16_t number = lineAt ? static_cast<uint16_t>(getU16(body + lineAt)) : 0;
    return {type, lineAt, address, number};
}

void CFileReader::DcfScan::assemblerLine(const Line& l) {
    const auto& fileModules = r_.fileModules_;
    if (l.type != 23)
        return;
    // A file number counts only if sourceFiles found a module for it. Lines before the first type
    // 24 record, with -1, are passed over as well.
    if (fileNumber_ < 0 || static_cast<size_t>(fileNumber_) >= fileModules.size() ||
        fileModules[static_cast<size_t>(fileNumber_)] < 0) {
        if (verbose_)
            t_.print("*** Cannot find module for filename=%d\n", fileNumber_);
        return;
    }
    if (fileModules[static_cast<size_t>(fileNumber_)] != scannedModule_)
        return;
    t_.add_line({l.address, static_cast<uint32_t>(scannedModule_), l.number});
    if (verbose_)
        t_.print(" ASM Line: #%u at %lx (mod=%ld, file=%d)\n", static_cast<unsigned>(l.number),
                 static_cast<unsigned long>(l.address), static_cast<long>(scannedModule_), fileNumber_);
}

// The function's lines run from its FUNCTION_START to its FUNCTION_END; true at the end.
bool CFileReader::DcfScan::functionLine(const Line& l) {
    if (l.type == 4 && l.address == functionAddress_ && !active_) {
        active_ = true;
        addLine(l.address, l.number, false);
        return false;
    }
    // Calls, returns and the like carry no line number and have lineAt 0. Another function's start
    // and assembler lines add nothing to this function either.
    if (!active_ || l.type == 4 || l.type == 23 || l.lineAt == 0)
        return false;
    // Type 13 is dropped when it repeats the address and number of the line added last; other
    // types are added even then. The line of the closing type 5 record is added before the scan
    // ends.
    addLine(l.address, l.number, l.type == 13);
    return l.type == 5;
}

void CFileReader::DcfScan::addLine(uint32_t address, uint16_t number, bool unlessLast) {
    FstLine line{address, static_cast<uint32_t>(scannedModule_), number};
    if (unlessLast && haveLast_ && last_.address == address && last_.number == number)
        return;
    t_.add_line(line);
    // Kept for lines really added, so the comparison above is with the latest line in the table,
    // not the latest record met.
    last_ = line;
    haveLast_ = true;
    if (verbose_)
        t_.print("Line: #%u at %lx\n", static_cast<unsigned>(number), static_cast<unsigned long>(address));
}

} // namespace

void compile_2500ad_c(Ferrow& ferrow) {
    CFileReader(ferrow).run();
}

} // namespace ferrow
