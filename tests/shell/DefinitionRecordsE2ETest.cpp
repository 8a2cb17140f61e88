// What a record written into the program folder's definitions does, as a user who edits them sees it:
// Krestovan started from a copy of the program folder whose shipped definitions carry one more record,
// on the demo, which stops at its breakpoint as ever; what the record changes shows in the session log,
// in the emulator calls the communication log writes, or in the load window on a virtual display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "DemoSession.h"
#include "KrestovanWithProbe.h"
#include "ProgramFolderCopy.h"
#include "ShellTestSupport.h"
#include "WindowProbe.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;

// One change of a shipped definition file: the text is put in place of the first `after` (appended to
// the file when `after` is empty).
struct DefinitionEdit {
    std::string file; // relative to the program folder
    std::string after;
    std::string text;
};

// The shipped program folder copied into `bin`, its definitions changed as the edits say.
void copyProgramFolderWith(const fs::path& bin, const std::vector<DefinitionEdit>& edits) {
    copyProgramFolder(KIV_BIN_DIR, bin);
    for (const DefinitionEdit& edit : edits) {
        const fs::path file = bin / edit.file;
        std::string text = readWholeFile(file);
        if (edit.after.empty()) {
            text += edit.text;
        } else {
            const std::size_t at = text.find(edit.after);
            ASSERT_NE(at, std::string::npos) << edit.after << " is not in " << edit.file;
            text.replace(at, edit.after.size(), edit.text);
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
}

class DefinitionRecordsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        isolateProgramRuns(dir);
        fs::create_directories(run);
    }

    // The demo run to its breakpoint from the changed program folder with the communication log on, then
    // the commands (lines ending in "\n"); the session log and the emulator calls in `log` and `calls`.
    // The properties, "name=value" lines, join the demo target's stored ones.
    void stoppedDemoWith(const std::vector<DefinitionEdit>& edits, const std::string& commands,
                         const std::vector<std::string>& properties = {}) {
        copyProgramFolderWith(bin, edits);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(fs::exists(bin / "demo" / "demo.elf"))
            << "the demo program is built where arm-none-eabi-gcc is installed";
        writeDemoConfiguration(bin, run, dir.file("cache"));
        if (!properties.empty())
            addStoredProperties(properties);
        std::ofstream((run / "main.mac").string())
            << "LOG " << (run / "session.log").string() << "\nLOAD " << (bin / "demo" / "demo.elf").string()
            << "\nBREAK SET record\nGO\nWTS 5s\n"
            << commands << "LOG OFF\nQUIT\n";
        const platform::ProcessResult result = platform::runProcess(
            {(bin / "Krestovan").string(), "-config=demo", "-nohello", "-commlog", "main.mac"},
            std::chrono::seconds(120), run.string());
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << readWholeFile(run / "session.log");
        log = readWholeFile(run / "session.log");
        calls = readWholeFile(run / "Krestovan.log");
        // The target came up: the load found the demo's program, the run stopped on record.
        EXPECT_NE(log.find("KDB file "), std::string::npos) << log;
        EXPECT_EQ(log.find("configuration error"), std::string::npos) << log;
    }

    void addStoredProperties(const std::vector<std::string>& properties) {
        const fs::path ini = run / "demo.ini";
        std::string text = readWholeFile(ini);
        const std::string countKey = "Demo.PropertyCount=";
        const std::size_t at = text.find(countKey);
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t end = text.find('\n', at);
        const int count = std::stoi(text.substr(at + countKey.size(), end - at - countKey.size()));
        std::string lines = countKey + std::to_string(count + static_cast<int>(properties.size()));
        for (std::size_t i = 0; i < properties.size(); ++i) {
            const std::size_t equals = properties[i].find('=');
            const std::string n = std::to_string(count + static_cast<int>(i));
            lines += "\nDemo.PropertyName#" + n + "=" + properties[i].substr(0, equals) +
                     "\nDemo.PropertyValue#" + n + "=" + properties[i].substr(equals + 1);
        }
        text.replace(at, end - at, lines);
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
    }

    // The emulator calls of the communication log whose line holds every part, in order.
    std::vector<std::string> callsWith(const std::vector<std::string>& parts) const {
        std::vector<std::string> found;
        std::istringstream lines(calls);
        for (std::string line; std::getline(lines, line);) {
            bool all = true;
            for (const std::string& part : parts)
                all = all && line.find(part) != std::string::npos;
            if (all)
                found.push_back(line);
        }
        return found;
    }

    ShellTempDir dir;
    const fs::path bin = dir.file("bin");
    const fs::path run = dir.file("run");
    std::string log;
    std::string calls;
};

// The emulator definition's packet size: the program image goes to the emulator in packets of that
// size at first (the whole 150h bytes of code in one without it), growing while the emulator keeps up.
TEST_F(DefinitionRecordsE2E, ThePacketSizeOfTheEmulatorDefinitionCutsTheLoad) {
    stoppedDemoWith({{"def/Cortex/Cortexemu.def", "", "EmuPktSize = 40h;\n"}}, "");
    const std::vector<std::string> writes = callsWith({"MemWrite space=", "len="});
    ASSERT_GE(writes.size(), 2u) << calls;
    EXPECT_NE(writes[0].find("addr=0x00000000 len=0x00000040 "), std::string::npos) << writes[0];
    EXPECT_NE(writes[1].find("addr=0x00000040 len=0x00000080 "), std::string::npos) << writes[1];
}

// A processor without a break instruction of its own uses the emulator definition's; the CPU
// definition's is the processor's own. Either is written over the code where a breakpoint stands when
// the program runs.
TEST_F(DefinitionRecordsE2E, TheBreakInstructionOfTheDefinitionsIsWrittenAtTheBreakpoint) {
    struct Case {
        DefinitionEdit edit;
        const char* written;
    } cases[] = {
        {{"def/Cortex/Cortexemu.def", "", "Breakpoints { Memory = 0; Length = 2; OpCode = 0BE00h; }\n"},
         "buf=0x00 0xbe"},
        {{"def/Cortex/CortexM3cpu.def", "", "Breakpoints { Memory = 0; Length = 2; OpCode = 0BE01h; }\n"},
         "buf=0x01 0xbe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.text);
        fs::remove_all(bin);
        fs::remove_all(run);
        fs::create_directories(run);
        stoppedDemoWith({c.edit}, "BREAK LIST\n");
        EXPECT_NE(log.find("0x00000082 = record = "), std::string::npos) << log;
        EXPECT_EQ(callsWith({"MemWrite ", "addr=0x00000082 len=0x00000002 ", c.written}).size(), 1u) << calls;
    }
}

// A block of the CPU definition's memory with an access size of its own: a byte written there is written
// as the word it lies in, read first; elsewhere bytes are read one by one.
TEST_F(DefinitionRecordsE2E, ABlockOfTheMemoryIsReachedByItsAccessSize) {
    stoppedDemoWith(
        {{"def/Cortex/CortexM3cpu.def", "Max = 0FFFFFFFFh;\n}",
          "Max = 0FFFFFFFFh;\n    Block { Min = 20000000h; Max = 2000FFFFh; AccessSize = 4; }\n}"}},
        "SB 0x20000040 = 0x55\nDB 0x20000040 L 4\nDB 0x80 L 4\n");
    EXPECT_NE(log.find("0x20000040  55 FF FF FF"), std::string::npos) << log;
    EXPECT_EQ(callsWith({"MemWrite space=0x0000 accessSize=0x04 addr=0x20000040 len=0x00000004 "}).size(), 1u)
        << calls;
    EXPECT_FALSE(callsWith({"MemRead space=0x0000 accessSize=0x01 addr=0x00000080 len=0x00000004"}).empty())
        << calls;
}

// A cache in front of the memory: the locals of the stopped function come from one read of the cache's
// block, where without it each is read by itself.
TEST_F(DefinitionRecordsE2E, ACacheOfTheMemoryServesTheLocalsFromOneRead) {
    stoppedDemoWith(
        {{"def/Cortex/CortexM3cpu.def", "Max = 0FFFFFFFFh;\n}", "Max = 0FFFFFFFFh;\n    Cache { }\n}"}},
        "DO " + (bin / "demo" / "demo-state.mac").string() + "\n? value\n? i\n");
    EXPECT_NE(log.find(">? value\n3\n"), std::string::npos) << log;
    EXPECT_NE(log.find(">? i\n3\n"), std::string::npos) << log;
    // value and i stand in the stack at 0x2000ffd0 and 0x2000ffdc: the cache reads its block around them
    // once, and neither is read by itself (the unwinder reads the frame's words past the cache).
    EXPECT_EQ(callsWith({"MemRead space=", "addr=0x2000ff80 len=0x00000080 "}).size(), 1u) << calls;
    EXPECT_TRUE(callsWith({"MemRead space=", "addr=0x2000ffd0 "}).empty()) << calls;
    EXPECT_TRUE(callsWith({"MemRead space=", "addr=0x2000ffdc "}).empty()) << calls;
}

// The mapper record names an attribute the emulator's mapper serves; a memory it maps nothing for is not
// readable there, and reads as the pattern of memory that cannot be read.
TEST_F(DefinitionRecordsE2E, TheMapperRecordSetsWhatTheMemoryAllows) {
    stoppedDemoWith(
        {{"def/Cortex/CortexM3cpu.def", "",
          "Mapper { ServicedMapping = \"RdOnly\"; Memory { Name = Other; Mapping = \"RdOnly\"; } }\n"}},
        "DB 0x20000000 L 4\n");
    EXPECT_NE(log.find("0x20000000  AD DE AD DE"), std::string::npos) << log;
}

// The user-interface definition names the memory that data addresses without a space go to.
TEST_F(DefinitionRecordsE2E, TheUserInterfaceDefinitionNamesTheDataMemory) {
    stoppedDemoWith(
        {{"def/Cortex/Cortexui.def", "", "Memory { DefDataMemory = \"Window\"; }\n"},
         {"def/Cortex/CortexM3cpu.def", "",
          "Memory { Name = Window; Kind = \"XData\"; Index = 0; Min = 20000000h; Max = 2000FFFFh; }\n"}},
        "DB 0x20000000 L 4\n");
    EXPECT_NE(log.find(">DB 0x20000000 L 4\nWindow memory\n0x20000000  01 00 01 00"), std::string::npos)
        << log;
}

// A command the CPU definition adds: the command window takes it and the emulator answers it.
TEST_F(DefinitionRecordsE2E, ACommandOfTheCpuDefinitionIsTakenByTheCommandWindow) {
    stoppedDemoWith({{"def/Cortex/CortexM3cpu.def", "",
                      "CommandParser { Name = \"Cortex commands\";\n"
                      "  Command { Syntax = \"stack: STACK $dest[string*0-4] ! The stack as the emulator "
                      "sees it\"; } }\n"}},
                    "STACK 1 2\n");
    EXPECT_NE(log.find(">STACK 1 2\nstack 1 2\n"), std::string::npos) << log;
}

// The parameter and property records of a board's configuration: those of the chosen configuration of
// the targets definition, and those of a configuration file's "Emu" record and of its own configuration,
// set the emulator's parameters (as the emulator answers them, and as the profile keeps them at the end)
// and the target's properties.
TEST_F(DefinitionRecordsE2E, AConfigurationSetsTheEmulatorsParametersAndTheTargetsProperties) {
    const std::string configuration =
        "Defevt = \"CortexM3\";\n"
        "        Configurations { Name = \"Boards\";\n"
        "            Configuration { ConfigName = \"OrvEmu\"; UIName = \"Board\";\n"
        "                Param { Name = \"MemSpec\"; Value = \"fromConfiguration\"; }\n"
        "                Property { Name = \"BoardRev\"; Value = \"B\"; } } }";
    struct Case {
        const char* name;
        std::vector<DefinitionEdit> edits;
        std::string file; // a configuration file the target starts with
        const char* memSpec;
        std::vector<std::pair<const char*, const char*>> properties;
    };
    const Case cases[] = {
        {"targets definition",
         {{"def/Config.def", "Defevt = \"CortexM3\";", configuration}},
         "",
         "fromConfiguration",
         {{"BoardRev", "B"}, {"BoardSlot", "<none>"}}},
        {"configuration file",
         {},
         "//DefStart\n"
         "Emu { Param { Name = \"MemSpec\"; Value = \"fromConfigurationFile\"; }\n"
         "      Property { Name = \"BoardRev\"; Value = \"F\"; } }\n"
         "Configurations { Configuration { ConfigName = \"OrvEmu\";\n"
         "    Property { Name = \"BoardSlot\"; Value = \"3\"; } } }\n"
         "//DefEnd\n",
         "fromConfigurationFile",
         {{"BoardRev", "F"}, {"BoardSlot", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bin);
        fs::remove_all(run);
        fs::create_directories(run);
        std::vector<std::string> properties;
        if (!c.file.empty()) {
            std::ofstream(run / "board.cfg") << c.file;
            // The configuration file is the start-up file and holds a definition section.
            properties = {"ConfigSelect=24", "ConfigFile=" + (run / "board.cfg").string()};
        }
        stoppedDemoWith(c.edits, "EMU\n", properties);
        if (HasFatalFailure())
            return;
        EXPECT_NE(log.find(std::string("  MemSpec=") + c.memSpec + "\n"), std::string::npos) << log;
        const std::string ini = readWholeFile(run / "demo.ini");
        EXPECT_EQ(storedProperty(ini, "Demo", "OrvEmuParam_MemSpec"), c.memSpec) << ini;
        for (const auto& [name, value] : c.properties)
            EXPECT_EQ(storedProperty(ini, "Demo", name), value) << name << "\n" << ini;
    }
}

using DefinitionRecordsOnDisplayE2E = KrestovanWithProbe;

// A file kind of the targets definition: the load window offers it first, before its own kinds.
TEST_F(DefinitionRecordsOnDisplayE2E, TheLoadWindowOffersTheCustomFileKindOfTheTargetsDefinition) {
    const fs::path copy = dir.file("bin");
    copyProgramFolderWith(
        copy, {{"def/Config.def", "",
                "CustomFileTypes {\n"
                "  Object { FileType = \"Intel hex (converted)\"; DefExt = \"ihx\"; Switches = \"-x\"; }\n"
                "}\n"}});
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<RunningKrestovan> program =
        startDemoSession(copy, run, dir.file("cache"), dir.file("errors.txt"), "WINOPEN Demo:LOAD\n");
    ASSERT_TRUE(program);
    const ProbeView view = probe.readUntil(
        [](const ProbeView& v) {
            for (const ProbeControl& control : v.controls)
                if (control.name == "FileType" && !control.text.empty())
                    return true;
            return false;
        },
        "the load window's file kinds, filled at its first tick");
    const ProbeControl* kind = nullptr;
    for (const ProbeControl& control : view.controls)
        if (control.name == "FileType")
            kind = &control;
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->text, "Intel hex (converted)");
}

} // namespace
