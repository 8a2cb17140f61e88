/*
 * Checks the text file that keeps a measurement's settings and results: the exact bytes saved,
 * what loading restores, which paths are tried and how odd or damaged input is read. Most tests
 * save from the fixture's engine, or write a file by hand, and then load it into a second engine
 * that shares nothing with the first, so whatever is found there came from the file. The last test
 * has an independent INI reader parse a saved file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "OracleTool.h"
#include "PrfAnlWorld.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

// Binary mode, so line ends are compared exactly as they were written.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// main measured for two of three ticks at 3 MHz; idle disabled; three statistical passes.
struct PrfFileFixture : ::testing::Test, PrfAnlWorld {
    TempFolder folder;

    // The frequency is given in kHz: 3000 makes a tick a third of a microsecond. Three ticks are
    // 1.0 us in total, and the two in main 0.666667 us. The disabled idle range measures nothing
    // but still takes its place in the file.
    void measure() {
        target.properties["TRCFREQ"] = 3000;
        ASSERT_EQ(add("main", 0x100, 0x1FF), "");
        std::string error;
        ASSERT_TRUE(engine.addRange("idle", "0x800", "0x8FF", true, error));
        ASSERT_TRUE(engine.disableRange("idle"));
        engine.setPasses(3);
        ASSERT_TRUE(engine.activate(error)) << error;
        emu.trace = {0x100, 0x104, 0x400};
        ASSERT_TRUE(engine.readResults());
    }
};

// Ranges are stored as the expressions they were entered with, which is why decimal and
// hexadecimal stand side by side. A result line holds calls, total, minimum, maximum, average and
// share. The share is a whole percentage, 66 for two ticks of three, though written with six
// decimals.
constexpr const char* savedText = "[OrvaneSystemsPerformanceAnalysis]\n"
                                  "\n"
                                  "[Settings]\n"
                                  "NofPasses=3\n"
                                  "NofRanges=2\n"
                                  "Item0=main, 256, 511, enabled\n"
                                  "Item1=idle, 0x800, 0x8FF, disabled\n"
                                  "\n"
                                  "[Results]\n"
                                  "TotalTime=1.000000\n"
                                  "Result0=1, 0.666667, 0.666667, 0.666667, 0.666667, 66.000000\n"
                                  "Result1=0, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000\n";

TEST_F(PrfFileFixture, SavedTextAndWhatLoadingItRestores) {
    measure();
    const std::string path = folder.file("run.prf");
    std::string error;
    ASSERT_TRUE(engine.save(path, error)) << error;
    EXPECT_EQ(readText(path), savedText);
    // Saving counts the current state as unmodified and remembers the path; loading does the same
    // for the other engine below.
    EXPECT_FALSE(engine.isModified());
    std::string name;
    EXPECT_TRUE(engine.getFileName(name));
    EXPECT_EQ(name, path);

    PrfAnlWorld other;
    ASSERT_TRUE(other.engine.load(path, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(other.engine.isModified());
    EXPECT_EQ(other.engine.passes(), 3u);
    EXPECT_EQ(other.engine.rangeCount(), 2u);
    EXPECT_EQ(other.engine.enabledCount(), 1u);
    EXPECT_EQ(other.engine.totalTime(), 1.0);
    const PrfAnlItem main = other.item(0);
    EXPECT_EQ(main.name, "main");
    EXPECT_EQ(main.startExpr, "256");
    EXPECT_EQ(main.start, 0x100u);
    EXPECT_EQ(main.calls, 1u);
    // The restored time is the six-digit decimal from the file, not two thirds in full precision.
    EXPECT_EQ(main.total, 0.666667);
    EXPECT_EQ(main.share, 66.0);
    EXPECT_EQ(other.item(1).enabled, 0);
    EXPECT_EQ(other.item(1).endExpr, "0x8FF");
    // Saving what was loaded must give the same text again, so nothing in the file is lost or
    // reworded on the way through.
    ASSERT_TRUE(other.engine.save(folder.file("again.prf"), error));
    EXPECT_EQ(readText(folder.file("again.prf")), savedText);
}

TEST_F(PrfFileFixture, ThePathIsTriedAsGivenThenWithTheExtension) {
    measure();
    std::string error;
    // A folder of that name cannot be written as a file: the file goes beside it with the extension.
    std::filesystem::create_directory(folder.file("taken"));
    ASSERT_TRUE(engine.save(folder.file("taken"), error)) << error;
    std::string name;
    engine.getFileName(name);
    EXPECT_EQ(name, folder.file("taken.prf"));
    EXPECT_EQ(readText(folder.file("taken.prf")), savedText);

    // After the rename there is no file called just "only", so the first attempt fails and the one
    // with the extension succeeds. The name reported is the one that worked.
    std::filesystem::rename(folder.file("taken.prf"), folder.file("only.prf"));
    PrfAnlWorld other;
    ASSERT_TRUE(other.engine.load(folder.file("only"), error)) << error;
    other.engine.getFileName(name);
    EXPECT_EQ(name, folder.file("only.prf"));

    // Neither attempt can work in a missing folder, and the message names the path as it was
    // given, without the extension.
    const std::string nowhere = folder.file("no/such/folder/run");
    EXPECT_FALSE(other.engine.save(nowhere, error));
    EXPECT_EQ(error, "Cannot create \"" + nowhere + "\" file: No such file or directory");
    EXPECT_FALSE(other.engine.load(nowhere, error));
    EXPECT_EQ(error, "Cannot open \"" + nowhere + "\" file: No such file or directory");
    // The failures leave the engine without a file name, but the two ranges it loaded before are
    // still there.
    EXPECT_FALSE(other.engine.getFileName(name));
    EXPECT_EQ(other.engine.rangeCount(), 2u);

    // The file exists and loads elsewhere, so the refusal comes from the engine having no emulator
    // connected.
    PrfAnl unconnected;
    EXPECT_FALSE(unconnected.load(folder.file("only.prf"), error));
    EXPECT_EQ(error, "Target does not support Performance Analysis");
    EXPECT_FALSE(unconnected.save(folder.file("x.prf"), error));
    EXPECT_EQ(error, "Target does not support Performance Analysis");
}

TEST_F(PrfFileFixture, ReadingRules) {
    struct Case {
        const char* what;
        std::string text;
        // Empty when the load is expected to succeed; the loop takes the expected return value
        // from it.
        const char* error;
        std::uint32_t passes;
        // Name, then "-" for a disabled range.
        std::vector<std::string> ranges;
    };
    const std::string head = "[OrvaneSystemsPerformanceAnalysis]\n\n[Settings]\n";
    const std::string results = "\n[Results]\nTotalTime=0.000000\n";
    // An expression of 605 characters that still evaluates to 0x2FF, to show that a line is read
    // at any such length and not cut.
    const std::string longEnd = "0x" + std::string(600, '0') + "2FF";
    // The reader's rules by example. Zero passes become 1. An item numbered beyond the count ends
    // the settings, so the NofPasses=5 after it is not taken. Items with too few commas, an empty
    // name or a name already used are skipped without an error. A range is enabled unless its
    // state says disabled, in any case, so "off" leaves it on.
    const Case cases[] = {
        {"no passes",
         head + "NofPasses=0\nNofRanges=1\nItem0=a, 0x100, 0x1FF, enabled\n" + results,
         "",
         1,
         {"a"}},
        {"no range count", head + "NofPasses=2\nItem0=a, 0x100, 0x1FF, enabled\n" + results, "", 2, {}},
        {"index beyond the count",
         head + "NofRanges=1\nItem0=a, 0x100, 0x1FF\nItem1=b, 0x300, 0x3FF\nNofPasses=5\n" + results,
         "",
         1,
         {"a"}},
        {"too few commas",
         head + "NofRanges=2\nItem0=a, 0x100\nItem1=b, 0x300, 0x3FF, enabled\n" + results,
         "",
         1,
         {"b"}},
        {"states in any case",
         head +
             "NofRanges=3\nItem0=a, 0x100, 0x1FF, DisAbled\nItem1=b,0x300,0x3FF,enabled\nItem2=c, 0x500, "
             "0x5FF, "
             "off\n" +
             results,
         "",
         1,
         {"a-", "b", "c"}},
        {"duplicates and empty fields",
         head + "NofRanges=3\nItem0=a, 0x100, 0x1FF\nItem1=A, 0x300, 0x3FF\nItem2=, 0x500, 0x5FF\n" + results,
         "",
         1,
         {"a"}},
        {"other lines",
         head + "; a note\nNofRanges=1\nColour=red\nItem0=a, 0x100, 0x1FF\n" + results,
         "",
         1,
         {"a"}},
        {"CR LF",
         "[OrvaneSystemsPerformanceAnalysis]\r\n\r\n[Settings]\r\nNofRanges=1\r\nItem0=a, 0x100, 0x1FF, "
         "disabled\r\n\r\n[Results]\r\n",
         "",
         1,
         {"a-"}},
        {"long line",
         head + "NofRanges=1\nItem0=a, 0x100, " + longEnd + ", disabled\n" + results,
         "",
         1,
         {"a-"}},
        {"results right after the settings",
         head + "NofRanges=1\nItem0=a, 0x100, 0x1FF\n[Results]\n",
         "",
         1,
         {"a"}},
        {"no heading",
         "[Settings]\nNofRanges=1\nItem0=a, 0x100, 0x1FF\n" + results,
         "Invalid file format",
         1,
         {}},
        {"empty file", "", "Invalid file format", 1, {}},
        {"no settings", "[OrvaneSystemsPerformanceAnalysis]\n" + results, "Invalid file format", 1, {}},
        {"no results",
         head + "NofRanges=2\nItem0=a, 0x100, 0x1FF\n[Other]\n",
         "Invalid file format",
         1,
         {"a"}},
        {"count without =",
         head + "NofRanges\nItem0=a, 0x100, 0x1FF\n" + results,
         "Invalid file format",
         1,
         {}},
        {"passes not a number",
         head + "NofRanges=1\nItem0=a, 0x100, 0x1FF\nNofPasses=many\n" + results,
         "Invalid file format",
         1,
         {"a"}},
        {"index not a number",
         head + "NofRanges=1\nItemX=a, 0x100, 0x1FF\n" + results,
         "Invalid file format",
         1,
         {}},
    };
    for (const Case& c : cases) {
        PrfAnlWorld w;
        std::string error;
        // A range that is there beforehand tells a load that replaced the ranges from one that
        // gave up before touching them.
        ASSERT_TRUE(w.engine.addRange("old", "0x9000", "0x9FFF", true, error));
        const std::string path = folder.file("case.prf");
        writeText(path, c.text);
        const bool ok = *c.error == '\0';
        EXPECT_EQ(w.engine.load(path, error), ok) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // A file without its heading or settings leaves the ranges as they were.
        if (std::string(c.what) == "no heading" || std::string(c.what) == "empty file" ||
            std::string(c.what) == "no settings") {
            EXPECT_EQ(w.engine.rangeCount(), 1u) << c.what;
            continue;
        }
        EXPECT_EQ(w.engine.passes(), c.passes) << c.what;
        std::vector<std::string> ranges;
        for (std::uint32_t i = 0; i < w.engine.rangeCount(); ++i) {
            const PrfAnlItem item = w.item(i);
            ranges.push_back(item.name + (item.enabled ? "" : "-"));
        }
        EXPECT_EQ(ranges, c.ranges) << c.what;
        // A load that fails after the settings were begun has already replaced the ranges, for
        // example leaving just a, so the engine counts as modified; a successful load does not.
        EXPECT_EQ(w.engine.isModified(), !ok) << c.what;
        if (std::string(c.what) == "long line") {
            EXPECT_EQ(w.item(0).endExpr, longEnd);
        }
    }
}

TEST_F(PrfFileFixture, ResultLinesAreReadAsFarAsTheirFieldsGo) {
    // Values may have leading blanks, a sign or an exponent: "  +12.5" is 12.5 and 1e1 is 10.
    // Result0 stops after two fields and the rest stay zero, Result2 does not start with a number
    // and gives no calls, and Result3 has no range to go to.
    const std::string text =
        "[OrvaneSystemsPerformanceAnalysis]\n\n[Settings]\nNofRanges=3\n"
        "Item0=a, 0x100, 0x1FF\nItem1=b, 0x300, 0x3FF\nItem2=c, 0x500, 0x5FF\n\n[Results]\n"
        "TotalTime=  +12.5\nResult0=5, 1.5\nResult1=7, 2.25, 1, 1.25, -0.5, 1e1\n"
        "Result2=x, 3\nResult3=9, 9, 9, 9, 9, 9\n";
    writeText(folder.file("r.prf"), text);
    std::string error;
    ASSERT_TRUE(engine.load(folder.file("r.prf"), error)) << error;
    EXPECT_EQ(engine.totalTime(), 12.5);
    EXPECT_EQ(item(0).calls, 5u);
    EXPECT_EQ(item(0).total, 1.5);
    EXPECT_EQ(item(0).min, 0.0);
    const PrfAnlItem b = item(1);
    EXPECT_EQ(b.calls, 7u);
    EXPECT_EQ(b.total, 2.25);
    EXPECT_EQ(b.min, 1.0);
    EXPECT_EQ(b.max, 1.25);
    EXPECT_EQ(b.avg, -0.5);
    EXPECT_EQ(b.share, 10.0);
    EXPECT_EQ(item(2).calls, 0u);
}

TEST_F(PrfFileFixture, ExpressionsWithCommasComeBackWholeAndNamesCannotHoldOne) {
    // These expressions carry commas of their own, which in an item line stand among the commas
    // that separate the fields.
    eval.symbols["f(1, 2)"] = 0x100;
    eval.symbols["(T<a,b>*)0x1FF"] = 0x1FF;
    eval.symbols["a[1,2]"] = 0x300;
    std::string error;
    ASSERT_TRUE(engine.addRange("calls", "f(1, 2)", "(T<a,b>*)0x1FF", true, error)) << error;
    ASSERT_TRUE(engine.addRange("cell", "a[1,2]", "0x3FF", true, error)) << error;
    ASSERT_TRUE(engine.disableRange("cell"));
    // The name is the first field of an item line, so a comma in it would make the line ambiguous.
    // Adding and modifying both refuse it, and the refused change leaves the range named calls as
    // it was.
    EXPECT_FALSE(engine.addRange("a,b", "0x500", "0x5FF", true, error));
    EXPECT_EQ(error, "Range name \"a,b\" cannot contain a comma");
    EXPECT_FALSE(engine.modifyRange("calls", "x, y", "0x100", "0x1FF", true, error));
    EXPECT_EQ(error, "Range name \"x, y\" cannot contain a comma");
    ASSERT_TRUE(engine.save(folder.file("commas.prf"), error)) << error;

    // The test gives this world none of the symbols above, yet both ranges must load with their
    // expressions unchanged.
    PrfAnlWorld other;
    ASSERT_TRUE(other.engine.load(folder.file("commas.prf"), error)) << error;
    ASSERT_EQ(other.engine.rangeCount(), 2u);
    const PrfAnlItem calls = other.item(0), cell = other.item(1);
    EXPECT_EQ(calls.name, "calls");
    EXPECT_EQ(calls.startExpr, "f(1, 2)");
    EXPECT_EQ(calls.endExpr, "(T<a,b>*)0x1FF");
    EXPECT_EQ(calls.enabled, 1);
    EXPECT_EQ(cell.startExpr, "a[1,2]");
    EXPECT_EQ(cell.endExpr, "0x3FF");
    EXPECT_EQ(cell.enabled, 0);
}

TEST_F(PrfFileFixture, OracleAnIniReaderReadsASavedFile) {
    if (!std::filesystem::exists("/usr/bin/python3"))
        KIV_TOOL_MISSING() << "python3 is not installed";
    measure();
    const std::string path = folder.file("ini.prf");
    std::string error;
    ASSERT_TRUE(engine.save(path, error)) << error;
    bool ok = false;
    // The configparser module is strict by default and raises an error on a section or key that
    // appears twice, so a clean run also shows that the file has no duplicates.
    const std::string out = captureOutput({"/usr/bin/python3", "-c",
                                           "import configparser, sys\n"
                                           "c = configparser.ConfigParser()\n"
                                           "c.read(sys.argv[1])\n"
                                           "print(c.sections())\n"
                                           "for s in c.sections():\n"
                                           "    for k, v in c[s].items():\n"
                                           "        print(k + '|' + v)\n",
                                           path},
                                          &ok);
    ASSERT_TRUE(ok);
    // The module lowers key names, hence nofpasses for NofPasses, while section names and values
    // keep their spelling. The file's heading comes out as a section with no entries.
    EXPECT_EQ(out,
              "['OrvaneSystemsPerformanceAnalysis', 'Settings', 'Results']\n"
              "nofpasses|3\nnofranges|2\nitem0|main, 256, 511, enabled\nitem1|idle, 0x800, 0x8FF, disabled\n"
              "totaltime|1.000000\n"
              "result0|1, 0.666667, 0.666667, 0.666667, 0.666667, 66.000000\n"
              "result1|0, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000\n");
}

} // namespace
