// The converter program turning a TI COFF file into a database, as a user or the debugger runs it.

#include "CoffImageBuilder.h"
#include "FilvertoTestSupport.h"

#include "KivDb/KivDb.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string Banner =
    "Orvane Systems Filverto Converter Version 3.11.00\n"
    "Converts object files and symbol files into symbol databases for the debugger.\n\n";
const std::string NoCache = "SymCache ERROR: Invalid directory\n";

class TiCoffE2E : public testing::Test {
protected:
    void SetUp() override {
        program = prog.file("Filverto");
        fs::copy_file(std::string(KIV_BIN_DIR) + "/Filverto", program);
        CoffImageBuilder b;
        b.version = 1;
        b.targetId = 0x92;
        b.entry = 0x8000;
        b.addSection(".text", 0x8000, {0x12, 0x34, 0x56, 0x78});
        b.addSection("vars", 0x200, {0x01, 0x02}, 0x40, 1);
        b.addFile("main.c");
        b.addFile("dir\\io.asm");
        const std::vector<std::uint8_t> image = b.build();
        std::ofstream(work.file("file.out"), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // The description a bank definition is checked against, and the description of descriptions.
        fs::copy_file(std::string(KIV_TEST_DATA_DIR) + "/def/check/DefSelf.def", work.file("DefSelf.def"));
        writeText(work.file("DefBank.def"), "Ident = \"DefSelf\";\n"
                                            "Field { Name = \"Ident\"; Type = text; }\n"
                                            "Field { Name = \"BankAreaSize\"; Type = number; }\n"
                                            "Field { Name = \"BankIndexSize\"; Type = number; }\n"
                                            "Record { Name = \"BankArea\";\n"
                                            "  Field { Name = \"Name\"; Type = ident; }\n"
                                            "  Field { Name = \"Index\"; Type = number; }\n"
                                            "  Record { Name = \"OverlayCoffTMS\";\n"
                                            "    Record { Name = \"Overlay\";\n"
                                            "      Field { Name = \"Section\"; }\n"
                                            "      Field { Name = \"Page\"; Type = number; }\n"
                                            "      Field { Name = \"Index\"; Type = number; }\n"
                                            "      Field { Name = \"LoadAddr\"; } } } }\n");
    }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), program);
        return runProgram(args, work.path);
    }

    void useScanner(const std::string& variant) {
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

    TempFolder prog, work;
    std::string program;
};

TEST_F(TiCoffE2E, CoffFormatKeyWritesADatabase) {
    RunResult r = run({"file.out", "-f", "coff"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Banner + NoCache +
                         "Converting file.out to OXF format ...\nFile file.out converted to OXF format ...\n"
                         "Scanning OXF file file.out.oxf...\nSorting...\nSaving file.kdb...\n");
    const std::string kdb = work.file("file.kdb");
    EXPECT_EQ(column(kdb, 2, 0), (std::vector<std::string>{"main", "io"}));
    EXPECT_EQ(column(kdb, 10, 0), (std::vector<std::string>{"CPU", "STARTPC"}));
    EXPECT_EQ(column(kdb, 10, 1), (std::vector<std::string>{"C2xx", "0x8000"}));
    EXPECT_EQ(rowCount(kdb, 9), 2u) << "two Code records";
    EXPECT_TRUE(fileExists(work.file("file.out.oxf")));
}

TEST_F(TiCoffE2E, AutomaticDetectionAsksTheElfScannerFirst) {
    // Without the scanner library, and with the real one, which takes no COFF file without DWARF.
    RunResult r = run({"-q", "file.out"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(column(work.file("file.kdb"), 10, 1), (std::vector<std::string>{"C2xx", "0x8000"}));
    if (fs::exists(std::string(KIV_BIN_DIR) + "/Dwarvik.so")) {
        fs::copy_file(std::string(KIV_BIN_DIR) + "/Dwarvik.so", prog.file("Dwarvik.so"));
        r = run({"-q", "file.out", "-o", "real"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(column(work.file("real.kdb"), 10, 0), (std::vector<std::string>{"CPU", "STARTPC"}));
    }
    useScanner("refuse");
    r = run({"-q", "file.out", "-o", "refused"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(column(work.file("refused.kdb"), 10, 0), (std::vector<std::string>{"CPU", "STARTPC"}));

    // A scanner that takes the file converts it; with the COFF key it is not asked.
    useScanner("write");
    r = run({"-q", "file.out", "-o", "scanned"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(column(work.file("scanned.kdb"), 10, 0)[0], "KEY");
    r = run({"-q", "file.out", "-o", "keyed", "-fCOFF"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(column(work.file("keyed.kdb"), 10, 0), (std::vector<std::string>{"CPU", "STARTPC"}));
}

TEST_F(TiCoffE2E, BankDefinitionAndFailures) {
    writeText(work.file("banks.def"), "Ident = \"DefBank\";\nBankAreaSize = 7; BankIndexSize = 8;\n"
                                      "BankArea { Name = Paged; Index = 0; OverlayCoffTMS {\n"
                                      "  Overlay { Section = \".text\"; Index = 3; } } }\n");
    RunResult r = run({"file.out", "-f", "coff", "-b", "banks.def"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Banner + NoCache +
                         "Reading bank definition file banks.def ...\n"
                         "Converting file.out to OXF format ...\n"
                         "SECTION   0: NAME=|.text   | PAGE=  0 INDEX=0x0003 BANKINDEX=0xFFFFFFFF\n"
                         "SECTION   1: NAME=|vars    | PAGE=  1 INDEX=0xffff BANKINDEX=0xFFFFFFFF\n"
                         "File file.out converted to OXF format ...\n"
                         "Scanning OXF file file.out.oxf...\nSorting...\nSaving file.kdb...\n");
    const std::string oxf = readText(work.file("file.out.oxf"));
    EXPECT_NE(oxf.find("address=code bank 0x0003 0x00008000;\r\n"), std::string::npos);
    EXPECT_EQ(column(work.file("file.kdb"), 10, 1),
              (std::vector<std::string>{"banks.def", "C2xx", "0x8000"}));

    writeText(work.file("missing.def"),
              "Ident = \"DefBank\";\nBankArea { Name = Paged; Index = 1; OverlayCoffTMS {\n"
              "  Overlay { Section = nope; Index = 3; } } }\n");
    r = run({"file.out", "-f", "coff", "-b", "missing.def", "-o", "other"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Banner + NoCache +
                         "Reading bank definition file missing.def ...\n"
                         "Converting file.out to OXF format ...\n"
                         "OVERLAY IN DEF FILE - AREA Paged(1), SECTION=nope, PAGE=-1, INDEX=3\n"
                         "DOES NOT EXIST IN FILE file.out\n"
                         "file.out: ERROR: Cannot open\n");
    EXPECT_FALSE(fileExists(work.file("other.kdb")));

    // A file the TI converter does not take is still no format this build reads with the COFF key.
    writeText(work.file("text.out"), "not an object file");
    r = run({"text.out", "-f", "coff"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Banner + NoCache + "Unsupported file format coff\n");
}

} // namespace
