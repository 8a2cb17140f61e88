/*
 * Feeds command lines and script files to the interpreter and checks three results: the text it
 * prints, the error text it returns and the state left in a simulated TAP chain. A bench builds
 * the chain, links and opens the chain object and attaches the interpreter to it. A command then
 * travels through the chain object and the link to the simulated devices, whose registers and pins
 * the tests read directly. Settings such as display, mask and pin options last from one line to
 * the next, so table-driven tests build a new bench for each case.
 */
#include "OrvJtag/OrvJtagCmdExec.h"
#include "ChainBench.h"
#include "OrvJtag/JtagErrorText.h"
#include "OrvJtag/OrvJtag.h"
#include "TempFolder.h"
#include "core/OrvAPILocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace jtagchain;

// An interpreter with an output stream on a chain object whose whole chain is open, on a chain of one
// device with IR length 4, a 32-bit register behind instruction 2 and an 8-bit one behind 3.
struct CmdBench : ChainBench {
    // The order of these members matters: exec is given pointers to jtag and out, and as members
    // are destroyed in reverse order it goes before both of them.
    OrvJtag jtag;
    std::ostringstream out;
    OrvJtagCmdExec exec;
    IOrvJtagAcc* access = nullptr;

    // The device has to be in the chain before the chain object opens and initializes it. The
    // interpreter is attached after that, so it finds an open chain and works on this very object.
    CmdBench() {
        sim::TapDevice& device = chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
        device.addRegister(2, 32, 0);
        device.addRegister(3, 8, 0);
        jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(link.asInterface()));
        access = jtag.JtagOpen();
        access->Initialize();
        exec.attach(&jtag, &out);
        // Drops the calls recorded during set-up, so that a test which reads the sent bytes, such
        // as the pulse count below, sees only those of its own line.
        link.clearCalls();
    }
    // The TDI bits of the last data scan the controller was sent: its mode byte and data bytes.
    std::string run(const char* line, const char* expectedError = nullptr) {
        // Empties the stream first, so the returned text belongs to this line alone.
        out.str("");
        const char* error = exec.executeLine(line);
        // A null expectedError means success, as EXPECT_STREQ matches null only with null; an
        // empty error text would still count as a failure. The check is not fatal, so the output
        // is returned in either case.
        EXPECT_STREQ(error, expectedError) << line;
        return out.str();
    }
    std::uint64_t dataRegister() { return sim::valueOf(chain.device(0).registerValue(2)); }
};

// With no instruction loaded, j.rd 32 reads the ID code 0x1234567F, lowest byte first, and the
// second row shows each byte from bit 0 on: 0x7F becomes 11111110. A leading count shows the first
// and last run only, so 5 gives two displays and "repeating 3 times", while 2 has no silent runs
// to announce. A clock of 7000 ends up as 6000, whereas 1500 is met exactly.
TEST(OrvJtagCmdExec, LinesAndTheirOutput) {
    struct {
        const char* line;
        std::string output;
    } cases[] = {
        {"j.rd 32", "Exec: j.rd 32\n rd 32 bits:     0x7F     0x56     0x34     0x12\n"
                    "             11111110_01101010_00101100_01001000\n"},
        {"2 j.wd 1s:32", " ** executing first time with display ...\n"
                         "Exec: j.wd 1s:32\n wr 32 bits: - all bits=1\n"
                         " ** executing last time with display ...\n"
                         "Exec: j.wd 1s:32\n wr 32 bits: - all bits=1\n"},
        {"5 j.wd 0s:8", " ** executing first time with display ...\n"
                        "Exec: j.wd 0s:8\n wr 8 bits: - all bits=0\n"
                        " ** repeating 3 times without display ...\n"
                        " ** executing last time with display ...\n"
                        "Exec: j.wd 0s:8\n wr 8 bits: - all bits=0\n"},
        {"- j.rd 8", ""},
        {"j.wd 1 | .end | j.rd 8", "Exec: j.wd 1 \n wr 1 bits: - all bits=1\n"},
        {":start", ""},
        {"; a comment", ""},
        {"j.geo 4 | j.sel 0 | j.show",
         "Exec: j.geo 4 \nExec: j.sel 0 \nExec: j.show\n  Clock    = 10000 KHz\n"
         "  Geometry = 4\n  Selected = 0\n  State    = RunTestIdle\n  EndState = RunTestIdle\n"
         "  Flush    = on\n  Disp     = on\n"},
        {"j.clk 7000", "Exec: j.clk 7000\nclk 6000 KHz\n"},
        {"j.clk 1.5 MHz", "Exec: j.clk 1.5 MHz\nclk 1500 KHz\n"},
        {"j.disp", "Exec: j.disp\ndisp is on\n"},
    };
    for (const auto& c : cases) {
        CmdBench b;
        EXPECT_EQ(b.run(c.line), c.output) << c.line;
    }
}

TEST(OrvJtagCmdExec, DisplayOverridesRepeatsInSecondsAndLongResults) {
    CmdBench b;
    // Instruction 3 puts the 8-bit register in the path, so an 8-bit read replaces its whole
    // content. The display setting made here holds for the following lines, until a leading +
    // overrules it for one line.
    b.run("j.wi 0x3:4 | j.disp off");
    EXPECT_EQ(b.run("j.rd 8"), "");
    EXPECT_EQ(b.run("+ j.rd 8"), "Exec: j.rd 8\n rd 8 bits: - all bits=1\n")
        << "the first read shifted ones in";
    b.run("j.disp on");
    // With a capital S the prefix is a duration, not a count. The number of silent runs depends on
    // the machine, so only the start of the text and the two later headings are checked.
    const std::string seconds = b.run("1S j.stat");
    EXPECT_EQ(
        seconds.find(" ** executing first time with display ...\nExec: j.stat\n  JTAG SW Version    = 1.28\n"
                     "  Status Read        = 0x85\n"),
        0u)
        << seconds;
    EXPECT_NE(seconds.find(" ** repeating for 1 seconds without display ...\n"), std::string::npos);
    EXPECT_NE(seconds.find(" ** executing last time with display ...\n"), std::string::npos);
    // Fills the 32-bit register with ones. The 64 zeros scanned next push those 32 ones out first,
    // and then the first 32 zeros come through behind them, which the display shortens to "32
    // bits=0 follow".
    b.run("j.wi 0x2:4 | j.wd 0xFFFFFFFF:32");
    EXPECT_EQ(b.run("j.td 0s:64"), "Exec: j.td 0s:64\n wr 64 bits: - all bits=0\n rd 64 bits:     0xFF     "
                                   "0xFF     0xFF     0xFF - 32 bits=0 follow\n"
                                   "             11111111_11111111_11111111_11111111 - 32 bits=0 follow\n");
}

// A minus reverses the order of the bits and is no sign: 0x5:4 is 0101 and becomes 1010, 0xA, and
// -5:32 ends as 0xA0000000. Hex numbers in a row share one size and go lowest first, so 0x12
// 0x34:16 gives 0x3412. A size may cut a number, as 0x123:8 leaves 0x23. With 1s:40 the first 8
// ones fall out at the far end of the register.
TEST(OrvJtagCmdExec, DataItemsScanTheseBits) {
    // Each line fills the 32-bit register up, so its first bit scanned ends in bit 0.
    struct {
        const char* items;
        std::uint64_t value;
    } cases[] = {
        {"0x5:4 0s:28", 0x5},           {"-0x5:4 0s:28", 0xA},    {"0b1101 0s:28", 0xD},
        {"0x12 0x34:16 0s:16", 0x3412}, {"0x123:8 0s:24", 0x23},  {"1 0s:31", 1},
        {"1s:40", 0xFFFFFFFF},          {"5:4 1s:4 0s:24", 0xF5}, {"0b1_0:4 0s:28", 2},
        {"0x1_2:8 0s:24", 0x12},        {"- 0b0001:4 0s:28", 8},  {"0 1 1 0s:29", 6},
        {"0x0000_0007:32", 7},          {"-5:32", 0xA0000000},
    };
    for (const auto& c : cases) {
        CmdBench b;
        // Instruction 2 selects the 32-bit register; without it the data would go into whatever
        // register the reset had selected.
        const std::string line = std::string("j.wi 0x2:4 | j.wd ") + c.items;
        b.run(line.c_str());
        EXPECT_EQ(b.dataRegister(), c.value) << c.items;
    }
}

TEST(OrvJtagCmdExec, CompareWithTheRecentRead) {
    CmdBench b;
    // Loads 0x12 beforehand, because a scan returns what the register held before it. The next
    // j.td thus reads 0x12 while it writes 0x12, and its comparison holds without printing a line
    // of its own.
    b.run("j.wi 0x3:4 | j.wd 0x12:8");
    EXPECT_EQ(b.run("j.td 0x12:8 = 0x12:8"), "Exec: j.td 0x12:8 = 0x12:8\n wr 8 bits:     0x12\n"
                                             "            01001000\n rd 8 bits:     0x12\n"
                                             "            01001000\n");
    EXPECT_EQ(b.run("- j.td 0x12:8 | j.= 0x12:8"), "");
    // Hiding the output does not discard the data: the bits read here are what j.= compares with
    // on the next line.
    b.exec.executeLine("- j.td 0x12:8");
    EXPECT_EQ(b.run("j.= 0x12:8"), "Exec: j.= 0x12:8\nAll 8 bits are OK.\n");
    // 0x13 and 0x12 differ in bit 0 alone, hence one different bit. The X stands in the first
    // column because bits are displayed from bit 0 on.
    const std::string failed = b.run("j.= 0x13:8", "Data verification failed");
    EXPECT_NE(failed.find("DATA COMPARE ERROR (1 bits are different)"), std::string::npos) << failed;
    EXPECT_NE(failed.find("     Err: X       "), std::string::npos) << failed;
    // The stored mask 0xFE leaves out bit 0, the only one that differs, so 0x13 now passes. The
    // failed comparison before has not used up the data read.
    b.run("j.= /setmask 0xFE:8");
    EXPECT_EQ(b.run("j.= /mask 0x13:8"), "Exec: j.= /mask 0x13:8\nAll 8 bits are OK.\n");
    // The last read gave 8 bits, so a 16-bit pattern is refused instead of being compared in part.
    b.run("j.= 0x12:16", "More bits in pattern than in read data.");
}

// Counts the clocks with TMS high. The number after * is not the total: *3 gives 8 and *12 gives
// 17, five more in both cases, and a plain j.i gives 10. The number after it is the TRST pulse
// duration in milliseconds.
TEST(OrvJtagCmdExec, InitializationPulses) {
    struct {
        const char* line;
        int tmsHighClocks;
    } cases[] = {{"j.i", 10}, {"j.i *3 10", 8}, {"j.i *12", 17}};
    for (const auto& c : cases) {
        CmdBench b;
        b.run(c.line);
        int ones = 0;
        for (std::uint8_t byte : b.sent()) {
            // Two kinds of byte carry TMS levels. Bytes 0x20 to 0x3F hold five of them in the low
            // bits. Bytes 0x40 to 0x7F hold up to four, with the number in bits 4 and 5, where 0
            // means 4: 0x6F has a count of 2, so only its two lowest bits are counted, while 0x4F
            // counts four.
            if ((byte & 0xE0) == 0x20)
                ones += __builtin_popcount(byte & 0x1F);
            else if ((byte & 0xC0) == 0x40)
                ones +=
                    __builtin_popcount(byte & 0x0F & ((1 << ((byte >> 4 & 3) ? (byte >> 4 & 3) : 4)) - 1));
        }
        EXPECT_EQ(ones, c.tmsHighClocks) << c.line;
        EXPECT_EQ(b.chain.state(), sim::TapState::Reset) << c.line;
    }
    CmdBench b;
    b.run("j.i *3 10");
    // Kept in a local so that both iterators given to std::search belong to the same container.
    const Bytes sent = b.sent();
    const std::uint8_t trstLow[] = {0x1A, 0xF7};
    EXPECT_NE(std::search(sent.begin(), sent.end(), std::begin(trstLow), std::end(trstLow)), sent.end());
}

TEST(OrvJtagCmdExec, PinsAreShownAndSet) {
    CmdBench b;
    b.run("j.pin TRST=0 TCK=1 TDI=L");
    // Of the three bits in the mask only bit 2 is left high, which is TCK. The L given for TDI
    // works like 0.
    EXPECT_EQ(b.controller.pins() & 0x0D, 0x04);
    // Pin names and levels are accepted in lower case too.
    b.run("j.pin emu0=h");
    EXPECT_EQ(b.controller.extraPins() & 0x01, 0x01);
    EXPECT_EQ(b.run("- j.pin TDI TCK"), "");
    // Pins are shown in a fixed order, not in the order asked for: TCK comes before TDI here, and
    // PD before DBGRQ below.
    EXPECT_EQ(b.run("j.pin TDI TCK"), "Exec: j.pin TDI TCK\n  TCK=1 TDI=0\n");
    EXPECT_EQ(b.run("j.pin dbgrq PD"), "Exec: j.pin dbgrq PD\n  PD/vSupply=1 EMU0/DBGRQ=0\n");
    // Raises bits 0 and 5, so the byte goes from 0x80 to 0xA1 and the changed bits are 0x21. Only
    // one pin is marked and counted, because DBGACK is the only changed one among the pins named.
    b.controller.setExtraPinInputs(0x21);
    EXPECT_EQ(
        b.run("j.pin vSupply DBGACK /arm /bin"),
        "Exec: j.pin vSupply DBGACK /arm /bin\n  0xA1[*=0x21] vSupply=1 DBGACK=1* (* - 1 pin changed)\n");
    // The pin byte shows the target's power in bit 7 beside TCK.
    EXPECT_EQ(b.run("j.pin TMS"), "Exec: j.pin TMS\n  0x84 TMS=0\n") << "the options stay";
}

// Errors are returned, not just printed. Several limits are tested one step beyond the largest
// value allowed, such as 501 pulses or 2001 ms. The .log line is refused because this bench
// attached an output stream; the logging test below attaches none and may use it.
TEST(OrvJtagCmdExec, EveryErrorText) {
    struct {
        const char* line;
        const char* error;
    } cases[] = {
        {".bad", "Unknown system command (only .end and .log is supported)"},
        {".log", "Log command can be used from scripts only"},
        {"x.y", "Only j. icp. and dap. commands are allowed now"},
        {"j.xyz", "Unknown j. sub-command"},
        {"j.wx 1", "I or D expected (for IR or DR scan)."},
        {"j.i *", "Number of TMS pulses expected."},
        {"j.i *501", "Number of TMS pulses cannot be bigger than 500"},
        {"j.i x", "TRST pulse duration or * for TMS pulses expected."},
        {"j.i 2001", "TRST pulse duration cannot be bigger than 2000 ms"},
        {"j.gs nowhere", "Unknown name of JTAG state"},
        {"j.gs RTI *", "Decimal number expected"},
        {"j.gs RTI 5", "Name of state and|or loop counter is expected."},
        {"j.ss RTI 5", "Name of state is expected."},
        {"j.geo 4 0", "IR length must be positive decimal number"},
        {"j.sel x", "Decimal number required."},
        {"j.sel 5", "Wrong index of device to select (0 is first one)."},
        {"j.clk x", "Clock frequency expected."},
        {"j.clk 5 GHz", "Invalid clock specified"},
        {"j.pause 6000", "Pause must be positive decimal (<= 5000) number."},
        {"j.pause 5 x", "Only time (in ms) is allowed in j.pause"},
        {"j.flush x", "Only on|off is allowed in j.flush"},
        {"j.disp x", "Only on|off is allowed in j.disp"},
        {"j.= /x 1", "Unrecognized option (only /setmask or /mask is allowed)."},
        {"j.wd 1 /x", "Unrecognized option (/es and /partial are allowed)."},
        {"j.rd x", "Number of bits to scan expected"},
        {"j.wd x", "Data to scan must start from digit"},
        {"j.wd :4", ": must be adjacent to data"},
        {"j.wd 0x:4", "Hex number expected"},
        {"j.wd 0x12", ": must follow sequence of hex numbers"},
        {"j.wd 0x12:", "Decimal number expected after :"},
        {"j.wd 0x1234:7", "Hex data longer than size specified"},
        {"j.wd 0b102", "Binary data must be 0 or 1 digits"},
        {"j.wd 0b101:2", "Binary data longer than size specified"},
        {"j.wd 2", ": must follow decimal number different than 0 or 1"},
        {"j.pin FOO", "Unknown name of pin used"},
        {"j.pin TCK=2", "Only 0 1 H or L can be used as pin value"},
        {"j.pin TDO=1", "This pin cannot be set"},
        {"j.pin TCK TMS=1", "Cannot set and get pins in one command"},
        {"j.pin TCK tck", "Same pin used twice in one command"},
        {"j.pin /x", "Unknown option of pin (only /ti, /arm and /bin are allowed)"},
    };
    for (const auto& c : cases) {
        // A line can take effect in part before its error is found, so no case shares a chain or
        // settings with another.
        CmdBench b;
        b.run(c.line, c.error);
    }
    // Never attached, so even a correct line has to come back with an error text.
    OrvJtagCmdExec unbound;
    EXPECT_STREQ(unbound.executeLine("j.i"), "INTERNAL ERROR: JTAG not initialized");
}

TEST(OrvJtagCmdExec, ScriptFilesWithLabelsAndQuit) {
    TempFolder folder;
    const std::string path = folder.file("init.jtg");
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the interpreter reads it. The values differ on purpose: a run past quit would leave 7 in the
    // register, not 5.
    std::ofstream(path) << "j.wd 1s:32\n:start\n  j.wi 0x2:4 | j.wd 0x5:32\nquit\nj.wd 0x7:32\n";
    CmdBench b;
    EXPECT_EQ(b.exec.executeFile(path.c_str(), ":start"), nullptr);
    EXPECT_EQ(b.dataRegister(), 5u) << "only the lines after the label, up to quit";
    EXPECT_STREQ(b.exec.executeFile(path.c_str(), ":nowhere"), "Specified label not found");
    // A file that cannot be opened gives an empty text, which differs from null and so still means
    // failure. Callers must test the pointer, not the length.
    EXPECT_STREQ(b.exec.executeFile(folder.file("missing").c_str(), nullptr), "");
    EXPECT_STREQ(b.exec.executeFile(nullptr, nullptr), "No file specified");
}

TEST(OrvJtagCmdExec, TheChainObjectRunsItsInitialisationWithIt) {
    ChainBench bench;
    bench.chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F)).addRegister(2, 32, 0);
    OrvJtag jtag;
    jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(bench.link.asInterface()));
    // The leading * marks the rest as command lines for the interpreter. They are set before
    // JtagOpen and run within Initialize, which is why the register holds 0x77 without a scan from
    // the test.
    jtag.ParamSet("JtagInit", "*j.i | j.gs RTI | j.wi 0x2:4 | j.wd 0x77:32");
    IOrvJtagAcc* access = jtag.JtagOpen();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->Initialize(), 0);
    EXPECT_EQ(sim::valueOf(bench.chain.device(0).registerValue(2)), 0x77u);
    jtag.JtagClose();
    jtag.ParamSet("JtagInit", "*j.bad");
    access = jtag.JtagOpen();
    EXPECT_EQ(access->Initialize(), 0) << "the product's TAP is out of reset: nothing is pending";
    // After this call Initialize does run the command line. Its unknown sub-command then comes
    // back as an error code of the chain object, not as the interpreter's text.
    access->SetScanOptions(-1);
    EXPECT_EQ(access->Initialize(), JTAG_ERR_INIT_FAILED);
}

// Given a chain object whose chain is closed, the interpreter makes one of its own through the broker
// and links it to the given one, so it scans over the same packet and state; detach releases it.
TEST(OrvJtagCmdExec, WithoutAnOpenChainItWorksOnAChainObjectFromTheBroker) {
    // The broker has to know its folder before the interpreter asks it for a chain object.
    setOrvAPIFolder(KIV_BIN_DIR);
    ChainBench bench;
    bench.chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F)).addRegister(2, 32, 0);
    OrvJtag jtag;
    jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(bench.link.asInterface()));
    ASSERT_NE(jtag.JtagOpen(), nullptr);
    jtag.JtagClose();
    std::ostringstream out;
    OrvJtagCmdExec exec;
    exec.attach(&jtag, &out);
    EXPECT_EQ(exec.executeLine("j.i | j.wi 0x2:4 | j.wd 0x1234:32"), nullptr) << out.str();
    EXPECT_EQ(sim::valueOf(bench.chain.device(0).registerValue(2)), 0x1234u) << "scanned over the given link";
    EXPECT_EQ(jtag.AcquireInterface("IOrvJtagAcc"), nullptr) << "the given object's chain stays closed";
    // The interpreter's own chain object came from the broker, so it must be released before the
    // broker is.
    exec.detach();
    releaseOrvAPI();
}

} // namespace

namespace {

TEST(OrvJtagCmdExec, ScriptsLogToTheUsersTemporaryFolderWithoutFollowingLinks) {
    TempFolder folder;
    // A later setenv may invalidate the pointer from getenv, so the text is copied now. The
    // pointer itself serves only to tell an unset variable from an empty one when it is restored.
    const char* saved = std::getenv("TMPDIR");
    const std::string savedText = saved ? saved : "";
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    const std::string log = folder.file("OrvJtagCmdExec.log");
    {
        CmdBench b;
        OrvJtagCmdExec script;
        // Attaching without an output stream makes this a script interpreter, the only kind that
        // may use .log.
        script.attach(&b.jtag, nullptr);
        EXPECT_EQ(script.executeLine(".log"), nullptr);
        EXPECT_EQ(script.executeLine("j.disp on"), nullptr) << "scripts show their lines in the log this way";
        EXPECT_EQ(script.executeLine("j.wd 1s:8"), nullptr);
        // The second .log closes the file, so its text is complete when it is read below. The
        // expected text has no line for j.disp on, as display was still off when that line began.
        EXPECT_EQ(script.executeLine(".log"), nullptr) << "closes it";
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "Logging to " + log + "\nExec: j.wd 1s:8\n wr 8 bits: - all bits=1\n");
    }
    {
        const std::string victim = folder.file("victim");
        std::ofstream(victim) << "keep";
        // The log of the first part must go first, because create_symlink fails if the path
        // already exists.
        std::filesystem::remove(log);
        std::filesystem::create_symlink(victim, log);
        CmdBench b;
        OrvJtagCmdExec script;
        script.attach(&b.jtag, nullptr);
        EXPECT_EQ(script.executeLine(".log"), nullptr) << "a log that cannot be made loses its output";
        EXPECT_EQ(script.executeLine("j.wd 1"), nullptr);
        EXPECT_EQ(script.executeLine(".log"), nullptr);
        std::ifstream in(victim);
        // Reading one word is enough: text written over "keep" or appended to it would both change
        // the first word.
        std::string kept;
        in >> kept;
        EXPECT_EQ(kept, "keep");
    }
    if (saved)
        ::setenv("TMPDIR", savedText.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
