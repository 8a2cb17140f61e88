// Z8 COFF files written by the Z80 COFF assembler (its file magic patched to the Z8 one): their types,
// structures and line numbers, with objdump's listing of the entries as the oracle for the fixtures.

#include "CoffRecordText.h"
#include "FilvertoTestSupport.h"

#include "Filverto/coff/CoffConverter.h"
#include "OracleTool.h"

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

const char* const Assembler = "/usr/bin/z80-unknown-coff-as";
const char* const Objdump = "/usr/bin/z80-unknown-coff-objdump";

// One directive a line; the assembler takes ';' for a comment.
std::string directives(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(" ") + line + "\n";
    return text;
}

std::string def(const std::string& name, std::initializer_list<std::string> fields) {
    std::string text = " .def " + name + "\n";
    for (const std::string& f : fields)
        text += " ." + f + "\n";
    return text + " .endef\n";
}

class CoffZ8Test : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(Assembler) || !std::filesystem::exists(Objdump))
            KIV_TOOL_MISSING() << "the Z80 COFF assembler (binutils-z80) is missing";
    }

    // Assembles the source; the image comes back with the Z8 file magic, the listing of the entries
    // from the file as the assembler wrote it.
    void assemble(const std::string& source) {
        writeText(work.file("t.s"), source);
        RunResult as = runProgram({Assembler, "-o", "t.o", "t.s"}, work.path);
        ASSERT_EQ(as.exitCode, 0) << as.err;
        RunResult dump = runProgram({Objdump, "-t", "-x", "t.o"}, work.path);
        ASSERT_EQ(dump.exitCode, 0) << dump.err;
        listing = dump.out;
        std::ifstream in(work.file("t.o"), std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(image.size(), 20u);
        image[0] = 0x00, image[1] = 0x80;
    }

    // A field of an entry's auxiliary line in the listing ("size", "tagndx", "lnno").
    long aux(int entry, const std::string& name) {
        const Regex entryLine("\\[ *" + std::to_string(entry) + "\\].*\nAUX [^\n]*\\b" + name +
                              " (0x[0-9a-f]+|[0-9]+)");
        RegexMatch m;
        if (!regexSearch(listing, m, entryLine))
            return -1;
        return std::stol(m[1].str(), nullptr, 0);
    }

    // The Z80 assembler writes line-number entries of 8 bytes (a 32-bit line); the Z8 tools write
    // 6 (a 16-bit line). The first section's table is packed into the 6-byte form in place, the rest
    // of its room zeroed so that the walk ends there.
    void packLineNumbers() {
        auto get32 = [&](std::size_t at) {
            return std::uint32_t(image[at] | image[at + 1] << 8 | image[at + 2] << 16) |
                   std::uint32_t(image[at + 3]) << 24;
        };
        const std::size_t header = 20 + (image[16] | image[17] << 8);
        const std::size_t table = get32(header + 28);
        const std::size_t count = image[header + 34] | image[header + 35] << 8;
        ASSERT_LE(table + 8 * count, image.size());
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t address = get32(table + 8 * k), line = get32(table + 8 * k + 4);
            for (int i = 0; i < 4; ++i)
                image[table + 6 * k + i] = std::uint8_t(address >> (8 * i));
            image[table + 6 * k + 4] = std::uint8_t(line);
            image[table + 6 * k + 5] = std::uint8_t(line >> 8);
        }
        lineTable = table;
        std::fill(image.begin() + std::ptrdiff_t(table + 6 * count),
                  image.begin() + std::ptrdiff_t(table + 8 * count), 0);
    }

    // Sets the tag index of an entry's auxiliary entry, which the assembler cannot point forward.
    void setTagIndex(int entry, std::uint32_t tag) {
        const std::uint32_t table =
            image[8] | image[9] << 8 | image[10] << 16 | std::uint32_t(image[11]) << 24;
        for (int i = 0; i < 4; ++i)
            image[table + 18 * (entry + 1) + i] = std::uint8_t(tag >> (8 * i));
    }

    std::string convert(int testLevel = 0) {
        CoffConverter converter;
        const char* error = converter.convertImage(image, testLevel);
        EXPECT_EQ(error, nullptr) << error;
        return converter.output().pending();
    }

    WorkFolder work;
    std::string listing;
    std::vector<std::uint8_t> image;
    std::size_t lineTable = 0;
};

TEST_F(CoffZ8Test, StructureMembersPointersAndBitFields) {
    assemble(directives({".file \"types.c\"", ".text"}) + def("_s", {"scl 10", "type 8", "size 14"}) +
             def("_i", {"val 0", "scl 8", "type 4"}) +
             def("_fp", {"val 2", "scl 8", "type 0x94"}) +             // pointer to function returning int
             def("_next", {"val 6", "scl 8", "type 0x18", "tag _s"}) + // pointer to struct t, set below
             def("_b", {"val 13", "scl 18", "type 4", "size 3"}) +
             def(".eos", {"val 14", "scl 102", "tag _s", "size 14"}) +
             def("_t", {"scl 10", "type 8", "size 0"}) +
             def(".eos", {"val 0", "scl 102", "tag _t", "size 0"}) + " nop\n");
    ASSERT_EQ(aux(2, "size"), 14);
    ASSERT_EQ(aux(8, "size"), 3) << "the bit field's width";
    ASSERT_EQ(aux(14, "tagndx"), 12) << "the empty structure's tag entry";
    setTagIndex(6, 12);
    const std::string text = convert();

    EXPECT_EQ(record(text, "Member.0"), crlf({"Member.0{", "name=\"i\";", "type=int;", "value=0;", "}"}));
    EXPECT_EQ(record(text, "Type.1"), crlf({"Type.1{", "name=\"\";", "kind=function;", "type=int;", "}"}));
    EXPECT_EQ(record(text, "Type.2"),
              crlf({"Type.2{", "name=\"\";", "kind=pointer;", "attributes=0x8000;",
                    "        // 0x8000 - mark pointer to a function", "size=4;", "type=@Type.1;", "}"}));
    EXPECT_EQ(record(text, "Member.1"),
              crlf({"Member.1{", "name=\"fp\";", "type=@Type.2;", "value=2;", "}"}));
    // The structure named before its tag gets the next index at once and keeps it.
    EXPECT_EQ(record(text, "Type.4"),
              crlf({"Type.4{", "name=\"\";", "kind=pointer;", "size=4;", "type=@Type.3;", "}"}));
    EXPECT_EQ(record(text, "Type.5"), crlf({"Type.5{", "kind=bitfield;", "type=int;", "name=\"\";", "size=3;",
                                            "count=5;", "info=0;", "}"}));
    EXPECT_EQ(record(text, "Member.3"), crlf({"Member.3{", "name=\"b\";", "type=@Type.5;", "value=1;", "}"}));
    EXPECT_EQ(record(text, "Type.0"), crlf({"Type.0{", "kind=struct;", "name=\"s\";", "size=14;", "count=4;",
                                            "info=@Member.0;", "}"}));
    EXPECT_EQ(record(text, "Type.3"),
              crlf({"Type.3{", "kind=struct;", "name=\"t\";", "size=0;", "count=0;", "info=@Member.4;", "}"}))
        << "an empty structure names the member that would come next";
    EXPECT_LT(text.find("Type.5{"), text.find("Member.3{"));
    EXPECT_LT(text.find("Member.3{"), text.find("Type.0{"));
}

TEST_F(CoffZ8Test, ArraysOfPointersAndOfArrays) {
    assemble(directives({".text"}) + def("_a", {"scl 10", "type 8", "size 68"}) +
             def("_arr", {"val 0", "scl 8", "type 0x72", "dim 5", "size 20"}) +  // char *arr[5]
             def("_m", {"val 20", "scl 8", "type 0xf4", "dim 3,4", "size 48"}) + // int m[3][4]
             def(".eos", {"val 68", "scl 102", "tag _a", "size 68"}) + " nop\n");
    ASSERT_EQ(aux(4, "size"), 20);
    ASSERT_EQ(aux(6, "size"), 48);
    const std::string text = convert();
    EXPECT_EQ(record(text, "Type.1"),
              crlf({"Type.1{", "name=\"\";", "kind=pointer;", "size=4;", "type=char;", "}"}));
    EXPECT_EQ(record(text, "Type.2"),
              crlf({"Type.2{", "name=\"\";", "kind=array;", "size=20;", "count=5;", "type=@Type.1;", "}"}));
    EXPECT_EQ(record(text, "Type.3"),
              crlf({"Type.3{", "name=\"\";", "kind=array;", "size=16;", "count=4;", "type=int;", "}"}));
    EXPECT_EQ(record(text, "Type.4"),
              crlf({"Type.4{", "name=\"\";", "kind=array;", "size=48;", "count=3;", "type=@Type.3;", "}"}));
    EXPECT_EQ(record(text, "Member.1"),
              crlf({"Member.1{", "name=\"m\";", "type=@Type.4;", "value=20;", "}"}));
}

TEST_F(CoffZ8Test, FunctionLinesFromTheBeginningLine) {
    assemble(directives({".file \"main.c\"", ".text"}) + def("_main", {"val _main", "scl 2", "type 0x24"}) +
             "_main:\n" + def(".bf", {"val .", "scl 101", "line 10"}) +
             directives({".ln 1", "nop", ".ln 2", "nop", ".ln 3", "nop"}) +
             def(".ef", {"val .", "scl 101", "line 3"}));
    ASSERT_EQ(aux(4, "lnno"), 10);
    ASSERT_NE(listing.find("   3 : 00000002"), std::string::npos);
    packLineNumbers();
    const std::string text = convert();
    EXPECT_EQ(record(text, "Attrib.0"), crlf({"Attrib.0{", "name=\"CPU\";", "value=\"Z8\";", "}"}));
    EXPECT_EQ(record(text, "Attrib.1"), "") << "no start address for Z8";
    const char* const expected[][2] = {
        {"0x00000000", "10"}, {"0x00000000", "10"}, {"0x00000001", "11"}, {"0x00000002", "12"}};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "Line." + std::to_string(i);
        EXPECT_EQ(record(text, name),
                  crlf({(name + "{").c_str(), ("address=" + std::string(expected[i][0]) + ";").c_str(),
                        ("number=" + std::string(expected[i][1]) + ";").c_str(), "source=@Source.0;", "}"}));
    }
    EXPECT_EQ(record(text, "Block.0"), crlf({"Block.0{", "blkbegin=0x00000000;", "blkend=0x00000002;", "}"}));
    EXPECT_EQ(record(text, "Symbol.0"),
              crlf({"Symbol.0{", "name=\"main\";", "type=@Type.0;", "address=code 0x00000000;", "}"}));
    EXPECT_EQ(record(text, "Code.0"),
              crlf({"Code.0{", "address=0x00000000;", "body=0x00000003", "\"000000\";", "}"}));

    // The section's own table: its first entry names the function, not a source file, so it gives
    // nothing until it is pointed at the .file entry.
    EXPECT_EQ(record(text, "Line.4"), "");
    std::fill_n(image.begin() + std::ptrdiff_t(lineTable), 4, 0);
    const std::string tested = convert(1);
    EXPECT_NE(tested.find("// Section_0 \".text\"\r\n// s_paddr=0, s_vaddr=0, s_size=3\r\n"
                          "// s_scnptr=0x8c, s_lnnoptr=0x8f, s_nlnno=4\r\n// s_flags=0x20\r\n"),
              std::string::npos);
    EXPECT_EQ(record(tested, "Line.4"),
              crlf({"Line.4{", "address=0x00000000;", "number=1;", "source=@Source.0;", "}"}));
    EXPECT_EQ(record(tested, "Line.6"),
              crlf({"Line.6{", "address=0x00000002;", "number=3;", "source=@Source.0;", "}"}));
    EXPECT_EQ(record(tested, "Source.1"), "");

    // A section's table that lies past the file's end fails the conversion.
    const std::size_t header = 20 + (image[16] | image[17] << 8);
    image[header + 28] = std::uint8_t(image.size());
    image[header + 29] = std::uint8_t(image.size() >> 8);
    CoffConverter converter;
    EXPECT_STREQ(converter.convertImage(image, 0),
                 "damaged COFF file: the line numbers of section .text lie outside the file");
}

} // namespace
