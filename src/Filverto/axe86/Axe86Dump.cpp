// The debug tables of long-record files shown field by field, for the converter's highest test level.
#include "Filverto/axe86/Axe86Reader.h"

#include <cstdio>

using namespace axe86;

namespace {

// One labelled value inside a type record. It is read straight from the file, so the table below
// can describe bytes that differ from one type id to the next.
struct TypeField {
    const char* label;
    // Byte offset from the start of the record in the long form. Offset 8 is where a long pointer
    // record keeps its type index, while the short form has it at 6.
    int at;
    int width; // 1, 2 or 4 bytes; 0 for a byte's bits 0-6, -1 for its bit 7, 12 for a word shifted by 12
};

// Ties a type id to its printed name and the extra fields worth showing. Unused slots of the array
// are zero-initialised, so a null label marks them and the dump skips them. The SPEC_FUNC entry
// fills all six slots, so a seventh field needs a larger array.
struct TypeLabel {
    std::uint32_t id;
    const char* label;
    TypeField fields[6];
};

// The order of rows is free, because the dump searches the table by id. Ids must stay unique,
// since the search runs to the end and a later duplicate would win. Offsets of 12 and above lie
// beyond the 12-byte long type record and so read from the row that follows it.
const TypeLabel TypeLabels[] = {
    {4, "TYPE_CHAR", {}},
    {5, "TYPE_SHORT", {}},
    {6, "TYPE_LONG", {}},
    {7, "TYPE_QUAD", {}},
    {8, "TYPE_UCHAR", {}},
    {9, "TYPE_USHORT", {}},
    {10, "TYPE_ULONG", {}},
    {11, "TYPE_UQUAD", {}},
    {13, "TYPE_FLOAT", {}},
    {15, "TYPE_DOUBLE", {}},
    {16, "TYPE_LDOUBLE", {}},
    {21, "TYPE_POINTER", {{"    ptr.type_index", 8, 4}, {"    ptr.extra_info", 7, 1}}},
    {22, "TYPE_POINTER", {{"    ptr.type_index", 8, 4}, {"    ptr.extra_info", 7, 1}}},
    {26, "TYPE_ARRAY", {{"    carray.element", 8, 4}}},
    {27, "TYPE_ARRAY", {{"    vlarray.upper_size", 7, 2}, {"    vlarray.element", 9, 4}}},
    {30, "TYPE_STRUCT", {{"    struc.members", 8, 4}}},
    {31, "TYPE_UNION", {{"    struc.members", 8, 4}}},
    {32, "TYPE_STRUCT", {{"    vlstruct.upper_size", 7, 2}, {"    vlstruct.members", 9, 4}}},
    {33, "TYPE_UNION", {{"    vlstruct.upper_size", 7, 2}, {"    vlstruct.members", 9, 4}}},
    {34,
     "TYPE_ENUM",
     {{"    enumty.parent", 8, 2},
      {"    enumty.lower", 12, 2},
      {"    enumty.upper", 14, 2},
      {"    enumty.members", 16, 4}}},
    {35,
     "TYPE_FUNCTION",
     {{"    function.language", 7, 0},
      {"    function.is_varargs", 7, -1},
      {"    function.return_type", 8, 4}}},
    {36, "TYPE_LABEL", {}},
    {44,
     "TYPE_FUNCTION(PROTOTYPE)",
     {{"    funcprototype.language", 7, 0},
      {"    funcprototype.is_varargs", 7, -1},
      {"    funcprototype.return_type", 8, 4},
      {"    funcprototype.param_start", 12, 4}}},
    {45,
     "TYPE_FUNCTION(SPEC_FUNC)",
     {{"    specfunc.language", 7, 1},
      {"    specfunc.return_type", 8, 4},
      {"    specfunc.class_type", 12, 4},
      {"    specfunc.virtual_offset", 16, 2},
      {"    specfunc.symbol_index", 18, 4},
      {"    specfunc.info_bits", 22, 12}}},
    {46, "TYPE_CLASS", {{"    clas.class_index", 8, 2}}},
    {51, "TYPE_MEMBERPOINTER", {{"    memberptr.type_index", 8, 4}, {"    memberptr.class_index", 12, 2}}},
    {52, "TYPE_REFERENCE(NEAR)", {{"    seg.type_index", 8, 4}}},
    {53, "TYPE_REFERENCE(FAR)", {{"    seg.type_index", 8, 4}}},
};

// Prints the value in hex and again as a signed number, so 0xFFFFFFFF shows as 0xffffffff (-1),
// while a 16-bit 0xFFFF, already widened, shows as 0xffff (65535).
void field(const char* label, std::uint32_t value) {
    std::printf("  %-20s = 0x%0x (%d)\n", label, value, int(value));
}

// Turns a field's width code into a value. Codes 0 and -1 split one byte between two fields: 0x81
// gives 1 for bits 0-6 and 1 for bit 7.
std::uint32_t typeField(const Bytes& file, std::uint64_t at, const TypeField& f) {
    switch (f.width) {
    case 0:
        return file.u8(at + f.at) & 0x7F;
    case -1:
        return file.u8(at + f.at) >> 7;
    case 1:
        return file.u8(at + f.at);
    case 2:
        return file.u16(at + f.at);
    // The top four bits of a word: 0xA005 gives 10.
    case 12:
        return file.u16(at + f.at) >> 12;
    default:
        return file.u32(at + f.at);
    }
}

} // namespace

// Prints like field(), with the name's text added between bars. The object returned by poolName
// lives until the printf statement ends, so its c_str() stays valid for the call.
void Axe86Reader::nameField(const char* label, std::uint32_t fileName) const {
    // The name's text is shown only for an index among the pool's names.
    std::printf("  %-20s = 0x%0x (%d) |%s|\n", label, fileName, int(fileName), poolName(fileName).c_str());
}

// Prints a heading for each table in file order, then its rows. It doesn't check the record form
// itself, yet the raw offsets used for types fit long records, so the caller must have a
// long-record layout loaded.
void Axe86Reader::dumpTables() const {
    // Indexed by the same number as layout_.count, so the order must follow the Table enumeration;
    // a name out of place would label another table's rows.
    static const char* const Names[TableCount] = {
        "m_SymbolTable",          "m_ModuleTable",      "m_SourceFileTable",      "m_LineNumberTable",
        "m_ScopesTable",          "m_SegmentsTable",    "m_CorrelationTable",     "m_TypeTable",
        "m_MembersTable",         "m_ClassTable",       "m_ParentTable",          "m_ScopeClassTable",
        "m_ModuleClassTable",     "m_CoverageMapTable", "m_CoverageOffsetsTable", "m_BrowserDefinitionsTable",
        "m_OptimizedSymbolsTable"};
    const Bytes file = bytes();
    for (int t = 0; t < TableCount; ++t) {
        const std::uint32_t count = layout_.count[t];
        std::printf("****************** %s (%d elements) *****************\n", Names[t], int(count));
        // Tables with a field-by-field printout. A table added here also needs its own case in the
        // switch, or it falls into the default and is printed as a pair of words.
        const bool detailed = t == Symbols || t == Modules || t == Types || t == Members || t == Classes ||
                              t == Parents || t == ScopeClasses || t == ModuleClasses;
        // The remaining tables get one bare row heading if they have rows and nothing if empty:
        // 500 line numbers print the heading for row 0, and then the break ends the loop.
        const std::uint32_t shown = detailed ? count : count != 0 ? 1 : 0;
        for (std::uint32_t i = 0; i < shown; ++i) {
            std::printf("%s[0x%x(%d)]:\n", Names[t], i, int(i));
            if (!detailed)
                break;
            // Row labels count from 0, but record numbers run from 1 to count, so the row labelled
            // 4 is record 5.
            const std::uint64_t at = layout_.record(Table(t), i + 1);
            switch (t) {
            case Symbols: {
                const SymbolRecord s = symbolAt(file, layout_, i + 1);
                nameField("symbol_name", s.name);
                field("symbol_type", s.type);
                field("symbol_offset", s.offset);
                field("symbol_segment", s.segment);
                // The flags pack three values: bits 0-2, bit 3 and bits 4-6. For example, 0x2A
                // prints 2, 1 and 2.
                field("symbol_class", s.flags & 7);
                field("has_valid_BP", (s.flags >> 3) & 1);
                field("return_address_word_offset", (s.flags >> 4) & 7);
                break;
            }
            case Modules: {
                const ModuleRecord m = moduleAt(file, layout_, i + 1);
                nameField("module_name", m.name);
                field("language", m.language);
                // Bits 0-2 hold the model and bit 3 the underbar setting, so 0x0B prints 3 and 1.
                field("memory_model", m.modelFlags & 7);
                field("underbars_on", (m.modelFlags >> 3) & 1);
                field("symbols_index", m.firstSymbol);
                field("symbols_count", m.symbolCount);
                field("source_files_index", m.firstSource);
                field("source_files_count", m.sourceCount);
                field("correlation_index", m.firstCorrelation);
                field("correlation_count", m.correlationCount);
                break;
            }
            case Types: {
                const TypeRecord r = typeAt(file, layout_, i + 1);
                field("type_id", r.id);
                // A record with id 0 shows its id and nothing more; the break leaves the switch,
                // and the loop goes on to the next row.
                if (r.id == 0)
                    break;
                nameField("type_name", r.name);
                field("type_size", r.size);
                // Stays null when the id isn't in TypeLabels. The fallback text is then printed,
                // and the test before the field loop keeps the null pointer from being followed.
                const TypeLabel* label = nullptr;
                for (const TypeLabel& l : TypeLabels)
                    if (l.id == r.id)
                        label = &l;
                std::printf("    %s\n", label ? label->label : "XXXXX_TYPE_VOID_XXXXXX");
                if (label)
                    for (const TypeField& f : label->fields)
                        if (f.label)
                            field(f.label, typeField(file, at, f));
                break;
            }
            case Members: {
                const MemberRecord m = memberAt(file, layout_, i + 1);
                // One byte carries three values: 0xC3 prints a bit-field size of 3, then 1 for bit
                // 6 and 1 for bit 7.
                field("bit_field_size", m.flags & 0x3F);
                field("offset_rec", (m.flags >> 6) & 1);
                field("end_of_list", m.flags >> 7);
                nameField("name", m.name);
                // The next two lines show the same stored bytes read as an unsigned index and as a
                // signed 16-bit number, because the member record alone doesn't tell which reading
                // applies.
                field("v.member_type", m.value);
                field("v.enum_value", std::uint32_t(m.enumValue));
                break;
            }
            case Classes: {
                const ClassRecord c = classAt(file, layout_, i + 1);
                field("parent_index", c.firstParent);
                field("parent_count", c.parentCount);
                field("member_index", c.firstMember);
                nameField("name_index", c.name);
                field("virtual_ptr", c.virtualPointer);
                field("info", c.info);
                break;
            }
            case Parents:
                // Bit 15 isn't part of the index, so it is masked off as in parentAt: 0x8005
                // prints 5.
                field("class_index", file.u16(at) & 0x7FFF);
                break;
            // Reached by ScopeClasses and ModuleClasses, whose four-byte records are both two
            // words. Tables without details have left the loop before the switch.
            default:
                field("class_index", file.u16(at));
                field("class_count", file.u16(at + 2));
                break;
            }
        }
    }
}
