// WHERE, LOCALS and LLINES on the cross-compiled program: frames named as gdb names their PCs, locals in
// each CPU family's notation, and source lines as the file holds them.

#include <gtest/gtest.h>

#include "Regex.h"
#include <algorithm>
#include <fstream>

#include "HllRig.h"
#include "KivStack/dwarf/OrvCallStack.h"
#include "OracleTool.h"
#include "RecordingCallStack.h"
#include "ToolOutput.h"
#include "interfaces/IOrvCallStack.h"
#include "interfaces/IOrvTerminal.h"

namespace {

// Runs nm on the fixture and takes the first line that ends in a blank plus the name; the blank
// keeps "main" from matching a longer name such as "domain". std::stoul stops at the first non-hex
// character, so it reads just the leading address column. Bit 0 is cleared, so a symbol value of
// 0x8001 yields 0x8000. A name that is not found gives 0.
std::uint32_t symbolAddress(const std::string& name) {
    std::istringstream in(captureOutput({"nm", hllFixtureElf()}));
    for (std::string line; std::getline(in, line);)
        if (line.ends_with(" " + name))
            return static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)) & ~1u;
    return 0;
}

// A newline at the end adds no empty element, so "a\nb\n" gives two lines and an empty text gives
// none. The size checks below rely on this to count output lines.
std::vector<std::string> lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

// Each row pins one choice of localLocation by family and kind. The default family keeps the low
// 16 bits of a value: 0x10006 shows as +0x0006 and 0x10003 as REG #3. Tricore splits registers by
// number: 7 is D7, 20 is A4 (20 - 16), 40 is D8 (40 - 32), and 48 falls through to the plain REG
// form.
TEST(ComParserHLLStack, LocalNotations) {
    // As unsigned this is 0xFFFFFFFC. Most rows expect it back as a signed offset, -4, while CR32
    // shows its low half unsigned, +0xFFFC.
    const std::uint32_t minus4 = static_cast<std::uint32_t>(-4);
    const struct {
        const char* family;
        std::uint32_t kind, value, address;
        const char* text;
    } cases[] = {
        {"", 2, minus4, 0, "[BP-0x0004]"},
        {"", 2, 0x10006, 0, "[BP+0x0006]"},
        {"", 4, 0x10003, 0, "REG #3"},
        {"", 0, 0x1234, 0x12345, "0x12345"},
        {"Tricore", 4, 20, 0, "A4"},
        {"Tricore", 4, 7, 0, "D7"},
        {"Tricore", 4, 40, 0, "D8"},
        {"Tricore", 4, 48, 0, "REG 0x00000030"},
        {"Tricore", 2, minus4, 0, "[SP-0x00000004]"},
        {"Tricore", 1, 0x8000, 0, "0x00008000"},
        {"CR32", 2, minus4, 0, "[SP+0xFFFC]"},
        {"CR32", 4, 5, 0, "R5"},
        {"C54x", 2, minus4, 0, "[AR0-0x0004]"},
        {"C2xx", 3, 0x12345, 0, "0x2345"},
        {"C3x", 2, 8, 0, "[AR3+0x00000008]"},
        {"C3x", 4, 9, 0, "REG 0x00000009"},
        {"?ARM", 2, minus4, 0, "STACK[-0x00000004]"},
        {"?ARM", 4, 13, 0, "REG 0x0000000D"},
        {"?ARM", 0, 0x9000, 0, "0x00009000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KivComParserHLL::localLocation(c.family, c.kind, c.value, c.address), c.text)
            << c.family << " " << c.kind << " " << c.value;
}

// A stack frame fake that owns the call-stack object, so a test can see when CS creates, reuses
// and deletes it.
class CallStackFrames : public FakeStackFrame {
public:
    using FakeStackFrame::FakeStackFrame;
    // Creates an object only when there is none, the caller asks for one and creation is allowed;
    // otherwise it returns what is there, possibly null. The caller gets a plain pointer and
    // ownership stays here.
    IOrvCallStack* getCallStack(bool create) override {
        if (!object && create && creatable) {
            object = std::make_unique<RecordingCallStack>();
            ++created;
        }
        return object.get();
    }
    // Pointers handed out by getCallStack dangle after this.
    void releaseCallStack() override { object.reset(); }

    std::unique_ptr<RecordingCallStack> object;
    // Set to false, it makes getCallStack return null even when asked to create, which drives the
    // command's failure path.
    bool creatable = true;
    // Counts successful creations, which tells a reused object from a new one.
    int created = 0;
};

TEST(ComParserHLLStack, CallStackCommandReachesTheUnwindersObject) {
    GateLocking locking;
    CallStackFrames stack{"Cs.stack"};
    KivComParserHLL set{"Cs.KivComParserHLL"};
    const auto run = [&](const char* line, std::int32_t& result) {
        std::ostringstream out;
        result = set.execute(line, nullptr, &out);
        return out.str();
    };
    std::int32_t result = 0;
    // The gate is not connected yet, so the command has to fail before it can ask for an object.
    EXPECT_EQ(run("CS", result), "No access to stack\n");
    EXPECT_EQ(result, -1);
    set.stackGate.connect(&stack);
    stack.creatable = false;
    EXPECT_EQ(run("CS enable", result), "Cannot create new callstack\n");
    EXPECT_EQ(result, -1);
    stack.creatable = true;
    // Without a text the object gets none and answers with its help.
    EXPECT_EQ(run("CS", result), "did (none)\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(run("CS enable", result), "did enable\n");
    // From here the object answers with an error text. CS prints it after the object's own output,
    // between the terminal codes for underline on and off, and turns the result into -1.
    stack.object->answer = "Unknown command";
    EXPECT_EQ(run("CS bogus", result), "did bogus\n\033[4mERROR: Unknown command\033[24m\n");
    EXPECT_EQ(result, -1);
    // A refused term keeps the object; an accepted one, in any case, deletes it.
    EXPECT_EQ(run("CS term", result), "did term\n\033[4mERROR: Unknown command\033[24m\n");
    // Fatal on failure, because the next line dereferences the object.
    ASSERT_NE(stack.object, nullptr);
    stack.object->answer = "";
    EXPECT_EQ(run("CS Term", result), "did Term\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stack.object, nullptr);
    // All commands since the first successful CS shared one object; the refused creation was not
    // counted.
    EXPECT_EQ(stack.created, 1);
    EXPECT_EQ(run("CS", result), "did (none)\n");
    EXPECT_EQ(stack.created, 2);
    set.stackGate.disconnect();

    // A tag of the table that nothing serves is answered as handled.
    KivCommandParams params;
    std::ostringstream out;
    // Called by tag directly, past the parsing of a command line.
    EXPECT_EQ(set.executeCommand("nosuchtag", params, nullptr, &out), 1);
    EXPECT_EQ(out.str(), "Command defined, but not implemented\n");
}

// The DWARF call-stack object itself behind the unwinder: CS hands it the text and prints its answers.
class DwarfCallStackFrames : public FakeStackFrame {
public:
    using FakeStackFrame::FakeStackFrame;
    // Creates the real object on the first request that allows it and keeps ownership, so state
    // set by one CS command is there for the next.
    IOrvCallStack* getCallStack(bool create) override {
        if (!object && create)
            object = std::make_unique<OrvCallStack>();
        return object.get();
    }
    void releaseCallStack() override { object.reset(); }

    std::unique_ptr<OrvCallStack> object;
};

TEST(ComParserHLLStack, CsDrivesTheDwarfCallStackObject) {
    GateLocking locking;
    DwarfCallStackFrames stack{"Cs.dwarf"};
    KivComParserHLL set{"Cs.dwarf.KivComParserHLL"};
    set.stackGate.connect(&stack);
    // Declared ahead of the lambda, which captures it by reference; it holds the outcome of the
    // latest run only.
    std::int32_t result = 0;
    const auto run = [&](const char* line) {
        std::ostringstream out;
        result = set.execute(line, nullptr, &out);
        return out.str();
    };
    const std::vector<std::string> help = lines(run("CS"));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(help.size(), 10u);
    EXPECT_EQ(help.front(), "init [<fname>]       - initialize (and load debug_frame from given file)");
    EXPECT_EQ(help.back(), "dump [<addr>|all]    - dump .debug_frame details");
    // This value is read back further down to show that failed commands leave the object's state
    // alone.
    EXPECT_EQ(run("CS offset 0x100"), "Offset is 0x100\n");
    EXPECT_EQ(run("CS bogus"), "\033[4mERROR: Unknown sub-command (use help)\033[24m\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(run("CS init"), "\033[4mERROR: Name of ELF file must be specified\033[24m\n");
    EXPECT_EQ(run("CS 0x10"), "\033[4mERROR: Identified expected (use help)\033[24m\n");
    EXPECT_EQ(run("CS validate"), "\033[4mERROR: Not initialized - use validate init\033[24m\n");
    // The object kept its state through the failures.
    EXPECT_EQ(run("CS offset"), "Offset is 0x100\n");
    // No command so far has managed to initialise the object, and all five figures still read
    // zero.
    EXPECT_EQ(run("CS stat"),
              "regCacheHit = 0\nregCalculate = 0\nmemRead = 0\nfix_memRead = 0\nfix_GNU_CFA_on_BX = 0\n");
    EXPECT_EQ(run("CS term"), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stack.object, nullptr);
    set.stackGate.disconnect();
}

// Feeds WHERE four made-up frames whose PCs lie inside real functions, then asks gdb about the
// same addresses and compares function, offset, file and line.
TEST(ComParserHLLStackOracle, FramesAgreeWithGdb) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    const std::vector<std::uint32_t> pcs = {symbolAddress("leaf") + 0x10, symbolAddress("middle") + 0xA,
                                            symbolAddress("main") + 0x8, symbolAddress("_start") + 0x4};
    // The stack value is the same throughout, but the PCs differ, so no frame counts as a repeat
    // of its caller and the listing runs through all four.
    for (std::uint32_t pc : pcs)
        rig.stack.frames.push_back({pc, 0x20000, {}});
    const std::vector<std::string> frames = lines(rig.run("WHERE"));
    EXPECT_EQ(rig.result, 1);
    ASSERT_EQ(frames.size(), pcs.size());
    // Groups: 1 the PC, 2 the function, 4 the offset's hex digits, 5 the file, 6 the line. Group 3
    // is optional because a PC at a function's first byte has no offset. A line of this form is
    // 0x00008010 = leaf+0x10 = {"hll.c"}@5.
    const Regex frame("0x([0-9A-F]+) = ([a-z_]+)(\\+0x([0-9A-F]+))? = \\{\"(.*)\"\\}@([0-9]+)");
    for (std::size_t i = 0; i < pcs.size(); ++i) {
        SCOPED_TRACE(frames[i]);
        RegexMatch ours;
        ASSERT_TRUE(regexMatch(frames[i], ours, frame));
        EXPECT_EQ(std::stoul(ours[1], nullptr, 16), pcs[i]);
        char at[16];
        // "info line" needs the star to read the number as an address, while "info symbol" takes
        // the bare number, hence at + 1 below.
        std::snprintf(at, sizeof at, "*0x%x", pcs[i]);
        const std::string gdb =
            captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", std::string("info symbol ") + (at + 1),
                           "-ex", std::string("info line ") + at, hllFixtureElf()});
        RegexMatch symbol, line;
        ASSERT_TRUE(regexSearch(gdb, symbol, Regex("([a-z_]+)( \\+ ([0-9]+))? in section"))) << gdb;
        EXPECT_EQ(ours[2], symbol[1]);
        // The bases differ: WHERE prints the offset in hex and gdb in decimal, so +0x10 has to
        // equal "+ 16". A missing offset counts as zero on both sides.
        EXPECT_EQ(ours[4].matched ? std::stoul(ours[4], nullptr, 16) : 0ul,
                  symbol[3].matched ? std::stoul(symbol[3]) : 0ul);
        ASSERT_TRUE(regexSearch(gdb, line, Regex("Line ([0-9]+) of \"(.*)\""))) << gdb;
        EXPECT_EQ(ours[6], line[1]);
        // Only the end is compared, so WHERE may show a longer path than gdb does.
        EXPECT_TRUE(std::string(ours[5]).ends_with(line[2].str()));
    }
    EXPECT_EQ(lines(rig.run("WHERE 2")).size(), 2u);
    // A count above the number of frames, here 64, ends quietly at the last one.
    EXPECT_EQ(lines(rig.run("CALLSTACK 0x40")).size(), pcs.size());
    // Without a count LOCALS covers one frame, and as these frames carry no local records only its
    // heading line appears.
    EXPECT_EQ(lines(rig.run("LOCALS")).size(), 1u);
    // An unusable count is reported in the text, yet the command still counts as handled.
    EXPECT_EQ(rig.run("WHERE nosuchsymbol"), "Wrong count nosuchsymbol\n");
    EXPECT_EQ(rig.result, 1);
    // Frame 0 is selected again afterwards.
    EXPECT_EQ(rig.stack.getFramePC(), pcs[0]);
}

// Nothing is loaded into the rig here, so each frame is listed as its bare PC.
TEST(ComParserHLLStack, WhereEndsAtTheBoundAndWhereAFrameRepeatsItsCaller) {
    HllRig rig;
    // PC and stack value both change at every level, so only the bound on levels can end this
    // listing.
    for (std::uint32_t level = 0; level < 300; ++level)
        rig.stack.frames.push_back({0x1000 + 4 * level, 0x20000 + 8 * level, {}});
    EXPECT_EQ(lines(rig.run("WHERE 300")).size(), std::size_t(KivStackFrame::listedLevels));
    // The third frame repeats the second's PC and stack value: a chain that loops in target memory.
    rig.stack.frames = {
        {0x1000, 0x20000, {}}, {0x1100, 0x20010, {}}, {0x1100, 0x20010, {}}, {0x1200, 0x20020, {}}};
    // The listing stops before the repeated frame, so the fourth one is not reached although ten
    // were asked for.
    EXPECT_EQ(rig.run("WHERE 10"), "0x00001000\n0x00001100\n");
    EXPECT_EQ(rig.result, 1);
}

TEST(ComParserHLLStack, LocalsOfEachFrame) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    // Symbol records refer to names by index, so the fakes borrow the indexes of two names the
    // loaded program has.
    const std::uint32_t counterName = static_cast<std::uint32_t>(rig.server.findNameIndex("counter"));
    const std::uint32_t halfName = static_cast<std::uint32_t>(rig.server.findNameIndex("half"));
    // The braces zero every field that is not set below.
    FakeStackFrame::Record onStack{}, inRegister{}, nameless{};
    onStack[kivdb::symb::name] = counterName;
    onStack[kivdb::symb::location] = 0xFFFFFFFF;
    // Kind 2 with -8 is an offset from the frame's base register, and kind 4 with 3 below is a
    // register number, as in the LocalNotations table.
    onStack[kivdb::symb::cpuValue] = static_cast<std::uint32_t>(-8);
    onStack[kivdb::symb::cpuTypeSpace] = 2;
    inRegister[kivdb::symb::name] = halfName;
    inRegister[kivdb::symb::location] = 0xFFFFFFFF;
    inRegister[kivdb::symb::cpuValue] = 3;
    inRegister[kivdb::symb::cpuTypeSpace] = 4;
    // No name belongs to this index, and the listing is expected to leave the record out.
    nameless[kivdb::symb::name] = 0xFFFFFF;
    nameless[kivdb::symb::location] = 0xFFFFFFFF;
    rig.stack.frames.push_back({symbolAddress("leaf") + 4, 0, {onStack, nameless, inRegister}});
    rig.stack.frames.push_back({symbolAddress("main") + 4, 0, {inRegister}});
    const std::vector<std::string> listing = lines(rig.run("LOCALS 2"));
    // Frame one gives a heading and two locals, frame two a heading and one local: five lines from
    // four records, as the nameless one is dropped.
    ASSERT_EQ(listing.size(), 5u) << rig.run("LOCALS 2");
    EXPECT_TRUE(listing[0].find(" = leaf+0x4 = {") != std::string::npos) << listing[0];
    // The program carries no "CPU" attribute that names a family of the table.
    std::string family;
    char text[41] = {};
    // A negative return means the attribute is absent. The family then stays empty, which selects
    // the default notation; otherwise the "?" prefix marks it as one outside the table.
    if (rig.server.getAttribute("CPU", text, sizeof text) >= 0)
        family = std::string("?") + text;
    EXPECT_EQ(listing[1], "  " +
                              KivComParserHLL::localLocation(family, 2, static_cast<std::uint32_t>(-8), 0) +
                              " counter");
    EXPECT_EQ(listing[2], "  " + KivComParserHLL::localLocation(family, 4, 3, 0) + " half");
    EXPECT_TRUE(listing[3].find(" = main+0x4 = {") != std::string::npos) << listing[3];
    // Both frames hold the same register record, so the two lines must be identical.
    EXPECT_EQ(listing[4], listing[2]);
}

// Compares LLINES and its short form LL with the text of hll.c read straight from disk; gdb
// supplies only the starting line.
TEST(ComParserHLLStackOracle, SourceLinesAsGdbPlacesThem) {
    HllRig rig;
    if (!rig.load())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    rig.sources.setSourcePath(KIV_CMD_SOURCES);
    std::vector<std::string> file = lines([] {
        std::ifstream in(std::string(KIV_CMD_SOURCES) + "/hll.c");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    // The line of leaf's first statement, as gdb finds it.
    const std::uint32_t leaf = symbolAddress("leaf");
    char at[32];
    std::snprintf(at, sizeof at, "info line *0x%x", leaf + 4);
    RegexMatch m;
    const std::string gdb = captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", at, hllFixtureElf()});
    ASSERT_TRUE(regexSearch(gdb, m, Regex("Line ([0-9]+) of"))) << gdb;
    const int line = std::stoi(m[1]);
    // The buffer is reused: from here it holds the bare address that selects the source file in
    // each LL command.
    std::snprintf(at, sizeof at, "0x%x", leaf + 4);
    std::string expected;
    // With no range given, the listing is five lines starting at the address's own line.
    for (int n = line; n < line + 5; ++n)
        expected += std::to_string(n) + ": " + file[static_cast<std::size_t>(n - 1)] + "\n";
    EXPECT_EQ(rig.run(std::string("LLINES ") + at), expected);
    EXPECT_EQ(rig.result, 1);
    expected.clear();
    for (int n = 10; n <= 12; ++n)
        expected += std::to_string(n) + ": " + file[static_cast<std::size_t>(n - 1)] + "\n";
    EXPECT_EQ(rig.run(std::string("LL ") + at + " 10 TO 12"), expected);
    EXPECT_EQ(rig.run(std::string("LL ") + at + " 10 L 1 /NONUM"), file[9] + "\n");
    const int size = static_cast<int>(file.size());
    // Three lines are asked for from the last line on; one exists, and the notice takes the place
    // of the rest.
    EXPECT_EQ(rig.run(std::string("LL ") + at + " " + std::to_string(size) + " L 3"),
              std::to_string(size) + ": " + file.back() + "\n(NO MORE LINES)\n");
    // The search needs the whole line to match, indentation included. Its index is zero-based, so
    // the command gets statement + 1.
    const std::size_t statement =
        static_cast<std::size_t>(std::find(file.begin(), file.end(), "    int l = a * 2;") - file.begin());
    const std::vector<std::string> classes =
        lines(rig.run(std::string("LL ") + at + " " + std::to_string(statement + 1) + " L 1 /ATTR /NONUM"));
    // With /ATTR each source line is followed by a second line that holds one character per source
    // character, either a blank or a digit from 1 to 9.
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0], file[statement]);
    EXPECT_EQ(classes[1].size(), classes[0].size());
    EXPECT_TRUE(regexMatch(classes[1], Regex("[ 1-9]+")));
    // A row of blanks alone would pass the pattern above, so at least one character has to carry a
    // class.
    EXPECT_NE(classes[1].find_first_not_of(' '), std::string::npos) << classes[0] << "\n" << classes[1];
    // Each row gives a command, its full output and its result. An address without source prints
    // an error text but still returns 1, unlike an unknown name. The string behind c_str() is a
    // temporary that lives until this whole expression ends, so the pointer is good only during
    // the call.
    rig.expectRows({
        {"LL nosuchsymbol", "ERROR: Unknown address nosuchsymbol\n", -1},
        {"LL 0x10", "ERROR: No source at specified address.\n", 1},
        {(std::string("LL ") + at + " nosuch TO 3").c_str(), "ERROR: Wrong <from> nosuch\n", -1},
    });
}

} // namespace
