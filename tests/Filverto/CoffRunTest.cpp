// The converter program turning a CR32 COFF file into a database with the COFF format key.

#include "CoffImageBuilder.h"
#include "CoffRecordText.h"
#include "FilvertoTestSupport.h"
#include "KdbContents.h"

#include "KivDb/KivDb.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// The converter program in a folder of its own and a CR32 COFF file that it converts with the COFF
// format key in another.
struct CoffRun {
    WorkFolder prog, work;
    CoffImageBuilder b;

    CoffRun() {
        std::filesystem::copy_file(std::string(KIV_BIN_DIR) + "/Filverto", prog.file("Filverto"));
        b.layout = CoffImageBuilder::Layout::Plain;
        b.fileMagic = 0x157;
        b.optionalMagic = 0x10F;
        b.optionalSize = 36;
    }
    RunResult convert() {
        writeImage(work.file("prog.coff"), b.build());
        return runProgram({prog.file("Filverto"), "-c", "prog.coff", "-f", "coff"}, work.path);
    }
};

} // namespace

TEST(CoffRunTest, CoffFormatKeyWritesADatabase) {
    CoffRun run;
    CoffImageBuilder& b = run.b;
    WorkFolder& work = run.work;
    b.entry = 0x4000;
    b.addSection(".text", 0x4000, {0x10, 0x20, 0x30, 0x40}, 0x20);
    b.addFile("main.c");
    b.addSymbol("_main", 2, 0x4000, 1, 0x24).aux.push_back({});
    std::array<std::uint8_t, 18> line{};
    b.addSymbol(".bf", 101, 0x4000, 1).aux.push_back(line);
    b.addSymbol(".ef", 101, 0x4004, 1).aux.push_back(line);
    RunResult r = run.convert();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(
        r.out.find("Converting prog.coff to OXF format ...\nFile prog.coff converted to OXF format ...\n"
                   "Scanning OXF file prog.coff.oxf...\nSorting...\nSaving prog.kdb...\n"),
        std::string::npos)
        << r.out;
    KivDb db;
    ASSERT_EQ(db.open(work.file("prog.kdb"), false), 0);
    EXPECT_EQ(db.getTable(10)->header.nofRecords, 2u) << "CPU and STARTPC";
    EXPECT_EQ(db.getTable(2)->header.nofRecords, 1u) << "the module main";
    EXPECT_EQ(db.getTable(9)->header.nofRecords, 1u) << "one Code record";
    const std::string oxf = readText(work.file("prog.coff.oxf"));
    EXPECT_EQ(record(oxf, "Attrib.0"), crlf({"Attrib.0{", "name=\"CPU\";", "value=\"CR32\";", "}"}));
    EXPECT_EQ(record(oxf, "Symbol.0"),
              crlf({"Symbol.0{", "name=\"main\";", "type=@Type.0;", "address=code 0x00004000;", "}"}));
}

// A compiler writes whatever bytes its user put into a file name; the OXF text carries a control byte
// escaped, so the converter's own reader takes it back into the database.
TEST(CoffRunTest, AControlByteInAFileNameReachesTheDatabase) {
    CoffRun run;
    run.b.addSection(".text", 0x4000, {0x10, 0x20}, 0x20);
    run.b.addFile("bell\a\x7f.c");
    RunResult r = run.convert();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(record(readText(run.work.file("prog.coff.oxf")), "Source.0"),
              crlf({"Source.0{", "path=\"bell\\x07\\x7f.c\";", "}"}));
    EXPECT_EQ(kdb::read(run.work.file("prog.kdb")).modules, std::set<std::string>{"bell\a\x7f"});
}

// The code-attribute map of an ARM file holds every pair its symbols give, however few the symbols: three
// mapping symbols give three stretches, and one constant label a stretch of data of its own. Both COFF
// converters, the TI one among them, write the ranges; the database takes each one.
TEST(CoffRunTest, EveryCodeAttributeReachesTheDatabase) {
    struct Range {
        std::uint32_t min, max, attribute;
        bool operator==(const Range&) const = default;
    };
    struct Case {
        const char* what;
        bool ti;
        void (*symbols)(CoffImageBuilder&);
        std::vector<Range> ranges;
    };
    const auto mapping = [](CoffImageBuilder& b) {
        b.addSymbol("$CODE32", 6, 0x100, 1, 4);
        b.addSymbol("$CODE16", 6, 0x108, 1, 4);
        b.addSymbol("$CODE32", 6, 0x200, 2, 4);
    };
    const std::vector<Range> mapped = {
        {0, 0xFF, 0}, {0x100, 0x107, 1}, {0x108, 0x1FF, 2}, {0x200, 0xFFFFFFFE, 0x80}};
    const Case cases[] = {
        {"ARM, Thumb and data marked by three mapping symbols", false, mapping, mapped},
        {"the same marks in a TI COFF file", true, mapping, mapped},
        {"a constant label alone",
         false,
         [](CoffImageBuilder& b) { b.addSymbol("CONST1", 6, 0x300, 1, 4); },
         {{0, 0x2FF, 0}, {0x300, 0x303, 0x80}, {0x304, 0xFFFFFFFE, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoffRun run;
        CoffImageBuilder& b = run.b;
        if (c.ti) {
            b = CoffImageBuilder();
            b.version = 1;
            b.targetId = 0x97;
        } else {
            b.fileMagic = 0x0A00;
            b.optionalMagic = 0x10B;
        }
        b.addSection(".text", 0x100, {0x00, 0x00, 0xA0, 0xE1}, 0x20);
        b.addSection(".data", 0x200, {0x01, 0x02, 0x03, 0x04}, 0x40);
        c.symbols(b);
        writeImage(run.work.file("prog.coff"), b.build());
        const RunResult r =
            runProgram({run.prog.file("Filverto"), "-c", "prog.coff", "-f", "coff"}, run.work.path);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string oxf = readText(run.work.file("prog.coff.oxf"));
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            const std::string name = "CodeAttr." + std::to_string(i);
            const auto hex = [](std::uint32_t v) {
                char text[16];
                std::snprintf(text, sizeof text, "0x%x", v);
                return std::string(text);
            };
            EXPECT_EQ(record(oxf, name), crlf({(name + "{").c_str(), "memSpace=0x0;",
                                               ("minAddr=" + hex(c.ranges[i].min) + ";").c_str(),
                                               ("maxAddr=" + hex(c.ranges[i].max) + ";").c_str(),
                                               ("attr=" + hex(c.ranges[i].attribute) + ";").c_str(), "}"}));
        }
        EXPECT_EQ(oxf.find("CodeAttr." + std::to_string(c.ranges.size()) + "{"), std::string::npos);
        KivDb db;
        ASSERT_EQ(db.open(run.work.file("prog.kdb"), true), 0);
        KivDbTable* table = db.getTable(11);
        std::vector<Range> stored;
        for (std::uint32_t row = 0; row < table->header.nofRecords; ++row) {
            std::uint32_t words[4] = {};
            table->get(int(row), words);
            stored.push_back({words[1], words[2], words[3]});
        }
        EXPECT_EQ(stored, c.ranges);
    }
}
