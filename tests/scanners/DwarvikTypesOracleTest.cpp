// Types, structures, variables and functions that arm-none-eabi-gcc and -g++ described in DWARF 2,
// checked against what gdb and nm read from the same files.

#include "OracleTool.h"
#include "OxfText.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace {

// Compares the converter's OXF records with what gdb, nm and readelf report for the same compiled
// ELF files. A test converts a fixture, wraps the result in Oxf to follow references between
// records, runs a tool through captureOutput and picks its answers out of the text with regular
// expressions. For structures both sides are brought into a common form, a map from member name to
// Layout, by ptypeLayout and convertedLayout. Oxf holds pointers into the conversion, which
// therefore has to outlive it. Several tests also check that the tool's output had something to
// compare, as an empty answer would otherwise pass.
std::string typesFixture(const std::string& name) {
    return std::string(KIV_DWARVIK_FIXTURES) + "/" + name + ".elf";
}

// Splits text at '\n'; a last line without one is kept, and empty text gives no lines.
std::vector<std::string> typesLinesOf(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// gdb in batch mode on a file, one -ex per command.
std::string gdb(const std::string& elf, const std::vector<std::string>& commands) {
    // -nx keeps a user's own gdb settings from changing the output. The commands run in the given
    // order, so a caller can match answers to commands by position.
    std::vector<std::string> argv = {"gdb-multiarch", "-nx", "-batch"};
    for (const std::string& c : commands) {
        argv.push_back("-ex");
        argv.push_back(c);
    }
    argv.push_back(elf);
    return captureOutput(argv);
}

int indexOf(const std::string& reference) {
    // Takes the number behind the first dot, so "@Type.12" gives 12. A reference without a number
    // throws.
    return std::stoi(reference.substr(reference.find('.') + 1));
}

// Sizes of the basic type names as the 32-bit ARM fixtures have them, with long at 4 bytes. -1
// marks a name that is not in the table, apart from void with its 0.
int basicSize(const std::string& name) {
    static const std::map<std::string, int> sizes = {
        {"char", 1},  {"uchar", 1}, {"short", 2},  {"ushort", 2},  {"int", 4},   {"uint", 4},   {"long", 4},
        {"ulong", 4}, {"float", 4}, {"double", 8}, {"ldouble", 8}, {"int64", 8}, {"uint64", 8}, {"void", 0}};
    auto it = sizes.find(name);
    return it == sizes.end() ? -1 : it->second;
}

// The OXF records of one conversion, looked up as the tests need them.
struct Oxf {
    // Indexes the records by number so that references can be followed. The maps hold pointers
    // into the file, so the OxfFile must outlive this object.
    explicit Oxf(const OxfFile& file) {
        for (const OxfRecord* r : file.all("Type"))
            types[r->index] = r;
        for (const OxfRecord* r : file.all("Member"))
            members[r->index] = r;
        for (const OxfRecord* r : file.all("Symbol"))
            if (r->fields.at("type") != "label")
                symbols.push_back(r);
        for (const OxfRecord* r : file.all("Block"))
            blocks[r->index] = r;
    }
    const OxfRecord* type(const std::string& reference) const {
        // Null for a basic type name as well as for a reference to a record that does not exist;
        // callers use this to tell references from plain names.
        if (reference.rfind("@Type.", 0) != 0)
            return nullptr;
        auto it = types.find(indexOf(reference));
        return it == types.end() ? nullptr : it->second;
    }
    // Byte size of a type field's value: a basic name or a Type reference.
    int sizeOf(const std::string& reference) const {
        // A Type record without a size gives -1. So does a reference that leads nowhere, because
        // it falls through to basicSize, which does not know it.
        if (const OxfRecord* t = type(reference))
            return t->fields.count("size") ? std::stoi(t->fields.at("size")) : -1;
        return basicSize(reference);
    }
    const OxfRecord* namedType(const std::string& kind, const std::string& name) const {
        // The map is walked in index order, so of several types with the same kind and name the
        // one with the lowest index is returned.
        for (const auto& [i, t] : types)
            if (t->fields.at("kind") == kind && t->fields.count("name") &&
                unquote(t->fields.at("name")) == name)
                return t;
        return nullptr;
    }
    std::vector<const OxfRecord*> membersOf(const OxfRecord* structure) const {
        std::vector<const OxfRecord*> result;
        // A structure without a first member reference has no members to give.
        if (!structure->fields.count("info"))
            return result;
        // Members are a run of consecutive indices: info "@Member.5" with count 3 means 5, 6 and
        // 7. A gap in the run throws at at() and fails the test.
        int first = indexOf(structure->fields.at("info"));
        int count = std::stoi(structure->fields.at("count"));
        for (int i = first; i < first + count; ++i)
            result.push_back(members.at(i));
        return result;
    }
    const OxfRecord* symbol(const std::string& name) const {
        for (const OxfRecord* s : symbols)
            if (unquote(s->fields.at("name")) == name)
                return s;
        return nullptr;
    }
    std::map<int, const OxfRecord*> types, members, blocks;
    std::vector<const OxfRecord*> symbols;
};

// One member as gdb's ptype/o lays it out: its first bit counted from the start of the structure in
// memory order, and its size in bytes (of the storage unit for a bit field).
struct Layout {
    int bitPosition;
    int size;
    int bits; // 0 for a member that is no bit field
    bool operator==(const Layout& o) const {
        return bitPosition == o.bitPosition && size == o.size && bits == o.bits;
    }
};

// Lets the test library print a Layout in words when two maps differ.
std::ostream& operator<<(std::ostream& out, const Layout& l) {
    return out << "bit " << l.bitPosition << " size " << l.size << " bits " << l.bits;
}

// The name in a C declaration without its semicolon: "int (*run)(int)" gives run, "unsigned mode :
// 3" gives mode and "short cells[2][3]" gives cells.
std::string declaredName(std::string text) {
    RegexMatch m;
    if (regexSearch(text, m, Regex(R"(\(\*(\w+)\))")))
        return m[1];
    // The width and the array bounds go first, because the last pattern takes the word at the very
    // end.
    text = regexReplace(text, Regex(R"(\s*:\s*\d+$)"), "");
    text = regexReplace(text, Regex(R"((\[\d*\])+$)"), "");
    regexSearch(text, m, Regex(R"((\w+)$)"));
    return m[1];
}

// The direct members of a structure as ptype/o shows them; nested anonymous structures count as one.
std::map<std::string, Layout> ptypeLayout(const std::string& elf, const std::string& type) {
    std::map<std::string, Layout> result;
    // Groups of a row: byte offset, bit offset, size, indentation and declaration. The offset is
    // optional, as gdb leaves it out for members of a union.
    Regex row(R"(^/\*\s+(?:(\d+)(?::\s*(\d+))?)?\s+\|?\s*(\d+) \*/(\s*)(.*)$)");
    // Number of braces open before the current line: 1 is inside the wanted structure, 2 inside a
    // structure nested in it. The heading line is still at 0 and gives no member.
    int depth = 0;
    Layout pending{0, 0, 0};
    for (const std::string& line : typesLinesOf(gdb(elf, {"ptype/o " + type}))) {
        RegexMatch m;
        if (regexMatch(line, m, row)) {
            std::string text = m[5];
            if (depth == 1) {
                // A missing offset counts as 0, which is right for a union, whose members all
                // start at its beginning.
                int bytes = m[1].matched ? std::stoi(m[1]) : 0;
                int bit = m[2].matched ? std::stoi(m[2]) : 0;
                RegexMatch b;
                int bits = regexSearch(text, b, Regex(R"(:\s*(\d+);$)")) ? std::stoi(b[1]) : 0;
                // A row with offset "8: 3" gives 8 * 8 + 3 = bit 67.
                Layout l{bytes * 8 + bit, std::stoi(m[3]), bits};
                // A nested structure shows its place on its opening line but its name on the
                // closing one, so the place waits in pending.
                if (text.back() == '{')
                    pending = l;
                else if (text.rfind("static ", 0) != 0)
                    result[declaredName(text.substr(0, text.size() - 1))] = l;
            }
        } else {
            RegexMatch close;
            // The closing line of a nested structure is read while the depth is still 2, before
            // its brace is counted below.
            if (depth == 2 && regexSearch(line, close, Regex(R"(^\s*\} (\w+);)")))
                result[close[1]] = pending;
        }
        // Braces are counted after the line was used, so an opening line still belongs to the
        // level outside it.
        for (char c : line) {
            if (c == '{')
                ++depth;
            if (c == '}')
                --depth;
        }
    }
    return result;
}

// The same layout from the converted members: a bit field's record holds its width and the distance of
// its lowest bit from bit 0 of its storage unit at the member's byte offset.
std::map<std::string, Layout> convertedLayout(const Oxf& oxf, const OxfRecord* structure, bool bigEndian) {
    std::map<std::string, Layout> result;
    for (const OxfRecord* m : oxf.membersOf(structure)) {
        int offset = std::stoi(m->fields.at("value"));
        const std::string& type = m->fields.at("type");
        const OxfRecord* t = oxf.type(type);
        // For a plain member the offset in bytes becomes bits, and the width of 0 marks it as no
        // bit field.
        Layout l{offset * 8, oxf.sizeOf(type), 0};
        // A bit field's Type record uses its fields in its own way: size is the width in bits,
        // count the lowest bit and type the storage unit.
        if (t && t->fields.at("kind") == "bitfield") {
            int width = std::stoi(t->fields.at("size"));
            int low = std::stoi(t->fields.at("count"));
            int storage = oxf.sizeOf(t->fields.at("type"));
            // In big-endian memory order the highest bit comes first, so the distance is taken
            // from the top. A field 3 bits wide at bit 29 of a 4-byte unit starts at 32 - 3 - 29 =
            // 0; in a little-endian file it starts at 29.
            l = {offset * 8 + (bigEndian ? storage * 8 - width - low : low), storage, width};
        }
        // Results are keyed by name, so a later member of the same name replaces an earlier one.
        result[unquote(m->fields.at("name"))] = l;
    }
    return result;
}

// One run of the suite: a fixture name without folder and ending, and the converter's options or
// null for none.
struct Case {
    const char* fixture;
    const char* options; // a compiler given by option, for that compiler's bit-field rules
};

// The test library calls this to show the parameter; without it the struct would be printed as raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.fixture << (c.options ? " " : "") << (c.options ? c.options : "");
}

// Converts the fixture anew for each test and parameter. A failed ASSERT in SetUp keeps the test
// body from running, so the tests can rely on a loaded conversion without error. The conversion is
// a member and so outlives the Oxf a test makes from it.
class DwarvikTypesOracle : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        elf = typesFixture(GetParam().fixture);
        ASSERT_TRUE(std::filesystem::exists(elf)) << elf;
        // The byte order is known by the "_be" in the fixture's name and decides how bit positions
        // are counted.
        bigEndian = std::string(GetParam().fixture).find("_be") != std::string::npos;
        conversion = convertWithDwarvik(elf, 0, GetParam().options);
        ASSERT_TRUE(conversion.loaded);
        ASSERT_EQ(conversion.error, "");
    }
    std::string elf;
    bool bigEndian = false;
    Conversion conversion;
};

TEST_P(DwarvikTypesOracle, StructureMembersLieWherePtypeShowsThem) {
    Oxf oxf(conversion.oxf);
    for (const auto& [kind, name] : std::vector<std::pair<std::string, std::string>>{
             {"struct", "outer"}, {"struct", "flags"}, {"union", "number"}}) {
        const OxfRecord* t = oxf.namedType(kind, name);
        ASSERT_NE(t, nullptr) << name;
        std::map<std::string, Layout> expected = ptypeLayout(elf, kind + " " + name);
        // An empty map would mean that gdb's output was not understood, not that the structure has
        // no members.
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(convertedLayout(oxf, t, bigEndian), expected) << name;
        RegexMatch total;
        std::string text = gdb(elf, {"print sizeof(" + kind + " " + name + ")"});
        ASSERT_TRUE(regexSearch(text, total, Regex(R"(= (\d+))"))) << text;
        // Both sizes are compared as text, so the record has to hold the plain decimal number.
        EXPECT_EQ(t->fields.at("size"), total[1].str()) << name;
    }
    // The option changes the compiler the file is attributed to, yet the expected layout stays the
    // one gdb shows.
    EXPECT_EQ(conversion.oxf.attrib("COMPILER"), GetParam().options ? "ARM" : "GNU");
    EXPECT_TRUE(conversion.oxf.hasComment("Scan_finished without warnings"));
}

TEST_P(DwarvikTypesOracle, GlobalsHaveTheAddressSizeAndDimensionsGdbGives) {
    Oxf oxf(conversion.oxf);
    std::vector<std::string> names = {"table", "num",   "flagword", "paint", "where",
                                      "level", "cells", "names",    "plain"};
    // All questions go to a single gdb run, three for each variable.
    std::vector<std::string> commands;
    for (const std::string& n : names) {
        commands.push_back("info address " + n);
        commands.push_back("print sizeof(" + n + ")");
        commands.push_back("whatis " + n);
    }
    std::vector<std::string> lines = typesLinesOf(gdb(elf, commands));
    for (const std::string& n : names) {
        const OxfRecord* s = oxf.symbol(n);
        ASSERT_NE(s, nullptr) << n;
        RegexMatch m;
        std::string address, size, dimensions;
        for (const std::string& line : lines) {
            // The name stands in quotes in the pattern, so a variable whose name merely begins
            // with this one does not match.
            if (regexSearch(line, m,
                            Regex("Symbol \"" + n + "\" is static storage at address (0x[0-9a-f]+)"))) {
                address = m[1];
            }
        }
        ASSERT_FALSE(address.empty()) << n;
        EXPECT_EQ(parseNumber(s->fields.at("address")), parseNumber(address)) << n;
        // The answers come in command order: address, size, type.
        size_t at = 0;
        // Finds the address line again by position, since the two answers behind it do not name
        // the variable.
        for (; at < lines.size(); ++at)
            if (lines[at].find("Symbol \"" + n + "\"") != std::string::npos)
                break;
        // Keeps the two accesses below inside the output when gdb gave fewer answers than
        // expected.
        ASSERT_LT(at + 2, lines.size());
        ASSERT_TRUE(regexSearch(lines[at + 1], m, Regex(R"(= (\d+))"))) << lines[at + 1];
        EXPECT_EQ(oxf.sizeOf(s->fields.at("type")), std::stoi(m[1])) << n;
        std::string ptype = lines[at + 2];
        Regex bound(R"(\[(\d+)\])");
        // Collects the bounds from left to right: a type shown as "short [2][3]" gives "2 3 ".
        for (const RegexMatch& found : regexAll(ptype, bound))
            dimensions += found[1].str() + " ";
        std::string converted;
        // An array of arrays is a chain of Type records, outermost bound first, so walking it
        // yields the same order as gdb's text. The walk ends at the first type that is no array or
        // at a basic name.
        for (const OxfRecord* t = oxf.type(s->fields.at("type")); t && t->fields.at("kind") == "array";
             t = oxf.type(t->fields.at("type")))
            converted += t->fields.at("count") + " ";
        EXPECT_EQ(converted, dimensions) << n << ": " << ptype;
    }
}

TEST_P(DwarvikTypesOracle, ParametersAndLocalsLieWhereInfoScopeShowsThem) {
    Oxf oxf(conversion.oxf);
    for (const std::string function : {"compute", "helper"}) {
        const OxfRecord* f = oxf.symbol(function);
        ASSERT_NE(f, nullptr) << function;
        // The function's Block is the one that starts at its address.
        int block = -1;
        for (const auto& [i, b] : oxf.blocks)
            if (!b->fields.count("parent") &&
                parseNumber(b->fields.at("blkbegin")) == parseNumber(f->fields.at("address")))
                block = i;
        ASSERT_GE(block, 0) << function;
        std::string reference = "@Block." + std::to_string(block);
        // The part behind the '+' is the offset from the frame base, which is what the record
        // holds.
        Regex frame(R"(Symbol (\w+) is a variable at frame base reg \$\w+ offset \d+\+(-?\d+))");
        Regex reg(R"(Symbol (\w+) is a variable in \$r(\d+))");
        Regex fixed(R"(Symbol (\w+) is static storage at address (0x[0-9a-f]+))");
        int seen = 0;
        for (const std::string& line : typesLinesOf(gdb(elf, {"info scope " + function}))) {
            RegexMatch m;
            std::string name, address, space, storage;
            if (regexSearch(line, m, frame)) {
                char text[32];
                // Negative offsets are written as 32-bit two's complement: -20 becomes "stack
                // 0xffffffec".
                std::snprintf(text, sizeof text, "stack 0x%x", static_cast<unsigned>(std::stoi(m[2])));
                name = m[1], address = text, storage = "auto";
            } else if (regexSearch(line, m, reg)) {
                name = m[1], address = "reg 0x" + m[2].str(), storage = "register";
            } else if (regexSearch(line, m, fixed)) {
                name = m[1], address = m[2], storage = "static";
            } else {
                // Headings and symbols described in another way are passed over.
                continue;
            }
            ++seen;
            const OxfRecord* found = nullptr;
            for (const OxfRecord* s : oxf.symbols)
                if (unquote(s->fields.at("name")) == name && s->fields.count("block") &&
                    s->fields.at("block") == reference)
                    found = s;
            ASSERT_NE(found, nullptr) << function << ": " << line;
            EXPECT_EQ(found->fields.at("address"), address) << line;
            EXPECT_EQ(found->fields.at("storageClass"), storage) << line;
        }
        // Fails the test when none of gdb's lines matched the patterns, which would otherwise
        // check nothing.
        EXPECT_GT(seen, 0) << function;
    }
}

// A function or variable without DW_AT_external is local to its unit, as nm shows it: lower case.
TEST_P(DwarvikTypesOracle, StaticFunctionsAndVariablesAreLocalToTheirUnit) {
    Oxf oxf(conversion.oxf);
    int checked = 0;
    for (const std::string& line : typesLinesOf(captureOutput({"arm-none-eabi-nm", elf}))) {
        std::istringstream in(line);
        std::string value, kind, name;
        // An undefined symbol has no address, so its line has two words and the third read fails.
        if (!(in >> value >> kind >> name))
            continue;
        const OxfRecord* s = oxf.symbol(name);
        // nm also lists symbols that the converter keeps as labels or not at all; these are not
        // compared.
        if (!s)
            continue;
        ++checked;
        bool local = std::islower(static_cast<unsigned char>(kind[0])) != 0;
        // A record without a storage class counts as global.
        EXPECT_EQ(s->fields.count("storageClass") ? s->fields.at("storageClass") : "global",
                  local ? "static" : "global")
            << line;
        // A local symbol must name its module and a global one must not.
        EXPECT_EQ(s->fields.count("module") != 0, local) << line;
        if (kind == "T" || kind == "t") {
            EXPECT_EQ(parseNumber(s->fields.at("address")), parseNumber("0x" + value)) << line;
            ASSERT_NE(oxf.type(s->fields.at("type")), nullptr) << line;
            EXPECT_EQ(oxf.type(s->fields.at("type"))->fields.at("kind"), "function") << line;
            EXPECT_TRUE(s->fields.count("location")) << "frame ranges of " << line;
        }
    }
    // Guards against a run in which nearly all lines were skipped.
    EXPECT_GE(checked, 12);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DwarvikTypesOracle,
                         ::testing::Values(Case{"types_thumb_le", nullptr}, Case{"types_arm_be", nullptr},
                                           Case{"types_thumb_le", "-comp ARM"}),
                         [](const auto& param) {
                             // Test names must be unique. The little-endian fixture is used twice,
                             // so the run with options gets a suffix.
                             return std::string(param.param.fixture) +
                                    (param.param.options ? "_arm_rules" : "");
                         });

// The function's frame: one Range per entry of its frame base location list, as readelf reads it.
TEST(DwarvikFrameOracle, FrameRangesFollowTheFrameBaseList) {
    std::string elf = typesFixture("types_thumb_le");
    Conversion c = convertWithDwarvik(elf);
    ASSERT_EQ(c.error, "");
    Oxf oxf(c.oxf);
    std::map<int, const OxfRecord*> ranges;
    for (const OxfRecord* r : c.oxf.all("Range"))
        ranges[r->index] = r;
    // readelf: "    00000058 00008026 00008028 (DW_OP_breg13 (r13): 0)"
    std::vector<std::tuple<uint32_t, uint32_t, int, int>> lists;
    // Takes begin, end, register and offset from entries that consist of one base register
    // operation; other lines of the dump, such as the headings, do not match.
    Regex entry(R"(^\s+[0-9a-f]+ ([0-9a-f]+) ([0-9a-f]+) \(DW_OP_breg(\d+) \(r\d+\): (-?\d+)\))");
    for (const std::string& line : typesLinesOf(captureOutput({"readelf", "--debug-dump=loc", elf}))) {
        RegexMatch m;
        if (regexSearch(line, m, entry))
            lists.emplace_back(std::stoul(m[1], nullptr, 16), std::stoul(m[2], nullptr, 16), std::stoi(m[3]),
                               std::stoi(m[4]));
    }
    ASSERT_FALSE(lists.empty());
    size_t matched = 0;
    for (const OxfRecord* s : oxf.symbols) {
        // Variables can have locations too, so a symbol counts here if its type is a function.
        if (!s->fields.count("location") || !oxf.type(s->fields.at("type")) ||
            oxf.type(s->fields.at("type"))->fields.at("kind") != "function")
            continue;
        // The Range records of a function are a run of consecutive indices, like the members of a
        // structure.
        int first = indexOf(s->fields.at("location"));
        int count = std::stoi(s->fields.at("locationCount"));
        for (int i = first; i < first + count; ++i) {
            const OxfRecord* r = ranges.at(i);
            uint32_t begin = parseNumber(r->fields.at("blkbegin"));
            // Entries are matched by begin address alone, and the end, register and offset are
            // then compared.
            auto it = std::find_if(lists.begin(), lists.end(),
                                   [&](const auto& e) { return std::get<0>(e) == begin; });
            ASSERT_NE(it, lists.end()) << std::hex << begin;
            auto [from, to, reg, offset] = *it;
            // Range addresses of an ARM file lose their Thumb bit.
            EXPECT_EQ(parseNumber(r->fields.at("blkend")), (to - 1) & ~1u);
            // The value packs a set top bit, the register in bits 24 to 27 and the offset in the
            // low 24 bits. Register 13 with offset 0 gives 0x8D000000, register 7 with offset 16
            // gives 0x87000010, and an offset of -8 leaves 0xFFFFF8 in the low bits.
            EXPECT_EQ(parseNumber(r->fields.at("value")), 0x80000000u +
                                                              (static_cast<uint32_t>(reg & 0xF) << 24) +
                                                              (static_cast<uint32_t>(offset) & 0xFFFFFF));
            EXPECT_EQ(r->fields.at("info"), "auto");
            ++matched;
        }
    }
    // The loop checks records against the list; this count shows that the list holds no entries
    // the records lack.
    EXPECT_EQ(matched, lists.size());
}

// A file without a symbol table still gives its globals.
TEST(DwarvikStrippedOracle, GlobalsOfAFileWithoutSymbolTableAreKept) {
    TempFolder folder;
    std::string stripped = folder.file("stripped.elf");
    bool ok = false;
    // The debugging sections are kept by name, because --strip-all would remove them together with
    // the symbol table.
    captureOutput({"arm-none-eabi-strip", "--strip-all", "--keep-section=.debug_*", "-o", stripped,
                   typesFixture("types_thumb_le")},
                  &ok);
    ASSERT_TRUE(ok);
    // Makes sure the symbol table is really gone, so that names and addresses can come from the
    // debugging information alone.
    ASSERT_EQ(captureOutput({"readelf", "-S", stripped}).find(".symtab"), std::string::npos);
    Conversion c = convertWithDwarvik(stripped);
    ASSERT_EQ(c.error, "");
    Oxf oxf(c.oxf);
    for (const std::string name : {"table", "num", "where", "plain", "cells", "compute", "main"}) {
        const OxfRecord* s = oxf.symbol(name);
        ASSERT_NE(s, nullptr) << name;
        std::string text = gdb(stripped, {"info address " + name});
        RegexMatch m;
        ASSERT_TRUE(regexSearch(text, m, Regex(R"(address (0x[0-9a-f]+))"))) << text;
        EXPECT_EQ(parseNumber(s->fields.at("address")), parseNumber(m[1])) << name;
    }
}

// The parameter is a fixture name. C++ fixtures may be absent where the cross compiler is, so the
// tests look for the file themselves before they convert it.
class DwarvikClassOracle : public ::testing::TestWithParam<const char*> {};

// Each member that is no bit field lies where gdb computes its address within an object at address 0,
// and the class has the size gdb gives.
void expectPlacesAndSizeGdbGives(const std::string& elf, const std::string& cls,
                                 const std::map<std::string, Layout>& converted, const std::string& size) {
    // Bit fields are left out because C++ has no address for them. The names kept here stay in
    // step with the commands, so an answer's position tells its member.
    std::vector<std::string> plain;
    std::vector<std::string> commands;
    for (const auto& [name, layout] : converted)
        if (layout.bits == 0 && name.find('.') == std::string::npos) { // gdb cannot name a _vptr.X
            plain.push_back(name);
            // With the object at address 0 a member's address is its offset, and /d makes gdb
            // print it in decimal.
            commands.push_back("print/d (int)&((" + cls + "*)0)->" + name);
        }
    commands.push_back("print sizeof(" + cls + ")");
    std::vector<std::string> answers;
    for (const std::string& line : typesLinesOf(gdb(elf, commands))) {
        RegexMatch m;
        // Each result is numbered "$1 = 8", "$2 = 12" and so on; error messages do not have this
        // form and are not collected.
        if (regexSearch(line, m, Regex(R"(^\$\d+ = (\d+))")))
            answers.push_back(m[1]);
    }
    // One answer per member and one for the size. If gdb refused a single command, the later
    // answers would be paired with the wrong members, so the comparison stops here.
    ASSERT_EQ(answers.size(), plain.size() + 1) << cls;
    // gdb answers in bytes, while a Layout counts bits.
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(converted.at(plain[i]).bitPosition, 8 * std::stoi(answers[i])) << cls << "::" << plain[i];
    EXPECT_EQ(size, answers.back()) << cls;
}

// Members of every base class are merged at their place in the derived class, as gdb computes the
// address of each member within an object at address 0.
TEST_P(DwarvikClassOracle, MembersOfBaseClassesLieAtTheirPlaceInTheDerivedClass) {
    std::string elf = typesFixture(GetParam());
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "no C++ cross compiler: " << elf;
    bool bigEndian = std::string(GetParam()).find("_be") != std::string::npos;
    Conversion c = convertWithDwarvik(elf);
    ASSERT_EQ(c.error, "");
    EXPECT_TRUE(c.oxf.hasComment("Scan_finished without warnings"));
    Oxf oxf(c.oxf);
    for (const std::string cls : {"Derived", "Deeper", "Base", "Other"}) {
        const OxfRecord* t = oxf.namedType("struct", cls);
        ASSERT_NE(t, nullptr) << cls;
        std::map<std::string, Layout> converted = convertedLayout(oxf, t, bigEndian);
        expectPlacesAndSizeGdbGives(elf, cls, converted, t->fields.at("size"));
        // The class's own bit fields as ptype/o shows them.
        for (const auto& [name, layout] : ptypeLayout(elf, cls)) {
            if (layout.bits != 0) {
                // A member missing from the conversion is created here with zeros and so shows up
                // as a difference instead of an exception.
                EXPECT_EQ(converted[name], layout) << cls << "::" << name;
            }
        }
    }
    // Deeper holds Base, Other, Derived's own and its own members.
    EXPECT_EQ(oxf.namedType("struct", "Deeper")->fields.at("count"), "9");
}

// Member functions defined outside their class, static members and a static function.
TEST_P(DwarvikClassOracle, MemberFunctionsAndStaticMembersGetTheirClassName) {
    std::string elf = typesFixture(GetParam());
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "no C++ cross compiler: " << elf;
    Conversion c = convertWithDwarvik(elf);
    ASSERT_EQ(c.error, "");
    Oxf oxf(c.oxf);
    for (const std::string name : {"Derived::total", "Derived::twice", "Derived::Derived", "Base::value",
                                   "Derived::instances", "run"}) {
        const OxfRecord* s = oxf.symbol(name);
        ASSERT_NE(s, nullptr) << name;
        std::string text = gdb(elf, {"info address " + name});
        RegexMatch m;
        ASSERT_TRUE(regexSearch(text, m, Regex(R"(address (0x[0-9a-f]+))"))) << text;
        // Bit 0 of a Thumb function's address marks the instruction set and is no part of the
        // place, so it is cleared from gdb's answer.
        EXPECT_EQ(parseNumber(s->fields.at("address")), parseNumber(m[1]) & ~1u) << name;
    }
    // The compiler-made "this" is kept, with the type of a pointer to its class.
    const OxfRecord* self = nullptr;
    for (const OxfRecord* s : oxf.symbols)
        if (unquote(s->fields.at("name")) == "this" && s->fields.at("storageClass") == "auto")
            self = s;
    // Without this check a missing "this" would be used as a null pointer below.
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(oxf.type(self->fields.at("type"))->fields.at("kind"), "pointer");
    EXPECT_EQ(oxf.symbol("localCount")->fields.at("storageClass"), "static");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DwarvikClassOracle,
                         ::testing::Values("classes_thumb_le", "classes_arm_be"));

// Has the same parameters as the class tests, but a suite of its own, so that it can run on the
// fixtures with namespaces.
class DwarvikCompletedClassOracle : public ::testing::TestWithParam<const char*> {};

// A class declared at unit level and completed by another entry: variables and derived classes get the
// complete class, as gdb reads it.
TEST_P(DwarvikCompletedClassOracle, DeclaredClassesResolveToTheEntryThatCompletesThem) {
    std::string elf = typesFixture(GetParam());
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "no C++ cross compiler: " << elf;
    // The fixture must show the case: a declaration that another entry completes.
    ASSERT_NE(captureOutput({"readelf", "--debug-dump=info", elf}).find("DW_AT_specification"),
              std::string::npos);
    Conversion c = convertWithDwarvik(elf);
    ASSERT_EQ(c.error, "");
    EXPECT_TRUE(c.oxf.hasComment("Scan_finished without warnings"));
    Oxf oxf(c.oxf);
    for (const auto& [variable, cls] :
         std::vector<std::pair<std::string, std::string>>{{"plain", "Shape"}, {"square", "Square"}}) {
        const OxfRecord* s = oxf.symbol(variable);
        ASSERT_NE(s, nullptr) << variable;
        const OxfRecord* t = oxf.type(s->fields.at("type"));
        ASSERT_NE(t, nullptr) << variable;
        ASSERT_EQ(t->fields.at("kind"), "struct") << variable;
        EXPECT_EQ(unquote(t->fields.at("name")), cls);
        // Passing false for the byte order does no harm with the big-endian fixture: it matters
        // for bit fields alone, and the helper skips these.
        expectPlacesAndSizeGdbGives(elf, cls, convertedLayout(oxf, t, false), t->fields.at("size"));
    }
    // The derived class keeps the members of its base.
    const OxfRecord* square = oxf.type(oxf.symbol("square")->fields.at("type"));
    std::map<std::string, Layout> members = convertedLayout(oxf, square, false);
    // The names have to be found through the variable's type, which shows that the derived class
    // was built on the completed base and not on its bare declaration.
    for (const std::string name : {"width", "side", "tag"})
        EXPECT_TRUE(members.count(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DwarvikCompletedClassOracle,
                         ::testing::Values("namespaces_thumb_le", "namespaces_arm_be"));

// Without -gstrict-dwarf GCC names the language standard (C99 and later) by its own code; the units
// must keep the language and the symbol types of the strict build.
TEST(DwarvikLanguageOracle, LaterLanguageCodesConvertLikeStrictBuilds) {
    const std::string sources = KIV_DWARVIK_SOURCES;
    struct Build {
        const char* compiler;
        const char* source;
        const char* standard;
        const char* language;
    };
    for (const Build& b : {Build{"arm-none-eabi-gcc", "types.c", "-std=c99", "c"},
                           Build{"arm-none-eabi-gcc", "types.c", nullptr, "c"},
                           Build{"arm-none-eabi-g++", "classes.cpp", "-std=c++14", "cpp"}}) {
        // One folder for both builds of a pair, kept until the dump of plain.elf below has been
        // read.
        TempFolder work;
        std::vector<Conversion> conversions;
        // The strict build comes first, so conversions[0] is the reference and conversions[1] the
        // build under test.
        for (bool strict : {true, false}) {
            const std::string elf = work.file(strict ? "strict.elf" : "plain.elf");
            std::vector<std::string> argv = {b.compiler, "-mthumb",   "-gdwarf-2",
                                             "-O0",      "-nostdlib", "-fno-exceptions",
                                             "-o",       elf,         sources + "/" + b.source};
            // Position 5 is -fno-exceptions. The C compiler does without it, and for C++ another
            // option is put in front of it.
            if (std::string(b.compiler).find("g++") == std::string::npos)
                argv.erase(argv.begin() + 5);
            else
                argv.insert(argv.begin() + 5, "-fno-rtti");
            // The options are edited from the back of the list to the front: an insertion at 1 or
            // 3 made earlier would shift position 5 and remove the wrong one.
            if (strict)
                argv.insert(argv.begin() + 3, "-gstrict-dwarf");
            if (b.standard)
                argv.insert(argv.begin() + 1, b.standard);
            bool ok = false;
            captureOutput(argv, &ok);
            if (!ok)
                KIV_TOOL_MISSING() << "no cross compiler: " << b.compiler;
            conversions.push_back(convertWithDwarvik(elf));
            ASSERT_EQ(conversions.back().error, "") << b.source;
        }
        // The fixture must show the case: the plain build names a later language code.
        const std::string info = captureOutput({"readelf", "--debug-dump=info", work.file("plain.elf")});
        if (std::string(b.language) == "c") {
            ASSERT_NE(info.find("(ANSI C99)"), std::string::npos) << b.source;
        }
        // Type records may be numbered apart; a symbol's type is compared by what its record says.
        auto summary = [](const Conversion& c) {
            std::map<std::string, std::string> types;
            for (const OxfRecord* r : c.oxf.all("Type")) {
                std::string text = r->fields.at("kind");
                for (const char* field : {"name", "size", "count"})
                    if (r->fields.count(field))
                        text += " " + r->fields.at(field);
                types["@Type." + std::to_string(r->index)] = text;
            }
            auto typeOf = [&](const OxfRecord* r) -> std::string {
                if (!r->fields.count("type"))
                    return "";
                const std::string& type = r->fields.at("type");
                // A reference is replaced by the text of its record; a basic name has no record
                // and stands for itself.
                return types.count(type) ? types.at(type) : type;
            };
            std::vector<std::string> rows;
            for (const OxfRecord* r : c.oxf.all("Module"))
                rows.push_back("module " + unquote(r->fields.at("name")) + " " + r->fields.at("language"));
            for (const OxfRecord* r : c.oxf.all("Symbol"))
                rows.push_back("symbol " + unquote(r->fields.at("name")) + " " + typeOf(r));
            return rows;
        };
        const std::vector<std::string> strict = summary(conversions[0]), plain = summary(conversions[1]);
        // Two empty lists would be equal, so the reference must hold something.
        ASSERT_FALSE(strict.empty());
        EXPECT_EQ(plain, strict) << b.source;
        // Equality alone would also hold if both builds got the same wrong language, so the
        // expected one is checked by name.
        for (const OxfRecord* r : conversions[1].oxf.all("Module"))
            EXPECT_EQ(r->fields.at("language"), b.language) << b.source;
        EXPECT_FALSE(conversions[1].oxf.hasComment("Unknown language identifier")) << b.source;
    }
}

} // namespace
