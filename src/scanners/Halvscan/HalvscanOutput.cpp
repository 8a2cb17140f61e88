/*
 * Writes the OXF text of one input while storing the same symbols, lines, blocks and code in the
 * FST tables. The add_ methods store a record through FstTables or its staging buffer first and
 * then write the OXF counterpart. outHeader has to open the file before anything else is written,
 * and outFinish writes the gathered code and closes it. outCpu belongs ahead of symbols and types,
 * since c166_ decides register names, the start symbol and enum sizes. Ranges, members and
 * qualified types go out before the records that refer to them, because references are built from
 * running counters and the aliases_ list.
 */
#include "HalvscanOutput.h"

#include "OxfWriter.h"

#include <cctype>
#include <cstdio>
#include <span>
#include <strings.h>

namespace halvscan {

namespace {

constexpr size_t kOutputBuffer = 0x40000;
// A flag bit inside a type number. A number that carries it never becomes a Type reference:
// type_text gives int, a pointer falls back to type 0 and an attribute to type 1.
constexpr uint32_t kUnresolved = 0x800000;
// Upper bound for image_name, which stops here even when no NUL has turned up.
constexpr size_t kLongestImageName = 80;

std::string decimal(int64_t value) {
    return std::to_string(value);
}

// reference("Block", 3) gives @Block.3, the form in which one record points to another.
std::string reference(const char* table, int64_t n) {
    return std::string("@") + table + "." + decimal(n);
}

void field(const char* name, const std::string& value, const std::string& after = {}) {
    WriteOxfField(name, value, after);
}

// A field of a type record that the verbose output shows: its name, offset and width in bytes.
struct DumpedField {
    const char* name;
    uint8_t offset;
    uint8_t width;

    // The record is raw bytes, so a field is assembled from its offset; a width other than 1 or 2
    // is read as four bytes.
    uint32_t read(const uint8_t* record) const {
        if (width == 1)
            return record[offset];
        return width == 2 ? fst::getU16(record + offset) : fst::getU32(record + offset);
    }
};

// Offsets count from the start of the stored type record, whose index is at 0 and whose kind is at
// 4. They have to agree with the offsets that the out...Type methods read.
constexpr DumpedField kFunctionFields[] = {
    {"ti->u.function.type_index", 8, 4},     {"ti->u.function.form", 12, 1},
    {"ti->u.function.nof_params", 13, 1},    {"ti->u.function.params_offset", 16, 4},
    {"ti->u.function.return_offset", 20, 2},
};
constexpr DumpedField kArrayFields[] = {
    {"ti->u.array.size", 8, 4},
    {"ti->u.array.nof_elem", 12, 4},
    {"ti->u.array.type_index", 16, 4},
};
constexpr DumpedField kEnumerationFields[] = {
    {"ti->u.enumeration.name_offs", 8, 4},
    {"ti->u.enumeration.field_offs", 12, 4},
    {"ti->u.enumeration.nof_elem", 16, 4},
    {"ti->u.enumeration.type_index", 20, 4},
};
constexpr DumpedField kBitfieldFields[] = {
    {"ti->u.bits.displacement", 8, 1},
    {"ti->u.bits.nof_bits", 9, 1},
    {"ti->u.bits.type_index", 12, 4},
};
constexpr DumpedField kCompoundFields[] = {
    {"ti->u.structunion.name_offs", 8, 4},
    {"ti->u.structunion.size", 12, 4},
    {"ti->u.structunion.field_offs", 16, 4},
    {"ti->u.structunion.nof_elem", 20, 2},
};
constexpr DumpedField kPointerFields[] = {
    {"ti->u.pointer.type_index", 8, 4},
    {"ti->u.pointer.form", 12, 1},
    {"ti->u.pointer.ptr_size", 13, 1},
    {"ti->u.pointer.base", 14, 2},
};

std::span<const DumpedField> dumped_fields(uint8_t kind) {
    static constexpr struct {
        uint8_t kind;
        std::span<const DumpedField> fields;
    } kinds[] = {
        {fst::kFunction, kFunctionFields},       {fst::kArray, kArrayFields},
        {fst::kEnumeration, kEnumerationFields}, {fst::kBitfield, kBitfieldFields},
        {fst::kStruct, kCompoundFields},         {fst::kUnion, kCompoundFields},
        {fst::kPointer, kPointerFields},         {fst::kAttribute, kPointerFields},
    };
    // A kind that is not listed gives an empty span, so the verbose output then shows its index
    // and tag alone.
    for (const auto& k : kinds)
        if (k.kind == kind)
            return k.fields;
    return {};
}

// A name the debugger can look up: underscores, then a letter, then letters, digits and underscores.
bool acceptable_name(const std::string& name) {
    // npos covers both the empty name and one made of underscores only. So _x1 passes, while __,
    // _1 and a.b are refused.
    size_t i = name.find_first_not_of('_');
    if (i == std::string::npos || !std::isalpha(static_cast<unsigned char>(name[i])))
        return false;
    for (++i; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])) && name[i] != '_')
            return false;
    return true;
}

// The C166 packs its register operands into the value: k the kind, r the register.
uint32_t register_name(uint32_t v, std::string& text) {
    // For 0x4064 the kind is 4, high is 3 and r is 2, giving "R3,R2" and 0x84300002. For 0x2007
    // the kind is 2, r is 3 and the low bit is set, giving "RH3" and 0x82000003. Any other kind is
    // taken as a whole register, with the top bit alone marking it.
    uint32_t r = (v >> 1) & 15;
    uint32_t k = (v >> 12) & 15;
    if (k == 4) {
        uint32_t high = (v >> 5) & 15;
        text = "R" + decimal(high) + ",R" + decimal(r);
        return 0x84000000u | (high << 20) | r;
    }
    if (k == 2) {
        bool highByte = v & 1;
        text = (highByte ? "RH" : "RL") + decimal(r);
        return (highByte ? 0x82000000u : 0x81000000u) | r;
    }
    text = "R" + decimal(r);
    return 0x80000000u | r;
}

// Null for any other number makes outModule leave the language field out.
const char* language_name(int language) {
    return language == 1 ? "asm" : language == 0 ? "c" : nullptr;
}

// Null for globals and unknown classes: outSymbolRecord then writes no class for a global, and the
// bare number for an unknown one.
const char* storage_class_text(uint8_t storageClass) {
    switch (storageClass) {
    case kStatic:
        return "static";
    case kAuto:
        return "auto";
    case kRegister:
        return "register";
    default:
        return nullptr;
    }
}

} // namespace

// Fills 16 bytes at p, which the caller must provide. The casts keep the bit patterns of the
// signed fields.
void LocationEntry::encode(uint8_t* p) const {
    fst::putU32(p, value);
    p[4] = storageClass;
    p[5] = static_cast<uint8_t>(memType);
    p[6] = execMemType;
    p[7] = static_cast<uint8_t>(fill);
    fst::putU32(p + 8, begin);
    fst::putU32(p + 12, end);
}

const char* basic_type_name(uint32_t type) {
    if (type == fst::kUntypedAddress)
        return "label";
    // Numbers the tool chains never give a basic type.
    return type <= fst::kEnumeration ? OxfBasicTypeName(type) : "unknown";
}

HalvscanTables::HalvscanTables() : fst::FstTables(fst::kHalvscanLayout) {}

// Returns false before printing or writing anything if the file cannot be opened. Version 144 is
// shown as 1.44. Clearing c166_ here means that outCpu has to be called afterwards.
bool HalvscanTables::outHeader(unsigned version) {
    c166_ = false;
    if (!OpenOxfOutput(outputName_.c_str()))
        return false;
    SetOxfFlushSize(kOutputBuffer);
    print("IEEE695 converter version %u.%02u is running ...\n", version / 100, version % 100);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", version / 100, version % 100);
    WriteOxfAttrib("DLL_Version", text);
    WriteOxfAttrib("COMPILER", "TASKING");
    WriteOxfAttrib("HLLFORMAT", "IEEE695");
    BeginOxfCode();
    return true;
}

void HalvscanTables::outCpu(const char* name) {
    WriteOxfAttrib("CPU", name);
    // The comparison ignores case. Records already written are not revised, so a symbol or enum
    // sent out before this call keeps the form of the other processors.
    if (strcasecmp(name, "C166") == 0)
        c166_ = true;
}

bool HalvscanTables::outFinish() {
    // The chunks handed over by add_code are written here, after all other records. The two
    // containers cleared next hold numbers that mean something only within this OXF file.
    WriteOxfCode(OxfCodeLines::PerRunUpperCase);
    aliases_.clear();
    lastRangeOfLocal_.clear();
    return CloseOxfOutput();
}

// Adds just the line end; callers supply the leading slashes themselves.
void HalvscanTables::comment(const std::string& text) {
    WriteOxfText(text + "\r\n");
}

void HalvscanTables::dump(const char* name, uint32_t value) {
    if (options.verbose)
        comment(std::string("// ") + name + "=" + OxfHexText(value) + ";");
}

int HalvscanTables::add_module(fst::FstModule& module, std::string& name, const char* source) {
    // The base class comes first because it assigns the number that the OXF record must carry.
    int n = FstTables::add_module(module, name, source);
    outModule(n, name, module.language);
    return n;
}

void HalvscanTables::outModule(int n, const std::string& name, int language) {
    BeginOxfRecord("Module", n);
    field("name", OxfQuoted(name));
    if (const char* text = language_name(language))
        field("language", text);
    EndOxfRecord();
}

void HalvscanTables::outSourceModule(const std::string& path, int module, int language) {
    BeginOxfRecord("Source", ++source_);
    // Incremented before use, so source_ keeps naming the source opened last, which is what
    // add_line refers to.
    field("path", OxfQuoted(path));
    EndOxfRecord();
    outModule(module, path, language);
}

int HalvscanTables::add_block(fst::FstBlock& block) {
    int n = FstTables::add_block(block);
    BeginOxfRecord("Block", n);
    if (block.enclosing >= 0)
        field("parent", reference("Block", block.enclosing));
    // The module is unsigned, but all ones stands for none; read as signed it is -1 and the field
    // is dropped.
    if (static_cast<int32_t>(block.module) >= 0)
        field("module", reference("Module", static_cast<int32_t>(block.module)));
    EndOxfRecord();
    return n;
}

// add_block writes no bounds, so they follow in a separate record that bears the block's number.
void HalvscanTables::outBlockRange(int block, uint32_t first, uint32_t last) {
    BeginOxfRecord("Block", block);
    field("blkbegin", OxfHexText(first));
    field("blkend", OxfHexText(last));
    EndOxfRecord();
}

void HalvscanTables::add_line(const fst::FstLine& line) {
    // Taken before the base class stores the line, so the record is numbered by how many lines
    // were stored before it.
    uint32_t n = header.lineCount;
    FstTables::add_line(line);
    BeginOxfRecord("Line", static_cast<int>(n));
    field("address", OxfHexText(line.address));
    field("number", decimal(line.number));
    if (sourceDepth_ != 0)
        field("source", reference("Source", source_));
    if (line.module != 0xFFFFFFFFu)
        field("module", reference("Module", static_cast<int32_t>(line.module)));
    EndOxfRecord();
}

void HalvscanTables::add_symbol(fst::FstSymbol& symbol, std::string& name) {
    add_symbol_with_locations(symbol, name, {});
}

void HalvscanTables::add_symbol_with_locations(fst::FstSymbol& symbol, std::string& name,
                                               const std::vector<LocationEntry>& entries) {
    // The list has to be stored before the symbol, because the symbol record holds its offset and
    // entry count. Without entries these fields and the flag stay as the caller set them.
    if (!entries.empty()) {
        std::vector<uint8_t> bytes(entries.size() * LocationEntry::kSize);
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].encode(bytes.data() + i * LocationEntry::kSize);
        // A location list longer than one stored item is no variable a compiler describes.
        if (bytes.size() > UINT16_MAX)
            fatal_error("Error: not enough memory\n");
        symbol.flags |= 0x1000;
        symbol.locationCount = static_cast<uint16_t>(entries.size());
        symbol.locations = store_data(bytes.data(), static_cast<uint16_t>(bytes.size()));
    }
    // Done before the copy below, so both outputs see type 12. It also keeps such a symbol clear
    // of the tests for type 0 in outStartPc and rejectedSymbol.
    if (symbol.type == 0 && symbol.space == 4)
        symbol.type = 12;
    // The OXF side works from this copy, so nothing the base class changes in the symbol reaches
    // the text except the name offset, which is carried over explicitly.
    fst::FstSymbol written = symbol;
    FstTables::add_symbol(symbol, name);
    written.name = symbol.name;
    // Counted as the tables count it: block-local only with both a module and a block.
    bool local = written.module != -1 && written.block != -1;
    // Leaves out block locals and statics that belong to a module. A static without a module still
    // counts as global here.
    if (!local && (written.storageClass != kStatic || written.module == -1))
        globals_.insert(name);
    outSymbols(name, written, entries);
    // outSymbols sets lastRange_ to -1 unless it wrote ranges for this symbol. The key is the
    // index of the local just stored, the same one that outRangeEnd is asked for.
    if (local && lastRange_ >= 0)
        lastRangeOfLocal_[header.localCount - 1] = lastRange_;
}

// Replaces the end of a local's last range by writing a second record with the same number and
// only blkend. A local without a range list is ignored.
void HalvscanTables::outRangeEnd(uint32_t local, uint32_t end) {
    auto range = lastRangeOfLocal_.find(local);
    if (range == lastRangeOfLocal_.end())
        return;
    BeginOxfRecord("Range", range->second);
    field("blkend", OxfHexText(end));
    EndOxfRecord();
}

void HalvscanTables::outRanges(const std::vector<LocationEntry>& entries) {
    for (const LocationEntry& e : entries) {
        // The entries get consecutive numbers, and outSymbolRecord counts back from range_ to find
        // the first. No other range may be written before the symbol's own record.
        BeginOxfRecord("Range", range_++);
        field("blkbegin", OxfHexText(e.begin));
        field("blkend", OxfHexText(e.end));
        if (e.storageClass == kRegister) {
            field("info", "register");
            if (c166_) {
                std::string text;
                uint32_t value = register_name(e.value, text);
                field("value", OxfHexText(value), " // " + text);
            } else {
                field("value", OxfHexText(e.value));
            }
        } else {
            // Added as unsigned so that a negative offset wraps correctly, then shown as signed:
            // 0xFFFFFFF8 with an adjustment of 4 gives -4. Every class other than register takes
            // this branch and is labelled auto.
            field("value", decimal(static_cast<int32_t>(e.value + static_cast<uint32_t>(stackAdjust_))));
            field("info", "auto");
        }
        EndOxfRecord();
    }
}

void HalvscanTables::outSymbols(const std::string& name, const fst::FstSymbol& symbol,
                                const std::vector<LocationEntry>& entries) {
    // Reset before any early return, or a rejected symbol would pass the previous symbol's range
    // on to add_symbol_with_locations.
    lastRange_ = -1;
    if (!acceptable_name(name)) {
        comment("// REJECTING SYMBOL " + name);
        return;
    }
    fst::FstSymbol s = symbol;
    // Comes before the rejection test, so a start symbol still sets STARTPC when its own record is
    // refused.
    outStartPc(name, s);
    if (options.verbose)
        dumpSymbol(s, entries);
    if (rejectedSymbol(name, s))
        return;
    // Works on the local copy and has to finish before the symbol record begins, since it may
    // write whole Range records.
    locateSymbol(s, entries);
    outSymbolRecord(name, s, entries);
    // Advances only for symbols written, so OXF numbers have no gaps and can differ from the
    // positions in the FST tables.
    ++symbol_;
}

void HalvscanTables::outStartPc(const std::string& name, const fst::FstSymbol& s) {
    // Only an untyped, sizeless symbol outside any module and block can be the entry point. The
    // C166 expects a global _CSTART_TASK, other processors a static START, both matched with exact
    // case.
    if (s.type == 0 && s.size == 0 && s.module == -1 && s.block == -1) {
        bool start = c166_ ? s.storageClass == kGlobal && name == "_CSTART_TASK"
                           : s.storageClass == kStatic && name == "START";
        if (start) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(s.value));
            WriteOxfAttrib("STARTPC", text);
        }
    }
}

// Shows the symbol as it stands before locateSymbol folds a single location into it.
void HalvscanTables::dumpSymbol(const fst::FstSymbol& s, const std::vector<LocationEntry>& entries) {
    dump("si->name_offs", s.name);
    dump("si->value", s.value);
    dump("si->size", s.size);
    dump("si->module", static_cast<uint32_t>(s.module));
    dump("si->block", static_cast<uint32_t>(s.block));
    dump("si->type_index", s.type);
    dump("si->access_mode", s.flags);
    dump("si->storage_class", s.storageClass);
    dump("si->mem_type", s.space);
    dump("si->nof_locs", s.locationCount);
    dump("si->locinfo_offs", s.locations);
    for (const LocationEntry& e : entries) {
        dump("locp[l].value", e.value);
        dump("locp[l].storage_class", e.storageClass);
        // Going through uint8_t avoids sign extension: a memory type of -1 is dumped as FF, not
        // FFFFFFFF.
        dump("locp[l].mem_type", static_cast<uint8_t>(e.memType));
        dump("locp[l].exec_mem_type", e.execMemType);
        dump("locp[l].fill", static_cast<uint8_t>(e.fill));
        dump("locp[l].beg_address", e.begin);
        dump("locp[l].end_address", e.end);
    }
}

// Also writes the comment that explains the refusal. The symbol is already in the FST tables by
// now and stays there; only its OXF record is dropped.
bool HalvscanTables::rejectedSymbol(const std::string& name, const fst::FstSymbol& s) {
    if (s.type == 0 && s.storageClass == kAuto) {
        comment("// REJECTING VOID SYMBOL " + name);
        return true;
    }
    if (s.storageClass == kStatic && s.space == 6) {
        comment("// REJECTING Static SYMBOL " + name);
        return true;
    }
    return false;
}

// Applies to auto and register symbols only. A single entry replaces the symbol's own value and
// class; two or more become Range records. With range_ at 5 and three entries, ranges 5, 6 and 7
// are written and lastRange_ becomes 7; with no entries the symbol keeps its own value.
void HalvscanTables::locateSymbol(fst::FstSymbol& s, const std::vector<LocationEntry>& entries) {
    bool located = s.storageClass == kAuto || s.storageClass == kRegister;
    if (located && entries.size() >= 2) {
        outRanges(entries);
        lastRange_ = range_ - 1;
    }
    if (located && entries.size() == 1) {
        s.value = entries[0].value;
        s.storageClass = entries[0].storageClass;
    }
}

void HalvscanTables::outSymbolRecord(const std::string& name, const fst::FstSymbol& s,
                                     const std::vector<LocationEntry>& entries) {
    BeginOxfRecord("Symbol", symbol_);
    field("name", OxfQuoted(name));
    // Must stay the same condition as the one that writes ranges in locateSymbol. In the example
    // there range_ is now 8, so the location is 8 - 3, or @Range.5.
    if ((s.storageClass == kAuto || s.storageClass == kRegister) && entries.size() >= 2) {
        field("location", reference("Range", range_ - static_cast<int>(entries.size())));
        field("locationCount", decimal(static_cast<int64_t>(entries.size())));
    }
    // This call writes the address field as well, so it has to stay ahead of the storageClass
    // field. What it returns is empty except for an unknown class.
    std::string storageClass = outSymbolAddress(name, s);
    if (const char* text = storage_class_text(s.storageClass))
        storageClass = text;
    if (!storageClass.empty())
        field("storageClass", storageClass);
    field("type", type_text(s.type));
    if (s.module >= 0)
        field("module", reference("Module", s.module));
    if (s.block >= 0)
        field("block", reference("Block", s.block));
    EndOxfRecord();
}

std::string HalvscanTables::outSymbolAddress(const std::string& name, const fst::FstSymbol& s) {
    switch (s.storageClass) {
    case kGlobal:
    case kStatic:
        field("address", OxfHexText(s.value));
        break;
    case kRegister:
        if (c166_) {
            std::string text;
            uint32_t value = register_name(s.value, text);
            field("address", "reg " + OxfHexText(value), " // " + text);
        } else {
            field("address", "reg " + OxfHexText(s.value));
        }
        break;
    case kAuto:
        if (stackAdjust_ != 0)
            comment("// ADJUSTING STACK FOR " + name + " " + decimal(stackAdjust_));
        // The same wrapping addition as in outRanges, so that a variable has the same stack offset
        // with one location or several.
        field("address",
              "stack " + decimal(static_cast<int32_t>(s.value + static_cast<uint32_t>(stackAdjust_))));
        break;
    default:
        field("address", OxfHexText(s.value));
        return decimal(s.storageClass);
    }
    return {};
}

void HalvscanTables::add_code(uint8_t kind, const uint8_t* bytes, uint32_t address, uint16_t count,
                              int32_t module) {
    if (count == 0)
        return;
    fst::FstChunk chunk{address, count, module, kind};
    uint8_t head[fst::FstChunk::kSize];
    chunk.encode(head);
    PagedBuffer& code = staging(fst::Staged::Code);
    // Each transfer writes at the current end, and size() is asked again for the second one, so
    // the bytes land directly behind their header. The const_cast is needed because transfer takes
    // one pointer type for both directions; direction 1 only reads from it.
    if (!code.transfer(1, head, sizeof head, code.size()) ||
        !code.transfer(1, const_cast<uint8_t*>(bytes), count, code.size()))
        fatal_error("Error: not enough memory\n");
    codeTotal += count;
    AddOxfCodeChunk(address, count, kind, bytes);
    ++header.chunkCount;
}

std::string HalvscanTables::image_name(uint32_t offset, const char* failure) {
    std::string name;
    // Offset 0 means that there is no name, and gives an empty string rather than an error.
    if (offset == 0)
        return name;
    for (size_t i = 0; i < kLongestImageName; ++i) {
        uint8_t c = 0;
        // The bound is checked before the cast, since image positions are signed 32-bit values.
        // Running off the image before a NUL is fatal, with the caller's message passed as an
        // argument so that it is not taken as a format.
        if (offset + i > INT32_MAX || !image.read_at(static_cast<int32_t>(offset + i), &c, 1))
            fatal_error("%s", failure);
        if (c == 0)
            break;
        name.push_back(static_cast<char>(c));
    }
    return name;
}

// Turns a type number into the text of a type field. An attribute's position is first exchanged
// for the type it qualifies, which works only if outAttributeType has already run for it. One step
// is followed: a result that is still a user type becomes a Type reference, anything lower a basic
// name.
std::string HalvscanTables::type_text(uint32_t type) const {
    if (type & kUnresolved)
        return "int";
    if (type >= fst::kFirstUserType) {
        for (const auto& [position, aliased] : aliases_)
            if (position == type - fst::kFirstUserType) {
                type = aliased;
                break;
            }
        if (type >= fst::kFirstUserType)
            return reference("Type", type - fst::kFirstUserType);
    }
    return basic_type_name(type);
}

void HalvscanTables::outField(uint32_t count, uint32_t offset) {
    if (count == 0 || offset == 0)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[16];
        // Computed in 64 bits so that a large offset cannot wrap past the size check. With an
        // offset of 100, the third entry is read at 132. Each entry holds its value at 0, its name
        // offset at 4 and its type at 8.
        uint64_t at = offset + uint64_t{i} * sizeof entry;
        if (at + sizeof entry > static_cast<uint64_t>(image.size()) ||
            !image.read_at(static_cast<int32_t>(at), entry, sizeof entry))
            fatal_error("outField read error");
        BeginOxfRecord("Member", member_++);
        field("name", OxfQuoted(image_name(fst::getU32(entry + 4), "outName SEEK error")));
        field("value", decimal(static_cast<int32_t>(fst::getU32(entry))));
        field("type", type_text(fst::getU32(entry + 8)));
        EndOxfRecord();
    }
}

// p is the number the Type record gets, and t points to the stored type record. Each writer begins
// the record itself, because members may have to come first, and this method ends it. A kind
// without a writer produces no record.
void HalvscanTables::outTypes(uint32_t p, const uint8_t* t) {
    using fst::getU32;
    const uint8_t kind = t[4];
    if (options.verbose) {
        dump("ti->here_type_index", getU32(t));
        dump("ti->type_tag", kind);
        for (const DumpedField& f : dumped_fields(kind))
            dump(f.name, f.read(t));
    }
    static constexpr struct {
        uint8_t kind;
        void (HalvscanTables::*write)(uint32_t, const uint8_t*);
    } writers[] = {
        {fst::kFunction, &HalvscanTables::outFunctionType},
        {fst::kPointer, &HalvscanTables::outPointerType},
        {fst::kAttribute, &HalvscanTables::outAttributeType},
        {fst::kStruct, &HalvscanTables::outCompoundType},
        {fst::kUnion, &HalvscanTables::outCompoundType},
        {fst::kEnumeration, &HalvscanTables::outEnumType},
        {fst::kBitfield, &HalvscanTables::outBitfieldType},
        {fst::kArray, &HalvscanTables::outArrayType},
    };
    for (const auto& w : writers)
        if (w.kind == kind) {
            (this->*w.write)(p, t);
            EndOxfRecord();
            return;
        }
}

std::string HalvscanTables::type_name(uint32_t offset) {
    return OxfQuoted(image_name(offset, "outName SEEK error"));
}

// Counts back from member_, so it must follow outField for the same type with no other members
// between. With member_ at 10 and a count of 3, the members are 7 to 9 and info is @Member.7.
void HalvscanTables::member_info(uint32_t count) {
    if (count != 0)
        field("info", reference("Member", member_ - static_cast<int64_t>(count)));
}

void HalvscanTables::outFunctionType(uint32_t p, const uint8_t* t) {
    BeginOxfRecord("Type", static_cast<int>(p));
    field("kind", "function");
    // Only the type at offset 8 reaches the OXF record; the parameter fields appear in the verbose
    // dump alone.
    field("type", type_text(fst::getU32(t + 8)));
}

void HalvscanTables::outPointerType(uint32_t p, const uint8_t* t) {
    uint32_t target = fst::getU32(t + 8);
    BeginOxfRecord("Type", static_cast<int>(p));
    field("kind", "pointer");
    field("size", decimal(t[13]));
    // The flag is tested here because type_text would turn such a target into int; a pointer gets
    // the name of type 0.
    field("type", type_text(target & kUnresolved ? 0 : target));
}

// The debugger has no qualified types: the attribute stands as a uchar, and what refers to it is
// given the type it qualifies instead.
void HalvscanTables::outAttributeType(uint32_t p, const uint8_t* t) {
    uint32_t target = fst::getU32(t + 8);
    BeginOxfRecord("Type", static_cast<int>(p));
    char text[64];
    std::snprintf(text, sizeof text, "// Attrib=%02x to type=%lu",
                  static_cast<int>(static_cast<int8_t>(t[12])), static_cast<unsigned long>(target));
    comment(text);
    // Replaced before the alias is recorded, so aliases_ never holds an unresolved number.
    if (target & kUnresolved)
        target = 1;
    aliases_.emplace_back(p, target);
    field("kind", "uchar");
    field("size", "0");
    field("type", type_text(1));
}

void HalvscanTables::outCompoundType(uint32_t p, const uint8_t* t) {
    const uint8_t kind = t[4];
    uint16_t count = fst::getU16(t + 20);
    // The members are records of their own, so they must be complete before the Type record
    // begins.
    outField(count, fst::getU32(t + 16));
    BeginOxfRecord("Type", static_cast<int>(p));
    field("kind", kind == fst::kStruct ? "struct" : "union");
    field("name", type_name(fst::getU32(t + 8)));
    field("size", decimal(fst::getU32(t + 12)));
    field("count", decimal(count));
    member_info(count);
}

void HalvscanTables::outEnumType(uint32_t p, const uint8_t* t) {
    uint32_t count = fst::getU32(t + 16);
    uint32_t base = fst::getU32(t + 20);
    outField(count, fst::getU32(t + 12));
    BeginOxfRecord("Type", static_cast<int>(p));
    field("kind", "enum");
    field("name", type_name(fst::getU32(t + 8)));
    field("type", type_text(base));
    field("count", decimal(count));
    member_info(count);
    // Base type 2 gives one byte and base type 4 two; any other base takes two bytes on the C166
    // and four elsewhere.
    field("size", decimal(base == 2 ? 1 : base == 4 ? 2 : c166_ ? 2 : 4));
}

void HalvscanTables::outBitfieldType(uint32_t p, const uint8_t* t) {
    BeginOxfRecord("Type", static_cast<int>(p));
    field("kind", "bitfield");
    field("type", type_text(fst::getU32(t + 12)));
    // The width in bits goes out as size and the displacement as count, both read as signed bytes.
    field("size", decimal(static_cast<int8_t>(t[9])));
    field("count", decimal(static_cast<int8_t>(t[8])));
    field("info", "0");
}

void HalvscanTables::outArrayType(uint32_t p, const uint8_t* t) {
    BeginOxfRecord("Type", static_cast<int>(p));
    field("kind", "array");
    field("size", decimal(fst::getU32(t + 8)));
    field("count", decimal(fst::getU32(t + 12)));
    field("type", type_text(fst::getU32(t + 16)));
}

} // namespace halvscan
