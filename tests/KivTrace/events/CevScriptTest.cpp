// EVT lines, scripts and .evt files over engine.def, with an evaluator of plain numbers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "EventsFixture.h"

namespace {

// Runs EVT lines, whole scripts and .evt files against engines loaded with engine.def, and judges
// them by the returned result, the error text and the listing the engine writes of its own setup.
// A fresh engine from here gives the default listing, and changedLines reduces a later listing to
// what a line added. The same calls are made with applying switched on or off, since validation
// must change nothing. The engine is given a pointer to the evaluator, so the NumberEval passed in
// has to outlive the engine.
std::unique_ptr<CevServEngine> newEngine(NumberEval& eval) {
    auto engine = std::make_unique<CevServEngine>();
    std::string error;
    EXPECT_TRUE(engine->loadDefinition(compileFixture("engine.def"), nullptr, error)) << error;
    engine->setEvaluator(&eval);
    return engine;
}

// With the header the text equals a saved file byte for byte, including "evt clear" and the
// section comments. Without it only the setup lines remain, which suits comparing line by line.
std::string listing(CevServEngine& engine, bool header = false) {
    std::ostringstream out;
    engine.saveScript(out, header ? 1 : 0);
    return out.str();
}

// The listing's lines that a default setup does not have.
std::string changedLines(CevServEngine& engine, const std::string& defaults) {
    // The comparison is by whole lines and in one direction: a default line that disappeared is
    // not reported. After "Count = 0x12" the result holds the new Count line and says nothing of
    // the lost "evt Count=5 ; 0x5".
    std::set<std::string> known;
    std::istringstream before(defaults);
    for (std::string line; std::getline(before, line);)
        known.insert(line);
    std::string changed;
    std::istringstream after(listing(engine));
    for (std::string line; std::getline(after, line);)
        if (!known.count(line))
            changed += line + "\n";
    return changed;
}

struct LineCase {
    const char* line;
    // False only validates the line. Some faults show up only when applying: "Arm = 2" passes
    // validation and is refused when applied.
    bool apply;
    bool result;
    // Compared on success as well, because a line may succeed and still leave a message, as
    // "delete Count" does.
    const char* error;
    const char* changed; // listing lines the line added
};

TEST(CevScriptTest, Lines) {
    // A semicolon starts a comment except in a description, where "two; parts" is kept whole. When
    // one name in a list of outputs is wrong, the line links none of them: "Cnt = M Stop" adds no
    // "evt Cnt=M". Matches are held to their own limits, so 0x10000 is refused for M, whose range
    // ends at 0x1000, and the five characters of 1x001 exceed its 4 pattern bits.
    const LineCase cases[] = {
        {"   ", true, true, "", ""},
        {"  ; a comment", true, true, "", ""},
        {"activate ; comment", true, false, "Incorrect EVT parameter activate ; comment", ""},
        {"descr two; parts", true, true, "", "evt descr two; parts\n"},
        {"descr two; parts", false, true, "", ""},
        {"Count = 0x12 ; new", true, true, "", "evt Count=0x12 ; 0x12\n"},
        {"count=18", false, true, "", ""},
        {"Count = bogus", true, false, "Object Count is not an input", ""},
        {"Count", true, false, "Incorrect EVT parameter Count", ""},
        {"Count =   ; nothing", true, false, "Nothing after = sign", ""},
        {"Arm = off", true, true, "", "evt Arm=off\n"},
        {"Arm = 2", true, false, "Value out of range\n", ""},
        {"Arm = 2", false, true, "", ""},
        {"Modeofrun = COUNT", true, true, "", "evt Modeofrun=count\n"},
        {"Modeofrun = 2", true, false, "2 is not a valid value of Modeofrun. Use one of off, on, count.", ""},
        {"Modeofrun = sometimes", false, true, "", ""},
        {"M = 0x20", true, true, "", "evt M = 0x20 ; 0x20\n"},
        {"m include 0x20 to 0x40", true, true, "", "evt M = 0x20 to 0x40 ; 0x20 to 0x40\n"},
        {"M = pattern 1x0", true, true, "", "evt M =  pattern 1x0\n"},
        {"M = pattern 1x001", true, false, "Too long pattern specified (max 4 bits)", ""},
        {"M = pattern 1y0", true, false, "Wrong pattern specified (only X01 characters are allowed)", ""},
        {"Wide = pattern 1", true, false, "Patterns now allowed for this match", ""},
        {"M = 0x10000", true, false, "Value 0x10000 out of range (allowed range is: 0x10 .. 0x1000)", ""},
        {"M = 0x40 to 0x20", true, false, "Wrong range specified", ""},
        {"M = bogus", true, false, "Error evaluating bogus", ""},
        {"M exclude 0x20", true, false, "Cannot exclude from empty match", ""},
        {"M sometimes 0x20", true, false, "Wrong match setting command", ""},
        {"M clear", true, true, "", ""},
        {"Cnt = Ev M", true, true, "", "evt Cnt=Ev\nevt Cnt=M\n"},
        {"Cnt = Ev M", false, true, "", ""},
        {"Cnt = M Nope", true, false, "Object Nope is not an output", ""},
        {"Cnt = M Stop", true, false, "Object Stop is not an output", ""},
        {"Cnt = M FullEv Either", true, false, "Link to Cnt from Either is not allowed", ""},
        {"Wide = Ev", true, false, "Error evaluating Ev", ""},
        {"delete Trig", true, true, "", ""},
        // Nothing to delete is said, and the line still succeeds.
        {"delete Count", true, true, "Object Count cannot be deleted", ""},
        {"deleteCount", false, true, "Object Count cannot be deleted", ""},
        {"save", true, false, "Incorrect EVT parameter save", ""},
        {"load /nonexistent/setup", true, false,
         "Cannot open /nonexistent/setup file: No such file or directory", ""},
        {"clear", false, true, "", ""},
        // Without event hardware nothing was suspended.
        {"suspend", true, false, "Complex events cannot be suspended", ""},
        {"suspend", false, true, "", ""},
    };
    NumberEval eval;
    const std::string defaults = listing(*newEngine(eval));
    // The combo box and the fixed link from FullEv to Cnt do not appear in a default listing.
    // Pinning the text here keeps the rows from passing against a wrong baseline.
    EXPECT_EQ(defaults, "evt Arm=on\nevt Count=5 ; 0x5\nevt M clear\nevt Wide clear\n");
    for (const LineCase& c : cases) {
        // A new engine for each row keeps one line's effect out of the next.
        auto engine = newEngine(eval);
        // The old text must be gone afterwards even when the line succeeds, so rows expecting ""
        // also prove that execute clears the message.
        std::string error = "old";
        EXPECT_EQ(engine->execute(c.line, error, c.apply ? 1 : 0) != 0, c.result) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        EXPECT_EQ(changedLines(*engine, defaults), c.changed) << c.line;
    }
}

TEST(CevScriptTest, MatchSettingsReplaceAddAndExclude) {
    NumberEval eval;
    auto engine = newEngine(eval);
    std::string error;
    // The closing "=" replaces the three entries built up before it, which leaves the list with
    // one entry.
    for (const char* line : {"M = 0x100", "M include 0x20 to 0x30", "M exclude pattern X1", "M = 0x40"})
        ASSERT_EQ(engine->execute(line, error, 1), 1) << line << error;
    ASSERT_EQ(engine->getObject(engine->findObject("M", CevMatch))->matches.size(), 1u);
    // Include and exclude append to the 0x40 that is left, giving three entries in the order they
    // were entered.
    for (const char* line : {"M include 0x20 to 0x30", "M exclude pattern 1x0"})
        ASSERT_EQ(engine->execute(line, error, 1), 1) << line << error;
    std::int32_t count = 0;
    const CevServMatch* entries = engine->getMatches(engine->findObject("M", CevMatch), count);
    ASSERT_EQ(count, 3);
    // The entry keeps the typed texts beside the numbers, and the listing writes those texts back.
    EXPECT_EQ(entries[1], (CevServMatch{CevServMatch::Range, 0x20, 0x30, "0x20", "0x30"}));
    // A pattern is stored as a mask and a value. For 1x0 the mask is 101 in binary, 5, since x is
    // not compared, and the value is 100 in binary, 4. The exclusion is a flag added to the kind.
    EXPECT_EQ(entries[2], (CevServMatch{CevServMatch::Pattern | CevServMatch::Excluding, 5, 4, "1x0", ""}));
}

TEST(CevScriptTest, CheckReportsHeightsAndIds) {
    CevServEngine engine;
    std::string error;
    ASSERT_TRUE(engine.loadDefinition(compileText("Layout { h = 10; Layout { Object = A; h = 5; } }\n"
                                                  "Group { Name = G; In { Name = I; Index = 3; } }\n"
                                                  "Out { Name = A; }\n"),
                                      nullptr, error));
    // The check counts as a success even with findings. They come back in the error text, each
    // started by a line break, so the text begins with one.
    EXPECT_EQ(engine.execute("check", error, 0), 1);
    EXPECT_EQ(error, "\nG: heigth is 0\nG.I: heigth is 0\nA: ID is 0");
}

TEST(CevScriptTest, ScriptsNumberTheirLinesAndDropTheEvtPrefix) {
    NumberEval eval;
    auto engine = newEngine(eval);
    std::string error;
    // Covers a carriage return at the line end, a comment, a blank line, a prefix in capitals with
    // no space after it and one with several spaces.
    std::istringstream good("evt Count = 9\r\n; comment\nEVTCnt = Ev\n  \nevt   descr kept\n");
    EXPECT_TRUE(engine->runScript(good, error, true)) << error;
    EXPECT_EQ(engine->getObject(engine->findObject("Count", CevEditBox))->value, 9u);
    EXPECT_EQ(engine->getDescription(), "kept");
    EXPECT_TRUE(engine->isModified());

    // Only validated: the first line is fine, yet Count stays at 9. The error carries the number
    // of the failing line, counted from 1.
    std::istringstream bad("evt Count = 7\nevt Cnt = Nope\n");
    EXPECT_FALSE(engine->runScript(bad, error, false));
    EXPECT_EQ(error, "2: Object Nope is not an output");
    EXPECT_EQ(engine->getObject(engine->findObject("Count", CevEditBox))->value, 9u);

    // The second line is 260 characters long, 10 for "evt descr " and 250 for the text. Although
    // the script is to be applied, the good first line must leave no trace either.
    std::istringstream tooLong("evt Count = 7\nevt descr " + std::string(250, 'x') + "\n");
    EXPECT_FALSE(engine->runScript(tooLong, error, true));
    EXPECT_EQ(error, "2: Line too long (max 254 characters)");
    EXPECT_EQ(engine->getObject(engine->findObject("Count", CevEditBox))->value, 9u);
    EXPECT_EQ(engine->getDescription(), "kept");
}

// Gives each test a folder of its own and an evaluator that outlives the engines made in the test
// body.
class CevScriptFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running side by side from sharing a
        // folder.
        folder = std::filesystem::temp_directory_path() /
                 ("cevscript-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    // Links are removed as links and not followed, so the cleanup stays within the folder.
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string path(const char* name) const { return (folder / name).string(); }
    static std::string read(const std::string& file) {
        // Binary mode keeps the line ends as they are on disk, which an exact comparison needs. A
        // file that cannot be opened reads as an empty text.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder;
    NumberEval eval;
};

TEST_F(CevScriptFileTest, SavedFileIsExactAndLoadsBack) {
    auto engine = newEngine(eval);
    std::string error;
    // The order of the M lines matters: "=" starts the list anew, and an exclusion is refused
    // while the list is empty.
    for (const char* line : {"descr my setup; v2", "Count = 0x12", "Modeofrun = count", "Arm = off",
                             "M = 0x20 to 0x40", "M include 0x100", "M exclude pattern 1x0", "Cnt = Ev M"})
        ASSERT_EQ(engine->execute(line, error, 1), 1) << line << error;
    const std::string file = path("setup.evt");
    ASSERT_EQ(engine->execute(("save " + file).c_str(), error, 1), 1) << error;
    const std::string saved = read(file);
    // The file starts with "evt clear" so that loading does not depend on the setup before it. The
    // first entry of a match is written with "=" and later ones with include or exclude, because a
    // second "=" would replace the first. An empty match is written as "clear". The part after a
    // semicolon is the evaluated number next to the typed text.
    EXPECT_EQ(saved, "; Saved EVT - this can be used as Krestovan script\n"
                     "evt clear\n"
                     "evt descr my setup; v2\n"
                     "; values of controls\n"
                     "evt Arm=off\n"
                     "evt Modeofrun=count\n"
                     "evt Count=0x12 ; 0x12\n"
                     "; matches\n"
                     "evt M = 0x20 to 0x40 ; 0x20 to 0x40\n"
                     "evt M include 0x100 ; 0x100\n"
                     "evt M exclude  pattern 1x0\n"
                     "evt Wide clear\n"
                     "; links\n"
                     "evt Cnt=Ev\n"
                     "evt Cnt=M\n"
                     "; End of saved EVT\n");

    auto loaded = newEngine(eval);
    ASSERT_EQ(loaded->execute(("load " + path("setup")).c_str(), error, 1), 1) << error; // ".evt" is added
    // Comparing the full listing with the file shows that nothing was lost or reordered on the way
    // through disk.
    EXPECT_EQ(listing(*loaded, true), saved);
    EXPECT_TRUE(loaded->isModified());

    // Validating a load changes nothing.
    auto validated = newEngine(eval);
    const std::string before = listing(*validated, true);
    EXPECT_TRUE(validated->loadScript(file, error, false));
    EXPECT_EQ(listing(*validated, true), before);
}

// Sets a value directly, saves it, loads the file into a new engine and saves again. Equal files
// mean that the written form can be read back without loss, also for values that no EVT line with
// an item name could give.
TEST_F(CevScriptFileTest, WhatIsSavedLoadsBackEqualForEveryControlKind) {
    struct Case {
        const char* name;
        std::uint32_t value;
        const char* savedLine;
    };
    // A combo box value without an item is saved as its number.
    const Case cases[] = {
        {"Modeofrun", 5, "evt Modeofrun=5 ; number used\n"},
        {"Modeofrun", 0xFFFFFFFF, "evt Modeofrun=4294967295 ; number used\n"},
        {"Modeofrun", 7, "evt Modeofrun=count\n"},
        {"Count", 0x1234, "evt Count=0x1234 ; 0x1234\n"},
        {"Arm", 1, "evt Arm=on\n"},
        {"Arm", 0, "evt Arm=off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        auto engine = newEngine(eval);
        std::string error;
        // The edit box gets a typed text because its saved line shows that text before the
        // semicolon. The other kinds are saved from their number, so an empty text is enough.
        ASSERT_TRUE(engine->assignValue(c.name, c.value == 0x1234 ? "0x1234" : "", c.value, error)) << error;
        const std::string first = path("first.evt");
        ASSERT_EQ(engine->execute(("save " + first).c_str(), error, 1), 1) << error;
        const std::string saved = read(first);
        EXPECT_NE(saved.find(c.savedLine), std::string::npos) << saved;

        auto loaded = newEngine(eval);
        ASSERT_EQ(loaded->execute(("load " + first).c_str(), error, 1), 1) << error;
        const std::string second = path("second.evt");
        ASSERT_EQ(loaded->execute(("save " + second).c_str(), error, 1), 1) << error;
        // The whole files are compared, so a change to another control during loading would also
        // be noticed.
        EXPECT_EQ(read(second), saved);
    }
    // A number that is no value of 32 bits is still refused with the items to choose from.
    auto engine = newEngine(eval);
    std::string error;
    // This is 2 to the power of 32, one more than the largest value accepted above.
    EXPECT_EQ(engine->execute("Modeofrun = 4294967296", error, 1), 0);
    // Position 0 means that the message begins with this text. The names that follow are left
    // open.
    EXPECT_EQ(error.find("4294967296 is not a valid value of Modeofrun. Use one of "), 0u) << error;
}

TEST_F(CevScriptFileTest, FileFailingWhileApplyingLeavesTheSetupAsItWas) {
    auto engine = newEngine(eval);
    std::string error;
    // Count and Trig are moved away from their defaults first. Otherwise a load that merely
    // cleared the setup could pass for one that restored it.
    ASSERT_EQ(engine->execute("Count = 3", error, 1), 1);
    ASSERT_EQ(engine->execute("Trig = Ev", error, 1), 1);
    const std::string before = listing(*engine, true);
    // Validation cannot see that the list is still empty when the exclusion comes.
    const std::string file = path("bad.evt");
    // The temporary stream is closed at the end of the statement, so the text is on disk before it
    // is loaded. The first two lines can be applied, so there is a new value and a new link to
    // take back when the third fails.
    std::ofstream(file) << "evt Count = 4\nevt Cnt = M\nevt Wide exclude 3\n";
    EXPECT_FALSE(engine->loadScript(file, error, true));
    EXPECT_EQ(error, "3: Cannot exclude from empty match");
    EXPECT_EQ(listing(*engine, true), before);
    EXPECT_TRUE(engine->isModified());
}

TEST_F(CevScriptFileTest, AFileThatLoadsItselfEnds) {
    auto engine = newEngine(eval);
    const std::string file = path("self.evt");
    // The stream is gone after this statement, which leaves the file complete before the engine
    // opens it.
    std::ofstream(file) << "evt Count = 4\nevt load " << file << "\n";
    std::string error;
    EXPECT_FALSE(engine->loadScript(file, error, true));
    // The message starts with the line number in the outermost file. What stands between it and
    // the nesting error is left open.
    EXPECT_EQ(error.substr(0, 3), "2: ");
    EXPECT_NE(error.find("Too many nested loads of " + file), std::string::npos) << error;
    // Back at the default 5, not the 4 from the first line of the file.
    EXPECT_EQ(engine->getObject(engine->findObject("Count", CevEditBox))->value, 5u);
}

TEST_F(CevScriptFileTest, SaveReportsAFileItCannotCreate) {
    auto engine = newEngine(eval);
    std::string error;
    const std::string file = path("missing/x.evt");
    EXPECT_EQ(engine->execute(("save " + file).c_str(), error, 1), 0);
    // The missing folder is not created for the save, and the message gives the system's reason.
    EXPECT_EQ(error, "Cannot create " + file + " file: No such file or directory");
    EXPECT_EQ(engine->execute(("save " + file).c_str(), error, 0), 1); // validating writes nothing
}

// A FIFO or a folder named as the file is neither waited on nor replaced: loading and saving fail with
// the name and what it leads to, and the setup stays. A link is written where it leads and stays.
TEST_F(CevScriptFileTest, AFifoOrAFolderIsNoEventsFileAndALinkIsWrittenThrough) {
    auto engine = newEngine(eval);
    std::string error;
    ASSERT_EQ(engine->execute("Count = 9", error, 1), 1) << error;
    const std::string fifo = path("fifo.evt");
    // Nothing writes to this FIFO, so a load that simply opened it for reading would wait and the
    // test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second entry has no extension: adding ".evt" leads to the same FIFO, while the message
    // keeps the name as it was given.
    const std::pair<std::string, const char*> refused[] = {{fifo, "a FIFO, not a file"},
                                                           {path("fifo"), "a FIFO, not a file"},
                                                           {folder.string(), "a folder, not a file"}};
    for (const auto& [name, why] : refused) {
        EXPECT_EQ(engine->execute(("load " + name).c_str(), error, 1), 0) << name;
        EXPECT_EQ(error, "Cannot open " + name + " file: " + why);
    }
    for (const auto& [name, why] : {refused[0], refused[2]}) {
        EXPECT_EQ(engine->execute(("save " + name).c_str(), error, 1), 0) << name;
        EXPECT_EQ(error, "Cannot create " + name + " file: " + why);
    }
    // A save that wrote a new file and renamed it over the name would have turned the FIFO into a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(engine->getObject(engine->findObject("Count", CevEditBox))->value, 9u);

    // The target is relative to the link's own folder and does not exist yet, so the save has to
    // create kept.evt through the link.
    std::filesystem::create_symlink("kept.evt", path("link.evt"));
    ASSERT_EQ(engine->execute(("save " + path("link.evt")).c_str(), error, 1), 1) << error;
    // Replacing the name would leave a regular file here and no kept.evt for the reads below.
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.evt")));
    std::ifstream kept(path("kept.evt"));
    const std::string text{std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("evt Count=9"), std::string::npos) << text;
}

} // namespace
