// The scanner library on small images made in the test: refusals, damaged headers and debugging
// information that a compiler of our tool chain does not write.

#include "DwarvikState.h"
#include "ElfBuilder.h"
#include "OxfText.h"
#include "OxfWriter.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Checks the converter against ELF images assembled byte by byte, so that damage and rare DWARF
// values can be placed exactly. The DWARF tests append units with appendUnit and put them in a
// DebugImage, whose build() adds the code, abbreviations and line table. convertImage writes such
// bytes to a temporary file and returns the records, comments and error text. Tests of ELF damage
// patch an ElfBuilder image at fixed header offsets instead. Units, abbreviations and line table
// carry no names for their values, so the helpers must agree on order, forms and addresses.
constexpr uint32_t kCompileUnitLow = 0x100;
// The limits match the .text section of DebugImage::build, 0x100 bytes at 0x100, and the line
// program's addresses must fall between them.
constexpr uint32_t kCompileUnitHigh = 0x200;

// Abbreviation 1: a compile unit without children (name, stmt_list, low_pc, high_pc, language).
// Abbreviation 2: the same with stmt_list in DW_FORM_sec_offset (0x17), a form DWARF 2 does not have.
std::vector<uint8_t> abbrevTable() {
    std::vector<uint8_t> a;
    // Both forms take four bytes in 32-bit DWARF, so appendUnit writes the same bytes for either
    // abbreviation.
    for (uint32_t stmtForm : {0x06u, 0x17u}) {
        appendUleb(a, stmtForm == 0x06 ? 1 : 2);
        appendUleb(a, 0x11);
        a.push_back(0);
        // Pairs of attribute and form. Their order is the order in which appendUnit writes the
        // values, so a change here needs the same change there.
        for (uint32_t pair : {0x03u, 0x08u, 0x10u, stmtForm, 0x11u, 0x01u, 0x12u, 0x01u, 0x13u, 0x0Bu})
            appendUleb(a, pair);
        a.push_back(0);
        a.push_back(0);
    }
    // A code of 0 ends the table, which is 31 bytes long: two declarations of 15 bytes and this
    // one.
    a.push_back(0);
    return a;
}

void appendUnit(std::vector<uint8_t>& info, uint32_t abbrev, uint16_t version, const std::string& name,
                uint32_t language) {
    // The unit's length depends on its name, so a zero holds the place until the unit is complete.
    // Appending to info lets one image hold several units.
    size_t start = info.size();
    appendLe32(info, 0);
    appendLe16(info, version);
    // Offset of the abbreviation table, six bytes into the unit; the test of damaged units
    // overwrites it there.
    appendLe32(info, 0);
    info.push_back(4);
    appendUleb(info, abbrev);
    appendText(info, name);
    // Offset 0 into .debug_line: units of one image share its single line table.
    appendLe32(info, 0);
    appendLe32(info, kCompileUnitLow);
    appendLe32(info, kCompileUnitHigh);
    // The abbreviation gives the language in one byte, so a code above 0xFF would be cut.
    info.push_back(static_cast<uint8_t>(language));
    // The length leaves out its own four bytes.
    putLe32(info, start, static_cast<uint32_t>(info.size() - start - 4));
}

// A line program for a.c: line 1 at 0x100 (twice), line 5 at 0x104, then a special opcode to line 6
// at 0x10c, and the end of the sequence.
std::vector<uint8_t> lineProgram() {
    // An extended opcode: 0, a length of 5, then operation 2 (set address), whose four address
    // bytes follow.
    std::vector<uint8_t> program = {0, 5, 2};
    appendLe32(program, 0x100);
    program.push_back(1);                           // copy: line 1 at 0x100
    program.insert(program.end(), {2, 2, 1});       // advance_pc 2 instructions, copy: line 1 again
    program.insert(program.end(), {3, 4, 1});       // advance_line 4, copy: line 5 at 0x104
    // 0x4B is 75, and 75 - 13 (opcode base) = 62. With a line range of 14, 62 / 14 = 4
    // instructions or 8 bytes, and the remainder 6 plus the line base -5 gives 1 line.
    program.push_back(0x4B);                        // special: +8 bytes, +1 line
    program.insert(program.end(), {2, 4, 0, 1, 1}); // advance_pc, end_sequence
    return program;
}

std::vector<uint8_t> lineTable(uint16_t version, uint8_t lineRange,
                               const std::vector<uint8_t>& program = lineProgram()) {
    // The header is built apart because both length fields in front of it depend on its size.
    std::vector<uint8_t> header;
    header.push_back(2);                        // minimum instruction length
    header.push_back(1);                        // default is_stmt
    header.push_back(static_cast<uint8_t>(-5)); // line base
    header.push_back(lineRange);
    header.push_back(13); // opcode base
    // Operand counts of standard opcodes 1 to 12; an opcode base of 13 calls for exactly twelve.
    for (uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1})
        header.push_back(n);
    header.push_back(0); // no include directories
    appendText(header, "a.c");
    // Directory, time and length of a.c, then the zero that ends the file list.
    header.insert(header.end(), {0, 0, 0, 0});
    std::vector<uint8_t> t;
    // The total counts what follows it: 2 bytes of version, 4 of header length, the header and the
    // program.
    appendLe32(t, static_cast<uint32_t>(2 + 4 + header.size() + program.size()));
    appendLe16(t, version);
    // Counted from behind this field, so it leads to the first byte of the program.
    appendLe32(t, static_cast<uint32_t>(header.size()));
    t.insert(t.end(), header.begin(), header.end());
    t.insert(t.end(), program.begin(), program.end());
    return t;
}

// An image with one code section and debugging information. A test fills info with appendUnit
// before build(); the other fields default to a table that converts, and a test changes just the
// one it is about.
struct DebugImage {
    std::vector<uint8_t> info;
    uint16_t lineVersion = 2;
    uint8_t lineRange = 14;
    std::vector<uint8_t> program = lineProgram();

    std::vector<uint8_t> build() const {
        ElfBuilder elf;
        // Type 1 and flags 6 make this loaded, executable program data, covering the addresses
        // 0x100 to 0x1FF that the units claim.
        int text = elf.add({".text", 1, 6, 0x100, std::vector<uint8_t>(0x100, 0x11), 0, 0, 4});
        elf.segments.push_back({text, 0x100, 0, 5});
        elf.add({".debug_info", 1, 0, 0, info, 0, 0, 1});
        elf.add({".debug_abbrev", 1, 0, 0, abbrevTable(), 0, 0, 1});
        elf.add({".debug_line", 1, 0, 0, lineTable(lineVersion, lineRange, program), 0, 0, 1});
        return elf.build();
    }
};

Conversion convertImage(const std::vector<uint8_t>& bytes) {
    // The folder has to live until the conversion has returned, since the converter reads the
    // image by its path.
    TempFolder folder;
    std::string path = writeTempFile(folder.path().string(), "t.elf", bytes);
    return convertWithDwarvik(path);
}

// Address and line number of the Line records in file order, so a comparison also checks their
// order. A record without one of the two fields throws.
std::vector<std::pair<uint32_t, int>> lines(const OxfFile& oxf) {
    std::vector<std::pair<uint32_t, int>> result;
    for (const OxfRecord* r : oxf.all("Line"))
        result.emplace_back(parseNumber(r->fields.at("address")), std::stoi(r->fields.at("number")));
    return result;
}

// A comment stays one line of the text: its line ends are written escaped, also in the longest text a
// comment takes, and a warning is counted.
TEST(DwarvikTest, CommentsKeepTheirLineEndsEscapedOnOneLine) {
    TempFolder folder;
    const std::string path = folder.file("comments.oxf");
    DwarvikState& s = dwarvik();
    // The state outlives this test, so the count is compared with its value from before and put
    // back afterwards.
    const unsigned warnings = s.warnings;
    ASSERT_TRUE(OpenOxfOutput(path.c_str()));
    WriteOxfComment("name %s", "a\r\nb");
    WriteOxfComment("%s", std::string(3000, '\n').c_str());
    WriteOxfWarning("**** %d left", 7);
    // The output is closed before it is read back, so that buffered text has reached the file.
    CloseOxfOutput();
    EXPECT_EQ(s.warnings, warnings + 1);
    s.warnings = warnings;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string escaped;
    // 2047 of the 3000 line ends are kept, and each becomes two characters, so this comment's text
    // is 4094 characters long.
    for (int i = 0; i < 2047; ++i) // what the longest comment keeps of the text
        escaped += "\\n";
    const std::string expected = "// name a\\r\\nb\r\n// " + escaped + "\r\n// **** 7 left\r\n";
    // Opening the output may write text of its own, so the end of the file is compared. Without
    // this check a shorter file would make the subtraction below wrap.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

TEST(DwarvikTest, LineRunsGiveOneRecordAtTheirFirstAddress) {
    DebugImage image;
    appendUnit(image.info, 1, 2, "a.c", 1);
    Conversion c = convertImage(image.build());
    ASSERT_TRUE(c.loaded);
    EXPECT_EQ(c.error, "");
    std::vector<std::pair<uint32_t, int>> expected = {{0x100, 1}, {0x104, 5}, {0x10c, 6}};
    EXPECT_EQ(lines(c.oxf), expected);
    ASSERT_EQ(c.oxf.all("Source").size(), 1u);
    EXPECT_EQ(unquote(c.oxf.all("Source")[0]->fields.at("path")), "a.c");
    EXPECT_TRUE(c.oxf.hasComment("Scan_finished without warnings (0)"));
}

// The line register is unsigned: an advance that carries it past the largest line wraps, and the
// converter goes on to write the database.
TEST(DwarvikTest, ALineAdvancePastTheLargestLineWrapsAndTheProgramConverts) {
    DebugImage image;
    appendUnit(image.info, 1, 2, "a.c", 1);
    image.program = {0, 5, 2};
    appendLe32(image.program, 0x100);
    image.program.insert(image.program.end(), {3, 0xFE, 0xFF, 0xFF, 0xFF, 0x07, 1}); // to line 0x7FFFFFFF
    image.program.insert(image.program.end(), {2, 2, 3, 2, 1});                      // +2 lines at 0x104
    image.program.insert(image.program.end(), {2, 4, 0, 1, 1});
    TempFolder folder;
    const std::string input = writeTempFile(folder.path().string(), "wraps.elf", image.build());
    bool ok = false;
    // The whole program runs here, not the library alone, so that writing the database from the
    // wrapped number is covered too.
    const std::string out = captureOutput({std::string(KIV_BIN_DIR) + "/Filverto", "-q", "-c", input}, &ok);
    ASSERT_TRUE(ok) << out;
    EXPECT_TRUE(std::filesystem::exists(folder.file("wraps.kdb"))) << out;
    std::ifstream text(folder.file("wraps.oxf"), std::ios::binary);
    const OxfFile oxf = parseOxf({std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>()});
    ASSERT_EQ(oxf.all("Line").size(), 2u);
    EXPECT_EQ(oxf.all("Line")[0]->fields.at("number"), "2147483647");
    EXPECT_EQ(parseNumber(oxf.all("Line")[1]->fields.at("address")), 0x104u);
    // 0x7FFFFFFF + 2 in 32 bits, as the record's signed number field holds it.
    EXPECT_EQ(oxf.all("Line")[1]->fields.at("number"), "-2147483647");
}

TEST(DwarvikTest, UnreadableLineTablesAreReported) {
    struct Case {
        uint16_t version;
        uint8_t lineRange;
        const char* message;
    };
    // Special opcodes are divided by the line range, so 0 cannot be used. Either table costs the
    // file its Line records and one warning, but not its conversion.
    for (const Case& k : {Case{5, 14, "**** Line table version 5"}, Case{2, 0, "line range of 0"}}) {
        DebugImage image;
        image.lineVersion = k.version;
        image.lineRange = k.lineRange;
        appendUnit(image.info, 1, 2, "a.c", 1);
        Conversion c = convertImage(image.build());
        EXPECT_EQ(c.error, "");
        EXPECT_TRUE(c.oxf.all("Line").empty()) << k.message;
        EXPECT_TRUE(c.oxf.hasComment(k.message)) << k.message;
        EXPECT_TRUE(c.oxf.hasComment("**** Scan_finished with 1 warnings")) << k.message;
    }
}

TEST(DwarvikTest, UnknownFormStopsOnlyItsUnit) {
    DebugImage image;
    // Abbreviation 2 brings the form the reader does not know; the unit behind it uses the plain
    // one.
    appendUnit(image.info, 2, 4, "first.c", 1);
    appendUnit(image.info, 1, 2, "second.c", 1);
    Conversion c = convertImage(image.build());
    EXPECT_EQ(c.error, "");
    EXPECT_TRUE(c.oxf.hasComment("**** Unknown attribute form=0x17"));
    std::vector<const OxfRecord*> modules = c.oxf.all("Module");
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(unquote(modules[0]->fields.at("name")), "second");
    // Both units point at the same line table, so 3 records and not 6 show that the first unit
    // gave none.
    EXPECT_EQ(lines(c.oxf).size(), 3u);
}

TEST(DwarvikTest, LanguagesWithoutOxfNameDoNotFailTheConversion) {
    struct Case {
        uint32_t code;
        const char* language;
        bool warns;
    };
    // Code 9 is accepted quietly as "unknown", while 0x2d falls back to "asm" and is reported;
    // neither sets an error.
    for (const Case& k : {Case{1, "c", false}, Case{4, "cpp", false}, Case{9, "unknown", false},
                          Case{0x0c, "c", false}, Case{0x1d, "c", false}, Case{0x2c, "c", false},
                          Case{0x19, "cpp", false}, Case{0x1a, "cpp", false}, Case{0x21, "cpp", false},
                          Case{0x2a, "cpp", false}, Case{0x2b, "cpp", false}, Case{0x2d, "asm", true}}) {
        DebugImage image;
        appendUnit(image.info, 1, 2, "a.c", k.code);
        Conversion c = convertImage(image.build());
        EXPECT_EQ(c.error, "");
        ASSERT_EQ(c.oxf.all("Module").size(), 1u) << k.code;
        EXPECT_EQ(c.oxf.all("Module")[0]->fields.at("language"), k.language);
        EXPECT_EQ(c.oxf.hasComment("Unknown language identifier"), k.warns) << k.code;
    }
}

TEST(DwarvikTest, DamagedOrForeignImagesAreRefused) {
    ElfBuilder elf;
    elf.add({".text", 1, 6, 0x8000, std::vector<uint8_t>(16, 0), 0, 0, 4});
    std::vector<uint8_t> good = elf.build();
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
        const char* error;
    };
    // Offsets are those of the 32-bit ELF header: 4 class, 16 type, 28 and 32 the places of the
    // program and section headers, 46 section header size, 48 section count. The type shows the
    // byte order, so a value such as 0x0202, which reads the same both ways, decides nothing.
    const Case cases[] = {
        {"64-bit class", 4, 2, 1, "input file is not a 32-bit ELF file"},
        {"no type", 16, 0, 2, "Not supported ELF type (cannot deduct the ELF endianess)"},
        {"mixed type bytes", 16, 0x0202, 2, "Not supported ELF type (cannot deduct the ELF endianess)"},
        {"section headers past the end", 32, 0x7FFFFFF0, 4,
         "damaged ELF file: header tables lie outside the file"},
        {"too many sections", 48, 0xFFFF, 2, "damaged ELF file: header tables lie outside the file"},
        {"program headers past the end", 28, 0x10000, 4,
         "damaged ELF file: header tables lie outside the file"},
        {"section stride of 0", 46, 0, 2, "damaged ELF file: header tables lie outside the file"},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bytes = good;
        // The image has no segments, so the count at 44 is set to 1 to make the reader need the
        // program headers at the bad offset.
        if (k.what == std::string("program headers past the end"))
            putLe16(bytes, 44, 1);
        if (k.width == 1)
            bytes[k.at] = static_cast<uint8_t>(k.value);
        else if (k.width == 2)
            putLe16(bytes, k.at, k.value);
        else
            putLe32(bytes, k.at, k.value);
        Conversion c = convertImage(bytes);
        EXPECT_EQ(c.error, k.error) << k.what;
    }
    // The untouched image converts, so the refusals above come from the patched values.
    EXPECT_EQ(convertImage(good).error, "");
}

// Damage that takes the symbol table or the section names whole refuses the file, as a program without
// them would load as nothing; names that start inside the file are read as far as it holds them.
TEST(DwarvikTest, DamageThatTakesAWholePartRefusesTheFile) {
    // These strings must outlive the table below, which keeps pointers into them.
    const std::string symbols = "damaged ELF file: its symbol table cannot be read";
    const std::string names = "damaged ELF file: its section names cannot be read";
    struct Case {
        const char* what;
        const char* error; // "" when the label fn is read
    };
    const Case cases[] = {
        {"whole", ""},
        {"symbol entries of 0 bytes", symbols.c_str()},
        {"symbol table past the end", symbols.c_str()},
        {"symbol names in a section that does not exist", symbols.c_str()},
        {"name table index not below the section count", names.c_str()},
        {"name table past the end", names.c_str()},
        {"name table claiming more than the file", ""},
    };
    for (const Case& k : cases) {
        const std::string what = k.what;
        ElfBuilder elf;
        elf.add({".text", 1, 6, 0x8000, std::vector<uint8_t>(16, 0), 0, 0, 4});
        // Two entries of 16 bytes. The first stays zero, as ELF demands; the second has its name
        // offset at 16, address at 20, type at 28 and section index at 30.
        std::vector<uint8_t> entries(32, 0);
        putLe32(entries, 16, 1);
        putLe32(entries, 20, 0x8000);
        entries[28] = 0x12; // global function
        putLe16(entries, 30, 1);
        int strtab = elf.add({".strtab", 3, 0, 0, {0, 'f', 'n', 0}, 0, 0, 1});
        elf.add({".symtab", 2, 0, 0, entries, static_cast<uint32_t>(strtab), 16, 4});
        // The symbol table was added last, so back() is its section and the fields can be changed
        // before the image is built.
        if (what == "symbol entries of 0 bytes")
            elf.sections.back().entsize = 0;
        if (what == "symbol names in a section that does not exist")
            elf.sections.back().link = 40;
        std::vector<uint8_t> bytes = elf.build();
        // The remaining damage is patched into the finished bytes, where the header table's place
        // and the section count can be read.
        const uint32_t shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | bytes[35] << 24;
        const uint32_t shnum = bytes[48] | bytes[49] << 8;
        // A section header takes 40 bytes. Number 3 is .symtab, behind the empty section, .text
        // and .strtab; the name table is the last one. Within a header, 16 is the file offset and
        // 20 the size.
        const size_t symtab = shoff + 40 * 3, shstrtab = shoff + 40 * (shnum - 1);
        if (what == "symbol table past the end")
            putLe32(bytes, symtab + 20, 0x7FFFFFF0);
        if (what == "name table index not below the section count")
            putLe16(bytes, 50, 99);
        if (what == "name table past the end")
            putLe32(bytes, shstrtab + 16, static_cast<uint32_t>(bytes.size() + 0x100));
        // Just the size is wrong here: the names still start inside the file, so it converts.
        if (what == "name table claiming more than the file")
            putLe32(bytes, shstrtab + 20, 0x7FFFFFF0);
        Conversion c = convertImage(bytes);
        EXPECT_EQ(c.error, k.error) << what;
        if (*k.error == 0) {
            ASSERT_EQ(c.oxf.all("Symbol").size(), 1u) << what;
            EXPECT_EQ(unquote(c.oxf.all("Symbol")[0]->fields.at("name")), "fn");
        }
    }
}

// Units whose abbreviations damage took: a file that keeps a unit it can read converts, one that keeps
// none is refused.
TEST(DwarvikTest, DebuggingInformationIsRefusedOnlyWhenDamageLeavesNoUnit) {
    for (int damaged : {0, 1}) {
        DebugImage image;
        appendUnit(image.info, 1, 2, "first.c", 1);
        const size_t second = image.info.size();
        appendUnit(image.info, 1, 2, "second.c", 1);
        // The abbreviation offset lies 6 bytes into a unit, and 0x1000 is far beyond the 31 bytes
        // of the table.
        putLe32(image.info, damaged == 0 ? 6 : second + 6, 0x1000); // past the abbreviation table
        Conversion c = convertImage(image.build());
        EXPECT_TRUE(c.oxf.hasComment("**** ReadDebugSection2: cannot find abbrev decl=1")) << damaged;
        // Damage in the first unit also costs the intact second one, so nothing is left and the
        // file is refused; damage in the second leaves the first.
        if (damaged == 0) {
            EXPECT_EQ(c.error, "damaged ELF file: none of its debugging information can be read");
            continue;
        }
        EXPECT_EQ(c.error, "");
        ASSERT_EQ(c.oxf.all("Module").size(), 1u);
        EXPECT_EQ(unquote(c.oxf.all("Module")[0]->fields.at("name")), "first");
    }
}

TEST(DwarvikTest, CheckAcceptsElfFilesOnly) {
    TempFolder folder;
    ElfBuilder elf;
    std::string good = writeTempFile(folder.path().string(), "a.elf", elf.build());
    // With 64 bytes the text is longer than a 32-bit ELF header, so its content and not its length
    // must get it refused.
    std::string text = writeTempFile(folder.path().string(), "b.txt", std::vector<uint8_t>(64, 'x'));
    // The right first four bytes are not enough without the rest of the header.
    std::string shortFile = writeTempFile(folder.path().string(), "c.elf", {0x7F, 'E', 'L', 'F'});
    EXPECT_EQ(checkWithDwarvik(good), 1);
    // An input may list several files joined by '+', with an address in parentheses behind a name.
    EXPECT_EQ(checkWithDwarvik(good + "+" + good + "(0x1000)"), 1);
    EXPECT_EQ(checkWithDwarvik(text), 0);
    EXPECT_EQ(checkWithDwarvik(shortFile), 0);
    EXPECT_EQ(checkWithDwarvik(folder.file("missing.elf")), 0);
    // The list reads as the converter reads it: '\' separates folders and a name is found without regard
    // to case.
    const std::string written = folder.path().string() + "\\A.ELF";
    EXPECT_EQ(checkWithDwarvik(written + "(0x10)+" + good), 1);
    Conversion c = convertWithDwarvik(written);
    EXPECT_EQ(c.error, "");
    // The name is kept as it was written, not as it was found on disk.
    EXPECT_EQ(c.oxf.attrib("MULTI_NAME0"), written);
}

} // namespace
