/*
 * Feeds command lines to the interpreter and checks the return code, the text written and the
 * bytes or register values that reach the simulated hardware. An .init line comes first in nearly
 * all cases, because the mode it picks decides how later lines are read: old JTAG commands, raw
 * bytes or HOZ51, while a blank first line connects the JTAG language instead. The benches supply
 * either a chain with one TAP or a link that echoes four-byte writes, and they record pauses
 * rather than waiting. Their run() empties the output before it passes a line on, so text() holds
 * what the latest line wrote.
 */
#include "ScantrialBench.h"
#include "TempFolder.h"
#include "platform/UserBreak.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using namespace scantrial_test;
using Bytes = std::vector<std::uint8_t>;
using scantrial::ScantrialInterpreter;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An interpreter in old JTAG mode with the controller traffic of the start-up cleared.
struct OldJtagBench : InterpreterBench {
    // The order matters: jgeo belongs to the mode that .init j starts, and it describes one device
    // with a 4-bit instruction register and selects it, which the controller commands need.
    // Clearing comes last so that sent() starts empty for the line under test. EXPECT is used
    // because gtest's fatal assertions cannot stand in a constructor.
    OldJtagBench() {
        EXPECT_EQ(run(".init j"), 0) << text();
        EXPECT_TRUE(contains(text(), "INITIALIZED IN STROVIK MODE (old commands).")) << text();
        EXPECT_EQ(run("jgeo 4"), 0) << text();
        link.clearCalls();
    }
};

TEST(ScantrialInterpreter, ControllerCommandsWriteTheirBytes) {
    // A count up to 63 fits one byte, 0x80 + 63 = 0xBF. From 64 on it takes two, with the high
    // part added to 0xC0: 64 gives C0 40 and 0x1FFF gives DF FF. The ltms data sits in the low
    // bits, so "hl" ends in binary 10. The pin commands put the operator in the top two bits and
    // the value in the lower six: O with 3 gives 0x83. parset sends the low byte of 0x105.
    struct {
        const char* line;
        Bytes bytes;
    } cases[] = {
        {"lcnt 63", {0xBF}},
        {"lcnt 64", {0xC0, 0x40}},
        {"lcnt 0x1_FFF", {0xDF, 0xFF}},
        {"ltms 4 F", {0x4F}},
        {"ltms 5 1E", {0x3E}},
        {"ltms \"hl\"", {0x62}},
        {"lscan T0P", {0x0D}},
        {"lscan c", {0x02}},
        {"lw 12 3 ab", {0x12, 0x03, 0xAB}},
        {"12 34", {0x12, 0x34}},
        {"lcmd0 waittdo0", {0x14}},
        {"lcmd1 parset 0x105", {0x19, 0x05}},
        {"lcmd1 extoper 7", {0x1C, 0x07}},
        {"lcmd1 pinschange O 3", {0x1A, 0x83}},
        {"lcmd1 xpinschange a 0x3F", {0x1B, 0xFF}},
    };
    for (const auto& c : cases) {
        // A new bench per row keeps the bytes of one line out of the next comparison.
        OldJtagBench b;
        EXPECT_EQ(b.run(c.line), 0) << c.line << "\n" << b.text();
        EXPECT_EQ(b.sent(), c.bytes) << c.line;
        EXPECT_TRUE(contains(b.text(), std::string(" OK: ") + c.line)) << b.text();
    }
}

TEST(ScantrialInterpreter, ControllerCommandRefusalsSendNothing) {
    struct {
        const char* line;
        // In these rows 2 stands for arguments or a first word that cannot be understood, and 1
        // for an unknown sub-command behind the l or j prefix.
        int result;
        const char* message;
    } cases[] = {
        {"lcnt 0", 2, "Counter too big."},
        {"lcnt 131072", 2, "Counter too big."},
        {"ltms 6 1", 2, "Counter too big."},
        {"ltms", 2, "No <count> specified"},
        {"ltms 4 FF", 2, "Too many hex digits in <data>"},
        {"ltms 4 G", 2, "Wrong character in <data> pattern (use spaces and hex digits)"},
        {"ltms \"hl", 2, "String in <data> not terminated"},
        {"ltms 4", 2, "No <data> specified"},
        {"ltms x", 2, "Data to send expected."},
        {"lscan IC", 2, "Attempt to redefine TDI scan mode by parameter C"},
        {"lscan TX", 2, "Wrong mode code X"},
        {"lscan TP", 2, "TDI scan mode not defined. Specify one of \"ic01\" as a parameter."},
        {"lw 123", 2, "only bytes are allowed"},
        {"lw zz", 2, "only hex numbers are allowed"},
        {"lw", 2, "bytes in hex format expected"},
        {"lcmd0 foo", 2, "Wrong lcmd0 parameter."},
        {"lcmd1 foo 1", 2, "Wrong lcmd1 parameter."},
        {"lcmd1 pinschange Q 1", 2, "Incorrect pin operator 'Q'."},
        {"lcmd1 pinschange S 0x40", 2, "Wrong range"},
        {"lfoo", 1, "Wrong TAP controller command: foo"},
        {"jfoo", 1, "Wrong JTAGAcc sub-command: foo"},
        {"zz", 2, "Wrong command: zz"},
    };
    for (const auto& c : cases) {
        OldJtagBench b;
        EXPECT_EQ(b.run(c.line), c.result) << c.line;
        // A line is checked in full before anything goes out. "lcmd1 pinschange S 0x40" has a
        // valid command and operator, yet not even the command byte is sent when the value is out
        // of range.
        EXPECT_TRUE(b.sent().empty()) << c.line;
        EXPECT_TRUE(contains(b.text(), std::string("*** ERROR: ") + c.message)) << c.line << "\n" << b.text();
    }
    OldJtagBench b;
    std::string lines;
    // 101 bytes are one more than the limit named in the message. Each item brings its own leading
    // blank, so the string can be joined directly to "lw".
    for (int i = 0; i < 101; ++i)
        lines += " 01";
    EXPECT_EQ(b.run("lw" + lines), 2);
    EXPECT_TRUE(contains(b.text(), "max 100 bytes"));
}

TEST(ScantrialInterpreter, DebugShowsTheControllerBytes) {
    OldJtagBench b;
    b.run(".debug on");
    // With debugging on, a command that is not lw shows its bytes as the lw line that would send
    // the same.
    b.run("lcnt 64");
    EXPECT_TRUE(contains(b.text(), " [lw C0 40]")) << b.text();
    // Without an argument .debug reports the state and does not toggle it, so the lw below is
    // still shown in detail.
    b.run(".debug");
    EXPECT_EQ(b.text(), ">.debug\n debug is on\n");
    b.run("lw 01 02");
    EXPECT_TRUE(contains(b.text(), " Writing 2 bytes: 01 02\n")) << b.text();
}

TEST(ScantrialInterpreter, ScansReachTheChainInEitherBitOrder) {
    OldJtagBench b;
    // Instruction 2, sent in 4 bits, puts the 8-bit register in the path of the data scans that
    // follow.
    ASSERT_EQ(b.run("jwi 4 2"), 0) << b.text();
    // A negative count reverses the bit order: 01 arrives as 0x80, while the positive count
    // further down leaves it as 0x01.
    ASSERT_EQ(b.run("jwd -8 01"), 0) << b.text();
    EXPECT_EQ(b.dataRegister(2), 0x80u);
    EXPECT_TRUE(contains(b.text(), "     IN_BUF[  8]:  00000080   \n                 10000000\n"))
        << b.text();
    ASSERT_EQ(b.run("jwd 8 01"), 0);
    EXPECT_EQ(b.dataRegister(2), 0x01u);
    // A pattern of h and l gives the bits from the highest down, so four of each make 0xF0.
    ASSERT_EQ(b.run("jwd hhhh llll"), 0);
    EXPECT_EQ(b.dataRegister(2), 0xF0u);
    // This scan reads the old content while it shifts in 0. The register held 0xF0, which reads as
    // 0x0F in reversed order, and the jrd after it finds the 0 that was just written.
    ASSERT_EQ(b.run("jtd -8 0"), 0);
    EXPECT_EQ(b.interpreter.recentRead(), Bytes{0x0F}) << "read back in the order it was sent";
    ASSERT_EQ(b.run("jrd 8"), 0);
    EXPECT_EQ(b.interpreter.recentRead(), Bytes{0x00});
}

TEST(ScantrialInterpreter, PatternCompareAgainstTheBytesReadLast) {
    OldJtagBench b;
    EXPECT_EQ(b.run("=12"), 0) << "nothing read yet";
    ASSERT_EQ(b.run("jwi 4 3"), 0);
    ASSERT_EQ(b.run("jtd 32 0"), 0) << b.text();
    ASSERT_EQ(b.interpreter.recentRead(), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // A pattern reads like a number, highest byte first, while the data bytes arrive lowest first.
    // So 44332211 matches the bytes 11 22 33 44. Without a mask, =11 fails on the bytes above the
    // lowest one; mask FF limits the compare to that byte. With [..] on both pattern and mask the
    // upper bytes count again, and it fails. 1F against 11 passes under F0 because the low four
    // bits are ignored.
    struct {
        const char* pattern;
        int result;
    } cases[] = {
        {"=44332211", 0},   {"=44 33 22 11", 0},          {"=11223344", 1},
        {"=11", 1},         {"=11 mask FF", 0},           {"=11[..] mask FF[..]", 1},
        {"=01 mask 0F", 0}, {"=4433221F mask F0[..]", 0}, {"=x", 1},
    };
    // No scan runs between the rows, so they all compare against the same four bytes; a failed
    // compare must leave these in place.
    for (const auto& c : cases)
        EXPECT_EQ(b.run(c.pattern), c.result) << c.pattern << "\n" << b.text();
    b.run("=11223344");
    // The last pattern byte, 0x44, meets the first data byte, 0x11. In the Compare row = marks
    // equal bits and X differing ones: 00010001 against 01000100 gives =X=X=X=X.
    EXPECT_TRUE(contains(b.text(), "    Mismatch in data byte 0: data 0x11 != pattern 0x44\n"
                                   "    Data:    00010001 00100010\n"
                                   "    Pattern: 01000100\n"
                                   "    Compare: =X=X=X=X\n"
                                   "*** ERROR: Read data do not match the pattern\n"))
        << b.text();
    EXPECT_FALSE(contains(b.text(), "FAILED(")) << "a mismatch writes no result line";
}

TEST(ScantrialInterpreter, AFailedCompareShowsTheFailureMessageInAnErrorBox) {
    OldJtagBench b;
    b.run("jwi 4 3");
    b.run("jtd 32 0");
    // This line stores its text and opens no box. The text is used when a compare fails, both in
    // the output and in the box, which is why one box is counted below.
    EXPECT_EQ(b.run("!!Check the cable"), 0);
    EXPECT_EQ(b.run("=0"), 1);
    EXPECT_TRUE(contains(b.text(), "*** ERROR: Check the cable\n")) << b.text();
    ASSERT_EQ(b.boxes.shown.size(), 1u);
    EXPECT_EQ(b.boxes.shown[0].caption, "*** Test ERROR ***");
    EXPECT_EQ(b.boxes.shown[0].text, "Check the cable");
    b.run(".init j");
    b.run("=0");
    EXPECT_EQ(b.boxes.shown.size(), 1u) << ".init empties the failure message";
}

TEST(ScantrialInterpreter, AFailedSelectLeavesNoAccessUntilTheNextSelectsOne) {
    OldJtagBench b;
    // The chain has a single device, so index 3 is refused before any device open is attempted.
    EXPECT_EQ(b.run("jsel 3"), 1);
    EXPECT_TRUE(contains(b.text(), "Device index out of range.")) << b.text();
    // Now the index is valid and the open itself fails. The device that the bench selected earlier
    // is not kept as a fallback: scan, pin, clock and controller commands are refused alike until
    // a jsel succeeds.
    b.broker.last()->failDeviceOpen = true;
    EXPECT_EQ(b.run("jsel 0"), 1);
    EXPECT_TRUE(contains(b.text(), "Cannot select specified device (DeviceOpen failed).")) << b.text();
    for (const char* line : {"jwd 8 01", "jrd 8", "ji", "jxg", "jclk", "jend 1", "lcnt 3"}) {
        EXPECT_EQ(b.run(line), 1) << line;
        EXPECT_TRUE(contains(b.text(), "*** ERROR: No device selected")) << line << "\n" << b.text();
    }
    b.broker.last()->failDeviceOpen = false;
    EXPECT_EQ(b.run("jsel 0"), 0);
    EXPECT_TRUE(contains(b.text(), "Device #0 selected.")) << b.text();
    EXPECT_EQ(b.run("jwi 4 2"), 0);
    EXPECT_EQ(b.run("jwd 8 5A"), 0);
    EXPECT_EQ(b.dataRegister(2), 0x5Au);
    // Without an index jsel takes the chain as a whole. The jgeo below then goes back to device 0
    // by itself, so no further jsel is needed.
    EXPECT_EQ(b.run("jsel"), 0);
    EXPECT_TRUE(contains(b.text(), "Whole JTAG selected.")) << b.text();
    EXPECT_EQ(b.run("jgeo 4"), 0);
    EXPECT_TRUE(contains(b.text(), "Device #0 - IR=4\nDevice #0 selected.\n")) << b.text();
}

TEST(ScantrialInterpreter, PinsAndClockDisplays) {
    OldJtagBench b;
    // 0x25 has three bits set, and the display names three pins.
    EXPECT_EQ(b.run("jxc |25"), 0);
    EXPECT_TRUE(contains(b.text(), "PINS: 0x25 BRKIN RESET BRKOUT\n")) << b.text();
    // The value is in kHz: 1000 is shown as 1.000 MHz.
    EXPECT_EQ(b.run("jclk 1000"), 0);
    EXPECT_TRUE(contains(b.text(), " CLOCK: 1.000 MHz\n")) << b.text();
    EXPECT_EQ(b.run("jxg"), 0);
    EXPECT_TRUE(contains(b.text(), "PINS: 0x")) << b.text();
}

TEST(ScantrialInterpreter, ModesAndTheirStartUps) {
    {
        InterpreterBench b;
        // An unknown letter fails without choosing a mode, so a valid .init can still follow.
        EXPECT_EQ(b.run(".init x"), 1);
        EXPECT_EQ(b.text(), ">.init x\nERROR: Unknown initialization mode x\n");
        EXPECT_EQ(b.interpreter.mode(), ScantrialInterpreter::Mode::NotChosen);
        EXPECT_EQ(b.run(".init a"), 0);
        EXPECT_EQ(b.text(), ">.init a\nINITIALIZED IN HOZ51 MODE.\n");
        EXPECT_EQ(b.link.resets(), 0);
        // The mode letter may be upper case, and going from HOZ51 to raw mode is allowed. Raw mode
        // resets the emulator and pauses for 200 ms; since sleeps holds that one entry, .init a
        // paused for nothing.
        EXPECT_EQ(b.run(".init R"), 0);
        EXPECT_EQ(b.link.resets(), 1);
        EXPECT_EQ(b.sleeps, std::vector<int>{200});
        EXPECT_EQ(b.interpreter.mode(), ScantrialInterpreter::Mode::Raw);
    }
    {
        // A line of white space first connects the JTAG language and shows its help.
        InterpreterBench b;
        EXPECT_EQ(b.run("   "), 0);
        EXPECT_EQ(b.interpreter.mode(), ScantrialInterpreter::Mode::Language);
        EXPECT_GT(b.text().size(), 40u);
        // Once the language is connected the mode is fixed: .init is refused with 1 and the
        // language keeps working, as the scan below shows.
        EXPECT_EQ(b.run(".init j"), 1);
        EXPECT_TRUE(contains(b.text(), "ERROR - CANNOT CHANGE INITIALIZATION MODE")) << b.text();
        EXPECT_EQ(b.interpreter.mode(), ScantrialInterpreter::Mode::Language);
        // Values are written as value:bits, and the bar separates two commands on one line. The
        // first selects instruction 2 in 4 bits, the second writes 0x3C into its 8-bit register.
        EXPECT_EQ(b.run("j.wi 0x2:4 | j.wd 0x3C:8"), 0) << b.text();
        EXPECT_EQ(b.dataRegister(2), 0x3Cu);
        EXPECT_EQ(b.run("j.bogus"), 2);
        EXPECT_TRUE(contains(b.text(), "*** ERROR: ERROR: ")) << b.text();
        EXPECT_TRUE(contains(b.text(), "FAILED(2): j.bogus")) << b.text();
    }
    {
        // A failed ".init j" is repeated by the next mode command, which does not run itself.
        InterpreterBench b;
        // While refuse is set the broker returns null for the chain object, which the interpreter
        // reports as a library it cannot load.
        b.broker.refuse = true;
        EXPECT_EQ(b.run(".init j"), 1);
        EXPECT_TRUE(contains(b.text(), "ERROR: Cannot load OrvJTAG.dll")) << b.text();
        b.broker.refuse = false;
        EXPECT_EQ(b.run("lcnt 5"), 0);
        EXPECT_TRUE(contains(b.text(), "INITIALIZED IN STROVIK MODE (old commands).")) << b.text();
        EXPECT_EQ(b.interpreter.mode(), ScantrialInterpreter::Mode::OldJtag);
        // A second ".init j" replaces the chain object rather than leaving it behind.
        EXPECT_EQ(b.run(".init j"), 0);
        // The refused attempt created no object, so the one release belongs to the object made
        // when lcnt repeated the start-up.
        EXPECT_EQ(b.broker.released, 1);
    }
}

TEST(ScantrialInterpreter, ResultLinesCommentsAndVerbosity) {
    InterpreterBench b;
    b.run(".init a");
    // A comment line is echoed but gets no OK line, unlike a command that ran.
    EXPECT_EQ(b.run("; a comment"), 0);
    EXPECT_EQ(b.text(), ">; a comment\n");
    EXPECT_EQ(b.run("// another"), 0);
    // Upper-case W does not display the bytes, so the echo and the OK line are the whole output.
    // Lower-case w adds a WRITE line.
    EXPECT_EQ(b.run("W 01"), 0);
    EXPECT_EQ(b.text(), ">W 01\n OK: W 01\n");
    EXPECT_EQ(b.run("w 123"), -2);
    EXPECT_TRUE(contains(b.text(), "FAILED(-2): w 123\n")) << b.text();
    // nocmd suppresses the echo and the OK line together, leaving no output for a W that succeeds.
    b.run(".verbose nocmd");
    EXPECT_EQ(b.run("W 01"), 0);
    EXPECT_EQ(b.text(), "");
    // quiet drops the FAILED line, but the return code still tells the caller about the failure.
    b.run(".verbose quiet");
    EXPECT_EQ(b.run("w 123"), -2);
    EXPECT_FALSE(contains(b.text(), "FAILED")) << b.text();
    b.run(".verbose all");
    // One blank separates .echo from its text; the second blank belongs to the text and is
    // printed.
    EXPECT_EQ(b.run(".echo  two words"), 0);
    EXPECT_EQ(b.text(), ">.echo  two words\n two words\n");

    InterpreterBench unlinked;
    // init accepts a null link. The refusal comes with the next line, and it names the link
    // although no mode has been chosen either.
    unlinked.interpreter.init(nullptr, &unlinked.out);
    EXPECT_EQ(unlinked.run("w 01"), 1);
    EXPECT_EQ(unlinked.text(), ">w 01\nERROR: OrvCom not attached.\n");
}

TEST(ScantrialInterpreter, PromptsAskThroughTheMessageSink) {
    InterpreterBench b;
    b.run(".init a");
    // The answers are used up in this order by the four lines that open a box. OK and Yes let a
    // prompt pass, Cancel and No make it return 1.
    b.boxes.answers = {platform::AnswerCancel, platform::AnswerYes, platform::AnswerNo, platform::AnswerOk};
    EXPECT_EQ(b.run("! Plug in the probe"), 1);
    EXPECT_TRUE(contains(b.text(), "\nERROR: User abort in: ! Plug in the probe\n")) << b.text();
    EXPECT_EQ(b.run("!?Is the light on"), 0);
    EXPECT_EQ(b.run("!?Is the light on"), 1);
    // The first two marks store "!Broken" as the failure message, so no box opens and no answer is
    // used. In the next line the blank makes it a prompt, and the mark before the text turns it
    // into an error box.
    EXPECT_EQ(b.run("!!!Broken"), 0);
    EXPECT_EQ(b.run("! !Broken"), 1) << "an error box always counts as refused";
    ASSERT_EQ(b.boxes.shown.size(), 4u);
    EXPECT_EQ(b.boxes.shown[0].caption, "Action required");
    EXPECT_EQ(b.boxes.shown[0].buttons, platform::MessageButtons::OkCancel);
    EXPECT_EQ(b.boxes.shown[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(b.boxes.shown[0].text, "Plug in the probe");
    EXPECT_EQ(b.boxes.shown[1].caption, "Confirmation required");
    EXPECT_EQ(b.boxes.shown[1].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(b.boxes.shown[1].text, "Is the light on");
    EXPECT_EQ(b.boxes.shown[3].caption, "*** Test ERROR ***");
    EXPECT_EQ(b.boxes.shown[3].icon, platform::MessageIcon::Error);
}

// main.his runs sub.his from its own folder (execdir), which runs deeper.his by a relative name; the
// third line of main.his fails and stops it.
TEST(ScantrialInterpreter, CommandFilesNestAndStopAtTheFirstFailingLine) {
    TempFolder folder;
    auto write = [&](const char* name, const std::string& text) { std::ofstream(folder.file(name)) << text; };
    // This file ends its lines with CR-LF and the others with a bare line feed; both kinds must be
    // read.
    write("main.his", ".init a\r\nexec sub\r\nw 123\r\n.echo never\r\n");
    write("sub.his", ".echo in sub\n\nexec deeper.his\n");
    write("deeper.his", ".echo in deeper\nW 01\n");
    write("self.his", "exec self\n");
    write("long.his", ".echo ok\n.echo " + std::string(393, 'x') + "\n");
    const auto start = std::filesystem::current_path();

    InterpreterBench b;
    // The name is given without .his, which is added, and the text from the semicolon on is
    // dropped. The -2 is the result of "w 123", passed up through the command file.
    EXPECT_EQ(b.run("execdir " + folder.file("main") + " ; comment"), -2);
    const std::string text = b.text();
    EXPECT_TRUE(contains(text, "Directory changed to " + folder.path().string() + "\n")) << text;
    // The empty line in sub.his is echoed as a bare prompt and does not stop the file.
    EXPECT_TRUE(contains(text, "in sub\n>\n>exec deeper.his\n>.echo in deeper\nin deeper\n")) << text;
    EXPECT_TRUE(contains(text, "COMMAND FAILED - MACRO " + folder.file("main.his") + " ABORTED IN LINE 3\n"))
        << text;
    EXPECT_TRUE(contains(text, "Directory changed back to " + start.string() + "\n")) << text;
    EXPECT_FALSE(contains(text, "never")) << text;
    EXPECT_FALSE(contains(text, " OK: ")) << "lines of a command file write no OK line";
    // The starting folder must be restored even though the file was aborted.
    EXPECT_EQ(std::filesystem::current_path(), start);

    // This file runs itself, so nothing but the nesting limit can end it.
    EXPECT_EQ(b.run("execdir " + folder.file("self")), 1);
    EXPECT_TRUE(contains(b.text(), "ERROR: exec nested too deeply\n")) << b.text().substr(0, 400);

    EXPECT_EQ(b.run("exec " + folder.file("long")), 1);
    EXPECT_TRUE(contains(b.text(),
                         "ERROR: Line 2 of " + folder.file("long.his") + " is longer than 398 characters\n"))
        << b.text();

    EXPECT_EQ(b.run("exec " + folder.file("none")), 1);
    EXPECT_TRUE(contains(b.text(), "ERROR: Cannot open " + folder.file("none.his") + " file.\n")) << b.text();
    // What is not a regular file would block the window (a FIFO nobody writes to) or feed it without end
    // (a device); a line without an end is read no further than its limit.
    ASSERT_EQ(::mkfifo(folder.file("fifo.his").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.file("zero.his"));
    for (const char* name : {"fifo", "zero"}) {
        EXPECT_EQ(b.run("exec " + folder.file(name)), 1) << name;
        EXPECT_TRUE(contains(b.text(), "ERROR: Cannot open " + folder.file(name) + ".his file.\n"))
            << b.text();
    }
    {
        std::ofstream endless(folder.file("endless.his"), std::ios::binary);
        // The blocks add up to 32 MiB without a single line end, far more than the 398 characters
        // that decide the result.
        const std::string block(1 << 20, 'w');
        for (int i = 0; i < 32; ++i)
            endless << block;
    }
    EXPECT_EQ(b.run("exec " + folder.file("endless")), 1);
    EXPECT_TRUE(contains(b.text(), "ERROR: Line 1 of " + folder.file("endless.his") +
                                       " is longer than 398 characters\n"))
        << b.text().substr(0, 400);
    // The folder part, without the file name x, is what the message reports. A failed change must
    // leave the current folder as it was.
    EXPECT_EQ(b.run("execdir /no/such/folder/x"), 1);
    EXPECT_TRUE(contains(b.text(), "ERROR: Cannot CD to /no/such/folder directory\n")) << b.text();
    EXPECT_EQ(std::filesystem::current_path(), start);
}

// A later relative name is found in the folder execdir changed to.
TEST(ScantrialInterpreter, ExecdirResolvesRelativeNamesInTheFilesFolder) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "scripts");
    std::ofstream(folder.file("scripts/run.his")) << ".init a\nexec helper\n";
    std::ofstream(folder.file("scripts/helper.his")) << ".echo helper found\n";
    InterpreterBench b;
    // helper.his exists in scripts alone, not in the folder the test starts from, so a result of 0
    // depends on the change of folder.
    EXPECT_EQ(b.run("execdir " + folder.file("scripts/run")), 0);
    EXPECT_TRUE(contains(b.text(), "helper found\n")) << b.text();
}

TEST(ScantrialInterpreter, ByteCommandLinesWriteWhatTheirItemsSay) {
    // A star with a count repeats a byte, and + or ^ changes it from one copy to the next. "*4+1"
    // has no start byte and counts up from 0. "10 *3+1" writes 10 and three more, each one higher.
    // "55 *3^FF" flips the bits each time, giving 55 AA 55 AA. The rows yield four bytes because
    // that is the length the link echoes.
    struct {
        const char* line;
        Bytes bytes;
    } cases[] = {
        {"W *4+1", {0x00, 0x01, 0x02, 0x03}},
        {"W 10 *3+1", {0x10, 0x11, 0x12, 0x13}},
        {"W 55 *3^FF", {0x55, 0xAA, 0x55, 0xAA}},
        {"w 1 2 3 4", {0x01, 0x02, 0x03, 0x04}},
    };
    for (const auto& c : cases) {
        RawBench b;
        EXPECT_EQ(b.run(c.line), 0) << c.line << "\n" << b.text();
        EXPECT_EQ(b.lastRequest(), c.bytes) << c.line;
    }
    RawBench b;
    EXPECT_EQ(b.run("w 01 02 03 04 r 4 = 01 02 03 04"), 0) << b.text();
    EXPECT_EQ(b.text(), ">w 01 02 03 04 r 4 = 01 02 03 04\n  WRITE[4]: 01 02 03 04\n   READ[4]: 01 02 03 04\n"
                        "  COMPARE[4] - OK\n OK: w 01 02 03 04 r 4 = 01 02 03 04\n");
    // The m value masks the expected byte behind it: F4 and F5 both become F0 under F0, so the
    // compare passes.
    EXPECT_EQ(b.run("W 01 02 03 F4 R 4 = 01 02 03 mF0 F5"), 0) << b.text();
    // Positions count from 0, so the fourth byte is position 3. The result 3 marks a compare
    // mismatch, and R4 needs no blank before its number.
    EXPECT_EQ(b.run("W 01 02 03 04 R4 = 01 02 03 05"), 3);
    EXPECT_TRUE(contains(b.text(), "  COMPARE ERROR (position 3)\n      READ[4]: 01 02 03 04\n"
                                   "  EXPECTED[4]: 01 02 03 05\n"))
        << b.text();
    // The echo has four bytes. Those that arrived are still shown before the line fails for the
    // missing fifth.
    EXPECT_EQ(b.run("W 01 02 03 04 R 5"), 1);
    EXPECT_TRUE(contains(b.text(), "   READ[4]: 01 02 03 04\nERROR: Read 4 while 5 bytes expected.\n"))
        << b.text();
    EXPECT_EQ(b.run("r"), 0) << "alone it takes whatever is there";
    EXPECT_EQ(b.run("W 01 02 03 04 r 0"), 1) << "0 expects nothing";
}

TEST(ScantrialInterpreter, ByteCommandLineRefusals) {
    struct {
        const char* line;
        // -2 stands for a known command with wrong or too many arguments, -1 for a line where no
        // command is recognised or a count is missing.
        int result;
        const char* message;
    } cases[] = {
        {"w", -2, "SYNTAX ERROR: Hex number, * or + expected after 'w'"},
        {"w 123", -2, "SYNTAX ERROR: Hex number has more than 2 digits in 'w'"},
        {"w *x 1", -2, "SYNTAX ERROR: Positive decimal number expected after * in 'w'"},
        {"w *0 1", -2, "SYNTAX ERROR: Positive decimal number expected after * in 'w'"},
        {"w 1 +", -2, "SYNTAX ERROR: Hex number expected in 'w'"},
        {"= m123 01", -2, "SYNTAX ERROR: Hex number has more than 2 digits in 'm'"},
        {"= mz 01", -2, "SYNTAX ERROR: Hex number expected after 'm'"},
        {"r 16385", -2, "ERROR: Too big buffer in R (max is 16384)"},
        {"r x", -2, "SYNTAX ERROR: Number, command next or end expected after 'r'"},
        {"w *16385 00", -2, "ERROR: Too many bytes in 'w'(max is 16384)"},
        {"w *16384 00 01", -2, "ERROR: Too many bytes in 'w'(max is 16384)"},
        {"*", -1, "SYNTAX ERROR: Counter expected after '*'"},
        {"x", -1, "Raw commands:"},
        {".x", -1, "Raw commands:"},
    };
    for (const auto& c : cases) {
        RawBench b;
        EXPECT_EQ(b.run(c.line), c.result) << c.line;
        EXPECT_TRUE(contains(b.text(), c.message)) << c.line << "\n" << b.text();
        // The bench's own .init r sends no request, so an empty list proves that the refused line
        // wrote nothing, even where valid bytes stand before the error as in "w 1 +".
        EXPECT_TRUE(b.firmware.requests().empty()) << c.line;
    }
    RawBench b;
    // 16384 bytes are the largest write accepted; the rows above fail with one byte more, whether
    // it comes from the count or as a separate item.
    EXPECT_EQ(b.run("W *16384 5A"), 0);
    EXPECT_EQ(b.lastRequest().size(), 16384u);
}

TEST(ScantrialInterpreter, RepeatedLinesDisplayOnce) {
    RawBench b;
    // The count applies to the next line and is then spent. The first pass shows its bytes and the
    // other two run without display. The request totals go 3, then 5 after the line's own *2, then
    // 6 for a plain line.
    b.interpreter.setRepeatCount(3);
    EXPECT_EQ(b.run("w 01 02 03 04 r 4"), 0);
    EXPECT_EQ(b.text(), ">w 01 02 03 04 r 4\nExecuting 3 times, displaying once.\n  WRITE[4]: 01 02 03 04\n"
                        "   READ[4]: 01 02 03 04\nPlease wait ...\n OK: w 01 02 03 04 r 4\n");
    EXPECT_EQ(b.firmware.requests().size(), 3u);
    EXPECT_EQ(b.run("*2 W 01 02 03 04 R 4"), 0) << "a count of the line's own";
    EXPECT_EQ(b.firmware.requests().size(), 5u);
    EXPECT_EQ(b.run("W 01 02 03 04"), 0);
    EXPECT_EQ(b.firmware.requests().size(), 6u) << "the count was used up";
}

// A long repeat asks the user now and then between passes; the answer to stop ends it after the pass it
// was asked behind, with the number of passes run.
TEST(ScantrialInterpreter, ARepeatStopsWhenTheUserAsksBetweenPasses) {
    RawBench b;
    int asked = 0;
    // The check says stop at its third call. It refers to the local asked, so the previous check
    // is put back before the assertions, where an ASSERT could leave the function early.
    const platform::UserBreakCheck before = platform::setUserBreakCheck([&asked] { return ++asked == 3; });
    const std::size_t sentBefore = b.firmware.requests().size();
    // This is the largest int, so the stop request is what has to end the run.
    b.interpreter.setRepeatCount(2147483647);
    EXPECT_EQ(b.run("W 01"), 4);
    platform::setUserBreakCheck(before);
    EXPECT_EQ(asked, 3);
    const std::string text = b.text();
    // The match keeps iterators into text, which therefore has to be a named string that outlives
    // it.
    const std::smatch found = [&text] {
        std::smatch m;
        std::regex_search(
            text, m, std::regex(R"(Pass #(\d+): Stopped by the user after (\d+) of 2147483647 passes\.\n)"));
        return m;
    }();
    // This must be fatal: without a match, found[1] would be empty and stoul would throw.
    ASSERT_FALSE(found.empty()) << text;
    EXPECT_EQ(found[1], found[2]);
    EXPECT_EQ(b.firmware.requests().size() - sentBefore, std::stoul(found[1])) << "each pass run wrote once";
    EXPECT_TRUE(contains(text, "Executing 2147483647 times, displaying once.\nPlease wait ...\n")) << text;
    // The next line runs as usual.
    EXPECT_EQ(b.run("W 02"), 0);
}

TEST(ScantrialInterpreter, RawDotCommands) {
    RawBench b;
    // A pause is capped at 5000 ms, and .s without a number takes 100.
    EXPECT_EQ(b.run(".s 9000"), 0);
    EXPECT_TRUE(contains(b.text(), "Sleeping for 5000 milliseconds.\n"));
    EXPECT_EQ(b.run(".s"), 0);
    EXPECT_EQ(b.sleeps, (std::vector<int>{5000, 100}));
    EXPECT_EQ(b.run(".r"), 0);
    EXPECT_TRUE(contains(b.text(), "Reset OK\n")) << b.text();
    // One reset comes from the bench's .init r, the other from .r.
    EXPECT_EQ(b.link.resets(), 2);
    EXPECT_EQ(b.run(".p"), 0);
    EXPECT_TRUE(contains(b.text(), "Parameters:\n")) << b.text();
    // Blanks around the equals sign and the closing semicolon are dropped, leaving timeout=15.
    b.run(".p timeout = 15 ;");
    EXPECT_TRUE(contains(b.text(), "ParamSet timeout=15 - ")) << b.text();
    EXPECT_EQ(b.run("?"), 0);
    EXPECT_TRUE(contains(b.text(), "  Many commands in one line are allowed.\n")) << b.text();
}

} // namespace
