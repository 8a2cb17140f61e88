// The converter program turning a TI COFF file into a database, as a user or the debugger runs it.

#include "CoffImageBuilder.h"
#include "FilvertoTestSupport.h"

#include "KivDb/KivDb.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The whole standard output is compared with this text in front, so any change to the program's
// greeting, even to the blank line that ends it, fails the tests that run without "-q".
const std::string Banner =
    "Orvane Systems Filverto Converter Version 3.11.00\n"
    "Converts object files and symbol files into symbol databases for the debugger.\n\n";

// Each test gets a new fixture, hence its own program copy and a ready file.out, then follows one
// path: run() converts in the work folder, and column() and rowCount() open the resulting .kdb to
// check what was stored. SetUp must come first because it fills in the program path that run()
// puts at the front of the command line.
class TiCoffE2E : public testing::Test {
protected:
    void SetUp() override {
        program = prog.file("Filverto");
        // The program is copied, not run where it was built, so that a test decides which scanner
        // library lies beside it. No scanner is present until a test puts one there.
        fs::copy_file(std::string(KIV_BIN_DIR) + "/Filverto", program);
        CoffImageBuilder b;
        b.version = 1;
        b.targetId = 0x92;
        b.entry = 0x8000;
        // The sample has two sections so that both kinds are covered: .text at 0x8000, and vars at
        // 0x200 with flag 0x40, which marks initialized data in COFF, on page 1. The bank test
        // prints that page again.
        b.addSection(".text", 0x8000, {0x12, 0x34, 0x56, 0x78});
        b.addSection("vars", 0x200, {0x01, 0x02}, 0x40, 1);
        b.addFile("main.c");
        b.addFile("dir\\io.asm");
        const std::vector<std::uint8_t> image = b.build();
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // on disk before the converter starts. Binary mode keeps the image bytes unchanged.
        std::ofstream(work.file("file.out"), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // The description a bank definition is checked against and the description of descriptions, as
        // they ship beside the program: the folder the conversion runs in holds neither.
        for (const char* description : {"DefBank.def", "DefSelf.def"})
            fs::copy_file(std::string(KIV_BIN_DIR) + "/" + description, prog.file(description));
    }

    // Without a cache ("-c" alone), so that the files land beside the input.
    RunResult run(std::vector<std::string> args) {
        // The arguments arrive by value, so the insertion leaves the caller's list alone. The work
        // folder is the current directory, which is why tests can pass bare names such as
        // "file.out".
        args.insert(args.begin(), {program, "-c"});
        return runProgram(args, work.path);
    }

    void useScanner(const std::string& variant) {
        // One test installs several variants under the same name in turn; without
        // overwrite_existing the second copy would throw.
        fs::copy_file(std::string(KIV_FILVERTO_SCANNERS) + "/" + variant + "/Dwarvik.so",
                      prog.file("Dwarvik.so"), fs::copy_options::overwrite_existing);
    }

    // The texts of one column of a database table, through the database reader.
    static std::vector<std::string> column(const std::string& kdb, int table, int col) {
        KivDb db;
        std::vector<std::string> result;
        if (db.open(kdb, false) != 0) {
            ADD_FAILURE() << "cannot open " << kdb;
            return result;
        }
        KivDbTable* rows = db.getTable(table);
        for (std::uint32_t r = 0; r < rows->header.nofRecords; ++r) {
            std::uint32_t name = 0, handle = 0, length = 0;
            rows->get(int(r), col, &name);
            db.getTable(13)->get(int(name), 0, &handle);
            // The buffer starts zeroed and the read is limited to 255 bytes, so the text stays
            // terminated; a name holding a zero byte would end there.
            char text[256] = {};
            db.getTable(12)->getVar(int(handle), text, sizeof text - 1, &length);
            result.push_back(text);
        }
        return result;
    }

    static std::uint32_t rowCount(const std::string& kdb, int table) {
        KivDb db;
        if (db.open(kdb, false) != 0) {
            ADD_FAILURE() << "cannot open " << kdb;
            return 0;
        }
        return db.getTable(table)->header.nofRecords;
    }

    WorkFolder prog, work;
    std::string program;
};

TEST_F(TiCoffE2E, CoffFormatKeyWritesADatabase) {
    RunResult r = run({"file.out", "-f", "coff"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Banner +
                         "Converting file.out to OXF format ...\nFile file.out converted to OXF format ...\n"
                         "Scanning OXF file file.out.oxf...\nSorting...\nSaving file.kdb...\n");
    const std::string kdb = work.file("file.kdb");
    // Table 2 keeps a source's bare name: "dir\\io.asm" loses both its folder and its extension
    // and becomes "io".
    EXPECT_EQ(column(kdb, 2, 0), (std::vector<std::string>{"main", "io"}));
    EXPECT_EQ(column(kdb, 10, 0), (std::vector<std::string>{"CPU", "STARTPC"}));
    // Table 10 pairs a key in column 0 with a value in column 1. Here target 0x92 comes out as
    // "C2xx" and the entry point 0x8000 as the STARTPC value.
    EXPECT_EQ(column(kdb, 10, 1), (std::vector<std::string>{"C2xx", "0x8000"}));
    EXPECT_EQ(rowCount(kdb, 9), 2u) << "two Code records";
    EXPECT_TRUE(fileExists(work.file("file.out.oxf")));
}

// File names of every byte reach the database as they were: UTF-8, a control byte, DEL (which the reader
// refuses raw in a string, so that a converter writing it so failed the whole file).
TEST_F(TiCoffE2E, FileNamesKeepEveryByte) {
    CoffImageBuilder b;
    b.version = 1;
    b.targetId = 0x92;
    b.entry = 0x8000;
    b.addSection(".text", 0x8000, {0x12, 0x34});
    // A hex escape takes in every hex digit that follows, so the character after each one must not
    // be such a digit; here 'j' and '.' end them.
    b.addFile("d\xc3\xa9j\xc3\xa0.c");
    b.addFile("bell\a.c");
    b.addFile("del\x7f.c");
    const std::vector<std::uint8_t> image = b.build();
    std::ofstream(work.file("odd.out"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    RunResult r = run({"odd.out", "-f", "coff", "-q"});
    // This assertion stops the test, since after a failed run the checks below would read files
    // that were not written.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(column(work.file("odd.kdb"), 2, 0),
              (std::vector<std::string>{"d\xc3\xa9j\xc3\xa0", "bell\a", "del\x7f"}));
    // The intermediate file spells the control byte as the four characters \x07, while the
    // database check above expects the single byte 7.
    EXPECT_NE(readText(work.file("odd.out.oxf")).find("path=\"bell\\x07.c\";"), std::string::npos);
}

TEST_F(TiCoffE2E, AutomaticDetectionAsksTheElfScannerFirst) {
    // Without the scanner library, and with the real one, which takes no COFF file without DWARF.
    RunResult r = run({"-q", "file.out"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(column(work.file("file.kdb"), 10, 1), (std::vector<std::string>{"C2xx", "0x8000"}));
    // The real scanner is tried only if the build produced it, so the test also passes in a build
    // without the library.
    if (fs::exists(std::string(KIV_BIN_DIR) + "/Dwarvik.so")) {
        fs::copy_file(std::string(KIV_BIN_DIR) + "/Dwarvik.so", prog.file("Dwarvik.so"));
        // Each run writes a database of its own name, so a file left by an earlier run cannot
        // satisfy a later check.
        r = run({"-q", "file.out", "-o", "real"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(column(work.file("real.kdb"), 10, 0), (std::vector<std::string>{"CPU", "STARTPC"}));
    }
    // A scanner that declines the file must not end the conversion: the COFF converter still takes
    // its turn and writes its usual keys.
    useScanner("refuse");
    r = run({"-q", "file.out", "-o", "refused"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(column(work.file("refused.kdb"), 10, 0), (std::vector<std::string>{"CPU", "STARTPC"}));

    // A scanner that takes the file converts it; with the COFF key it is not asked.
    useScanner("write");
    r = run({"-q", "file.out", "-o", "scanned"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The first key tells who wrote the database: "KEY" comes from the scanner variant, "CPU" from
    // the COFF converter.
    EXPECT_EQ(column(work.file("scanned.kdb"), 10, 0)[0], "KEY");
    // The writing scanner is still installed, so finding CPU again shows that the key bypassed it.
    // The key is also accepted in capitals and joined to its option.
    r = run({"-q", "file.out", "-o", "keyed", "-fCOFF"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(column(work.file("keyed.kdb"), 10, 0), (std::vector<std::string>{"CPU", "STARTPC"}));
}

TEST_F(TiCoffE2E, BankDefinitionAndFailures) {
    // Only .text is given an overlay, so section 0 reports index 0x0003 while vars, which the
    // definition does not mention, keeps 0xffff.
    writeText(work.file("banks.def"), "Ident = \"DefBank\";\nBankAreaSize = 7; BankIndexSize = 8;\n"
                                      "BankArea { Name = Paged; Index = 0; OverlayCoffTMS {\n"
                                      "  Overlay { Section = \".text\"; Index = 3; } } }\n");
    RunResult r = run({"file.out", "-f", "coff", "-b", "banks.def"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Banner + "Reading bank definition file banks.def ...\n"
                              "Converting file.out to OXF format ...\n"
                              "SECTION   0: NAME=|.text   | PAGE=  0 INDEX=0x0003 BANKINDEX=0xFFFFFFFF\n"
                              "SECTION   1: NAME=|vars    | PAGE=  1 INDEX=0xffff BANKINDEX=0xFFFFFFFF\n"
                              "File file.out converted to OXF format ...\n"
                              "Scanning OXF file file.out.oxf...\nSorting...\nSaving file.kdb...\n");
    const std::string oxf = readText(work.file("file.out.oxf"));
    // The bank index goes in front of the address: index 3 with address 0x8000 gives "bank 0x0003
    // 0x00008000".
    EXPECT_NE(oxf.find("address=code bank 0x0003 0x00008000;\r\n"), std::string::npos);
    // With a bank definition its file name becomes the first row of table 10, ahead of the
    // processor and the start address.
    EXPECT_EQ(column(work.file("file.kdb"), 10, 1),
              (std::vector<std::string>{"banks.def", "C2xx", "0x8000"}));

    writeText(work.file("missing.def"),
              "Ident = \"DefBank\";\nBankArea { Name = Paged; Index = 1; OverlayCoffTMS {\n"
              "  Overlay { Section = nope; Index = 3; } } }\n");
    // The first run already left file.kdb behind, so this one needs another output name for the
    // missing database to prove anything.
    r = run({"file.out", "-f", "coff", "-b", "missing.def", "-o", "other"});
    EXPECT_EQ(r.exitCode, 1);
    // The definition itself reads without complaint; the unknown section shows only once the
    // input's sections are known, after the "Converting" line. PAGE=-1 is what appears when the
    // overlay names no page.
    EXPECT_EQ(r.out, Banner + "Reading bank definition file missing.def ...\n"
                              "Converting file.out to OXF format ...\n"
                              "OVERLAY IN DEF FILE - AREA Paged(1), SECTION=nope, PAGE=-1, INDEX=3\n"
                              "DOES NOT EXIST IN FILE file.out\n"
                              "file.out: ERROR: Cannot open\n");
    EXPECT_FALSE(fileExists(work.file("other.kdb")));

    // A file the TI converter does not take is still no format this build reads with the COFF key.
    writeText(work.file("text.out"), "not an object file");
    r = run({"text.out", "-f", "coff"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Banner + "Unsupported file format coff\n");
}

} // namespace

namespace {

using Aux = std::array<std::uint8_t, 18>;

// Builds an auxiliary symbol entry that is zero except for one 32-bit value, stored low byte
// first: auxWith(4, 0x1234) puts 0x34 in byte 4 and 0x12 in byte 5. The position must not exceed
// 14, or the four bytes run past the 18 of the entry.
Aux auxWith(int at, std::uint32_t value) {
    Aux aux{};
    for (int i = 0; i < 4; ++i)
        aux[std::size_t(at + i)] = std::uint8_t(value >> (8 * i));
    return aux;
}

// A C54x program with a C function and its lines, a structure, variables and an assembler source
// whose listing and the linker map lie beside it.
class TiCoffProgramE2E : public TiCoffE2E {
protected:
    void SetUp() override {
        // The base fixture must run first: it installs the program and its descriptions, without
        // which no conversion can start.
        TiCoffE2E::SetUp();
        CoffImageBuilder b;
        b.addSection(".text", 0x1000, std::vector<std::uint8_t>(0x40, 0x11));
        b.addSection(".data", 0x200, std::vector<std::uint8_t>(0x10, 0x22), 0x40, 1);
        b.addSection(".line", 0, {4, 0, 0, 0, 0, 0, 0x02, 0x10, 0, 0, 2, 0, 0x06, 0x10, 0, 0, 4, 0}, 0x02);
        // This first build only serves to fill dataOffsets, because _main's auxiliary entry needs
        // the file position of the .line data. The image that gets written is built again below,
        // once the symbols are in.
        b.build();
        // The order of symbols matters, since auxiliary entries count in the numbering: main.c
        // takes 0 and 1, _main 2 and 3, .bf 4 and 5, _i 6, .ef 7 and 8, which makes _pt entry 9.
        // Adding anything before _pt means changing the 9 that _origin refers to.
        b.addFile("main.c");
        // Type 0x24 is a function (2 in the upper digit) returning int (4). Offset 8 of a
        // function's auxiliary entry holds the file position of its line entries.
        b.addSymbol("_main", 2, 0x1000, 1, 0x24).aux.push_back(auxWith(8, b.dataOffsets[2]));
        b.addSymbol(".bf", 101, 0x1000, 1).aux.push_back(auxWith(4, 10));
        b.addSymbol("_i", 1, 2, -2, 4);
        b.addSymbol(".ef", 101, 0x1010, 1).aux.push_back(auxWith(4, 5));
        // A structure tag, storage class 10, whose members follow until .eos. Sizes and member
        // positions are in bits: x at 0, y at 16, and flags three bits wide from bit 20, within a
        // total of 32.
        b.addSymbol("_pt", 10, 0, -2, 8).aux.push_back(auxWith(4, 32)); // entry 9
        b.addSymbol("_x", 8, 0, -2, 4);
        b.addSymbol("_y", 8, 16, -2, 4);
        b.addSymbol("_flags", 18, 20, -2, 4).aux.push_back(auxWith(4, 3)); // a bit field
        b.addSymbol(".eos", 102, 4, -2).aux.push_back(auxWith(4, 32));
        // Type 8 is a structure, and the auxiliary entry's first field gives the tag's entry
        // number, so origin has the type pt.
        b.addSymbol("_origin", 2, 0x200, 2, 8).aux.push_back(auxWith(0, 9));
        b.addSymbol("_count", 3, 0x204, 2, 4);
        // In 0x94 the derivations above the base type 4 are read from the lowest pair of bits up:
        // 01 is a pointer, 10 a function, hence a pointer to a function returning int.
        b.addSymbol("_handler", 2, 0x206, 2, 0x94); // a pointer to a function
        b.addFile("dir\\io.asm");
        const std::vector<std::uint8_t> image = b.build();
        std::ofstream(work.file("prog.out"), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        const std::string data = std::string(KIV_TEST_DATA_DIR) + "/Filverto/tilisting/";
        fs::copy_file(data + "io.lst", work.file("io.lst"));
        fs::copy_file(data + "prog.map", work.file("prog.out.map"));
    }
};

TEST_F(TiCoffProgramE2E, WholeProgramWithListingLinesAndTheSameDatabaseInTestMode) {
    RunResult r = run({"-q", "prog.out", "-f", "coff", "-o", "plain"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string oxf = readText(work.file("prog.out.oxf"));
    // The lines are matched as one unbroken block, so their order and numbering count too.
    // Numbering starts at 3 because main's own three lines took 0 to 2.
    EXPECT_NE(oxf.find(crlf({"// ASM LINES FOR io MODULE",
                             "Line.3{",
                             "address=0x00001014;",
                             "number=2;",
                             "source=@Source.1;",
                             "}",
                             "Line.4{",
                             "address=0x00001016;",
                             "number=3;",
                             "source=@Source.1;",
                             "}",
                             "Line.5{",
                             "address=0x00000202;",
                             "number=7;",
                             "source=@Source.1;",
                             "}",
                             "Line.6{",
                             "address=0x00001018;",
                             "number=9;",
                             "source=@Source.1;",
                             "}"})),
              std::string::npos)
        << oxf;
    const std::string plain = work.file("plain.kdb");
    // The leading underscore of the COFF names is gone for this target, and structure members are
    // not listed here but counted in table 7.
    EXPECT_EQ(column(plain, 1, 1), (std::vector<std::string>{"i", "main", "origin", "count", "handler"}));
    EXPECT_EQ(column(plain, 2, 0), (std::vector<std::string>{"main", "io"}));
    EXPECT_EQ(rowCount(plain, 5), 7u) << "three lines of main, four of the listing";
    EXPECT_EQ(rowCount(plain, 7), 3u) << "the members x, y and flags";
    EXPECT_EQ(column(plain, 6, 1), (std::vector<std::string>{"", "pt", "", "", ""}))
        << "main's function type, the structure, its bit field, and the pointer to a function";

    // "-t2" adds dumps of the input to the intermediate file as comment lines. The database must
    // not change through them, so table sizes and the names of symbols and types are compared with
    // the plain run.
    r = run({"-q", "prog.out", "-f", "coff", "-o", "dumped", "-t2"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(readText(work.file("prog.out.oxf")).find("// Symbol  #0\r\n"), std::string::npos);
    const std::string dumped = work.file("dumped.kdb");
    for (int table = 1; table <= 11; ++table)
        EXPECT_EQ(rowCount(dumped, table), rowCount(plain, table)) << "table " << table;
    EXPECT_EQ(column(dumped, 1, 1), column(plain, 1, 1));
    EXPECT_EQ(column(dumped, 6, 1), column(plain, 6, 1));

    // Without its listing an assembler source only loses its lines.
    fs::remove(work.file("io.lst"));
    r = run({"-q", "prog.out", "-f", "coff", "-o", "nolisting"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // "-q" silences the banner and the progress lines but not warnings, so this line is the entire
    // output, and the exit code stays 0.
    EXPECT_EQ(r.out, "Warning: File io.lst does not exist - source lines not processed\n");
    // Of the seven lines the four from the listing are lost and main's three remain.
    EXPECT_EQ(rowCount(work.file("nolisting.kdb"), 5), 3u);
}

} // namespace

namespace {

TEST_F(TiCoffE2E, ArmProgramWithAttributesAndCodeRanges) {
    CoffImageBuilder b;
    b.targetId = 0x97;
    // .text covers 0x100 to 0x13F while the function ends at 0x120, so some code is left above it
    // for the range count below.
    b.addSection(".text", 0x100, std::vector<std::uint8_t>(0x40, 0x33));
    b.addFile("arm.c");
    b.addSymbol("$CODE32", 2, 0x100, 1, 4);
    b.addSymbol("_f", 2, 0x100, 1, 0x24).aux.push_back(Aux{});
    b.addSymbol(".bf", 101, 0x100, 1).aux.push_back(auxWith(8, 0x20));
    b.addSymbol(".ef", 101, 0x120, 1).aux.push_back(Aux{});
    const std::vector<std::uint8_t> image = b.build();
    std::ofstream(work.file("arm.out"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    RunResult r = run({"-q", "arm.out", "-f", "coff"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string kdb = work.file("arm.kdb");
    // Unlike in the C54x program the underscore stays in the name, and the $CODE32 marker does not
    // appear as a symbol.
    EXPECT_EQ(column(kdb, 1, 1), std::vector<std::string>{"_f"});
    EXPECT_EQ(rowCount(kdb, 11), 3u) << "code ranges below, in and above the function";
}

} // namespace
