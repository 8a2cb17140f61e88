/*
 * Turns an FST image into OXF text in a fixed order: modules with their sources, blocks, object
 * code, types, global symbols, then the lines, statics and locals of one module after another.
 * fst_to_oxf opens the image and hands it to a Writer, whose run reads the records and passes them
 * to the shared OXF writer. Modules come first because the lines later need the source index
 * stored for their module. Ranges and members are written before the symbol or type that refers to
 * them, since the reference is the index of the first one.
 */
#include "FstToOxf.h"

#include "FstImage.h"
#include "OxfWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ferrow {

using namespace fst;

namespace {

// When this symbol flag is set the location list is read, and the storage class is not tested for
// kOptimisedOut.
constexpr uint16_t kHasLocations = 0x1000;
constexpr uint8_t kOptimisedOut = 4;
// Byte sizes indexed by basic type number, 0 to 12, for an image that has no readable size table.
constexpr std::array<uint8_t, 13> kDefaultSizes = {0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 1};

void section(const char* text) {
    WriteOxfText(text);
    WriteOxfText("\r\n", 2);
}

// One entry of a symbol's location list. It takes 16 bytes in the image: value at 0, class at 4,
// space at 5, first and last at 8 and 12; bytes 6 and 7 are not read.
struct Location {
    uint32_t value;
    uint8_t storageClass, space;
    uint32_t first, last;
};

// The type field of a record: a basic type by its name, a user type by its number.
struct TypeRef {
    // 1 when name counts, 0 when number counts; members() uses -1 for a member without a type.
    int mode;
    const char* name;
    int number;
};
TypeRef typeRef(uint32_t type) {
    if (type < kFirstUserType)
        return {1, basic_type_name(type), 0};
    return {0, nullptr, static_cast<int>(type)};
}

// Keeps only a reference to the image, which must outlive it; fst_to_oxf holds both for the length
// of one call.
class Writer {
public:
    // An offset of 0 means the image has no size table. A table that cannot be read in full also
    // gives way to the defaults, so basicSizes_ is filled in either case.
    explicit Writer(const FstImage& image) : image_(image), family_(image.header().family) {
        uint8_t sizes[13];
        if (image.header().basicSizes != 0 && image.fst_read(image.header().basicSizes, sizes, 13))
            std::copy(sizes, sizes + 13, basicSizes_.begin());
        else
            basicSizes_ = kDefaultSizes;
    }

    void run();

private:
    // Here i counts in the by-name index, whose entry gives the symbol's position. If either step
    // fails the result is empty and the callers skip that symbol.
    std::optional<FstSymbol> byName(uint32_t i) const {
        std::optional<uint32_t> position = image_.fst_index_entry(image_.header().symbolByName, i);
        return position ? image_.fst_symbol(*position) : std::nullopt;
    }
    void write_fst_symbol(const FstSymbol& s);
    void write_fst_type(const FstType& t);
    // Members of a struct, union or enumeration, or parameters of a function: the number of the first
    // Member written, or -1.
    int members(uint32_t offset, uint32_t count, bool typed, bool valued);
    // Z8 register pairs: a two-byte integer in one of the first 16 registers is named by its pair.
    uint32_t registerPair(uint32_t value, uint8_t storageClass, uint8_t space, uint32_t type) const {
        // Types 3 to 6 are the two-byte ones in kDefaultSizes. Register 4 becomes 20, while 16
        // stays 16 because the shift applies below 16 only.
        if (family_ == 3 && space == 8 && storageClass == 3 && value < 16 && type >= 3 && type <= 6)
            return value + 16;
        return value;
    }

    const FstImage& image_;
    const uint8_t family_;
    std::array<uint8_t, 13> basicSizes_{};
    // OXF source index by module number, filled by the module loop of run() and read when lines
    // are written.
    std::vector<int> moduleSource_;
};

void Writer::run() {
    const FstHeader& h = image_.header();
    if (h.moduleCount != 0)
        section("// Modules :");
    for (uint32_t i = 0; i < h.moduleCount; ++i) {
        std::optional<FstModule> m = image_.fst_module(i);
        // Stopping here, rather than skipping one module, keeps moduleSource_ in step with the
        // module numbers.
        if (!m)
            break;
        std::string name = image_.read_text(m->name, 42);
        static const char* const kLanguages[] = {"C", "ASM", "PLM"};
        const char* language = m->language >= 0 && m->language <= 2 ? kLanguages[m->language] : "???";
        WriteOxfModule(name.c_str(), language);
        // A module without a stored path is named after itself: a C module "main" gives "main.c",
        // one of another language plain "main".
        std::string path =
            m->source != 0 ? image_.read_text(m->source, 255) : name + (m->language == 0 ? ".c" : "");
        WriteOxfSource(path.c_str());
        // Lines name the Source their module's path was written as, which may be an earlier module's.
        moduleSource_.push_back(CurrentOxfSourceIndex());
    }

    if (h.blockCount != 0)
        section("// Blocks :");
    // The end address is inclusive: start 0x100 with length 0x20 ends at 0x11F. A block that
    // cannot be read is skipped and the others still go out.
    for (uint32_t i = 0; i < h.blockCount; ++i)
        if (std::optional<FstBlock> b = image_.fst_block(i))
            WriteOxfBlock(b->enclosing, b->start, b->start + b->length - 1, static_cast<int>(b->module));

    BeginOxfCode();
    SetOxfBankMask(0xFF0000);
    if (h.chunkCount != 0)
        section("// Object code :");
    uint32_t offset = h.codeTable;
    std::vector<uint8_t> piece;
    for (uint32_t i = 0; i < h.chunkCount; ++i) {
        // fst_chunk moves offset on to the next chunk, so this chunk's own position is kept for
        // reading its bytes, which stand after its header.
        uint32_t at = offset;
        std::optional<FstChunk> chunk = image_.fst_chunk(offset, &offset);
        if (!chunk)
            break;
        uint32_t address = chunk->address;
        // A chunk goes out in pieces of at most 0x10000 bytes: a size of 0x18000 gives one of
        // 0x10000 and one of 0x8000, the second at an address 0x10000 higher.
        for (uint32_t done = 0; done < chunk->size;) {
            uint32_t n = std::min<uint32_t>(0x10000, chunk->size - done);
            piece.resize(n);
            image_.fst_read(at + FstChunk::kSize + done, piece.data(), n);
            AddOxfCodeChunk(address, n, chunk->kind != 0 ? 1 : 0, piece.data());
            address += n;
            done += n;
        }
    }
    WriteOxfCode();

    if (h.typeCount != 0)
        section("// Types :");
    for (uint32_t i = 0; i < h.typeCount; ++i)
        if (std::optional<FstType> t = image_.fst_type_by_index(i))
            write_fst_type(*t);

    section("// Public (global) symbols :");
    // Globals are the first globalCount entries of the by-name index; statics and locals are runs
    // of the same index, found through firstStatic and firstLocal.
    for (uint32_t i = 0; i < h.globalCount; ++i)
        if (std::optional<FstSymbol> s = byName(i))
            write_fst_symbol(*s);

    section("// Static and local symbols :");
    for (uint32_t m = 0; m < h.moduleCount; ++m) {
        std::optional<FstModule> module = image_.fst_module(m);
        if (!module)
            break;
        // The first line that cannot be read ends this module's lines, but its statics and locals
        // are still written.
        for (uint32_t i = module->firstLine; i < module->firstLine + module->lineCount; ++i) {
            std::optional<FstLine> line = image_.fst_line_by_address(i);
            if (!line)
                break;
            // A line whose module number lies beyond the modules written gets source -1.
            int source = line->module < moduleSource_.size() ? moduleSource_[line->module] : -1;
            WriteOxfLine(static_cast<int>(line->module), source, line->number, line->address);
        }
        // A firstStatic of -1 turns into 0xFFFFFFFF. The loop then does not run at all, because
        // the sum with the count is either equal to it or wraps round below it.
        uint32_t first = static_cast<uint32_t>(module->firstStatic);
        for (uint32_t i = first; i < first + module->staticCount; ++i)
            if (std::optional<FstSymbol> s = byName(i))
                write_fst_symbol(*s);
        uint32_t b = 0;
        std::optional<FstBlock> block;
        // The blocks of a module must stand together: this search finds the first block of module
        // m, and the loop after it stops at the first block of another module. With no block for
        // m, the search ends on an empty result and nothing is written.
        while ((block = image_.fst_block(b)) && block->module != m)
            ++b;
        for (; block && block->module == m; block = image_.fst_block(++b))
            for (uint32_t i = block->firstLocal; i < block->firstLocal + block->localCount; ++i)
                if (std::optional<FstSymbol> s = byName(i))
                    write_fst_symbol(*s);
    }
}

// A stack or register symbol with exactly one location takes its value and class from there. With
// two or more, each location becomes a range and the symbol names the first range and their count.
// In the other cases the record's own value and class stand.
void Writer::write_fst_symbol(const FstSymbol& s) {
    std::vector<Location> locations;
    if ((s.flags & kHasLocations) && s.locationCount != 0) {
        std::vector<uint8_t> bytes(size_t{s.locationCount} * 16);
        // A list the image does not hold is dropped; the symbol is written without its ranges.
        if (image_.fst_read(s.locations, bytes.data(), static_cast<uint32_t>(bytes.size())))
            for (size_t k = 0; k < s.locationCount; ++k) {
                const uint8_t* e = &bytes[k * 16];
                locations.push_back({getU32(e), e[4], e[5], getU32(e + 8), getU32(e + 12)});
            }
    }
    std::string name = image_.read_text(s.name, 31);
    // Such a symbol has no place to show, so only a comment line goes out and no symbol record is
    // made.
    if (!(s.flags & kHasLocations) && s.storageClass == kOptimisedOut) {
        std::string comment = "// Symbol \"" + name + "\" optimized out -- ignored\r\n";
        WriteOxfText(comment);
        return;
    }
    TypeRef type = typeRef(s.type);
    uint32_t value = s.value;
    uint8_t storageClass = s.storageClass;
    bool onStackOrRegister = storageClass == 2 || storageClass == 3;
    if (onStackOrRegister && locations.size() == 1) {
        value = locations[0].value;
        storageClass = locations[0].storageClass;
    }
    // Must follow the replacement above, so that both names fit the class the symbol ended up
    // with.
    const char* className = storage_class_name(storageClass, s.space);
    std::string spaceName = memory_space_name(storageClass, s.space);
    int firstRange = -1;
    if (onStackOrRegister && locations.size() >= 2) {
        for (const Location& l : locations) {
            // The pair rule is applied with the class and space of each location, not those of the
            // symbol.
            uint32_t v = registerPair(l.value, l.storageClass, l.space, s.type);
            WriteOxfRange(l.first, l.last, storage_class_name(l.storageClass, l.space), 0,
                          static_cast<int32_t>(v));
            if (firstRange < 0)
                firstRange = LastOxfRangeIndex();
        }
    }
    value = registerPair(value, storageClass, s.space, s.type);
    // Only a code address is banked: a variable on the stack or in a register is named by its class,
    // whatever space it came with, and its frame offset (negative ones above all) or register number is
    // no bank, nor a form the reader takes for such a space.
    if (spaceName == "code" && value > 0xFFFF) {
        // A value of 0x21234 gives the space "code bank 0x2" and leaves 0x1234 as the value.
        char banked[64];
        std::snprintf(banked, sizeof banked, "%s bank %#x", spaceName.c_str(),
                      static_cast<unsigned>(value >> 16));
        spaceName = banked;
        value &= 0xFFFF;
    }
    WriteOxfSymbol(name.c_str(), spaceName.empty() ? nullptr : spaceName.c_str(), value, type.mode, type.name,
                   type.number, className, s.module, s.block, firstRange,
                   firstRange >= 0 ? static_cast<int>(locations.size()) : 0);
}

// Each member record takes 12 bytes: value at 0, name offset at 4, type at 8. Enumerators are
// written without a type, parameters with the value 0. A record that cannot be read ends the list,
// and the members already written stay.
int Writer::members(uint32_t offset, uint32_t count, bool typed, bool valued) {
    int first = -1;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t e[12];
        if (!image_.fst_read(offset + k * 12, e, sizeof e))
            break;
        std::string name = image_.read_text(getU32(e + 4), 31);
        TypeRef type = typed ? typeRef(getU16(e + 8)) : TypeRef{-1, nullptr, 0};
        WriteOxfMember(name.c_str(), valued ? static_cast<int32_t>(getU32(e)) : 0, type.mode, type.name,
                       type.number);
        if (first < 0)
            first = LastOxfMemberIndex();
    }
    return first;
}

// Kinds with members write those first, because WriteOxfType takes the index of the first one. The
// FST number is passed on as the last argument, so the numbers that typeRef gives out match the
// types written.
void Writer::write_fst_type(const FstType& t) {
    const int number = t.number;
    switch (t.kind) {
    case kPointer: {
        TypeRef to = typeRef(t.target);
        WriteOxfType("pointer", nullptr, t.pointerSize, -1, to.mode, to.name, to.number, -1, number);
        break;
    }
    case kArray: {
        TypeRef element = typeRef(t.elementType);
        WriteOxfType("array", nullptr, static_cast<int>(t.size), static_cast<int>(t.count), element.mode,
                     element.name, element.number, -1, number);
        break;
    }
    case kStruct:
    case kUnion: {
        int first = members(t.members, t.count, true, true);
        std::string tag = image_.read_text(t.tagName, 32);
        WriteOxfType(t.kind == kStruct ? "struct" : "union", t.tagName != 0 ? tag.c_str() : nullptr,
                     static_cast<int>(t.size), static_cast<int>(t.count), -1, nullptr, 0, first, number);
        break;
    }
    case kBitfield: {
        TypeRef unit = typeRef(t.target);
        // The casts read both fields as signed bytes, so a stored 0xFF goes out as -1.
        WriteOxfType("bitfield", nullptr, static_cast<int8_t>(t.bitCount), static_cast<int8_t>(t.bitPosition),
                     unit.mode, unit.name, unit.number, -1, number);
        break;
    }
    case kFunction: {
        // An offset of 0 means no parameter records are stored; the parameter count is still
        // written, with -1 for the first member.
        int first = t.members != 0 ? members(t.members, t.parameterCount, true, false) : -1;
        TypeRef result = typeRef(t.elementType);
        WriteOxfType("function", nullptr, -1, t.parameterCount, result.mode, result.name, result.number,
                     first, number);
        break;
    }
    case kAttribute:
        WriteOxfType("attribute", nullptr, -1, -1, -1, nullptr, 0, -1, number);
        break;
    case kEnumeration: {
        int first = members(t.members, t.count, false, true);
        std::string tag = image_.read_text(t.tagName, 32);
        TypeRef base = typeRef(t.elementType);
        // An enumeration is as large as its base type; a base above 12 lies outside the size table
        // and gives 0.
        int size = t.elementType <= 12 ? basicSizes_[t.elementType] : 0;
        WriteOxfType("enum", t.tagName != 0 ? tag.c_str() : nullptr, size, static_cast<int>(t.count),
                     base.mode, base.name, base.number, first, number);
        break;
    }
    default:
        break; // string literals have no type record of their own
    }
}

} // namespace

const char* basic_type_name(uint32_t type) {
    return OxfBasicTypeName(type);
}

// The space is tested before the class: class 1 in space 6 is "const", not "static". Classes other
// than 1 to 3 are global.
const char* storage_class_name(uint8_t storageClass, uint8_t space) {
    switch (space) {
    case 6:
        return "const";
    case 12:
        return "io";
    case 15:
        return "host";
    default:
        break;
    }
    switch (storageClass) {
    case 1:
        return "static";
    case 2:
        return "auto";
    case 3:
        return "register";
    default:
        return "global";
    }
}

// Here the class is tested first: class 2 is "stack" and class 3 "reg" in whatever space. A space
// without a name, such as 6, gives an empty string, which write_fst_symbol passes on as null.
const char* memory_space_name(uint8_t storageClass, uint8_t space) {
    if (storageClass == 2)
        return "stack";
    if (storageClass == 3)
        return "reg";
    switch (space) {
    case 0:
        return "code";
    case 1:
        return "xdata";
    case 2:
        return "data";
    case 3:
        return "idata";
    case 4:
        return "bit";
    case 5:
        return "sfr";
    case 8:
        return "reg";
    case 12:
    case 13:
        return "io";
    default:
        return "";
    }
}

int fst_to_oxf(const PagedBuffer& image) {
    FstImage fst(image);
    // Has to succeed before the Writer is made, since its constructor already reads the header.
    if (!fst.open())
        return 0;
    Writer(fst).run();
    return 1;
}

} // namespace ferrow
