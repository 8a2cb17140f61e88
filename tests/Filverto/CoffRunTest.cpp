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
