// The scanner library on TI COFF executables with DWARF 2 sections. No tool here writes TI COFF, so the
// images are made byte by byte; the DWARF of the full conversion is taken from a compiled ELF fixture.

#include "CoffReader.h"
#include "DwarvikState.h"
#include "ElfBuilder.h"
#include "OracleTool.h"
#include "OxfText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace {

// Builds a TI COFF image in memory from public fields that a test fills in or alters before
// calling build(). The parts follow one another as file header, optional header, section headers,
// section contents, symbols, string table. Numbers are written low byte first whatever the magic
// says, so a test that wants the other byte order must swap the fields itself.
struct CoffBuilder {
    struct Section {
        // Up to eight characters stand in the header itself. A longer name such as .debug_info
        // goes to the string table, which is how the tests get .debug_frame there.
        std::string name;
        uint32_t paddr = 0, vaddr = 0;
        std::vector<uint8_t> data;
        uint32_t flags = 0;
    };
    struct Symbol {
        std::string name;
        uint32_t value = 0;
        // Each must fit the 18 bytes of a symbol entry, since build() copies it without checking
        // the length.
        std::vector<std::string> aux; // auxiliary entries, given as the name bytes they start with
    };

    // These are the first two bytes of the file, kept apart so that a test can exchange them: C2
    // 00 is the usual order, 00 C2 the other one.
    uint8_t magicLow = 0xC2, magicHigh = 0x00;
    uint16_t flags = 0x0102; // executable, little-endian
    uint16_t target = 0x97;
    uint32_t entry = 0x8001;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    // They belong to no section or symbol and come after all long names of those.
    std::vector<std::string> strings; // further names of the string table

    // Where build() put things, for tests that damage them.
    size_t sectionHeaders = 0;
    size_t symbolTable = 0;
    // Offset of the table's four size bytes, not of its first name. Like the two offsets above, it
    // is valid only after build() has run.
    size_t stringTable = 0;

    std::vector<uint8_t> build() {
        // The table starts with its own size in four bytes, filled in at the end, so the first
        // name gets offset 4 and not 0.
        std::vector<uint8_t> stringBytes(4, 0);
        auto longName = [&](const std::string& name) {
            uint32_t at = static_cast<uint32_t>(stringBytes.size());
            appendText(stringBytes, name);
            return at;
        };
        // The eight name bytes at the given place must already exist and be zero. A short name is
        // padded by those zeros, and a long one leaves the first four zero, which tells a reader
        // that the next four are an offset into the string table.
        auto putName = [&](std::vector<uint8_t>& b, size_t at, const std::string& name) {
            if (name.size() <= 8)
                std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
            else
                putLe32(b, at + 4, longName(name));
        };

        std::vector<uint8_t> b(22, 0);
        b[0] = magicLow;
        b[1] = magicHigh;
        putLe16(b, 2, static_cast<uint32_t>(sections.size()));
        // Size of the optional header that follows the 22 bytes; the section headers begin behind
        // it, at 22 + 28 = 50.
        putLe16(b, 16, 28);
        putLe16(b, 18, flags);
        putLe16(b, 20, target);
        b.resize(22 + 28, 0);
        putLe16(b, 22, 0x108);
        // Offset 16 within the optional header, 22 + 16 = 38.
        putLe32(b, 38, entry);
        sectionHeaders = b.size();
        // Room for all headers is made before any contents are appended, so the headers stay
        // together while the loop below grows the image behind them.
        b.resize(b.size() + 48 * sections.size(), 0);
        for (size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            size_t h = sectionHeaders + 48 * i;
            putName(b, h, s.name);
            putLe32(b, h + 8, s.paddr);
            putLe32(b, h + 12, s.vaddr);
            putLe32(b, h + 16, static_cast<uint32_t>(s.data.size()));
            // The contents are appended just below, so the present end of the image is where they
            // will start. In armProgram() six headers end at 50 + 6 * 48 = 338, which is the
            // pointer of .text; .data follows at 338 + 512 = 850. A section without contents gets
            // 0.
            putLe32(b, h + 20, s.data.empty() ? 0 : static_cast<uint32_t>(b.size()));
            putLe32(b, h + 40, s.flags);
            b.insert(b.end(), s.data.begin(), s.data.end());
        }
        symbolTable = b.size();
        uint32_t count = 0;
        for (const Symbol& sym : symbols) {
            size_t at = b.size();
            b.resize(at + 18, 0);
            putName(b, at, sym.name);
            putLe32(b, at + 8, sym.value);
            // Readers need this number to step over the auxiliary entries, which have the same
            // 18-byte size as symbols.
            b[at + 17] = static_cast<uint8_t>(sym.aux.size());
            for (const std::string& aux : sym.aux) {
                size_t a = b.size();
                b.resize(a + 18, 0);
                std::copy(aux.begin(), aux.end(), b.begin() + static_cast<std::ptrdiff_t>(a));
            }
            // The header counts entries, not symbols: the four symbols and one auxiliary entry of
            // armProgram() give 5. A reader finds the string table at the symbol table plus 18
            // times this number, so a wrong count would misplace it.
            count += 1 + static_cast<uint32_t>(sym.aux.size());
        }
        putLe32(b, 8, static_cast<uint32_t>(symbolTable));
        putLe32(b, 12, count);
        for (const std::string& s : strings)
            longName(s);
        // The size includes its own four bytes, so an empty table has size 4. It is written last
        // because section names, symbol names and the extra strings all lengthen the table.
        putLe32(stringBytes, 0, static_cast<uint32_t>(stringBytes.size()));
        stringTable = b.size();
        b.insert(b.end(), stringBytes.begin(), stringBytes.end());
        return b;
    }
};

// A compile unit named a.c, without code addresses, with its abbreviation table.
void addSmallDebugInfo(CoffBuilder& coff) {
    std::vector<uint8_t> abbrev = {1, 0x11, 0, 0x03, 0x08, 0x13, 0x0B, 0, 0, 0};
    std::vector<uint8_t> info;
    appendUnitHeader(info);
    info.push_back(1);
    appendText(info, "a.c");
    info.push_back(1);
    // The length can be set only when the unit is complete, and it does not count its own four
    // bytes.
    putLe32(info, 0, static_cast<uint32_t>(info.size() - 4));
    coff.sections.push_back({".debug_info", 0, 0, info, 0});
    coff.sections.push_back({".debug_abbrev", 0, 0, abbrev, 0});
    // Only the name matters to the check tests' rule that a file must name .debug_frame; the
    // contents are eight zero bytes.
    coff.sections.push_back({".debug_frame", 0, 0, std::vector<uint8_t>(8, 0), 0});
}

// An ARM program: code at 0x100 (loaded at 0x100, run at 0x8100), data at 0x400, mode symbols and a
// literal inside the code.
CoffBuilder armProgram() {
    // Tests rely on the order of the sections: .text is 0, .data is 1, and .debug_info is 3
    // because .bss stands before it.
    CoffBuilder coff;
    std::vector<uint8_t> code(0x200);
    // The bytes count up and wrap after 0xFF, so a body taken from a slightly wrong file offset
    // would not compare equal.
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<uint8_t>(i);
    // Load and run address differ on purpose: Code records are expected at the run address, code
    // attributes at the load address, and mixing them up would show.
    coff.sections.push_back({".text", 0x100, 0x8100, code, 0x20});
    coff.sections.push_back({".data", 0x400, 0x400, {1, 2, 3, 4}, 0x40});
    coff.sections.push_back({".bss", 0x500, 0x500, {}, 0x80});
    addSmallDebugInfo(coff);
    // The auxiliary entry would read as a mode symbol if it were not skipped.
    coff.symbols = {
        {"$CODE16", 0x100, {"$CODE32"}}, {"CON1", 0x120, {}}, {"main", 0x130, {}}, {"$CODE32", 0x200, {}}};
    return coff;
}

std::string writeImage(TempFolder& folder, const std::vector<uint8_t>& bytes, const char* name = "t.out") {
    return writeTempFile(folder.path().string(), name, bytes);
}

// Both ends belong to the range, so neighbours meet as 0xFF and 0x100. The default comparison lets
// whole lists be compared at once.
struct Range {
    uint32_t min, max, attr;
    bool operator==(const Range&) const = default;
};

// The address of a Code record and whether it is marked as data.
std::pair<uint32_t, bool> codeAddress(const OxfRecord* r) {
    // The field is either a bare number or one behind the word data and a blank. Five characters
    // are cut off then, so "data 0x400" gives 0x400 and true. A record without the field makes
    // at() throw.
    std::string text = r->fields.at("address");
    bool data = text.rfind("data ", 0) == 0;
    return {parseNumber(data ? text.substr(5) : text), data};
}

std::vector<Range> codeAttrs(const OxfFile& oxf) {
    std::vector<Range> result;
    for (const OxfRecord* r : oxf.all("CodeAttr"))
        result.push_back({parseNumber(r->fields.at("minAddr")), parseNumber(r->fields.at("maxAddr")),
                          parseNumber(r->fields.at("attr"))});
    return result;
}

TEST(DwarvikCoff, TargetCodeFromTheHeader) {
    struct Case {
        uint8_t bytes[6]; // magic, flags, target as they stand in the file
        const char* code;
        bool bigEndian;
    };
    // Flags are read low byte first in the usual order: 02 01 is 0x0102, executable and
    // little-endian, while 02 00 is 0x0002, executable and big-endian. The last letter of the
    // code, L or B, follows the same bit. An unknown target still gets a code, with x in the
    // middle.
    const Case cases[] = {
        {{0xC2, 0x00, 0x02, 0x01, 0x97, 0x00}, "CAL", false},
        {{0xC1, 0x00, 0x02, 0x01, 0x92, 0x00}, "C2L", false},
        {{0xC2, 0x00, 0x02, 0x00, 0x9D, 0x00}, "C8B", true},
        {{0xC2, 0x00, 0x02, 0x01, 0x93, 0x00}, "C3L", false},
        {{0xC2, 0x00, 0x02, 0x01, 0x98, 0x00}, "C4L", false},
        {{0xC2, 0x00, 0x02, 0x01, 0x9C, 0x00}, "C5L", false},
        {{0xC2, 0x00, 0x02, 0x01, 0x99, 0x00}, "C6L", false},
        {{0xC2, 0x00, 0x02, 0x01, 0x34, 0x12}, "CxL", false},
        // The other byte order: flags and target are swapped before use.
        {{0x00, 0xC2, 0x01, 0x02, 0x00, 0x99}, "C6L", false},
        {{0x00, 0xC1, 0x00, 0x02, 0x00, 0x97}, "CAB", true},
        // Not executable, in either byte order, or not COFF at all.
        {{0xC2, 0x00, 0x00, 0x01, 0x97, 0x00}, "", false},
        {{0x00, 0xC2, 0x02, 0x00, 0x00, 0x97}, "", false},
        {{0xC3, 0x00, 0x02, 0x01, 0x97, 0x00}, "", false},
        {{0x7F, 'E', 0x02, 0x01, 0x97, 0x00}, "", false},
    };
    for (const Case& k : cases) {
        uint8_t header[22] = {};
        header[0] = k.bytes[0];
        header[1] = k.bytes[1];
        header[18] = k.bytes[2];
        header[19] = k.bytes[3];
        header[20] = k.bytes[4];
        header[21] = k.bytes[5];
        // The state is shared by all calls, so a big-endian row would otherwise leave its value
        // for the next row.
        dwarvik().bigEndian = false;
        EXPECT_EQ(CoffTargetCode(header), k.code) << k.code;
        // For a refused header only the empty code is expected; the byte order is left unchecked.
        if (*k.code) {
            EXPECT_EQ(dwarvik().bigEndian, k.bigEndian) << k.code;
        }
    }
}

TEST(DwarvikCoff, CheckAcceptsArmAndC2000FilesNamingDebugFrame) {
    struct Case {
        const char* what;
        uint16_t target;
        uint8_t magicLow, magicHigh;
        bool debugFrame;
        int expected;
    };
    const Case cases[] = {
        {"ARM", 0x97, 0xC2, 0x00, true, 1},
        {"C2000 0x92", 0x92, 0xC2, 0x00, true, 1},
        {"C2000 0x9D", 0x9D, 0xC2, 0x00, true, 1},
        {"target 0x99", 0x99, 0xC2, 0x00, true, 0},
        {"no .debug_frame", 0x97, 0xC2, 0x00, false, 0},
        {"version 1 magic", 0x97, 0xC1, 0x00, true, 0},
        {"other byte order", 0x9700, 0x00, 0xC2, true, 0},
    };
    for (const Case& k : cases) {
        CoffBuilder coff;
        coff.target = k.target;
        coff.magicLow = k.magicLow;
        coff.magicHigh = k.magicHigh;
        // Stored low byte first, 0x0201 stands in the file as 01 02, the usual flags with their
        // bytes exchanged. The target 0x9700 of that row is 0x97 exchanged in the same way.
        if (k.magicHigh != 0)
            coff.flags = 0x0201;
        coff.sections.push_back({".text", 0x100, 0x100, std::vector<uint8_t>(64, 0), 0x20});
        coff.sections.push_back({".debug_info", 0, 0, std::vector<uint8_t>(16, 0), 0});
        // Both .debug_frame_x and .debug_framework begin with the wanted name, so only a
        // comparison of whole names gives the expected results. The first also stands before the
        // real name, and the search must go on past it.
        coff.strings = {".debug_frame_x", k.debugFrame ? ".debug_frame" : ".debug_framework"};
        TempFolder folder;
        EXPECT_EQ(checkWithDwarvik(writeImage(folder, coff.build())), k.expected) << k.what;
    }
}

TEST(DwarvikCoff, CheckReadsNamesAcrossChunksAndRefusesShortTables) {
    TempFolder folder;
    CoffBuilder coff;
    coff.sections.push_back({".text", 0x100, 0x100, std::vector<uint8_t>(64, 0), 0x20});
    // The wanted name starts 5 bytes before the end of the first 4000-byte chunk of names.
    coff.strings = {std::string(3994, 'n'), ".debug_frame"};
    // The section name .text is short and takes no room in the string table, so the long filler is
    // its first name: 3994 characters and the end byte put .debug_frame at 3995. The first chunk
    // then ends after ".debu". The call also sets coff.stringTable, needed further down.
    std::vector<uint8_t> good = coff.build();
    std::string elf = writeImage(folder, ElfBuilder{}.build(), "a.elf");
    EXPECT_EQ(checkWithDwarvik(writeImage(folder, good, "good.out")), 1);
    // A list joined by + is accepted here although its first file is an ELF file.
    EXPECT_EQ(checkWithDwarvik(elf + "+" + folder.file("good.out")), 1);

    // The 20 bytes include the whole of .debug_frame, 12 characters and its end byte.
    std::vector<uint8_t> cut(good.begin(), good.end() - 20); // the table is shorter than its size says
    EXPECT_EQ(checkWithDwarvik(writeImage(folder, cut, "cut.out")), 0);
    std::vector<uint8_t> far = good;
    putLe32(far, 8, 0xFFFFFF00); // the string table lies far behind the end of the file
    EXPECT_EQ(checkWithDwarvik(writeImage(folder, far, "far.out")), 0);
    std::vector<uint8_t> empty = good;
    // Size 4 means no names at all. The bytes of .debug_frame are still in the file, so the check
    // must go by the size and not read on.
    putLe32(empty, coff.stringTable, 4);
    EXPECT_EQ(checkWithDwarvik(writeImage(folder, empty, "empty.out")), 0);
    // The 22 bytes of the file header are complete, but the image ends inside the optional header.
    std::vector<uint8_t> tiny(good.begin(), good.begin() + 40);
    EXPECT_EQ(checkWithDwarvik(writeImage(folder, tiny, "tiny.out")), 0);
}

TEST(DwarvikCoff, ConvertWritesAttributesCodeAndCodeAttributes) {
    TempFolder folder;
    CoffBuilder coff = armProgram();
    Conversion c = convertWithDwarvik(writeImage(folder, coff.build()));
    ASSERT_TRUE(c.loaded);
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.oxf.attrib("DLL_Version"), "2.82");
    EXPECT_EQ(c.oxf.attrib("CPU"), "ARM");
    EXPECT_EQ(c.oxf.attrib("HLLFORMAT"), "ELF");
    // The entry is 0x8001; bit 0 is dropped from the start address.
    EXPECT_EQ(c.oxf.attrib("STARTPC"), "0x00008000");
    EXPECT_EQ(c.oxf.attrib("COMPILER"), "GNU");

    // Code at the run address; .bss has no contents and the debugging sections are no code.
    std::vector<const OxfRecord*> code = c.oxf.all("Code");
    // An assertion that stops the test, because the records are indexed below.
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(codeAddress(code[0]), std::make_pair(0x8100u, false));
    EXPECT_EQ(code[0]->body, coff.sections[0].data);
    EXPECT_EQ(codeAddress(code[1]), std::make_pair(0x400u, true));
    EXPECT_EQ(code[1]->body, coff.sections[1].data);

    // Code attributes at the load address: the section's ARM code, refined by the mode symbols, with
    // Thumb code resuming behind the literal; the data section and its end are data up to the end marker.
    std::vector<Range> expected = {{0, 0xFF, 0},         {0x100, 0x11F, 2},     {0x120, 0x123, 0x80},
                                   {0x124, 0x1FF, 2},    {0x200, 0x2FF, 1},     {0x300, 0x3FF, 0},
                                   {0x400, 0x403, 0x80}, {0x404, 0xFFFFFFFF, 0}};
    // $CODE16 at 0x100 starts Thumb code (2), CON1 at 0x120 makes four bytes data (0x80), and
    // $CODE32 at 0x200 switches to ARM code (1) up to the section's last byte, 0x100 + 0x200 - 1 =
    // 0x2FF. The symbol main changes nothing. The ranges cover 0 to 0xFFFFFFFF without a gap.
    EXPECT_EQ(codeAttrs(c.oxf), expected);

    ASSERT_EQ(c.oxf.all("Module").size(), 1u);
    // The module takes its name from the unit a.c, without the extension.
    EXPECT_EQ(unquote(c.oxf.all("Module")[0]->fields.at("name")), "a");
    EXPECT_TRUE(c.oxf.hasComment("Scan_finished without warnings (0)"));
}

TEST(DwarvikCoff, C2000FilesAndLaterFilesOfAList) {
    TempFolder folder;
    CoffBuilder c2000 = armProgram();
    c2000.target = 0x9D;
    c2000.entry = 0x3F0001;
    std::string first = writeImage(folder, c2000.build(), "first.out");
    Conversion c = convertWithDwarvik(first);
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.oxf.attrib("CPU"), "C2000");
    EXPECT_EQ(c.oxf.attrib("STARTPC"), "0x003f0000");

    // A second file moves by its offset; the first-file records are not repeated.
    std::string second = writeImage(folder, armProgram().build(), "second.out");
    // The number in parentheses behind a path is the offset for that file only.
    Conversion list = convertWithDwarvik(first + "+" + second + "(0x10000)");
    ASSERT_EQ(list.error, "");
    // The start address stays that of the first file; the entry of the second does not replace it.
    EXPECT_EQ(list.oxf.attrib("STARTPC"), "0x003f0000");
    EXPECT_EQ(list.oxf.all("Attrib").size(), 1u + 2 * 2 + 4 + 1);
    std::vector<const OxfRecord*> code = list.oxf.all("Code");
    ASSERT_EQ(code.size(), 4u);
    // The run address 0x8100 of the second .text plus the offset 0x10000.
    EXPECT_EQ(codeAddress(code[2]).first, 0x18100u);
    // Record numbers run on through the list, so the second file's .data is number 3, not 1.
    EXPECT_EQ(code[3]->index, 3);
}

TEST(DwarvikCoff, ForeignAndDamagedImagesAreRefused) {
    const std::vector<uint8_t> good = armProgram().build();
    CoffBuilder layout = armProgram();
    // Called only to fill in the offsets. The image above comes from a temporary builder whose
    // offsets are gone, but the same program gives the same layout.
    layout.build();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error;
    };
    // Two kinds of refusal are told apart: an image not taken for a usable COFF file gets the same
    // message as any foreign file, while one that is recognised but points outside itself is
    // called damaged.
    const char* notElf = "input file not in ELF format";
    const char* damaged = "damaged COFF file: headers or section contents lie outside the file";
    const size_t text = layout.sectionHeaders;
    // Header of the fourth section, .debug_info, behind .text, .data and .bss.
    const size_t info = layout.sectionHeaders + 3 * 48;
    const Case cases[] = {
        {"target 0x99", [](auto& b) { putLe16(b, 20, 0x99); }, notElf},
        {"not executable", [](auto& b) { putLe16(b, 18, 0x0100); }, notElf},
        {"no sections", [](auto& b) { putLe16(b, 2, 0); }, notElf},
        {"no .debug_info",
         [](auto& b) {
             std::string name = ".debug_info";
             // The name has eleven characters, so the section header holds only an offset and the
             // text is found in the string table. Changing its eighth character makes it
             // .debug_Xnfo.
             auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
             at[7] = 'X';
         },
         notElf},
        {"shorter than a header", [](auto& b) { b.resize(20); }, notElf},
        {"section headers past the end", [](auto& b) { putLe16(b, 2, 0x7FFF); }, damaged},
        {"optional header past the end", [](auto& b) { putLe16(b, 16, 0xFFF0); }, damaged},
        {"no entry point", [](auto& b) { putLe16(b, 16, 0); }, damaged},
        {"code past the end", [&](auto& b) { putLe32(b, text + 20, 0xFFFFFF00); }, damaged},
        {"code size past the end", [&](auto& b) { putLe32(b, text + 16, 0x7FFFFFFF); }, damaged},
        {"debug info past the end", [&](auto& b) { putLe32(b, info + 16, 0x100000); }, damaged},
        {"symbols past the end", [](auto& b) { putLe32(b, 12, 0x10000000); }, damaged},
        {"long name outside its table",
         [&](auto& b) {
             // A zero first byte marks the name as an offset into the string table; the offset set
             // next is far larger than the table.
             b[info] = 0;
             putLe32(b, info + 4, 0x100000);
         },
         damaged},
        {"long name without its table",
         [&](auto& b) {
             b[info] = 0;
             // This offset is valid, being that of the table's first name. Moving the symbol table
             // far away with no entries leaves the string table itself out of reach, which is the
             // only thing wrong here.
             putLe32(b, info + 4, 4);
             putLe32(b, 8, 0xFFFFFF00);
             putLe32(b, 12, 0);
         },
         damaged},
    };
    for (const Case& k : cases) {
        // Each case damages a fresh copy, so no damage carries over to the next.
        std::vector<uint8_t> bytes = good;
        k.damage(bytes);
        TempFolder folder;
        Conversion c = convertWithDwarvik(writeImage(folder, bytes));
        EXPECT_EQ(c.error, k.error) << k.what;
        EXPECT_TRUE(c.oxf.all("Code").empty()) << k.what;
    }
}

// The DWARF of a compiled program, wrapped in COFF, converts as it does from its ELF file.
struct ElfSectionBytes {
    // Also what a missing section looks like: operator[] on the map makes an entry with address 0
    // and no bytes.
    uint32_t addr = 0;
    std::vector<uint8_t> data;
};

// Reads only 32-bit little-endian ELF files, and expects a well-formed one. Header fields are read
// with at(), which throws past the end of the file, also when the file could not be opened and is
// empty. Of two sections with the same name the later one is kept.
std::map<std::string, ElfSectionBytes> elfSections(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(f.at(at) | f.at(at + 1) << 8); };
    // Built from two halves, low one first: the bytes 00 80 01 00 give 0x8000 | 1 << 16 = 0x18000.
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::map<std::string, ElfSectionBytes> result;
    uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48), shstrndx = u16(50);
    // File offset of the section that holds the section names; each header gives its name as an
    // offset into it.
    uint32_t names = u32(shoff + shstrndx * shentsize + 16);
    // Entry 0 of an ELF section table is a reserved empty one.
    for (uint32_t i = 1; i < shnum; ++i) {
        size_t h = shoff + i * shentsize;
        std::string name(reinterpret_cast<const char*>(&f.at(names + u32(h))));
        uint32_t offset = u32(h + 16), size = u32(h + 20);
        // Such a section has a size but no bytes in the file, so copying that range would pick up
        // foreign contents.
        if (u32(h + 4) == 8) // NOBITS
            continue;
        result[name] = {u32(h + 12), std::vector<uint8_t>(f.begin() + offset, f.begin() + offset + size)};
    }
    return result;
}

// The records of a table as texts; labels are left out, and with evenEnds the bit 0 of block ends, which
// the writer clears for ARM ELF files only, is cleared here too.
std::vector<std::string> recordsOf(const OxfFile& oxf, const std::string& table, bool evenEnds) {
    std::vector<std::string> result;
    for (const OxfRecord* r : oxf.all(table)) {
        if (table == "Symbol" && r->fields.at("type") == "label")
            continue;
        std::string text;
        for (const auto& [field, value] : r->fields) {
            // Stays empty unless the field is a block end that must be cleared, and so also tells
            // below which text to use. 0x8123 becomes 0x8122; an even value is rewritten too, so
            // the format here must match the one in the tables.
            char end[16] = {};
            if (evenEnds && field == "blkend")
                std::snprintf(end, sizeof end, "0x%x", parseNumber(value) & ~1u);
            text += field + "=" + (*end ? std::string(end) : value) + ";";
        }
        result.push_back(text);
    }
    return result;
}

// An ARM TI COFF file carrying the code and DWARF sections of a compiled ELF file.
CoffBuilder coffFromElf(std::map<std::string, ElfSectionBytes>& s) {
    CoffBuilder coff;
    coff.entry = 0x8001;
    // Load and run address are the same here, so Code records and code attributes agree on
    // addresses.
    coff.sections.push_back({".text", s[".text"].addr, s[".text"].addr, s[".text"].data, 0x20});
    coff.sections.push_back({".data", s[".data"].addr, s[".data"].addr, s[".data"].data, 0x40});
    for (const char* name :
         {".debug_info", ".debug_abbrev", ".debug_line", ".debug_str", ".debug_loc", ".debug_frame"})
        coff.sections.push_back({name, 0, 0, s[name].data, 0});
    // One mode symbol at the start marks all of .text as Thumb code, which the test checks through
    // the attribute 2.
    coff.symbols = {{"$CODE16", s[".text"].addr, {}}};
    return coff;
}

const std::string kCompiledElf = std::string(KIV_DWARVIK_FIXTURES) + "/thumb_le_O0.elf";

TEST(DwarvikCoffOracle, CompiledDwarfConvertsAsFromItsElfFile) {
    const std::string& elf = kCompiledElf;
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "no ARM cross compiler: " << elf;
    std::map<std::string, ElfSectionBytes> s = elfSections(elf);
    TempFolder folder;
    std::string path = writeImage(folder, coffFromElf(s).build());
    // The name .debug_frame is too long for a section header, so it stands in the string table
    // where the check finds it.
    ASSERT_EQ(checkWithDwarvik(path), 1);
    Conversion fromCoff = convertWithDwarvik(path);
    Conversion fromElf = convertWithDwarvik(elf);
    ASSERT_EQ(fromCoff.error, "");
    ASSERT_EQ(fromElf.error, "");

    EXPECT_EQ(fromCoff.oxf.all("Code").size(), 2u);
    for (const char* table : {"Module", "Source", "Line", "Block", "Type", "Member", "Range", "Symbol"}) {
        // Only the COFF side is evened out, because the writer has already cleared bit 0 for the
        // ELF file.
        EXPECT_EQ(recordsOf(fromCoff.oxf, table, true), recordsOf(fromElf.oxf, table, false)) << table;
        // Two empty tables would compare equal and prove nothing. Member alone may be empty.
        EXPECT_FALSE(recordsOf(fromCoff.oxf, table, false).empty() && std::string(table) != "Member")
            << table;
    }
    EXPECT_EQ(fromCoff.oxf.attrib("COMPILER"), fromElf.oxf.attrib("COMPILER"));
    std::vector<Range> attrs = codeAttrs(fromCoff.oxf);
    ASSERT_FALSE(attrs.empty());
    auto thumb = std::find_if(attrs.begin(), attrs.end(), [&](const Range& r) { return r.attr == 2; });
    ASSERT_NE(thumb, attrs.end());
    EXPECT_EQ(thumb->min, s[".text"].addr);
}

// DW_OP_fbreg names the stack pointer of the COFF file's processor, whatever file was converted before.
TEST(DwarvikCoffOracle, FrameBaseOfAnArmFileIsTheStackPointer) {
    if (!std::filesystem::exists(kCompiledElf))
        KIV_TOOL_MISSING() << "no ARM cross compiler: " << kCompiledElf;
    TempFolder folder;
    // An ELF file for another machine is converted first, so that a stack pointer register left
    // over from it would show up in the second conversion.
    ElfBuilder other;
    other.machine = 44;
    other.add({".text", 1, 6, 0x8000, std::vector<uint8_t>(16, 0), 0, 0, 4});
    ASSERT_EQ(convertWithDwarvik(writeImage(folder, other.build(), "other.elf")).error, "");
    std::map<std::string, ElfSectionBytes> s = elfSections(kCompiledElf);
    Conversion c = convertWithDwarvik(writeImage(folder, coffFromElf(s).build()), 1);
    ASSERT_EQ(c.error, "");
    // Counts the comments that were checked. Without the final test on it, a conversion that
    // writes no such comment would pass unnoticed.
    int frameBased = 0;
    for (const std::string& comment : c.oxf.comments)
        if (comment.find("Reg-Offset: BaseReg=") != std::string::npos &&
            comment.find("frame_base") == std::string::npos) {
            // Register 13 is the stack pointer on ARM. The comma keeps a longer number such as
            // 0xd0 from matching.
            EXPECT_NE(comment.find("BaseReg=0xd,"), std::string::npos) << comment;
            ++frameBased;
        }
    EXPECT_GT(frameBased, 0);
}

} // namespace
