/*
 * Walks the DWARF 1 entries of a .debug section and writes OXF records for units, functions,
 * blocks, variables and labels. ReadDebugSection sets the section pointers and hands each unit to
 * walkContext, which calls openContext for the opening entry, scanInContext for those inside, and
 * itself again for nested subroutines and blocks. A scanner gathers its entry's attributes first
 * and writes the module, block or symbol records afterwards. frameOffset, contextDepth and the
 * block stack follow the nesting, so what a context opens it must also close.
 */
#include "Dwarf1Reader.h"

#include "CompilerId.h"
#include "DwarfHelpers.h"
#include "DwarvikState.h"
#include "LineDecoder.h"
#include "NameMap.h"
#include "OxfWriter.h"

#include <cstdio>

// Inside the format's namespace rather than under a using-directive, which would carry the DWARF 1 names
// into every source compiled after this one in a batch.
namespace dw1 {
namespace {

// Set by ReadDebugSection and pointing into the image. Entry offsets and AT_sibling values count
// from here, not from the start of the image.
const uint8_t* section = nullptr;
uint32_t sectionSize = 0;
// Null when the input has no line section; ScanModule then writes no line table.
const uint8_t* lineSection = nullptr;
uint32_t lineSize = 0;
// AT_ghs_frames of the subroutine being scanned: what its frame-relative variables are offset by.
uint32_t frameOffset = 0;

// Contexts nest as deep as the program's blocks do; a damaged file could nest them without end.
constexpr int kMaxContextDepth = 256;
// Counts the walkContext calls now active. Each call that gets past the depth check raises it once
// and lowers it once.
int contextDepth = 0;

const char* text(const Attribute& a) {
    return reinterpret_cast<const char*>(a.value);
}

void traceStartScope(const Attribute& a) {
    WriteOxfTrace("AT_start_scope( %lu )", static_cast<unsigned long>(Value32(a)));
}

// Form 8 is a string stored in place; with another form the value is not text, so an empty one is
// traced.
void traceText(const char* attribute, const Attribute& a) {
    WriteOxfTrace("AT_%s( \"%s\" )", attribute, a.form == 8 ? text(a) : "");
}

// The offset to go on at behind an entry: the candidate when it lies beyond the entry, else the entry's
// own end. An offset beyond the section ends the walk there.
uint32_t nextAfter(const Entry& entry, uint32_t candidate) {
    // Going on only at a larger offset keeps the walk moving forward. For an entry at 0x40 with
    // length 0x12, a candidate of 0x30 is passed over and the walk goes on at 0x52.
    if (candidate != kNone && candidate > entry.offset)
        return candidate;
    return entry.offset + entry.length;
}

uint32_t ScanModule(const Entry& entry) {
    TraceEntry("compile_unit", entry);
    DwarvikState& s = dwarvik();
    CommonValues unit;
    uint32_t stmtList = kNone, language = 0;
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (ReadCommonAttribute(a, kSibling | kName | kLowPc | kHighPc, unit))
            return;
        switch (a.name) {
        case AT_stmt_list:
            stmtList = Value32(a);
            TraceHex("stmt_list", stmtList);
            break;
        case AT_language:
            language = Value32(a);
            break;
        case AT_comp_dir:
            traceText("comp_dir", a);
            break;
        case AT_producer:
            traceText("producer", a);
            // ApplyCompilerIdentity sets compilerIdentified, so the first producer met decides for
            // the units that follow. It has to be settled before the subroutines are scanned, as
            // AT_ghs_frames is accepted by compiler kind.
            if (!s.compilerIdentified)
                IdentifyCompiler(text(a));
            break;
        case AT_ghs_macro_info:
            TraceHex("ghs_macro_info", Value32(a));
            break;
        default:
            UnexpectedAttribute("ScanModule", a);
        }
    });
    // Looked up after the loop, so a unit without AT_language still gets a name, the one for 0.
    const char* languageName = LanguageFromDwarf(language);
    WriteOxfTrace("AT_language( '%s' )", languageName);
    WriteOxfSource(unit.name);
    WriteOxfModule(unit.name, languageName);
    if (stmtList != kNone && lineSection) {
        // AT_stmt_list is an offset into .line. The decoder gets the section's end as its limit,
        // so an offset at or behind that end is turned away here.
        if (stmtList < lineSize)
            WriteLineTable(lineSection + stmtList, lineSection + lineSize);
        else
            WriteOxfWarning("**** Line table at %#lx lies outside .line - no line records",
                            static_cast<unsigned long>(stmtList));
    }
    return unit.sibling;
}

// The Block record of a function or lexical block. DWARF 1 gives the first address behind the code;
// a Block ends at its last address.
void writeBlock(uint32_t low, uint32_t high) {
    // Code from 0x1000 to 0x1010 gives a Block ending at 0x100F. Where high is not above low, as
    // when AT_high_pc is missing, the Block ends at its own start. CurrentBlock() is still the
    // enclosing block, because openContext pushes the new one only afterwards.
    WriteOxfBlock(CurrentBlock(), low, high > low ? high - 1 : low, LastOxfModuleIndex());
}

uint32_t ScanFunctionVariable(const Entry& entry, bool global) {
    TraceEntry(global ? "global_subroutine" : "local_subroutine", entry);
    DwarvikState& s = dwarvik();
    CommonValues function;
    TypeRef type{0, 0};
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (ReadTypeAttribute(a, type) ||
            ReadCommonAttribute(a, kSibling | kName | kLowPc | kHighPc, function))
            return;
        if (AccessAttributeName(a.name)) {
            WriteOxfTrace("AT_pxxx( \"%s\" )", a.form == 8 ? text(a) : "");
            return;
        }
        switch (a.name) {
        case AT_location: {
            Block b = BlockOf(a);
            Dwarf1Location unused;
            DecodeLocation(b.data, b.length, unused);
            WriteOxfTrace("AT_location( length=%u )", b.length);
            break;
        }
        case AT_ghs_frames:
            // Only a GHS unit may set the frame offset; for other compilers the attribute is
            // reported and the value left alone.
            if (s.compilerKind != kCompilerGhs) {
                UnexpectedAttribute("ScanFunctionVariable", a);
                break;
            }
            // Stays in force for the variables scanned inside this subroutine until closeContext
            // puts the outer value back.
            frameOffset = Value32(a);
            TraceHex("ghs_frames", frameOffset);
            break;
        case AT_member:
            TraceHex("member", Value32(a));
            break;
        case AT_return_addr:
            WriteOxfTrace("AT_return_addr( length=%u )", BlockOf(a).length);
            break;
        case AT_start_scope:
            traceStartScope(a);
            break;
        case AT_ghs_rso:
            TraceHex("ghs_rso", Value32(a));
            break;
        default:
            UnexpectedAttribute("ScanFunctionVariable", a);
        }
    });
    TypeField returns = TypeFieldOf(type);
    // The function type goes out before the symbol, which refers to it by index. That index must
    // be fetched before another type record is written.
    WriteOxfType("function", nullptr, -1, -1, returns.mode, returns.name, returns.index, -1, -1);
    int32_t functionType = LastOxfTypeIndex();
    SetTypeSize(functionType, 0);
    WriteOxfSymbol(function.name, nullptr, function.low, 0, nullptr, functionType,
                   global ? "global" : "static", LastOxfModuleIndex(), -1, -1, 0);
    if (global && CurrentNameMap())
        CurrentNameMap()->addExternal(function.name, function.low);
    writeBlock(function.low, function.high);
    return function.sibling;
}

uint32_t ScanBlock(const Entry& entry) {
    TraceEntry("lexical_block", entry);
    CommonValues block;
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (!ReadCommonAttribute(a, kSibling | kName | kLowPc | kHighPc, block))
            UnexpectedAttribute("ScanBlock", a);
    });
    writeBlock(block.low, block.high);
    return block.sibling;
}

// Writes a symbol whose storage, space and address follow from the decoded location: kind 1 is a
// plain address, 3 a register, 4 an offset from a base register. Parameters come through here too,
// as locals.
uint32_t ScanVariable(const Entry& entry, bool global) {
    TraceEntry(global ? "global_variable" : "local_variable", entry);
    CommonValues variable;
    TypeRef type{0, 0};
    bool located = false;
    Dwarf1Location location;
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (ReadTypeAttribute(a, type) || ReadCommonAttribute(a, kSibling | kName, variable))
            return;
        switch (a.name) {
        case AT_location: {
            Block b = BlockOf(a);
            WriteOxfTrace("AT_location( length=%u )", b.length);
            DecodeLocation(b.data, b.length, location);
            located = true;
            break;
        }
        case AT_member:
            TraceHex("member", Value32(a));
            break;
        case AT_const_value_data4:
            WriteOxfTrace("AT_const_value_d4( %lu )", static_cast<unsigned long>(Value32(a)));
            break;
        case AT_const_value_block2:
        case AT_const_value_block4:
        case AT_const_value_data2:
        case AT_const_value_data8:
        case AT_const_value_string:
            WriteOxfTrace("AT_const_value( form=%u )", a.form);
            break;
        case AT_default_value_addr:
        case AT_default_value_data2:
        case AT_default_value_data8:
        case AT_default_value_string:
            WriteOxfTrace("AT_default_value( form=%u )", a.form);
            break;
        case AT_is_optional:
        case AT_private:
        case AT_protected:
        case AT_public:
            traceText(a.name == AT_is_optional ? "is_optional" : AccessAttributeName(a.name), a);
            break;
        case AT_start_scope:
            traceStartScope(a);
            break;
        default:
            UnexpectedAttribute("ScanVariable", a);
        }
    });
    const char* storage = global ? "global" : "static";
    const char* space = nullptr;
    uint32_t address = location.value;
    if (!located) {
        // Without a location the variable has no storage of its own; an address would collide with
        // whatever lies at it.
        storage = "nonexist";
        address = 0;
    } else if (location.kind == 3) {
        storage = "register";
        space = "reg";
        address = location.reg;
    } else if (location.kind == 4) {
        WriteOxfTrace("AT_location Reg-Offset: BaseReg=%lu, Offset=%ld, FrameOffset=%ld",
                      static_cast<unsigned long>(location.reg), static_cast<long>(int32_t(location.value)),
                      static_cast<long>(int32_t(frameOffset)));
        storage = "auto";
        space = "stack";
        // The sum wraps in 32 bits, so negative offsets work: a value of 0xFFFFFFF8 (-8) with a
        // frame offset of 0x20 gives 0x18.
        address = location.value + frameOffset;
    } else if (location.kind != 1) {
        // The symbol is still written, with an address of all ones and the global or static
        // storage chosen above.
        WriteOxfWarning("**** Invalid location kind=%lu encountered for variable address",
                        static_cast<unsigned long>(location.kind));
        address = 0xFFFFFFFF;
    }
    TypeField field = TypeFieldOf(type);
    // A global belongs to the module alone, so its block index is -1; other variables name the
    // block they were met in.
    WriteOxfSymbol(variable.name, space, address, field.mode, field.name, field.index, storage,
                   LastOxfModuleIndex(), global ? -1 : CurrentBlock(), -1, 0);
    // A global without a location has no address to offer, so it stays out of the name map.
    if (global && located && CurrentNameMap())
        CurrentNameMap()->addExternal(variable.name, address);
    return variable.sibling;
}

uint32_t ScanLabelVariable(const Entry& entry) {
    TraceEntry("label", entry);
    CommonValues label;
    ForEachAttribute(entry, [&](const Attribute& a) {
        if (ReadCommonAttribute(a, kSibling | kName | kLowPc, label))
            return;
        if (a.name == AT_start_scope)
            traceStartScope(a);
        else
            UnexpectedAttribute("ScanLabelVariable", a);
    });
    WriteOxfSymbol(label.name, nullptr, label.low, 1, "label", 0, "static", LastOxfModuleIndex(),
                   CurrentBlock(), -1, 0);
    return label.sibling;
}

// The kind decides which scanner handles the opening entry, whether a block is pushed, and which
// tags are accepted inside.
enum class Context { Module, Subroutine, Block };

// Declared ahead because scanInContext and walkContext call each other for nested contexts.
uint32_t walkContext(Context kind, uint32_t start);

uint32_t ScanModuleContext(uint32_t start) {
    return walkContext(Context::Module, start);
}

uint32_t ScanSubroutineContext(uint32_t start) {
    return walkContext(Context::Subroutine, start);
}

uint32_t ScanBlockContext(uint32_t start) {
    return walkContext(Context::Block, start);
}

const char* contextName(Context kind) {
    return kind == Context::Module       ? "ScanModuleContext"
           : kind == Context::Subroutine ? "ScanSubroutineContext"
                                         : "ScanBlockContext";
}

// The context's own entry: the unit, subroutine or block that opens it. Gives its AT_sibling.
uint32_t openContext(Context kind, const Entry& entry) {
    switch (kind) {
    case Context::Module:
        return ScanModule(entry);
    case Context::Subroutine: {
        uint32_t sibling = ScanFunctionVariable(entry, entry.tag == TAG_global_subroutine);
        // Pushed after the scan, so the subroutine's own Block record names the enclosing block
        // while the entries inside name this one. The index is that of the Block just written.
        PushBlockTraced(LastOxfBlockIndex());
        return sibling;
    }
    default: {
        uint32_t sibling = ScanBlock(entry);
        PushBlockTraced(LastOxfBlockIndex());
        return sibling;
    }
    }
}

// A subroutine nested in another gives the outer one its frame offset back; outside any it is 0.
void closeContext(Context kind, uint32_t outerFrameOffset) {
    if (kind == Context::Subroutine)
        frameOffset = outerFrameOffset;
    // Matches openContext, which pushes a block for subroutines and lexical blocks but not for a
    // module; an extra pop would take away the enclosing block.
    if (kind != Context::Module)
        PopBlockTraced();
}

// One entry inside a context, after its opening entry; gives the offset to go on at.
uint32_t scanInContext(Context kind, const Entry& entry) {
    uint32_t tag = entry.tag;
    if (IsTypeTag(tag)) {
        // Stays kNone if ScanComplexType sets no offset; nextAfter then goes on right behind the
        // entry.
        uint32_t next = kNone;
        ScanComplexType(entry.offset, &next);
        return nextAfter(entry, next);
    }
    bool inModule = kind == Context::Module, inSubroutine = kind == Context::Subroutine;
    switch (tag) {
    case TAG_global_subroutine:
    case TAG_subroutine:
        // The nested walk reads this entry again as its opening entry and returns the offset
        // behind the whole subroutine, so its children are not scanned a second time here.
        return nextAfter(entry, ScanSubroutineContext(entry.offset));
    case TAG_lexical_block:
        return nextAfter(entry, ScanBlockContext(entry.offset));
    case TAG_global_variable:
        // Breaking out of the switch sends the entry to the unknown-tag message below, and the
        // walk goes on behind it. A lexical block does accept a global variable.
        if (inSubroutine)
            break;
        ScanVariable(entry, true);
        // Goes on behind the entry itself rather than at its sibling, so entries lying between the
        // two are still looked at.
        return entry.offset + entry.length;
    case TAG_local_variable:
        ScanVariable(entry, false);
        return entry.offset + entry.length;
    case TAG_formal_parameter:
        // Parameters count only directly inside a subroutine, not in a module or a lexical block.
        if (!inSubroutine)
            break;
        ScanVariable(entry, false);
        return entry.offset + entry.length;
    case TAG_label:
        if (inModule)
            break;
        ScanLabelVariable(entry);
        return entry.offset + entry.length;
    default:
        break;
    }
    // In a module an unknown tag goes into the output as a comment; deeper down it is only traced.
    if (inModule)
        WriteOxfComment("<%#lx> TAG_??? = %#x in ScanModuleContext", static_cast<unsigned long>(entry.length),
                        static_cast<unsigned>(tag));
    else
        WriteOxfTrace("<%#lx> TAG_??? = %#x in %s", static_cast<unsigned long>(entry.length),
                      static_cast<unsigned>(tag), contextName(kind));
    return entry.offset + entry.length;
}

// Walks a context from its opening entry to its end: the opening entry's AT_sibling, or without one the
// null entry that ends its children. Gives the offset behind the context, always beyond start.
uint32_t walkContext(Context kind, uint32_t start) {
    Entry opening;
    // The end of the section also stops the loops of the callers, since no entry can start there.
    if (!ReadEntry(start, opening))
        return SectionSize();
    // Checked before openContext, so neither a record nor a block push is made for an entry that
    // is passed over. With a usable sibling its children are skipped as well.
    if (contextDepth >= kMaxContextDepth) {
        WriteOxfWarning("**** Entries nested too deeply at %#lx - not converted",
                        static_cast<unsigned long>(start));
        return nextAfter(opening, UsableSibling(opening, FindSibling(start)));
    }
    ++contextDepth;
    // Saved before openContext, because scanning a subroutine may already replace frameOffset.
    uint32_t outerFrameOffset = frameOffset;
    uint32_t end = UsableSibling(opening, openContext(kind, opening));
    uint32_t offset = start + opening.length;
    while (offset < SectionSize() && (end == kNone || offset < end)) {
        Entry entry;
        if (!ReadEntry(offset, entry)) {
            // An unreadable entry gives no length to step by. With a known sibling the context
            // still returns that and the caller goes on there; without one the walk ends with the
            // section.
            offset = SectionSize();
            break;
        }
        if (entry.null()) {
            // A null entry is just its 4-byte length. Without a sibling it ends the context; with
            // one it is stepped over, as the sibling marks the end.
            offset += 4;
            if (end == kNone)
                break;
            continue;
        }
        // A unit never lies inside another: one met here starts the next walk of the section.
        if (entry.tag == TAG_compile_unit || entry.tag == TAG_compile_unit_ghs) {
            // Returns the unit's own offset, not the offset behind it. Each enclosing context then
            // meets the same unit and stops too, until ReadDebugSection opens it as a new module.
            end = offset;
            break;
        }
        // A context inside a subroutine or block starts a nested one; only the first opens this one.
        offset = scanInContext(kind, entry);
    }
    closeContext(kind, outerFrameOffset);
    --contextDepth;
    return end != kNone ? end : offset;
}

} // namespace

uint32_t SectionSize() {
    return sectionSize;
}

// The offset must lie within SectionSize(); it is not checked here.
const uint8_t* SectionAt(uint32_t offset) {
    return section + offset;
}

// Reads the length and tag at an offset and sets the limits of the attribute bytes. False means a
// warning was written and the entry must not be used.
bool ReadEntry(uint32_t offset, Entry& entry) {
    if (offset >= sectionSize || sectionSize - offset < 4) {
        WriteOxfWarning("**** Entry at %#lx lies outside .debug", static_cast<unsigned long>(offset));
        return false;
    }
    entry = Entry{};
    entry.offset = offset;
    entry.length = ReadU32(section + offset);
    // Only a length, so a null entry: tag and attribute pointers keep their defaults, and
    // NextAttribute finds nothing in it.
    if (entry.length == 4)
        return true;
    // A real entry needs 4 bytes of length and 2 of tag. Refusing less also keeps a length of 0
    // from holding the walk in place. Comparing with the bytes left avoids an addition that could
    // wrap.
    if (entry.length < 6 || entry.length > sectionSize - offset) {
        WriteOxfWarning("**** Damaged entry at %#lx (length=%#lx)", static_cast<unsigned long>(offset),
                        static_cast<unsigned long>(entry.length));
        return false;
    }
    entry.tag = ReadU16(section + offset + 4);
    entry.attributes = section + offset + 6;
    entry.end = section + offset + entry.length;
    return true;
}

// Gives the attribute at p and moves p behind it. On false p is left where it was, and the entry
// has no more attributes to offer.
bool NextAttribute(const Entry& entry, const uint8_t*& p, Attribute& a) {
    if (!entry.end || entry.end - p < 2)
        return false;
    a.name = ReadU16(p);
    // The low four bits of the name are the form, so 0x0038 has form 8. The name keeps those bits,
    // which is why one attribute has separate constants for its different forms.
    a.form = a.name & 0x0F;
    a.value = p + 2;
    // A 4-byte block length near 4 GB would wrap a 32-bit size round to a small one.
    uint64_t size = a.form == 4 && entry.end - a.value >= 4 ? uint64_t{4} + ReadU32(a.value)
                                                            : ScanUnexpectedAttribute1(a.form, a.value);
    // Tested before the value is handed out, so the scanners can read it without a length check of
    // their own.
    if (size > static_cast<uint64_t>(entry.end - a.value)) {
        WriteOxfWarning("**** Attribute %#x runs past the end of the entry at %#lx", a.name,
                        static_cast<unsigned long>(entry.offset));
        return false;
    }
    p = a.value + size;
    return true;
}

// Reads an attribute as a number whatever its form. Blocks and strings give 0, and 8-byte data is
// cut to the second word ReadU64Words delivers.
uint32_t Value32(const Attribute& a) {
    switch (a.form) {
    case 1: // address
    case 2: // reference
    case 6: // 4-byte data
        return ReadU32(a.value);
    case 5:
        return ReadU16(a.value);
    case 7: {
        uint32_t words[2];
        ReadU64Words(a.value, words);
        return words[1];
    }
    default:
        return 0;
    }
}

// The length in front, 2 bytes for form 3 and 4 bytes for form 4, is not part of the data. Other
// forms give an empty block.
Block BlockOf(const Attribute& a) {
    if (a.form == 3)
        return {a.value + 2, ReadU16(a.value)};
    if (a.form == 4)
        return {a.value + 4, ReadU32(a.value)};
    return {};
}

// Serves as a test as well as a lookup: null tells ScanFunctionVariable that the attribute is not
// of this group.
const char* AccessAttributeName(uint32_t name) {
    switch (name) {
    case AT_inline:
        return "inline";
    case AT_program:
        return "program";
    case AT_private:
        return "private";
    case AT_protected:
        return "protected";
    case AT_prototyped:
        return "prototyped";
    case AT_public:
        return "public";
    case AT_pure_virtual:
        return "pure_virtual";
    case AT_virtual:
        return "virtual";
    default:
        return nullptr;
    }
}

void TraceHex(const char* attribute, uint32_t value) {
    WriteOxfTrace("AT_%s( %#lx )", attribute, static_cast<unsigned long>(value));
}

// Handles the attributes many entries share, but only those in the accepted mask. False leaves the
// attribute to the caller, so AT_low_pc on a variable ends up as unexpected. Values that do not
// occur keep their defaults.
bool ReadCommonAttribute(const Attribute& a, unsigned accepted, CommonValues& values) {
    switch (a.name) {
    case AT_sibling:
        if ((accepted & kSibling) == 0)
            return false;
        values.sibling = Value32(a);
        TraceHex("sibling", values.sibling);
        return true;
    case AT_name:
        if ((accepted & kName) == 0)
            return false;
        // Points into the image rather than at a copy, so the image must stay in memory as long as
        // the name is used.
        values.name = reinterpret_cast<const char*>(a.value);
        WriteOxfTrace("AT_name( \"%s\" )", values.name);
        return true;
    case AT_low_pc:
        if ((accepted & kLowPc) == 0)
            return false;
        values.low = Value32(a);
        TraceHex("low_pc", values.low);
        return true;
    case AT_high_pc:
        if ((accepted & kHighPc) == 0)
            return false;
        values.high = Value32(a);
        TraceHex("high_pc", values.high);
        return true;
    case AT_byte_size:
        if ((accepted & kByteSize) == 0)
            return false;
        values.byteSize = Value32(a);
        TraceHex("byte_size", values.byteSize);
        return true;
    default:
        return false;
    }
}

void UnexpectedAttribute(const char* scanner, const Attribute& a) {
    WriteOxfWarning("**** Unexpected AT_xxx( %#x ) in %s", a.name, scanner);
}

void TraceEntry(const char* tagName, const Entry& entry) {
    WriteOxfTrace("==== TAG_%s at 0x%lx", tagName, static_cast<unsigned long>(entry.offset));
}

// The tags scanInContext hands to ScanComplexType, whatever the context.
bool IsTypeTag(uint32_t tag) {
    switch (tag) {
    case TAG_array_type:
    case TAG_class_type:
    case TAG_enumeration_type:
    case TAG_structure_type:
    case TAG_subroutine_type:
    case TAG_typedef:
    case TAG_union_type:
        return true;
    default:
        return false;
    }
}

// Turns a raw AT_sibling into an offset the walk can use. In a section of 0x200 bytes, an entry at
// 0x80 with sibling 0x40 gives kNone, as going back could loop without end, and sibling 0x300 is
// cut to 0x200.
uint32_t UsableSibling(const Entry& entry, uint32_t sibling) {
    if (sibling == kNone)
        return kNone;
    if (sibling <= entry.offset) {
        WriteOxfWarning("**** AT_sibling %#lx of the entry at %#lx does not lie behind it - ignored",
                        static_cast<unsigned long>(sibling), static_cast<unsigned long>(entry.offset));
        return kNone;
    }
    return sibling < sectionSize ? sibling : sectionSize;
}

} // namespace dw1

int ReadDebugSection(uint32_t sectionOffset, uint32_t size, uint32_t lineOffset, uint32_t lineLength) {
    using namespace dw1;
    section = ImageStart() + sectionOffset;
    sectionSize = size;
    // A line offset of 0 stands for no line section.
    lineSection = lineOffset != 0 ? ImageStart() + lineOffset : nullptr;
    lineSize = lineLength;
    SetPointerSize(FundamentalTypeSize(0x0D));
    // Frame offset and depth start afresh, so nothing left from an earlier section carries over.
    frameOffset = 0;
    contextDepth = 0;
    uint32_t offset = 0;
    while (offset < sectionSize) {
        Entry entry;
        // After a damaged entry the start of the next one is unknown, so reading stops; the
        // records written so far stay and the result is still 1.
        if (!ReadEntry(offset, entry))
            break;
        if (entry.null()) {
            offset += 4;
        } else if (entry.tag == TAG_compile_unit || entry.tag == TAG_compile_unit_ghs) {
            // walkContext returns an offset beyond the unit's start, so this loop moves on even
            // for a unit without children.
            offset = ScanModuleContext(offset);
        } else {
            WriteOxfComment("<%#lx> TAG_??? = %#x in ReadDebugSection",
                            static_cast<unsigned long>(entry.length), static_cast<unsigned>(entry.tag));
            offset += entry.length;
        }
    }
    return 1;
}
