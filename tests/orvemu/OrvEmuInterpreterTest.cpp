/*
 * Runs script text through the logging proxy and checks two outcomes: the calls that reach the
 * recording module behind it, and the text left in the sink. A script names emulator methods with
 * name=value arguments, can define aliases, list signatures, and replay lines in the format of the
 * call log. Arguments persist in a proxy from one statement to the next, so tests that need a
 * clean start build a new one. A statement with an error must leave an error line and make no
 * call.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "LogSink.h"
#include "RecordingEmu.h"
#include "orvemu/OrvEmuLog.h"

namespace {

// A proxy in front of a recording module, driven by script text.
class OrvEmuInterpreterTest : public ::testing::Test {
protected:
    OrvEmuInterpreterTest() {
        emu.result = 0;
        proxy.setTarget(&emu);
        proxy.setOutput(reinterpret_cast<std::uintptr_t>(&sink), &LogSink::write);
        proxy.setOption("TimerMode", "0");
    }
    void script(const std::string& text) {
        std::istringstream input(text);
        proxy.runScript(input);
    }
    // The error lines the script left.
    std::vector<std::string> errors() const {
        std::vector<std::string> found;
        std::istringstream lines(sink.text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("ERROR, ", 0) == 0)
                found.push_back(line.substr(line.find(" :: ") + 4));
        return found;
    }
    // Cuts the recorded call at its last ",@", where a buffer's address begins, since addresses
    // differ from run to run. An earlier address argument stays in the text, and a call without a
    // buffer comes back whole.
    std::string call(std::size_t i) const {
        const std::string& c = emu.calls.at(i);
        return c.substr(0,
                        c.rfind(",@") == std::string::npos ? c.size() : c.rfind(",@")); // without the buffer
    }

    // The proxy holds pointers to the other two, so it is declared last and destroyed first.
    RecordingEmu emu;
    LogSink sink;
    OrvEmuLog proxy;
};

TEST_F(OrvEmuInterpreterTest, ArgumentsAreRememberedBetweenStatements) {
    // The second statement gives only addr. Space, access size and length carry over from the
    // first, so the call differs in the address alone: 0x200 is 512.
    script("MemRead space=0 accessSize=1 addr=0x100 len=4\n"
           "MemRead addr=0x200\n");
    ASSERT_EQ(emu.calls.size(), 2u);
    EXPECT_EQ(call(0), "MemRead(0,1,256,4");
    EXPECT_EQ(call(1), "MemRead(0,1,512,4");
    EXPECT_TRUE(errors().empty());
}

TEST_F(OrvEmuInterpreterTest, AliasesPresetArguments) {
    // Alias names ignore letter case, as RD shows. An argument in the statement beats the alias's
    // own, so len becomes 8 in the second call, and ALIAS by itself lists the definitions.
    script("ALIAS rd MemRead space=0 accessSize=1 len=2\n"
           "rd addr=0x300\n"
           "RD addr=0x304 len=8\n"
           "ALIAS\n");
    ASSERT_EQ(emu.calls.size(), 2u) << sink.text;
    EXPECT_EQ(call(0), "MemRead(0,1,768,2");
    EXPECT_EQ(call(1), "MemRead(0,1,772,8") << "the statement's arguments replace the alias's";
    EXPECT_NE(sink.text.find("Alias:\n   rd::MemRead space=0 accessSize=1 len=2\n"), std::string::npos);
    // ALIAS with a name and no text removes that alias, after which rd is an unknown command. For
    // a name that was never defined the missing text is an error.
    script("ALIAS rd\nrd addr=1\nALIAS nothing\n");
    EXPECT_EQ(errors(), (std::vector<std::string>{"\"rd\" is not the emulator command or is not implemented.",
                                                  "Alias text required in new alias definition."}));
}

TEST_F(OrvEmuInterpreterTest, LogLinesReadBack) {
    // A log can be replayed as a script. Lines starting with ; are comments, lines starting with ~
    // record results and make no call, and a backslash at the end joins the next line. So this
    // text yields two calls, and the shortened buffer on the ~ line does no harm.
    script("\n"
           "; Time stamp   =    812 us\n"
           " MemWrite space=0x0000 accessSize=0x01 addr=0x00000010 len=0x00000002 buf=0x0a 0x0b \n"
           "~MemWrite ERR_CODE=0x00 \n"
           " CpuRegListSet count=0x02 indexlist=0x00000001 0x00000002 \\\n"
           "buf=0x00000007 0x00000008 \n"
           "~MemRead ERR_CODE=0x00 buf=0x12 0x34 \\\n"
           "0x56 ... [3 more]\n"
           "; Time elapsed =    230 us\n");
    EXPECT_TRUE(errors().empty()) << sink.text;
    ASSERT_EQ(emu.calls.size(), 2u);
    EXPECT_EQ(call(0), "MemWrite(0,1,16,2");
    // The index list goes by address: its value is wherever the list lies, so only its presence counts.
    const std::string regListSet = call(1);
    ASSERT_EQ(regListSet.substr(0, 17), "CpuRegListSet(2,@");
    // The first 17 characters are the method, the count and the @ sign. What follows is the list's
    // address, and a null one would mean the list was not passed.
    EXPECT_NE(std::stoull(regListSet.substr(17)), 0u);
}

// Each script holds one mistake and must give exactly one error line. The texts are compared
// letter by letter, so rewording a message in the interpreter means changing it here as well.
// Number limits follow the parameter's type: a BYTE takes up to 255, a WORD up to 65535.
TEST_F(OrvEmuInterpreterTest, Failures) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"MemWrite space=0 accessSize=1 addr=0 len=4 buf=0x01 0x02 ... [2 more]", "Unknown symbol .."},
        {"MemRead space=0 accessSize=1 addr=0x100 \\\n; len=4", "Unknown symbol ;."},
        {"MemRead space=0 accessSize=256 addr=0 len=1",
         "Value 256 of parameter accessSize in function MemRead is out of range <0,255>."},
        {"MemRead space=65536 accessSize=1 addr=0 len=1",
         "Value 65536 of parameter space in function MemRead is out of range <0,65535>."},
        {"MemWrite space=0 accessSize=1 addr=0 len=2 buf=1 2 3",
         "2 numbers expected for parameter \"buf\" of function \"MemWrite\" instead of 3."},
        {"MemWrite space=0 accessSize=1 addr=0 len=2 buf=1 256",
         "Value 256 of parameter \"buf\" in function \"MemWrite\" is out of range <0,255>."},
        {"MemRead accessSize=1 addr=0 len=1",
         "Input parameter \"space\" of function \"MemRead\" has not been given."},
        {"MemRead space=\"a\" accessSize=1 addr=0 len=1",
         "Parameter \"space\" of function \"MemRead\" has to be a number."},
        {"MemRead space=0 accessSize=1 addr=\"x\" len=1",
         "Parameter \"addr\" of function \"MemRead\" has to be a number (address)."},
        {"MemRead space=0 0 accessSize=1 addr=0 len=1",
         "Single number expected for parameter \"space\" of function \"MemRead\"."},
        {"MemRead space 0", "'=' expected."},
        {"MemRead space=0 space=1", "Variable identifier 'space' used twice."},
        {"MemRead space=?", "Hex, Decimal or string value expected."},
        {"MemRead space=0 \"a\"", "Number (her or decimal) expected."},
        {"KivIsImplemented fun=\"CpuGo\" 3", "String expected."},
        {"MemRead space=0 = 1", "Expected identifier, next command or end of line."},
        {"Nothing a=1", "\"Nothing\" is not the emulator command or is not implemented."},
        {"? Nothing", "Unknown emulator function \"Nothing\"."},
        {"= 1", "Unknown statement."},
        {"MemRead space=0 accessSize=1 addr=0 len=0xFFFFFFFF",
         "Output parameter \"buf\" of function \"MemRead\" is too large (4294967295 elements)."},
    };
    for (const Case& c : cases) {
        // A fresh interpreter each time: arguments would otherwise carry over.
        OrvEmuLog fresh;
        fresh.setTarget(&emu);
        fresh.setOutput(reinterpret_cast<std::uintptr_t>(&sink), &LogSink::write);
        sink.text.clear();
        emu.calls.clear();
        std::istringstream input(c.script);
        fresh.runScript(input);
        EXPECT_EQ(errors(), std::vector<std::string>{c.message}) << c.script;
        // Arguments are all checked before the module is called, even when the mistake is in the
        // last one.
        EXPECT_TRUE(emu.calls.empty()) << "no call half made: " << c.script;
    }
}

TEST_F(OrvEmuInterpreterTest, ErrorsNameTheirLine) {
    // Lines count from 1, and the valid first statement must not stop the interpreter from
    // reaching the bad second one.
    script("CpuGo\nCpuStop x=\n");
    EXPECT_NE(sink.text.find("ERROR, Line:2, Col:"), std::string::npos) << sink.text;
}

TEST_F(OrvEmuInterpreterTest, LongNamesAreRefusedNotCut) {
    // The limits are 256 characters for a function name and 80 for an alias. The alias below is
    // one character over its limit.
    const std::string longName(300, 'F');
    script(longName + " a=1\n");
    script("ALIAS " + std::string(81, 'a') + " CpuGo\n");
    EXPECT_EQ(errors(), (std::vector<std::string>{"Function name is longer than 256 characters.",
                                                  "Alias name is longer than 80 characters."}));
}

TEST_F(OrvEmuInterpreterTest, Listings) {
    script("? MemRead\n");
    EXPECT_EQ(sink.text, "MemRead(WORD space, BYTE accessSize, DWORD addr, DWORD len, OUT BYTE * buf)\n");
    EXPECT_TRUE(emu.calls.empty());
    sink.text.clear();
    script("?\n");
    std::istringstream lines(sink.text);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, "ParamSet\tKivConnect\tKivInit\tKivTerm\tKivIsImplemented");
    std::vector<std::string> names;
    std::istringstream all(sink.text);
    // Names are separated by tabs and line ends, and reading by white space takes both.
    for (std::string name; all >> name;)
        names.push_back(name);
    // A method added to or removed from the emulator interface changes this number.
    EXPECT_EQ(names.size(), 71u) << "every emulator method and ParamSet";
    // Each of them describes itself without calling the module.
    for (const std::string& name : names) {
        sink.text.clear();
        script("? " + name + "\n");
        // The description must begin with the name and an opening bracket, so a name that merely
        // starts another method's name cannot pass for it.
        EXPECT_EQ(sink.text.rfind(name + "(", 0), 0u) << sink.text;
        EXPECT_TRUE(errors().empty()) << name;
    }
    EXPECT_TRUE(emu.calls.empty());
    sink.text.clear();
    script("? PerfGetResults\n");
    EXPECT_EQ(sink.text, "PerfGetResults(OUT DWORD * results)\n");
}

} // namespace
