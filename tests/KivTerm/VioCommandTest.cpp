// The vio command as the user, the load window and the target's saved setting give it.

#include "VioTestSupport.h"

#include "KivVio/VioCommand.h"
#include "interfaces/IOrvTextOutput.h"

#include <fstream>

namespace {

using Style = OrvVio::Style;

class VioCommandLine : public VioFixture {
protected:
    // Tests start with the script's Dx offer switched off; the one for the Linux style switches it
    // on again.
    void SetUp() override {
        VioFixture::SetUp();
        module.script->OfferDx(false);
    }
};

TEST_F(VioCommandLine, SubCommandsActAndAnswerAsTheTableSays) {
    // The one code symbol known here. Auto detection settles on GHS because of it, and its address
    // is the one that status prints.
    symbols.code = {{"__dotsyscall", 0x1F00}};
    struct Case {
        const char* command;
        const char* result; // null: success
        const char* printed;
        Style style;
        bool autoStyle;
    };
    // The rows run in order on the same plug-in, so the expected style is often one left by an
    // earlier row. A null command prints the state, and "enable" without a style prints the list
    // and changes nothing. An unknown style is not just refused: "enable GHS extra" also ends the
    // GHS style that was active. After "enable Auto" the style is the detected GHS, while cmd
    // still prints "enable auto", the setting to be saved.
    const Case cases[] = {
        {nullptr, nullptr, "Disabled.\n", Style::Disabled, false},
        {"enable", nullptr,
         "Allowed VIO styles:\n  SWI      - ARM SWI handling (cannot be auto-detected).\n  Auto     - "
         "Automatic "
         "detection (based on loaded code).\n  orvprint - OrvPrint handling (Orvane's low-footprint "
         "printing).\n"
         "  LinuxDCC - Handle Linux DCC console.\n  GHS      - GHS Multi compatible.\n",
         Style::Disabled, false},
        {"ENABLE gHs", nullptr, "", Style::GHS, false},
        {"cmd", nullptr, "enable GHS\n", Style::GHS, false},
        {"status", nullptr, "GHS (at 0x00001F00).\n", Style::GHS, false},
        {"status full", nullptr, "GHS (at 0x00001F00) - 0 calls handled.\n", Style::GHS, false},
        {"input add x", "Command not allowed in this style", "", Style::GHS, false},
        {"enable GHS extra", "Unknown style specified (use VIO ENABLE command for list of styles)", "",
         Style::Disabled, false},
        {"cmd", nullptr, "disable\n", Style::Disabled, false},
        {"enable Auto", nullptr, "", Style::GHS, true},
        {"cmd", nullptr, "enable auto\n", Style::GHS, true},
        {"status", nullptr, "Auto GHS (at 0x00001F00).\n", Style::GHS, true},
        {"disable", nullptr, "", Style::Disabled, false},
        {"enable GHS\n", nullptr, "", Style::GHS, false}, // a saved setting replayed with its line end
        {"status full extra", "Syntax error - use HELP sub-command.", "", Style::GHS, false},
        {"frobnicate", "Syntax error - use HELP sub-command.", "", Style::GHS, false},
        {"show anything", nullptr, "", Style::GHS, false},
        {"getline", nullptr, "", Style::GHS, false},
        {"log 3", nullptr, "", Style::GHS, false},
        {"option verbose 3", nullptr, "", Style::GHS, false},
        {"closeall", nullptr, "", Style::GHS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command != nullptr ? c.command : "(null)");
        const char* result = run(c.command);
        if (c.result == nullptr)
            EXPECT_EQ(result, nullptr) << result;
        else
            EXPECT_STREQ(result, c.result);
        // The text is compared as a whole, so it must hold the output of this command alone; rows
        // that print nothing follow rows that do.
        EXPECT_EQ(printed.text, c.printed);
        EXPECT_EQ(vio.style(), c.style);
        EXPECT_EQ(vio.autoStyle(), c.autoStyle);
    }
}

TEST_F(VioCommandLine, SwiIsSwitchedOnInTheEmulatorOrReportsWhyNot) {
    EXPECT_EQ(run("enable swi"), nullptr);
    EXPECT_EQ(vio.style(), Style::SWI);
    EXPECT_NE(module.calls().find("ParamSet semihosting_enabled=1"), std::string::npos);
    EXPECT_EQ(run("status"), nullptr);
    EXPECT_EQ(printed.text, "SWI (at SWI vector).\n");

    // The reason given for refusing the parameter becomes the command's result, and the SWI style
    // that was on before is lost. With an empty reason the command falls back to a text of its
    // own, as the last check shows.
    module.script->RefuseParam("semihosting_enabled", "Semihosting needs the vector catch");
    EXPECT_STREQ(run("enable SWI"), "Semihosting needs the vector catch");
    EXPECT_EQ(vio.style(), Style::Disabled);
    EXPECT_FALSE(vio.autoStyle());
    module.script->RefuseParam("semihosting_enabled", "");
    EXPECT_STREQ(run("enable SWI"), "SWI resource conflict");
}

TEST_F(VioCommandLine, RestsFollowEscapesAndQuotes) {
    struct Case {
        const char* text;
        bool matches;
        std::string rest;
    };
    // Escapes are resolved with and without quotes. In \x20a all three digits are read as 0x20a,
    // and the low 8 bits, 0x0a, are a line feed. \x without digits gives a zero byte, which is why
    // that row builds its string with a length. \101 is octal for 65, the letter A. An unknown
    // escape such as \q leaves the letter, and a quote that is not closed makes the whole match
    // fail.
    const Case cases[] = {
        {"ls\\n", true, "ls\n"},
        {"\"a b\"", true, "a b"},
        {"\\x20a", true, "\n"}, // every hexadecimal digit is taken, kept to 8 bits
        {"\\x", true, std::string(1, '\0')},
        {"\\101\\t\\v\\b\\r\\f\\a", true, "A\t\v\b\r\f\a"},
        {"\\q\\\\", true, "q\\"},
        {"say \"hi", false, ""},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string rest = "unchanged";
        const std::string line = std::string("input add ") + c.text;
        EXPECT_EQ(matchSubcommand("add", line.c_str(), "input", &rest), c.matches);
        if (c.matches) {
            EXPECT_EQ(rest, c.rest);
        }
    }
    // A null sub-command matches just when nothing follows the command word, so "status full" is
    // not taken for a plain "status".
    EXPECT_FALSE(matchSubcommand(nullptr, "status full", "status", nullptr));
    // Letter case does not matter, and a comment after // is not counted as a further word.
    EXPECT_TRUE(matchSubcommand("full", "STATUS Full // comment", "status", nullptr));
    EXPECT_STREQ(run("input add \"x"), "Syntax error - use HELP sub-command.");
}

TEST_F(VioCommandLine, InputAddQueuesOnlyInTheLinuxStyle) {
    module.script->OfferDx(true);
    EXPECT_EQ(run("enable linuxdcc"), nullptr);
    status(0x80);
    EXPECT_EQ(run("input add ls\\n"), nullptr);
    EXPECT_EQ(run("input add \"a b\""), nullptr);
    // The pieces are joined without a separator; the line break comes from the \n typed in the
    // first command.
    EXPECT_EQ(vio.pendingInput(), "ls\na b");
    EXPECT_EQ(run("status full"), nullptr);
    EXPECT_EQ(printed.text, "LinuxDCC (active) - 0 calls handled.\nvio input add ls\na b\n");
    // Going back to the window throws away the input that was still queued.
    EXPECT_EQ(run("input window"), nullptr);
    EXPECT_EQ(vio.pendingInput(), "");
}

TEST_F(VioCommandLine, OptionBreakTypeSetsTheNextHandlerBreakpoint) {
    EXPECT_EQ(run("option breaktype 8"), nullptr);
    EXPECT_EQ(vio.breakType(), 8u);
    // A value that is not a number, and below it an unknown option, are accepted without an error
    // and leave the 8 in place.
    EXPECT_EQ(run("option breaktype soon"), nullptr);
    EXPECT_EQ(vio.breakType(), 8u);
    EXPECT_EQ(run("option other 4"), nullptr);
    EXPECT_EQ(vio.breakType(), 8u);
}

TEST_F(VioCommandLine, OutputAndInputFilesAndTheFullStatusThatRestoresThem) {
    const std::string log = folder.file("console.txt");
    std::ofstream(log) << "before\n";
    symbols.code = {{"orvprint", 0x300}};
    EXPECT_EQ(run("enable orvprint"), nullptr);
    // The plus sign appends, so the "before" written above must still be there at the end.
    EXPECT_EQ(run(("output file +" + log).c_str()), nullptr);
    putText(0x4000, "after\n");
    setRegisters(0x4000);
    // The stop at the handler's address 0x300 is one print call: the registers point to the text
    // at 0x4000, and the plug-in writes it and asks to return to the caller.
    EXPECT_EQ(vio.HandleStop(0x300), ORV_VIO_RETURN);
    EXPECT_EQ(terminal.text(), "") << "the file takes the console output";
    EXPECT_EQ(run("cmdline -v target"), nullptr);
    EXPECT_EQ(run("input none"), nullptr);
    EXPECT_EQ(run("status full"), nullptr);
    // Apart from the first line, the full status consists of vio commands that set up the same
    // state again. The plus stays in the file name, so that replaying the command does not empty
    // the file.
    EXPECT_EQ(printed.text,
              "orvprint (at 0x00000300) - 1 calls handled.\nvio cmdline -v target\nvio input none\n"
              "vio output file +" +
                  log + "\n");
    // Output is moved away from the file before the test reads it, so that what was written is
    // really there.
    EXPECT_EQ(run("output window"), nullptr);
    std::ifstream in(log);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before\nafter\n");

    EXPECT_EQ(run(("output file " + log).c_str()), nullptr);
    EXPECT_EQ(run("output none"), nullptr);
    EXPECT_EQ(std::filesystem::file_size(log), 0u) << "without a + the file is emptied";
    // A failed open is reported as the command's result, here because the folders in the path do
    // not exist.
    EXPECT_STREQ(run(("output file " + folder.file("no/such/folder/x")).c_str()),
                 "Cannot create output file");
    EXPECT_STREQ(run(("input file " + folder.file("missing")).c_str()), "Cannot open input file");
    EXPECT_EQ(run(("input file " + log).c_str()), nullptr);
    EXPECT_EQ(run("status full"), nullptr);
    EXPECT_NE(printed.text.find("vio input file " + log + "\n"), std::string::npos);
}

TEST_F(VioCommandLine, StatPrintsTenCountersWithAveragesOfZeroWhenNothingHappened) {
    EXPECT_EQ(run("stat"), nullptr);
    // An average over a count of zero is printed as 0 and not divided.
    EXPECT_EQ(printed.text, "ncalls = 0\n"
                            "ttotal = 0(cnt=0, average=0)\n"
                            "dccRdBytes = 0(cnt=0, average=0)\n"
                            "dccRd4Bytes = 0\n"
                            "dccRdNone = 0\n"
                            "dccRdPkt = 0\n"
                            "dccWrBytes = 0(cnt=0, average=0)\n"
                            "dccWr4Bytes = 0\n"
                            "dccWrNone = 0\n"
                            "dccWrPkt = 0\n");
    symbols.code = {{"orvprint", 0x300}};
    EXPECT_EQ(run("enable orvprint"), nullptr);
    setRegisters(0x4000);
    vio.HandleStop(0x300);
    vio.HandleStop(0x300);
    EXPECT_EQ(run("stat"), nullptr);
    // Just the first eleven characters are compared, which is the length of "ncalls = 2\n"; the
    // other counters are left open here.
    EXPECT_EQ(printed.text.substr(0, 11), "ncalls = 2\n");
    EXPECT_EQ(run("stat clear"), nullptr);
    EXPECT_EQ(vio.counter(OrvVio::handledCalls), 0);
}

TEST_F(VioCommandLine, HelpPrintsTheTableWithItsAttributes) {
    EXPECT_EQ(run("help"), nullptr);
    // Headings are framed with attribute 5 and commands with 7, both ended by 0. The test compares
    // the beginning of the table and one entry further down, so other entries can change without
    // touching it.
    const std::string start = "\x1b[5mGeneral Control\x1b[0m\n"
                              "    \x1b[7mVIO HELP\x1b[0m\n"
                              "        - This help.\n"
                              "    \x1b[7mVIO ENABLE [<style>] [<options>]\x1b[0m\n";
    EXPECT_EQ(printed.text.substr(0, start.size()), start);
    EXPECT_NE(printed.text.find("    \x1b[7mVIO ETH SERVER <server>[:<port>]\x1b[0m\n        - redirect"),
              std::string::npos);
}

TEST_F(VioCommandLine, OutputReachesAStreamOrNothing) {
    struct Stream final : public IOrvTextOutput {
        const char* InterfaceName() override { return "IOrvTextOutput"; }
        int InterfaceVersion() override { return 100; }
        const char* Name() override { return "Stream"; }
        int Version() override { return 100; }
        // The output object is asked for the name "ostream"; for other names this stream returns
        // null. It lives on the test's stack, so releasing it has nothing to do.
        IOrvInterface* AcquireInterface(const char* name) override {
            return std::string(name) == "ostream" ? this : nullptr;
        }
        void ReleaseInterface(IOrvInterface*) override {}
        // The text comes with its length and is copied by that length, so no terminating zero is
        // relied on.
        void TextOut(const char* text, int length) override {
            got.append(text, static_cast<std::size_t>(length));
        }
        std::string got;
    } stream;
    EXPECT_EQ(vio.Execute("cmd", &stream), nullptr);
    EXPECT_EQ(stream.got, "disable\n");
    EXPECT_EQ(vio.Execute("enable Auto", nullptr), nullptr);
    EXPECT_TRUE(vio.autoStyle()) << "without output the command still acts";
}

} // namespace
