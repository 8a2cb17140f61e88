// The command chain of a target that the program activates on the emulator without hardware, with every
// set the program has: a program built by the cross compiler is loaded with LOAD, its variables, symbols
// and source lines are read through the high-level-language set and checked against gdb and binutils,
// lines typed on the target's terminal reach the same chain, and activating again and again leaves
// nothing behind.

#include <gtest/gtest.h>

#include "Regex.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../KivManager/ModuleTargetRig.h"
#include "FileIORig.h"
#include "KivCommand/KivCommand.h"
#include "KivCommand/KivTargetCommandSets.h"
#include "KivFiles/SymCache.h"
#include "KivLoad/ProcessSymCache.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/TargetFlashAccess.h"
#include "KivTerm/KivTermNull.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "platform/Library.h"

namespace {

// gdb's answers, one line each, to the commands given, on the file.
std::vector<std::string> gdbLines(const std::string& elf, const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {"gdb-multiarch", "-batch", "-nx"};
    for (const std::string& command : commands)
        argv.insert(argv.end(), {"-ex", command});
    argv.push_back(elf);
    std::istringstream out(captureOutput(argv));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

class TargetChainE2E : public ModuleTargetTest {
protected:
    TargetChainE2E() {
        installTargetCommandSets(KIV_BIN_DIR);
        std::filesystem::create_directories(temp.path() / "cache");
        getSymCache()->setDirectory(temp.file("cache").c_str());
    }
    ~TargetChainE2E() override {
        // The cache folder was this test's own: the next user of the cache sets it up anew.
        getSymCache()->close();
        removeTargetCommandSets();
    }

    // The shipped Cortex with one memory for code and data in place of its two: the converter gives a
    // global no address space of its own, such an address is read in the code space, and LOAD writes
    // initialised data into the data space.
    static void activateOneMemory(KivTargetOrvEmu& target) { activate(target, "single.def"); }

    // The program, or empty (the test skips) without the cross compiler or the converter.
    std::string compile() {
        if (!std::filesystem::exists(std::string(KIV_BIN_DIR) + "/Filverto"))
            return {};
        return fileio::compileProgram(temp, "prog.elf");
    }

    // One line through the target's chain as the internal shell hands it on.
    std::string run(KivTargetOrvEmu& target, const std::string& line) {
        std::ostringstream out;
        result =
            static_cast<KivCommand*>(target.parts().commandHandler)->execute(line.c_str(), nullptr, &out);
        return out.str();
    }

    TempFolder temp;
    std::int32_t result = 0;
};

TEST_F(TargetChainE2E, EverySetOfTheProgramJoinsTheChainAtItsPlace) {
    KivTargetOrvEmu target("W1", orvEmuKind);
    activate(target);
    const std::vector<std::string>& slaves = target.activation()->slaveNames;
    const auto head = std::find(slaves.begin(), slaves.end(), "W1.MainCommandHandler");
    ASSERT_NE(head, slaves.end());
    // The sets this program does not have yet leave no gap: each set leads to the next one it has.
    const std::vector<std::string> chain = {"W1.MainCommandHandler",    "W1.KivComParserGui",
                                            "W1.KivComParserCpu",       "W1.KivComParserMem",
                                            "W1.KivComParserFileIO",    "W1.KivComParserBreak",
                                            "W1.KivComParserHLL",       "W1.NewTrace",
                                            "W1.KivComParserMapper",    "W1.KivComParserHSetup",
                                            "W1.KivComParserCoverage",  "W1.KivComParserDebug",
                                            "W1.KivComParserCommDebug", "W1.KivComParserMulti"};
    EXPECT_EQ(
        std::vector<std::string>(head, head + std::min<std::ptrdiff_t>(slaves.end() - head, chain.size())),
        chain);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        EXPECT_EQ(connectedTo(chain[i] + ".nextHandler"), chain[i + 1]);
    EXPECT_EQ(connectedTo("W1.KivComParserMulti.nextHandler"), "-");

    // The high-level-language set reaches the target's servers; a Cortex core's instruction information
    // needs no assembler module.
    const struct {
        const char* gate;
        const char* server;
    } gates[] = {{".cpu", "W1.kivLoCpuOrvEmu"}, {".kivLoDrm", "W1.drm"},
                 {".sym", "W1.KivSym"},         {".source", "W1.KivSymSourceServer"},
                 {".addrUniv", "W1.addrUniv"},  {".symAcc", "W1.KivSymAccJoin"},
                 {".kivEval", "W1.KivEval"},    {".kivTarget", "W1"},
                 {".stack", "W1.KivStack"},     {".asmInfo", "ACortex"}};
    for (const auto& g : gates)
        EXPECT_EQ(connectedTo(std::string("W1.KivComParserHLL") + g.gate), g.server) << g.gate;
    EXPECT_EQ(connectedTo("W1.KivComParserDebug.kivCommand"), "W1.MainCommandHandler");

    // GATES and SERVERS of the maintenance set show the same wiring.
    const std::string dump = run(target, "GATES");
    EXPECT_EQ(result, 1);
    EXPECT_NE(dump.find("\tW1.KivComParserHLL.cpu -> W1.kivLoCpuOrvEmu\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\tW1.KivComParserHLL.stack -> W1.KivStack\n"), std::string::npos) << dump;
    // The head lists the maintenance set among the gates connected to it.
    const std::string servers = run(target, "SERVERS");
    const std::size_t gate = servers.find("\t\t<- W1.KivComParserDebug.kivCommand\n");
    ASSERT_NE(gate, std::string::npos) << servers;
    std::size_t owner = gate;
    while (owner > 0 && servers.compare(owner, 2, "\t\t") == 0)
        owner = servers.rfind('\n', owner - 2) + 1;
    EXPECT_EQ(servers.substr(owner, servers.find('\n', owner) - owner), "\tW1.MainCommandHandler") << servers;

    // The Cortex family's unwinder finds no frame without a program.
    EXPECT_EQ(run(target, "WHERE"), "");
    EXPECT_EQ(result, 1);
    ASSERT_EQ(target.activate(false), 1);
}

TEST_F(TargetChainE2E, LoadedProgramReadsAsGdbAndBinutilsReadTheFile) {
    const std::string elf = compile();
    if (elf.empty())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    KivTargetOrvEmu target("W2", orvEmuKind);
    activateOneMemory(target);
    const std::string loaded = run(target, "LOAD " + elf);
    ASSERT_EQ(result, 1) << loaded;
    EXPECT_NE(loaded.find(" loaded\n"), std::string::npos) << loaded;
    // Converted into the program's one cache.
    EXPECT_FALSE(std::filesystem::is_empty(temp.path() / "cache"));

    // ? shows what the file's initialised data holds, as gdb reads it from the file. (The target's name
    // names no CPU family that the evaluator knows, so an int has the default model's 16 bits here.)
    const std::vector<std::string> expressions = {"table[5]", "table[1] + table[6]", "table[7] * 3"};
    std::vector<std::string> commands;
    for (const std::string& e : expressions)
        commands.push_back("p/x " + e);
    const std::vector<std::string> gdb = gdbLines(elf, commands);
    ASSERT_EQ(gdb.size(), expressions.size());
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const std::string shown = run(target, "? " + expressions[i]);
        EXPECT_EQ(result, 1);
        ASSERT_TRUE(regexMatch(shown, Regex("(0x[0-9A-F]+|[0-9]+)\n"))) << expressions[i] << ": " << shown;
        EXPECT_EQ(std::stoul(shown, nullptr, 0),
                  std::stoul(gdb[i].substr(gdb[i].find(" = ") + 3), nullptr, 16))
            << expressions[i];
    }

    // SYM INFO places the variable where nm finds it.
    const std::string info = run(target, "SYM INFO counter");
    RegexMatch address;
    ASSERT_TRUE(regexSearch(info, address, Regex("addr = 0x([0-9A-Fa-f]+)\n"))) << info;
    EXPECT_EQ(std::stoul(address[1], nullptr, 16), fileio::symbolAddress(elf, "counter"));

    // LLINES starts at the line gdb gives for the function's address, with that line's text.
    char at[16];
    std::snprintf(at, sizeof at, "0x%x", fileio::symbolAddress(elf, "work"));
    const std::vector<std::string> line = gdbLines(elf, {std::string("info line *") + at});
    RegexMatch number;
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(regexSearch(line[0], number, Regex("^Line ([0-9]+) of"))) << line[0];
    const int n = std::stoi(number[1]);
    std::istringstream source(fileio::programSource);
    std::string text;
    for (int i = 0; i < n; ++i)
        std::getline(source, text);
    EXPECT_EQ(run(target, std::string("LL ") + at + " L 1"), std::to_string(n) + ": " + text + "\n");

    // A line typed on the target's terminal goes through the internal shell into the same chain.
    KivTermNull& terminal = *target.activation()->terminal;
    ASSERT_TRUE(eventually([&] { return terminal.readerWaiting(); }));
    target.termPuts("table[2] = 0x47");
    ASSERT_TRUE(eventually([&] { return run(target, "? table[2]") == "0x47\n"; }))
        << run(target, "? table[2]");
    // The shell is back for input before the sets go.
    ASSERT_TRUE(eventually([&] { return terminal.readerWaiting(); }));
    ASSERT_EQ(target.activate(false), 1);
}

// The source-level steps walk the loaded demo program with the target's own instruction-information
// server, which asks the processor's assembler module about each instruction from the program counter
// on. The run to the next line that ends a step is refused by the emulator without hardware.
TEST_F(TargetChainE2E, SourceSteppingAsksTheTargetsInstructionInformation) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf) || !std::filesystem::exists(std::string(KIV_BIN_DIR) + "/Filverto"))
        KIV_TOOL_MISSING() << "the demo program (arm-none-eabi-gcc) or the converter is missing";
    // The module records what it is asked; the target's server loads the same library.
    const std::string module = std::string(KIV_TESTLIB_DIR) + "/testmod_armasm.so";
    platform::Library recording;
    ASSERT_TRUE(recording.open(module));
    const auto infoAddresses = recording.function<int (*)(std::uint32_t*, int)>("InfoAddresses");
    const auto clearInfoAddresses = recording.function<void (*)()>("ClearInfoAddresses");
    ASSERT_TRUE(infoAddresses != nullptr && clearInfoAddresses != nullptr);

    // The shipped Cortex, its assembler the test module in its Thumb mode, as the demo is built.
    std::ifstream shipped(std::string(KIV_BIN_DIR) + "/def/Cortex/CortexM3cpu.def", std::ios::binary);
    std::ostringstream text;
    // The test module takes the place of the shipped disassembler's record.
    for (std::string line; std::getline(shipped, line);)
        if (line.rfind("Asm ", 0) != 0)
            text << line << '\n';
    text << "Asm { Ident = \"THUMB\"; Dll = \"" << module
         << "\"; AddressAllignment = 2; Param { Name = \"Mode\"; Value = \"THUMB\"; } }\n";
    static std::string definition; // the tokenizer reads from the text while it compiles
    definition = text.str();
    static TxtScan scan;
    scan.Init(definition.data(), static_cast<std::int32_t>(definition.size()));
    auto cpu = std::make_unique<DefComp>();
    const char* error = cpu->Compile(&scan);
    ASSERT_EQ(error, nullptr) << error;
    KivTargetOrvEmu target("W6", orvEmuKind);
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    ASSERT_EQ(target.connect(false), 1);
    target.setCpuDef(std::move(cpu));
    ASSERT_EQ(target.activate(true), 1);
    ASSERT_EQ(connectedTo("W6.KivComParserHLL.asmInfo"), module);

    const std::string loaded = run(target, "LOAD " + elf);
    ASSERT_EQ(result, 1) << loaded;
    const std::string pcText = run(target, "? PC");
    const std::uint32_t pc = static_cast<std::uint32_t>(std::stoul(pcText, nullptr, 0));
    // A Thumb entry point carries the instruction set in its lowest bit.
    ASSERT_EQ(pc, fileio::elfEntry(elf) & ~1u);
    // Where objdump begins an instruction.
    std::istringstream listing(captureOutput({"arm-none-eabi-objdump", "-d", elf}));
    std::vector<std::uint32_t> starts;
    for (std::string line; std::getline(listing, line);) {
        RegexMatch m;
        if (regexSearch(line, m, Regex("^ *([0-9a-f]+):\t")))
            starts.push_back(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)));
    }
    ASSERT_FALSE(starts.empty());

    for (const char* step : {"LS I", "FLS I"}) {
        SCOPED_TRACE(step);
        clearInfoAddresses();
        const std::string shown = run(target, step);
        // The emulator without hardware cannot run to the line's end, which the step says last; the scan
        // before it found every instruction.
        const std::string notStarted = "ERROR: CPU execution not started\n";
        EXPECT_TRUE(shown.ends_with(notStarted)) << shown;
        EXPECT_EQ(shown.find("ERROR"), shown.size() - notStarted.size()) << shown;
        std::vector<std::uint32_t> asked(64);
        const int count = infoAddresses(asked.data(), static_cast<int>(asked.size()));
        ASSERT_GT(count, 0) << shown;
        ASSERT_LE(count, static_cast<int>(asked.size()));
        asked.resize(static_cast<std::size_t>(count));
        // From the program counter on, instruction by instruction as objdump has them, each answer shown.
        EXPECT_EQ(asked.front(), pc);
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_NE(std::find(starts.begin(), starts.end(), asked[i]), starts.end())
                << std::hex << asked[i];
            if (i > 0) {
                const auto next = std::upper_bound(starts.begin(), starts.end(), asked[i - 1]);
                ASSERT_NE(next, starts.end());
                EXPECT_EQ(asked[i], *next) << "instructions one after another";
            }
            char heading[32];
            std::snprintf(heading, sizeof heading, "Info for addr  0x%08X\n", asked[i]);
            EXPECT_NE(shown.find(heading), std::string::npos) << heading << shown;
        }
        EXPECT_NE(shown.find("  Kind       = 1 (Linear)\n  Length     = 2\n"), std::string::npos) << shown;
    }
    ASSERT_EQ(target.activate(false), 1);
}

TEST_F(TargetChainE2E, LoadIsBracketedByTheTargetsFlashAccess) {
    const std::string elf = compile();
    if (elf.empty())
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    KivTargetOrvEmu target("W5", orvEmuKind);
    activateOneMemory(target);
    // Flash programming without its module refuses the load rather than writing into plain memory. The
    // program folder holds the module, so the target gives its own back, as when none could be loaded.
    target.flashAccess().release();
    target.flashAccess().setFlashEnable(true);
    const std::string refused = run(target, "LOAD " + elf);
    EXPECT_NE(refused.find(std::string("Error: ") + TargetFlashAccess::noModuleText), std::string::npos)
        << refused;
    EXPECT_NE(result, 1);
    target.flashAccess().setFlashEnable(false);
    const std::string loaded = run(target, "LOAD " + elf);
    EXPECT_EQ(result, 1) << loaded;
    ASSERT_EQ(target.activate(false), 1);
}

TEST_F(TargetChainE2E, ActivatingAgainBuildsTheSetsAnewAndLeavesNothingBehind) {
    const std::string elf = compile();
    KivTargetOrvEmu target("W3", orvEmuKind);
    activateOneMemory(target);
    ASSERT_EQ(target.activate(false), 1);
    const std::vector<std::string> servers = registryNames(false);
    const std::vector<std::string> gates = registryNames(true);
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        activateOneMemory(target);
        if (!elf.empty()) {
            // The second and third load find the database the first one converted.
            const std::string loaded = run(target, "LOAD " + elf);
            EXPECT_EQ(result, 1) << loaded;
            EXPECT_EQ(run(target, "? table[7]"), "0x8\n");
        }
        run(target, "AGES");
        EXPECT_EQ(result, 1);
        ASSERT_EQ(target.activate(false), 1);
        EXPECT_EQ(registryNames(false), servers);
        EXPECT_EQ(registryNames(true), gates);
    }
}

TEST_F(TargetChainE2E, WithoutTheInstalledSetsTheChainHasTheConnectionsOwn) {
    removeTargetCommandSets();
    KivTargetOrvEmu target("W4", orvEmuKind);
    activate(target);
    EXPECT_EQ(connectedTo("W4.KivComParserMem.nextHandler"), "W4.KivComParserBreak");
    EXPECT_EQ(KivGateManager::instance()->findServer("W4.KivComParserHLL"), nullptr);
    ASSERT_EQ(target.activate(false), 1);
}

} // namespace
