// The trace listing and export over a trace cursor in memory: which samples, what the columns and time
// stamps show, and how the file of an export ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommandFakes.h"
#include "KivCommand/KivComParserTrace.h"
#include "KivCommand/KivCommandInput.h"
#include "KivTrace/KivTraceTime.h"
#include "TraceFakes.h"

namespace {

// Says stop after a number of questions.
class StoppingInput : public KivCommandInput {
public:
    // The count is of questions answered with no: StoppingInput(3) answers 0 three times while
    // after_ falls from 3 to 0, and the fourth question takes it to -1 and gets 1.
    explicit StoppingInput(int after) : after_(after) {}
    std::int32_t isBreak() override { return --after_ < 0 ? 1 : 0; }

private:
    int after_;
};

class TraceListTest : public ::testing::Test {
protected:
    // The time-stamp flags are static and outlive a test, so they go back to 0 before and after;
    // expected headers such as [Abs:cyc] depend on them.
    void SetUp() override {
        KivComParserTrace::setTimeStampFlags(0);
        set.evalGate.connect(&eval);
        set.cursorGate.connect(&cursor);
    }
    void TearDown() override { KivComParserTrace::setTimeStampFlags(0); }
    std::int32_t run(const std::string& line, KivCommandInput* input = nullptr) {
        out.str("");
        return set.execute(line.c_str(), input, &out);
    }
    // The sample numbers of the listing's rows.
    std::vector<int> listed() {
        // Relies on two header lines coming first and on the sample number being the leftmost
        // column: std::stoi skips the leading blanks and stops after the digits. A row starting
        // with other text would make it throw.
        std::vector<int> numbers;
        std::istringstream lines(out.str());
        std::string line;
        std::getline(lines, line); // names
        std::getline(lines, line); // mode line
        while (std::getline(lines, line))
            numbers.push_back(std::stoi(line));
        return numbers;
    }
    static std::vector<int> span(int from, int to) {
        std::vector<int> numbers;
        for (int i = from; i <= to; ++i)
            numbers.push_back(i);
        return numbers;
    }

    GateLocking locking;
    FakeEval eval;
    FakeTraceCursor cursor;
    KivComParserTrace set{"T.KivComParserTrace"};
    std::ostringstream out;
};

// The default window is 15 samples: with 100 held, a plain LT shows 85 to 99, and a start of 10
// shows 10 to 24. A negative start counts back from the end, so -5 begins at 95, and one reaching
// too far back begins at 0. A range running past the end is cut at the last sample, whereas a
// start past the end is an error. The 0xFFFFFFFF rows guard the arithmetic: 95 plus that length
// would wrap to 94 in 32 bits.
TEST_F(TraceListTest, WhichSamplesEachFormLists) {
    struct Case {
        const char* line;
        std::size_t samples;
        std::int32_t result;
        std::vector<int> rows;
        // The whole expected output when not null. The empty trace uses it too, although its
        // result is 1 and not an error.
        const char* error;
    } cases[] = {
        {"LT", 100, 1, span(85, 99), nullptr},
        {"LT", 10, 1, span(0, 9), nullptr},
        {"LT -1", 100, 1, {99}, nullptr},
        {"LT -5", 100, 1, span(95, 99), nullptr},
        {"LT -500", 100, 1, span(0, 14), nullptr},
        {"LT 10", 100, 1, span(10, 24), nullptr},
        {"TRACE LIST 3 TO 6", 100, 1, span(3, 6), nullptr},
        {"LISTTRACE 90 L 30", 100, 1, span(90, 99), nullptr},
        {"LT 98 TO 500", 100, 1, span(98, 99), nullptr},
        {"TRACE LIST 0 TO 0xFFFFFFFF", 100, 1, span(0, 99), nullptr},
        {"LT 95 L 0xFFFFFFFF", 100, 1, span(95, 99), nullptr},
        {"LT 0 L 0", 100, -1, {}, "ERROR: Bad length 0\n"},
        {"LT 5 TO 2", 100, -1, {}, "ERROR: Invalid sample range specified\n"},
        {"LT 100", 100, -1, {}, "ERROR: Too large sample index 100 (max is 99)\n"},
        {"LT nosuch", 100, -1, {}, "ERROR: Bad sample index nosuch\n"},
        {"LT", 0, 1, {}, "** Trace empty **\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        cursor.fillStandard(c.samples);
        EXPECT_EQ(run(c.line), c.result);
        if (c.error != nullptr)
            EXPECT_EQ(out.str(), c.error);
        else
            EXPECT_EQ(listed(), c.rows);
    }
}

TEST_F(TraceListTest, WithoutAnEvaluatorAStartCannotBeRead) {
    cursor.fillStandard(20);
    // A typed start such as 3 goes through the evaluator, while the window of a plain LT follows
    // from the sample count; the second command therefore succeeds with the gate still
    // disconnected.
    set.evalGate.disconnect();
    EXPECT_EQ(run("LT 3"), -1);
    EXPECT_EQ(out.str(), "INTERNAL ERROR: KivEval not available in LT\n");
    EXPECT_EQ(run("LT"), 1) << "the default window needs no evaluator";
}

TEST_F(TraceListTest, ColumnsHeaderAndModeLine) {
    cursor.fillStandard(3);
    EXPECT_EQ(run("LT 0 L 2"), 1);
    // The mode text starts 20 characters in, under the time column. Cycle names are not padded,
    // which is why the READ row is one character shorter than the FETCH row.
    EXPECT_EQ(out.str(), "nr         addr cyc time       \n"
                         "                    [Abs:cyc]\n"
                         "     0     0100 FETCH      1000 \n"
                         "     1     0101 READ      1010 \n");
}

struct TimeCase {
    std::uint32_t flags;
    // In hertz: 3 cycles at 20e6 make 150 ns. Zero means an unknown clock, which matters to the
    // time units but not to cycles.
    double clock;
    std::uint32_t bits;
    std::vector<std::uint64_t> stamps; // the samples' time stamps; the text is of the first
    const char* text;
};

TEST_F(TraceListTest, TimeStampTexts) {
    using namespace KivTraceTimeFlags;
    // Relative subtracts the reference, 1234 - 1200 = 34. Delta is the following stamp less this
    // one, 1010 - 1000 = 10, or 0 when none follows, and it wraps at the counter's width: from
    // 0xFFFFFFF0 to 0x10 is 32 cycles in 32 bits. A 48-bit stamp must not be cut: 0x123456789
    // would otherwise read 591751049. The flags of the last row select no text, so the string
    // passed in stays as it was.
    const TimeCase cases[] = {
        {absolute | cycles, 0, 32, {1234}, "      1234"},
        {relative | cycles, 0, 32, {1234}, "       +34"}, // reference 1200
        {delta | cycles, 0, 32, {1000, 1010}, "       +10"},
        {delta | cycles, 0, 32, {0xFFFFFFF0u, 0x10}, "       +32"},
        {delta | cycles, 0, 32, {1000}, "        +0"},
        {absolute | nanoseconds, 20e6, 32, {3}, "          150.0"},
        {absolute | microseconds, 1e6, 32, {2500}, "      2500.0"},
        {absolute | milliseconds, 1e6, 32, {2500}, "      2.500"},
        {absolute | seconds, 1e3, 32, {2500}, "   2.500"},
        {absolute | nanoseconds, 0.0, 32, {3}, "CPU clock not set"},
        {absolute | cycles, 0, 48, {0x123456789ull}, "4886718345"},
        {relative | cycles, 0, 48, {0x100000000ull}, "+4294966096"},
        {0x9000, 1e6, 32, {5}, "untouched"},
    };
    for (const TimeCase& c : cases) {
        cursor.fields = {{"time", KivTraceField::TimeStamp, c.bits, {}}};
        cursor.samples.clear();
        for (std::uint64_t stamp : c.stamps)
            cursor.samples.push_back({stamp});
        // Delta needs the stamp of the next sample, so the position is set here and compared after
        // the call.
        cursor.at = 0;
        std::string text = "untouched";
        formatTraceTime(cursor, text, c.flags, c.bits, 0, 1200, c.clock);
        EXPECT_EQ(text, c.text) << std::hex << c.flags << " " << c.stamps[0];
        EXPECT_EQ(cursor.at, 0u) << "the cursor comes back to its sample";
    }
}

TEST_F(TraceListTest, DeltaAndRelativeModesInAListing) {
    cursor.fillStandard(20);
    cursor.fields[1].kind = KivTraceField::Nothing;
    EXPECT_EQ(run("TRACE TSTAMPMODE rel"), 1);
    // Standard stamps start at 1000 and rise by 10. Relative time counts from the first row
    // listed, so samples 5 and 6 show +0 and +10, not +50 and +60.
    EXPECT_EQ(run("LT 5 L 2"), 1);
    EXPECT_NE(out.str().find("[Rel:cyc]"), std::string::npos);
    EXPECT_NE(out.str().find("        +0 \n"), std::string::npos) << "from the first listed sample";
    EXPECT_NE(out.str().find("       +10 \n"), std::string::npos);
    EXPECT_EQ(run("TRACE TSTAMPMODE delta"), 1);
    EXPECT_EQ(run("LT -2"), 1);
    const std::string text = out.str();
    EXPECT_NE(text.find("       +10 \n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 12), "        +0 \n") << "the last sample has no following one";
}

TEST_F(TraceListTest, ClockOfTheListing) {
    // One cycle lies between the two samples, so the delta equals one clock period: 50 ns at 20
    // MHz, 100 ns at 10 MHz, 25 ns at 40 MHz. The commands list sample 0 alone, yet its delta
    // reads sample 1 beyond the listed range.
    cursor.fillStandard(2, 1);
    cursor.fields[1].kind = KivTraceField::Nothing;
    KivComParserTrace::setTimeStampFlags(KivTraceTimeFlags::nanoseconds | KivTraceTimeFlags::delta);
    EXPECT_EQ(run("LT 0 L 1"), 1);
    EXPECT_NE(out.str().find("           50.0"), std::string::npos) << "20 MHz without a clock:\n"
                                                                    << out.str();
    cursor.callback.cpuClockKHz = 10000;
    EXPECT_EQ(run("LT 0 L 1"), 1);
    EXPECT_NE(out.str().find("          100.0"), std::string::npos) << out.str();
    cursor.callback.hasTraceFreq = true;
    // The CPU clock of 10000 kHz stays set, so 25.0 instead of 100.0 shows which frequency wins.
    cursor.callback.traceFreqKHz = 40000;
    EXPECT_EQ(run("LT 0 L 1"), 1);
    EXPECT_NE(out.str().find("           25.0"), std::string::npos) << "TRCFREQ comes first:\n" << out.str();
}

TEST_F(TraceListTest, TimeStampsHeldBySamplesAreListedWhateverTheTargetsFeatureWord) {
    StandInTarget target(nullptr);
    set.targetGate.connect(&target);
    cursor.fillStandard(3);
    for (std::uint32_t features : {0u, 0x10000u}) {
        target.kind().featureMask = features;
        EXPECT_EQ(run("LT"), 1);
        EXPECT_EQ(out.str().find("not avail"), std::string::npos) << out.str();
        for (const char* stamp : {"      1000 \n", "      1010 \n", "      1020 \n"})
            EXPECT_NE(out.str().find(stamp), std::string::npos) << stamp << " in\n" << out.str();
    }
}

TEST_F(TraceListTest, AFilterThatNoSamplePassesListsNoSample) {
    cursor.fillStandard(20);
    cursor.filteredOut = true;
    // The trace holds samples, so the answer differs from that of an empty one; no header is
    // printed, and the result is still 1.
    for (const char* line : {"LT", "LT 3", "LT 0 TO 19", "LISTTRACE 5 L 2"}) {
        EXPECT_EQ(run(line), 1) << line;
        EXPECT_EQ(out.str(), "All samples filtered out\n") << line;
    }
    // An export writes the column names and no sample row.
    const std::string file = ::testing::TempDir() + "filtered-export.txt";
    EXPECT_EQ(run("TRACE EXPORT \"" + file + "\" FORMAT LIST"), 1);
    std::ifstream exported(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(exported, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << "names and the mode line";
    EXPECT_EQ(lines[0].find("nr"), 0u);
    std::filesystem::remove(file);
}

TEST_F(TraceListTest, FieldsBeyondTheFortiethAreListedAndATooWideFieldIsAnError) {
    cursor.fields.clear();
    cursor.samples.assign(2, {});
    for (int i = 0; i < 45; ++i) {
        cursor.fields.push_back({"f" + std::to_string(i), KivTraceField::Hex, 4, {}});
        for (auto& sample : cursor.samples)
            sample.push_back(static_cast<std::uint64_t>(i % 16));
    }
    EXPECT_EQ(run("LT"), 1);
    EXPECT_NE(out.str().find("f44"), std::string::npos);
    EXPECT_EQ(run("TRACE FIELDS f44"), 1);
    // These 20 characters are exactly the line of visible fields; the long line of hidden names
    // after it is left out of the comparison.
    EXPECT_EQ(out.str().substr(0, 20), "Visible fields: f44\n");
    EXPECT_EQ(run("TRACE FIELDS all"), 1);
    cursor.fields[3].bits = 1000;
    EXPECT_EQ(run("LT"), -1);
    EXPECT_EQ(out.str(), "ERROR: Trace field f3 is too wide (1000 bits)\n");
}

// Adds an export file whose name holds the process id, so test processes running side by side do
// not share it. TearDown also runs after a failed check, and removing a file that was never
// written is no error.
class TraceExportTest : public TraceListTest {
protected:
    void SetUp() override {
        TraceListTest::SetUp();
        path = std::filesystem::temp_directory_path() /
               ("kiv_trace_export_" + std::to_string(getpid()) + ".csv");
    }
    void TearDown() override {
        std::filesystem::remove(path);
        TraceListTest::TearDown();
    }
    std::string file() {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path path;
};

TEST_F(TraceExportTest, ExcelFormIsQuotedAndCommaSeparated) {
    cursor.fillStandard(3);
    // Both ends of the range are included, so sample 0 is left out. Three empty cells put the mode
    // text under the fourth column, and values keep their padding inside the quotes. The format
    // name is matched in any case but echoed as typed.
    EXPECT_EQ(run("TRACE EXPORT " + path.string() + " 1 TO 2 FORMAT Excel"), 1);
    EXPECT_EQ(out.str(), "Exporting trace (format Excel) to file " + path.string() + "\nDone.\n");
    EXPECT_EQ(file(), "\"nr\",\"addr\",\"cyc\",\"time\"\n"
                      ",,,[Abs:cyc]\n"
                      "\"     1\",\"0101\",\"READ\",\"      1010\"\n"
                      "\"     2\",\"0102\",\"WRITE\",\"      1020\"\n");
    EXPECT_EQ(run("TRACE EXPORT " + path.string() + " FORMAT list"), 1);
    EXPECT_NE(file().find("     2     0102 WRITE      1020 \n"), std::string::npos) << file();
}

TEST_F(TraceExportTest, ArgumentErrors) {
    cursor.fillStandard(10);
    // The error is the whole output in these rows: format name, range and opening of the file are
    // settled before the "Exporting trace" line is printed.
    struct Case {
        std::string line;
        const char* error;
    } cases[] = {
        {"TRACE EXPORT x FORMAT csv", "ERROR: Bad format name csv specified. Only LIST and EXCEL allowed.\n"},
        {"TRACE EXPORT x 12 TO 14 FORMAT list", "ERROR: Too large sample index 12 (max is 9)\n"},
        {"TRACE EXPORT x 5 TO 2 FORMAT list", "ERROR: Invalid sample range specified\n"},
        {"TRACE EXPORT /nonexistent/dir/x 1 TO 2 FORMAT list",
         "ERROR: Cannot open export file /nonexistent/dir/x: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), -1) << c.line;
        EXPECT_EQ(out.str(), c.error);
    }
}

TEST_F(TraceExportTest, AnExportStoppedByTheUserFailsAndKeepsWhatWasWritten) {
    cursor.fillStandard(10);
    // One question goes with each sample: three get a no and three rows are written, then the
    // fourth stops the export before sample 3.
    StoppingInput input(3);
    EXPECT_EQ(run("TRACE EXPORT " + path.string() + " FORMAT list", &input), -1);
    EXPECT_EQ(out.str(), "Exporting trace (format list) to file " + path.string() +
                             "\nERROR: Export aborted by user - file " + path.string() + " is incomplete\n");
    const std::string written = file();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 5) << "two header lines and three samples";
    StoppingInput listing(1);
    EXPECT_EQ(run("LT", &listing), 1) << "a stopped listing is still a listing";
}

} // namespace
