// The production files of an update and the update of a simulated unit, in a working folder of the
// test's own.

#include "diag/Sondrel/legacy/LegacyUpdate.h"
#include "diag/Sondrel/legacy/LegacyImageFile.h"
#include "diag/Sondrel/legacy/LegacyProgrammer.h"
#include "diag/Sondrel/legacy/ProductionLog.h"

#include "LegacyUnit.h"
#include "StepClock.h"
#include "TempFolder.h"
#include "UpdateBench.h"
#include "diag/Sondrel/FirmwareUpdate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace sondrel;

namespace {

// Binary mode keeps carriage returns as they were written. A file that cannot be opened reads as
// an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rules bring their own line end in front, so the expected texts add none between the last
// field and the rule.
const std::string StartRule =
    "\n- START ---------------------------------------------------------------------\n";
const std::string EndOkRule =
    "\n- END OK --------------------------------------------------------------------\n";
const std::string ErrorRule =
    "\n- ERROR ---------------------------------------------------------------------\n";

class InWorkingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        // The production files are opened by relative name, so the working folder decides where
        // they land. It belongs to the whole process, which is why TearDown puts the old one back
        // before the TempFolder member is destroyed.
        std::filesystem::current_path(folder.path());
        LegacyProgrammer::setFirstContact(false);
    }
    void TearDown() override { std::filesystem::current_path(previous); }
    TempFolder folder;
    std::filesystem::path previous;
};

using ProductionLogTest = InWorkingFolder;

TEST_F(ProductionLogTest, FieldsGoInColumnsOfTwentyAndLinesOf78) {
    {
        // The inner block ends the log's life before the files are read, so that what it wrote can
        // be compared.
        ProductionLog log("s.csv", "r.prn");
        log.addField("WHEN:", "12/15/26");
        // A short label is padded to ten characters and its value follows, so WHEN: and the eight
        // characters of the date reach column 18 and two blanks fill up to 20.
        log.addField("SERIAL-NUMBER:", "42");
        log.addField("X:", std::string(49, 'v').c_str());    // column 40 + 49 + 10 > 78
        log.addField("LONG:", std::string(69, 'w').c_str()); // at column 0, still a line end first
        log.markOk();
        log.markError(); // closing again changes nothing
    }
    EXPECT_EQ(contents("r.prn"), StartRule + "WHEN:     12/15/26  SERIAL-NUMBER:" + std::string(16, ' ') +
                                     "42" + "\nX:        " + std::string(49, 'v') + "\n" +
                                     "LONG:     " + std::string(69, 'w') + EndOkRule);
    // The CSV line holds the outcome and then the values in the order they were added. The labels
    // go to the print file alone.
    EXPECT_EQ(contents("s.csv"),
              "OK,12/15/26,42," + std::string(49, 'v') + "," + std::string(69, 'w') + "\n");
    {
        ProductionLog second("s.csv", "r.prn"); // appended, with a START rule of its own
        second.addField("A:", "1");
    } // an unfinished log ends as an error
    EXPECT_TRUE(contents("r.prn").ends_with(EndOkRule + StartRule + "A:        1" + ErrorRule));
    EXPECT_TRUE(contents("s.csv").ends_with("\nERROR,1\n"));
}

TEST_F(ProductionLogTest, TheCallbackLogsWithPrefixesAndReadsTheBanner) {
    std::FILE* log = std::fopen("orvflash.log", "a");
    std::ostringstream console;
    {
        ProductionLog production("orvflash.csv", "orvflash.prn");
        UpdateProgress progress;
        progress.progressLog = log;
        progress.production = &production;
        progress.out = &console;
        // Errors of levels 4 and 5 return 2, the answer that gives up, so an update run through
        // this callback never retries by itself. The other levels return 0.
        const struct {
            int level;
            const char* text;
            int result;
        } calls[] = {{1, "SENDING BOOT", 0},
                     {1, "WAITING FOR RESPONSE", 0},
                     {2, "EMULATOR FOUND", 0},
                     {4, "CODE 4 RECEIVED", 2},
                     {5, "Cannot OPEN PORT", 2},
                     {3, "odd", 0},
                     {7, "other", 0}};
        for (const auto& c : calls)
            EXPECT_EQ(updateProgressCallback(&progress, c.level, c.text), c.result) << c.text;
        const std::string banner = "\r\nMODEL:   WEX51\r\nS/N:     1234\r\nS/N: 99\r\nFIRMWARE: 2\r\n"
                                   "DATE:    " +
                                   std::string(150, '7') + "\r\n";
        // The banner arrives one character per call, so the callback has to gather the lines in
        // the progress object between calls.
        for (char c : banner)
            updateProgressCallback(&progress, 0, std::string(1, c).c_str());
        production.markOk();
    }
    // Closing flushes the log, which is read back by name below.
    std::fclose(log);
    // Level 1 texts end in a carriage return, so on a terminal each progress line overwrites the
    // one before. The banner is passed through unchanged, including all 150 digits that the CSV
    // cuts to 100.
    EXPECT_EQ(console.str(),
              "SENDING BOOT\rWAITING FOR RESPONSE\rEMULATOR FOUND\n\n\nERROR: CODE 4 RECEIVED\n"
              "\n\nERROR: Cannot OPEN PORT\n\nodd\n\nERROR: other\r\nMODEL:   WEX51\r\nS/N:     1234\r\n"
              "S/N: 99\r\nFIRMWARE: 2\r\nDATE:    " +
                  std::string(150, '7') + "\r\n");
    EXPECT_TRUE(
        contents("orvflash.log")
            .starts_with("I: SENDING BOOT\nI: WAITING FOR RESPONSE\nS: EMULATOR FOUND\nE: CODE 4 RECEIVED\n"
                         "F: Cannot OPEN PORT\nW: odd\n?: other\n\r\nMODEL:"));
    // "S/N: 99" has one blank only: no key. Values are cut at 100 characters.
    EXPECT_EQ(contents("orvflash.csv"), "OK,WEX51,1234," + std::string(100, '7') + "\n");
}

// A whole update of the unit in-process: its identification, the file's and the production files.
class LegacyUpdateTest : public InWorkingFolder {
protected:
    // The identification goes to offset 0x100, where the header's ID range starts, and everything
    // around it is 0x11. The replaced stretch is as long as the text, so the image keeps its size.
    // The file lands in the working folder, and the returned name is relative.
    std::string writeImage(const std::string& id, int size = 0x1000) {
        std::string data = "F=1 A=0-FFF B=0-1FF ID=100-13F";
        data.resize(LegacyImageFile::HeaderSize, '\0');
        std::string image(std::size_t(size), '\x11');
        image.replace(0x100, id.size(), id);
        data += image;
        std::ofstream("unit.upg", std::ios::binary) << data;
        return "unit.upg";
    }
    // Here the firmware version is at offset 45, while the loader version that getEmulatorInfo
    // reads is at 37. The rest is filled with '#' up to the length.
    static std::string identification(const std::string& name, const char* version, std::size_t length = 64) {
        std::string id = name;
        id.resize(45, ' ');
        id += version;
        id.resize(length, '#');
        return id;
    }
    sim::LegacyUnit unit{"SPORT"};
    sim::LegacyLoader& loader = unit.enableLoader();
    StepClock clock;
    std::ostringstream out;
};

TEST_F(LegacyUpdateTest, AWexUnitKeepsItsOwnBytesBeyondTheFirst64) {
    unit.Open();
    // The unit reports 80 bytes but the file's ID range covers 64, so the last 16 can only come
    // from the unit. Name and version differ from the file's as well, which shows whose bytes were
    // programmed.
    std::string unitId = identification("WEX51 UNIT", "21", 80);
    unitId.replace(64, 16, "UNIT-OWN-SERIAL!");
    loader.setInfo(unitId);
    loader.setBanner("\r\nMODEL:   WEX51\r\nS/N:     4711\r\n");
    ASSERT_EQ(
        legacyUpdateUnit(&unit, writeImage(identification("WEX51 FILE", "22")).c_str(), out, 0, {}, clock), 0)
        << out.str();
    EXPECT_NE(out.str().find("\nUPDATING FW 21 to 22\n"), std::string::npos);
    EXPECT_EQ(out.str().find("ID FROM FILE"), std::string::npos) << "no dump outside internal mode";
    // The identification programmed: the file's first 64 bytes, then the unit's own.
    std::string programmed;
    for (std::uint32_t a = 0x100; a < 0x100 + 80; ++a)
        programmed += char(loader.memory().at(a));
    EXPECT_EQ(programmed, identification("WEX51 FILE", "22") + "UNIT-OWN-SERIAL!");
    EXPECT_TRUE(contents("orvflash.csv").starts_with("OK,"));
    // The middle of the line varies from run to run, so only its start and end are compared: the
    // file name, then model and serial number taken from the restart banner.
    EXPECT_TRUE(contents("orvflash.csv").ends_with(",unit.upg,WEX51,4711\n"));
    EXPECT_TRUE(contents("orvflash.prn").ends_with(EndOkRule));
    EXPECT_NE(contents("orvflash.log").find("NAME = unit.upg ****\nI: LOOKING FOR EMULATOR\n"),
              std::string::npos);
}

TEST_F(LegacyUpdateTest, UpdateFirmwareOnAnOlderUnitEndsWithTheLinkGivenBack) {
    unit.Open();
    loader.setInfo(identification("WEX51 UNIT", "21"));
    updatebench::FakeConnect connect;
    connect.emulator = "WEX";
    SondrelSettings settings;
    settings.updateFile = writeImage(identification("WEX51 FILE", "22"));
    DiagContext context;
    context.connect = &connect;
    context.linkObject = static_cast<IOrvCom*>(&unit);
    context.log = &out;
    context.settings = &settings;
    // Waiting is replaced by nothing here and by the step clock inside the programmer, so the test
    // takes no real time.
    context.wait = [](int) {};
    context.legacyClock = &clock;
    std::vector<platform::MessageRequest> boxes;
    // Every box is recorded and answered with OK. Exactly one is expected, the final success
    // message, so an extra question would fail the test.
    context.message = [&](const platform::MessageRequest& box) {
        boxes.push_back(box);
        return int(platform::AnswerOk);
    };
    onUpdateFirmware(context);
    EXPECT_NE(out.str().find("\n\nProgramming using unit.upg file.\n"), std::string::npos) << out.str();
    ASSERT_EQ(boxes.size(), 1u) << out.str();
    EXPECT_EQ(boxes[0].text, "Firmware update OK\nTurn the emulator off and on.");
    // One disconnect and a null linkObject show that the update released the connection and left
    // no pointer to it in the context.
    EXPECT_EQ(connect.disconnects, 1);
    EXPECT_EQ(context.linkObject, nullptr);
    EXPECT_FALSE(settings.updateFileRefused);
}

TEST_F(LegacyUpdateTest, AFileForAnotherUnitIsRefusedWithBothIdentifications) {
    unit.Open();
    // WEX52 against WEX51 is enough for refusal with result 2, whereas the differing words UNIT
    // and FILE did not matter in the test above. The refusal comes before any LOAD, so the unit's
    // memory is untouched.
    loader.setInfo(identification("WEX52 UNIT", "21"));
    EXPECT_EQ(
        legacyUpdateUnit(&unit, writeImage(identification("WEX51 FILE", "22")).c_str(), out, 0, {}, clock),
        2);
    EXPECT_NE(out.str().find("\nERROR: UPG file does not match an emulator\n"), std::string::npos);
    EXPECT_NE(out.str().find("\n-------- ID FROM FILE ----------\n W E X 5 1"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\n-------- ID FROM UNIT ----------\n W E X 5 2"), std::string::npos);
    EXPECT_NE(out.str().find("\n5745583531"), std::string::npos) << "the same bytes in hexadecimal";
    EXPECT_TRUE(loader.loads().empty());
    EXPECT_TRUE(contents("orvflash.csv").starts_with("ERROR,"));
    EXPECT_TRUE(contents("orvflash.prn").ends_with(ErrorRule));

    // The remaining results follow on the same unit: 99 for a file that cannot be opened, and 1
    // for a unit that does not answer, using the unit.upg written above.
    EXPECT_EQ(legacyUpdateUnit(&unit, "missing.upg", out, 0, {}, clock), 99);
    EXPECT_NE(out.str().find("ERROR: Cannot open UPG file missing.upg\n"), std::string::npos);
    unit.setSilent(true);
    EXPECT_EQ(legacyUpdateUnit(&unit, "unit.upg", out, 0, {}, clock), 1);
}

TEST_F(LegacyUpdateTest, RiskyQvtVersionChangesAreAskedAboutWithNoAsDefault) {
    // Going from 27 to 28 asks in both directions. Changes that stay on one side, such as 10 to 20
    // or 28 to 6F, go through without a question.
    const struct {
        const char* unitVersion;
        const char* fileVersion;
        bool asks;
    } cases[] = {{"27", "28", true},
                 {"28", "27", true},
                 {"28", "6F", false},
                 {"6F", "70", false},
                 {"10", "20", false}};
    for (const auto& c : cases) {
        // Both answers are tried even where no question is expected; there the result must be 0
        // either way.
        for (const bool yes : {false, true}) {
            sim::LegacyUnit qvt{"SPORT"};
            qvt.Open();
            sim::LegacyLoader& qvtLoader = qvt.enableLoader();
            qvtLoader.setQvt(true);
            qvtLoader.setInfo(identification("QVTNET UNIT", c.unitVersion));
            std::string asked;
            const QuestionSink sink = [&](const std::string& text) {
                asked = text;
                return yes;
            };
            const int result = legacyUpdateUnit(
                &qvt, writeImage(identification("QVTNET FILE", c.fileVersion)).c_str(), out, 0, sink, clock);
            // 99 is due only when the question was asked and answered no.
            EXPECT_EQ(result, c.asks && !yes ? 99 : 0) << c.unitVersion << " " << c.fileVersion;
            EXPECT_EQ(!asked.empty(), c.asks) << c.unitVersion << " " << c.fileVersion;
            if (c.asks) {
                EXPECT_EQ(asked,
                          std::string("Replacing firmware ") + c.unitVersion + " by " + c.fileVersion +
                              " can cause firmware/hardware incompatibility.\n\nThe unit may be not fully "
                              "operational after that.\n\nAre you sure you want to update the firmware?");
            }
        }
    }
    // Without a sink the default button answers.
    sim::LegacyUnit qvt{"SPORT"};
    qvt.Open();
    qvt.enableLoader().setQvt(true);
    qvt.enableLoader().setInfo(identification("QVTNET UNIT", "27"));
    // The empty sink cannot be asked, so the risky change from 27 to 28 counts as refused and ends
    // with 99.
    EXPECT_EQ(
        legacyUpdateUnit(&qvt, writeImage(identification("QVTNET FILE", "28")).c_str(), out, 0, {}, clock),
        99);
}

} // namespace
