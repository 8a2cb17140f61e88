// Source lines of ARM COFF files from their stab sections: against the entries objdump lists for a
// program the cross compiler writes, and the cases a compiler seldom writes, from bytes.

#include "CoffImageBuilder.h"
#include "CoffRecordText.h"
#include "FilvertoTestSupport.h"

#include "Filverto/coff/CoffConverter.h"
#include "OracleTool.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Builds an ARM image around a pair of stab sections. The tests rely on the order: section 0 is
// .text, 1 the stabs, 2 their strings. .text holds no bytes, since the line records come from the
// stabs alone.
CoffImageBuilder armImage(std::vector<std::uint8_t> stabs, std::vector<std::uint8_t> strings) {
    CoffImageBuilder b;
    b.layout = CoffImageBuilder::Layout::Plain;
    b.fileMagic = 0x0A00;
    b.optionalMagic = 0x10B;
    b.optionalSize = 36;
    b.addSection(".text", 0x8000, {}, 0x20);
    // The name is in capitals here while the string section's is not; the records the tests expect
    // appear only if the converter accepts this spelling.
    b.addSection(".STAB", 0, std::move(stabs), 0x2);
    b.addSection(".stabstr", 0, std::move(strings), 0x2);
    return b;
}

// For images that must convert: a null result means success. A failure is recorded without
// stopping the test, and the text is still returned so that the later checks can show what is in
// it.
std::string convertToText(CoffImageBuilder& b) {
    CoffConverter converter;
    const char* error = converter.convertImage(b.build(), 0);
    EXPECT_EQ(error, nullptr);
    return converter.output().pending();
}

// Gives the same form that record() cuts out, CR LF ends and closing brace included, so the two
// compare directly. The address is padded to eight digits: 0x104 becomes 0x00000104.
std::string lineRecord(int index, std::uint32_t address, int number, int source) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Line.%d{\r\naddress=0x%08x;\r\nnumber=%d;\r\nsource=@Source.%d;\r\n}\r\n", index, address,
                  number, source);
    return text;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fields of one stab that the tests vary. The string is an offset into the string section, and
// the description of a line stab is its line number.
struct Stab {
    std::uint32_t string;
    std::uint8_t type;
    std::uint16_t description;
    std::uint32_t value;
};

// Packs each stab into 12 bytes, low byte first: string offset (4), type (1), an unused byte (1),
// description (2), value (4).
std::vector<std::uint8_t> stabBytes(const std::vector<Stab>& stabs) {
    std::vector<std::uint8_t> b;
    for (const Stab& s : stabs) {
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(s.string >> (8 * i)));
        b.push_back(s.type);
        b.push_back(0);
        b.push_back(std::uint8_t(s.description));
        b.push_back(std::uint8_t(s.description >> 8));
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(s.value >> (8 * i)));
    }
    return b;
}

} // namespace

// Compiles and links two sources, then uses objdump's listing as the oracle: the Line records
// built from it must equal those the converter makes from the same raw stab bytes. Linking first
// gives the function stabs their final addresses.
TEST(CoffStabsTest, LinesEqualTheCompilersLineStabs) {
    if (!std::filesystem::exists("/usr/bin/arm-none-eabi-gcc"))
        KIV_TOOL_MISSING() << "arm-none-eabi-gcc is missing";
    WorkFolder work;
    writeText(work.file("a.c"),
              "int twice(int x)\n{\n  return 2 * x;\n}\nint main(void)\n{\n  return twice(3);\n}\n");
    writeText(work.file("b.c"), "int helper(int y)\n{\n  int z = y + 1;\n  return z * 2;\n}\nint "
                                "other(void)\n{\n  return helper(4);\n}\n");
    RunResult cc = runProgram({"/usr/bin/arm-none-eabi-gcc", "-gstabs", "-O0", "-nostdlib", "-Wl,-e,main",
                               "a.c", "b.c", "-o", "prog.elf"},
                              work.path);
    ASSERT_EQ(cc.exitCode, 0) << cc.err;
    // The stab sections are not loaded, so they are taken out one by one rather than as a binary image.
    RunResult copy = runProgram({"/usr/bin/arm-none-eabi-objcopy", "--dump-section", ".stab=stab",
                                 "--dump-section", ".stabstr=stabstr", "prog.elf", "copy.elf"},
                                work.path);
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    RunResult listed = runProgram({"/usr/bin/arm-none-eabi-objdump", "-G", "prog.elf"}, work.path);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;

    // The Line records the listing's line entries make: each entry's value counts from its function.
    std::string expected;
    std::istringstream lines(listed.out);
    std::string line;
    std::uint32_t functionBase = 0;
    int index = 0, source = -1, sourceFiles = 0;
    while (std::getline(lines, line)) {
        // An entry's columns are number, type, other, description and value. Headings and blank
        // lines fail the extraction or the digit test; the minus sign admits the header entry
        // numbered -1, whose type then matches no branch below.
        std::istringstream fields(line);
        std::string number, type, other, description, value;
        if (!(fields >> number >> type >> other >> description >> value) ||
            number.find_first_not_of("-0123456789") != std::string::npos)
            continue;
        // The listing prints values in hexadecimal without a prefix, but descriptions in decimal.
        const std::uint32_t v = std::uint32_t(std::stoul(value, nullptr, 16));
        if (type == "FUN")
            functionBase = v;
        else if (type == "SLINE")
            expected += lineRecord(index++, functionBase + v, std::stoi(description), source);
        else if (type == "SO" && line.find(".c") != std::string::npos)
            source = sourceFiles++;
    }
    // Without these two checks a listing that parsed to nothing would make both sides of the final
    // comparison empty, and the test would pass.
    ASSERT_EQ(sourceFiles, 2);
    ASSERT_GE(index, 10);

    // The ELF program's stab bytes are put unchanged into a COFF image.
    CoffImageBuilder b = armImage(readBytes(work.file("stab")), readBytes(work.file("stabstr")));
    const std::string text = convertToText(b);
    EXPECT_EQ(record(text, "Source.0"), crlf({"Source.0{", "path=\"a.c\";", "}"}));
    EXPECT_EQ(record(text, "Source.1"), crlf({"Source.1{", "path=\"b.c\";", "}"}));
    // A missing record adds an empty string, so a lost line shows up as a difference from the
    // expected text.
    std::string written;
    for (int i = 0; i < index; ++i)
        written += record(text, "Line." + std::to_string(i));
    EXPECT_EQ(written, expected);
}

// Walks one hand-made stab list through changes of source, function and string offset, checking
// what each stab does to the state that later lines use.
TEST(CoffStabsTest, SourcesDirectoriesAndDamagedStrings) {
    // The length is given because the text holds zero bytes; 17 takes in the literal's own
    // terminator. Names start at offsets 1 (dir/), 6 (a.c) and 10 (the one with a tab).
    const std::string strings = std::string("\0dir/\0a.c\0x\ty.c\0", 17);
    const std::vector<Stab> stabs = {
        {0, 0x44, 5, 0x10},    // before any source and function
        {1, 0x64, 0, 0},       // a directory
        {0, 0x64, 0, 0},       // no name
        {0x24, 0x44, 6, 0x20}, // 0x24 is no string: still source 0, base 0
        {6, 0x64, 0, 0},       // a.c
        {0, 0x24, 0, 0x100},   // a function
        {0, 0x44, 7, 4},       // a line of it
        {10, 0x64, 0, 0},      // a name with a tab
        {6, 0x64, 0, 0},       // a.c again
        {0, 0x44, 8, 8},       // back in a.c
        {999, 0x64, 0, 0},     // outside the strings: the walk ends
        {0, 0x44, 9, 12},
    };
    CoffImageBuilder b =
        armImage(stabBytes(stabs), std::vector<std::uint8_t>(strings.begin(), strings.end()));
    const std::string text = convertToText(b);
    // A line met before any source stab already refers to source 0, the index a.c takes later.
    EXPECT_EQ(record(text, "Line.0"), lineRecord(0, 0x10, 5, 0));
    // Offset 0x24 is 36, past the 17 bytes of strings, yet this line survives: a bad offset ends
    // the walk in the source stab with 999, not in a line stab.
    EXPECT_EQ(record(text, "Line.1"), lineRecord(1, 0x20, 6, 0));
    EXPECT_EQ(record(text, "Source.0"), crlf({"Source.0{", "path=\"a.c\";", "}"}));
    // Function base 0x100 plus the stab's value 4 gives 0x104.
    EXPECT_EQ(record(text, "Line.2"), lineRecord(2, 0x104, 7, 0));
    EXPECT_EQ(record(text, "Source.1"), crlf({"Source.1{", "path=\"x\ty.c\";", "}"}));
    EXPECT_EQ(record(text, "Source.2"), "") << "a path met again";
    // Going back to a.c reuses index 0, and the function base outlives the change of source: 0x100
    // + 8 = 0x108.
    EXPECT_EQ(record(text, "Line.3"), lineRecord(3, 0x108, 8, 0));
    EXPECT_EQ(record(text, "Line.4"), "");
    EXPECT_NE(text.find("// End of"), std::string::npos) << "a damaged stab does not fail the conversion";
}

TEST(CoffStabsTest, NoStabsNoLines) {
    CoffImageBuilder b = armImage({}, {});
    // Drops both stab sections and keeps .text, so the image has none at all rather than empty
    // ones.
    b.sections.resize(1);
    const std::string text = convertToText(b);
    EXPECT_EQ(text.find("Line."), std::string::npos);
    EXPECT_EQ(text.find("Source."), std::string::npos);
}

// Stab sections that lie past the file's end, as in a file cut short, fail the conversion: its lines would
// be lost without a word.
TEST(CoffStabsTest, StabsOutsideTheFileFailTheConversion) {
    for (std::size_t section : {1u, 2u}) {
        SCOPED_TRACE(section == 1 ? ".stab" : ".stabstr");
        CoffImageBuilder b =
            armImage(stabBytes({{1, 0x64, 0, 0}, {0, 0x44, 5, 0x10}}), {0, 'a', '.', 'c', 0});
        std::vector<std::uint8_t> image = b.build();
        // Each section header takes 40 bytes, with the file offset of its data at byte 20.
        // Pointing that offset two bytes before the end leaves too little room for either the 24
        // bytes of stabs or the 5 bytes of strings.
        b.put32(image, b.sectionTableOffset + 40 * section + 20, std::uint32_t(image.size() - 2));
        // convertToText() is no use here, as it expects the conversion to succeed.
        CoffConverter converter;
        EXPECT_STREQ(converter.convertImage(image, 0),
                     "damaged COFF file: its line stabs lie outside the file");
    }
}
