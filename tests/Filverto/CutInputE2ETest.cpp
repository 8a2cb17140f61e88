// Every reader of the converter on files cut short, through the converter program as a user runs it: a
// sample of each format converts, and then the same file cut at every sixteenth of its length fails with
// exit code 1 and its reason, while the database and OXF text the whole file gave stay as they were and
// nothing is left beside them. The samples are the fuzz targets' sample inputs.

#include "FilvertoTestSupport.h"
#include "OracleTool.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string corpus(const std::string& sample) {
    return std::string(KIV_FUZZ_CORPUS) + "/" + sample;
}

// Two code records at 0x1230 and their end record, as the symbol-file formats' code companion.
const char* const HexCode = ":0812300030313233343536371A\n"
                            ":081238003839616263646566E8\n"
                            ":00000001FF\n";

// One row of the tables below, filled by position, so the order of the fields matters.
// everyCutFails writes the files, converts them, then shortens the one named by cut.
struct Sample {
    const char* reader;
    std::string sample; // under the corpus folder
    // Added after the input name on the command line; where it is empty the converter has to
    // detect the format itself.
    std::vector<std::string> switches;
    // The file that is cut, named as the converter is given it; its companions, by name.
    std::string input;
    // If the input's own name is a key here, its bytes come from this map and sample is not read.
    std::map<std::string, std::string> companions;
    std::string cut;     // the file cut: the input or a companion
    std::string halfway; // what the run says of the cut at half the length
    // A format without an end record reads a cut between two whole records as a shorter whole file.
    std::function<bool(const std::string&)> whole = nullptr;
};

// A snapshot of the folder, file name to bytes. Comparing two of them shows a changed, an added
// and a missing file alike. Subfolders are not entered.
std::map<std::string, std::string> folderContents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = readText(entry.path().string());
    return files;
}

// A fuzz sample that holds two files: the first up to a separator the split takes, the second after it.
std::pair<std::string, std::string> splitSample(const std::string& bytes, std::size_t first,
                                                std::size_t second) {
    // The bytes from first up to second are dropped. The PLC sample passes the index of its zero
    // byte and the index after it, which removes that byte; the 2500AD C sample passes the same
    // number twice and loses nothing.
    return {bytes.substr(0, first), bytes.substr(second)};
}

// Runs the real converter in a work folder of its own for each sample and holds the check that all
// the samples share.
class CutInputE2E : public testing::Test {
protected:
    // Runs before each test: the scanner libraries must lie beside the program, or the conversions
    // would fail for a reason that has nothing to do with the cuts.
    void SetUp() override {
        for (const char* library : {"Dwarvik.so", "Ferrow.so", "Halvscan.so"})
            if (!fs::exists(std::string(KIV_BIN_DIR) + "/" + library))
                KIV_TOOL_MISSING() << library << " is not built";
    }

    RunResult convert(const Sample& s, const std::string& folder) {
        // A bare -c switches the cache off, so the results land beside the input, where the
        // snapshots look for them. The program is named by its full path because it runs with
        // folder as its working directory, while the input keeps its short name.
        std::vector<std::string> argv = {std::string(KIV_BIN_DIR) + "/Filverto", "-c", s.input};
        argv.insert(argv.end(), s.switches.begin(), s.switches.end());
        return runProgram(argv, folder);
    }

    // Converts the whole file once and keeps a snapshot of the folder, inputs and results
    // together. Then it overwrites the one file with shorter and shorter losses, converts again in
    // the same folder, and expects exit code 1 and an unchanged snapshot. The results of the first
    // run are left in place on purpose: they are what a failing run could spoil.
    void everyCutFails(const Sample& s) {
        SCOPED_TRACE(std::string(s.reader) + " " + s.sample);
        WorkFolder work;
        std::map<std::string, std::string> files = s.companions;
        if (!files.count(s.input))
            files[s.input] = readText(corpus(s.sample));
        for (const auto& [name, bytes] : files)
            writeText(work.file(name), bytes);
        RunResult r = convert(s, work.path);
        // Without a good first conversion the failures below would prove nothing, so the sample
        // ends here.
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::map<std::string, std::string> converted = folderContents(work.path);
        // The snapshot also holds the inputs, so a larger count means that the run added at least
        // one file.
        ASSERT_GT(converted.size(), files.size()) << "a database beside the inputs";

        // Refers to the copy in files, which stays complete while the file on disk is cut.
        const std::string& whole = files.at(s.cut);
        // Runs from 1 to 15, which leaves out the empty file and the whole one.
        for (int k = 1; k < 16; ++k) {
            // The multiplication comes before the division, so the cuts spread over the whole
            // length: 100 bytes give 6 at k = 1, 50 at k = 8 and 93 at k = 15.
            const std::string cut = whole.substr(0, whole.size() * k / 16);
            if (s.whole && s.whole(cut))
                continue;
            SCOPED_TRACE(std::to_string(k) + "/16: " + std::to_string(cut.size()) + " of " +
                         std::to_string(whole.size()) + " bytes of " + s.cut);
            // Each cut is taken from the whole bytes and replaces the one before; the companions
            // are not touched.
            writeText(work.file(s.cut), cut);
            r = convert(s, work.path);
            EXPECT_EQ(r.exitCode, 1) << r.out;
            // Exit code 1 is not enough: the run must not even have announced that it saves.
            EXPECT_EQ(r.out.find("Saving"), std::string::npos) << r.out;
            // The reports may name positions that depend on where the cut fell, so the text is
            // compared for the half alone.
            if (k == 8) {
                EXPECT_NE(r.out.find(s.halfway), std::string::npos) << r.out;
            }
            std::map<std::string, std::string> now = folderContents(work.path);
            // The cut file differs by the test's own doing. Putting the whole bytes back into the
            // snapshot leaves just the differences that the converter made.
            now[s.cut] = whole;
            EXPECT_TRUE(now == converted) << "the earlier database and text stay, and nothing beside them";
        }
    }
};

// Object formats that hold their code and symbols in a single file, so none has a companion. Some
// rows force the format with -f and the rest leave it to detection, so both ways must report the
// damage.
TEST_F(CutInputE2E, ObjectFilesCutShortFail) {
    // The part of the message that the COFF rows share; each puts its input name in front.
    const std::string damagedCoff = ": ERROR: damaged COFF file: its symbol table lies outside the file\n";
    const Sample samples[] = {
        {"ELF/DWARF",
         "dwarvik/small_c.elf",
         {},
         "prog.elf",
         {},
         "prog.elf",
         "prog.elf: ERROR: damaged ELF file: header tables lie outside the file\n"},
        {"TI COFF with DWARF", "dwarvik/arm.out", {}, "prog.out", {}, "prog.out", "prog.out" + damagedCoff},
        {"ARM COFF", "coff/arm_stabs", {}, "prog.coff", {}, "prog.coff", "prog.coff" + damagedCoff},
        {"Z8 COFF", "coff/z8_function", {}, "prog.coff", {}, "prog.coff", "prog.coff" + damagedCoff},
        {"TI COFF 0", "ticoff/v0_c6x_be", {}, "prog.out", {}, "prog.out", "prog.out" + damagedCoff},
        {"TI COFF 1", "ticoff/v1_c2xx", {}, "prog.out", {}, "prog.out", "prog.out" + damagedCoff},
        {"TI COFF 2",
         "ticoff/v2_c54x_le",
         {"-f", "coff"},
         "prog.out",
         {},
         "prog.out",
         "prog.out" + damagedCoff},
        {"OMF-86",
         "omf86/nasm_absolute",
         {},
         "prog.abs",
         {},
         "prog.abs",
         "*** Corrupted file detected ***\n Next record pos=161 is located past end of file=159\n"
         " File scanning was aborted\nError scanning OMF86 object file\n"},
        {"OMF-86",
         "omf86/records",
         {"-f", "omf"},
         "prog.abs",
         {},
         "prog.abs",
         "*** Corrupted file detected ***\n"},
        {"AXE86 class 1",
         "axe86/class1",
         {},
         "prog.axe",
         {},
         "prog.axe",
         "AXE86 file damaged: a table or a count does not fit the file\nError scanning AXE86-PD10 object "
         "file\n"},
        {"AXE86 class 3", "axe86/class3", {}, "prog.axe", {}, "prog.axe", "AXE86 file damaged: "},
        {"AXE86 class 4", "axe86/class4", {"-f", "axe"}, "prog.axe", {}, "prog.axe", "AXE86 file damaged: "},
        {"TASKING IEEE-695",
         "halvscan_tasking/c166.abs",
         {},
         "prog.abs",
         {},
         "prog.abs",
         "prog.abs: ERROR: Unexpected record at 80\n"},
        {"TASKING IEEE-695",
         "halvscan_tasking/typed-tricore.abs",
         {"-f", "ieee695"},
         "prog.abs",
         {},
         "prog.abs",
         "prog.abs: ERROR: Unexpected record"},
    };
    // A failed ASSERT leaves everyCutFails but not this loop, so the remaining samples still run.
    for (const Sample& s : samples)
        everyCutFails(s);
}

// Symbol formats, forced with -f in every row. Several need companions, and for these there are
// rows that cut the companion while the symbol file stays whole.
TEST_F(CutInputE2E, SymbolFilesCutShortFail) {
    const std::string dcfSample = readText(corpus("ferrow_2500ad_c/function"));
    // The sample starts with the length of its first file in two bytes, high byte first: 0x01 0x2C
    // would mean 300. The casts to uint8_t matter where char is signed, as a byte from 0x80 up
    // would otherwise turn negative and spoil the sum.
    const std::size_t symbols = std::size_t(std::uint8_t(dcfSample[0])) << 8 | std::uint8_t(dcfSample[1]);
    // The two length bytes are skipped first, so symbols counts from the start of the C file.
    const auto [cFile, dcf] = splitSample(dcfSample.substr(2), symbols, symbols);
    const std::string plcSample = readText(corpus("ferrow_plc_symbols/module"));
    const auto [plc, map] = splitSample(plcSample, plcSample.find('\0'), plcSample.find('\0') + 1);
    // A PLC symbol file has no end record: a cut after a whole line outside a definition is a whole file.
    const auto plcWhole = [](const std::string& cut) {
        // Both searches begin with a line break, so they match at the start of a line. With the
        // last def at 40 and the last endef at 25, the definition is still open and the cut has to
        // fail; with the endef at 60 it is closed, and the cut is skipped as a whole file.
        const std::size_t def = cut.rfind("\ndef "), end = cut.rfind("\nendef");
        return !cut.empty() && cut.back() == '\n' &&
               (def == std::string::npos || (end != std::string::npos && end > def));
    };
    const std::map<std::string, std::string> hex = {{"prog.hex", HexCode}};
    const Sample samples[] = {
        {"MUFOM",
         "ferrow_mufom/module",
         {"-f", "MUFOM"},
         "prog.obj",
         {},
         "prog.obj",
         "prog.obj: ERROR: damaged MUFOM file: it ends at byte 57 before its module end record (ME)\n"},
        {"MUFOM",
         "ferrow_mufom/sections",
         {"-f", "mufom"},
         "prog.obj",
         {},
         "prog.obj",
         "ERROR: damaged MUFOM file: it ends at byte 60"},
        {"COD",
         "ferrow_cod/gpasm.cod",
         {"-f", "COD"},
         "prog.cod",
         {},
         "prog.cod",
         "prog.cod: ERROR: Error reading input file PROG.COD\n"},
        {"COD",
         "ferrow_cod/built.cod",
         {"-f", "cod"},
         "prog.cod",
         {},
         "prog.cod",
         "prog.cod: ERROR: Error reading input file PROG.COD\n"},
        {"PLC IEEE-695",
         "ferrow_plc_ieee695/publics",
         {"-f", "PLCIEEE695"},
         "prog.abs",
         {},
         "prog.abs",
         "prog.abs: ERROR: Error reading PLC IEEE-695 file PROG.ABS\n"},
        {"PLC IEEE-695",
         "ferrow_plc_ieee695/types",
         {"-f", "PLCIEEE695"},
         "prog.abs",
         {},
         "prog.abs",
         "ERROR: Error reading PLC IEEE-695 file"},
        {"2500AD",
         "ferrow_2500ad/long",
         {"-f", "2500AD"},
         "prog.sym",
         hex,
         "prog.sym",
         "prog.sym: ERROR: Error reading 2500AD file PROG.SYM\n"},
        {"HEX of 2500AD",
         "ferrow_2500ad/long",
         {"-f", "2500AD"},
         "prog.sym",
         hex,
         "prog.hex",
         "prog.sym: ERROR: damaged HEX file PROG.HEX: the record at line 2 is cut short\n"},
        {"2500AD C",
         "",
         {"-f", "2500AD"},
         "prog.sym",
         {{"prog.sym", cFile}, {"prog.dcf", dcf}, {"prog.hex", HexCode}},
         "prog.sym",
         "prog.sym: ERROR: Error reading 2500AD file PROG.SYM\n"},
        {"2500AD C's Debug Control File",
         "",
         {"-f", "2500AD"},
         "prog.sym",
         {{"prog.sym", cFile}, {"prog.dcf", dcf}, {"prog.hex", HexCode}},
         "prog.dcf",
         "prog.sym: ERROR: Error reading 2500AD file prog.dcf\n"},
        {"Microtek",
         "ferrow_microtek/extended",
         {"-f", "MICROTEK"},
         "prog.sym",
         hex,
         "prog.sym",
         "prog.sym: ERROR: Error reading Extended MICROTEK file PROG.SYM\n"},
        {"HEX of Microtek",
         "ferrow_microtek/plain",
         {"-f", "microtek"},
         "prog.sym",
         hex,
         "prog.hex",
         "ERROR: damaged HEX file PROG.HEX"},
        {"PLC",
         "",
         {"-f", "PLC"},
         "prog.sym",
         {{"prog.sym", plc}, {"prog.map", map}, {"prog.hex", HexCode}},
         "prog.sym",
         "prog.sym: ERROR: ",
         plcWhole},
        {"HEX of PLC",
         "",
         {"-f", "PLC"},
         "prog.sym",
         {{"prog.sym", plc}, {"prog.map", map}, {"prog.hex", HexCode}},
         "prog.hex",
         "ERROR: damaged HEX file PROG.HEX"},
    };
    for (const Sample& s : samples)
        everyCutFails(s);
}

} // namespace
