// The DWARF call-stack object against real tools: the frame rules of programs that arm-none-eabi-gcc
// compiles at test time against readelf's and llvm-dwarfdump's interpretations at every instruction, and
// the call stacks and single steps of those programs running under qemu against what gdb unwinds there.

#include "CallStackTestSupport.h"
#include "Eventually.h"
#include "KivStack/dwarf/OrvCallStack.h"
#include "StackUnwinderRig.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Regex.h"
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

// POSIX leaves declaring this to the program. Qemu hands it to posix_spawnp, so the emulator
// starts with the test's own environment.
extern char** environ;

namespace {

using Engine = DwarfFrameEngine;

// Holds the linker script stack.ld and the C programs that compile() builds. KIV_TEST_DATA_DIR has
// to come from the build as a string literal.
const std::string sourceDir = std::string(KIV_TEST_DATA_DIR) + "/unwind";

// A tool counts as present when captureOutput reports success for its "--version" run; the text it
// prints is thrown away. The result starts as false, so a run that reports nothing counts as
// missing.
bool haveTool(const char* tool) {
    bool ok = false;
    captureOutput({tool, "--version"}, &ok);
    return ok;
}

// In CI every tool must be there; elsewhere a missing one only skips.
#define REQUIRE_TOOLS(...)                                                                                   \
    for (const char* tool : {__VA_ARGS__})                                                                   \
        if (!haveTool(tool))                                                                                 \
            KIV_TOOL_MISSING() << tool << " is missing";

// Builds one program at one optimisation level and returns the ELF's path, or an empty string when
// the compiler fails, which callers must assert on before using it. Program and level both go into
// the file name: "stack" at "O2" becomes stack_O2.elf, so builds in one folder do not overwrite
// each other.
std::string compile(const TempFolder& folder, const std::string& optimisation,
                    const std::string& program = "stack") {
    const std::string elf = folder.file(program + "_" + optimisation + ".elf");
    bool ok = false;
    // The target is fixed to Thumb code for a Cortex-M3, and the tests depend on that: they walk
    // code in steps of 2 and expect a code alignment factor of 2. The ARM-state test therefore
    // runs the compiler itself instead of calling this.
    captureOutput({"arm-none-eabi-gcc", "-g", "-mthumb", "-mcpu=cortex-m3", "-" + optimisation, "-nostdlib",
                   "-nostartfiles", "-T", sourceDir + "/stack.ld", sourceDir + "/" + program + ".c", "-o",
                   elf},
                  &ok);
    return ok ? elf : std::string();
}

// ---- readelf's interpretation

struct ReadelfRow {
    // First address the row applies to. It stays in force until the next row's location or the end
    // of the FDE.
    std::uint32_t location;
    // Kept as the text readelf prints, such as "r13+8", so the tests build the same text from the
    // engine's register and offset.
    std::string cfa;
    // Runs parallel to the columns of the owning FDE: cells[c] is the rule for columns[c].
    std::vector<std::string> cells;
};
struct ReadelfFde {
    // The offset is the FDE's position in the frame section, which findFde() must return as well.
    // The range is half open: end is the first address past the function.
    std::uint32_t offset, start, end;
    std::vector<std::string> columns;
    std::vector<ReadelfRow> rows;
};

// Reads the dump line by line with the last FDE in the list as the current one. An FDE line opens
// a new entry, a LOC line names its register columns, and a line starting with eight hex digits
// adds a row. The first CIE line goes into cieLine unparsed, for the caller to check the alignment
// factors.
std::vector<ReadelfFde> readelfFdes(const std::string& elf, std::string& cieLine) {
    std::istringstream text(captureOutput({"readelf", "--debug-dump=frames-interp", elf}));
    std::vector<ReadelfFde> fdes;
    const Regex fdeLine(
        R"(^([0-9a-f]{8}) [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+))");
    std::string line;
    while (std::getline(text, line)) {
        RegexMatch m;
        if (line.find(" CIE ") != std::string::npos && cieLine.empty())
            cieLine = line;
        if (regexSearch(line, m, fdeLine)) {
            fdes.push_back({static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                            static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16)),
                            static_cast<std::uint32_t>(std::stoul(m[3], nullptr, 16)),
                            {},
                            {}});
            // The FDE line itself starts with eight hex digits, so without this jump it would also
            // be stored as a row of the FDE it opens.
            continue;
        }
        // Until an FDE has been seen, table lines belong to the CIE in front of it. They are
        // dropped, and fdes.back() below needs a non-empty list.
        if (fdes.empty())
            continue;
        std::istringstream words(line);
        std::vector<std::string> cells{std::istream_iterator<std::string>(words),
                                       std::istream_iterator<std::string>()};
        // The heading looks like "LOC CFA r7 ra". Its first two words are not registers, so the
        // columns start at the third word, just as the cells of a row do.
        if (cells.size() >= 2 && cells[0] == "LOC") {
            fdes.back().columns.assign(cells.begin() + 2, cells.end());
        } else if (cells.size() >= 2 && cells[0].size() == 8 &&
                   cells[0].find_first_not_of("0123456789abcdef") == std::string::npos) {
            // For example "00000002 r13+8 c-8 c-4" becomes location 2, CFA "r13+8" and cells "c-8"
            // and "c-4". Under the columns r7 and ra, r7 is saved at CFA-8 and the return address
            // at CFA-4.
            fdes.back().rows.push_back({static_cast<std::uint32_t>(std::stoul(cells[0], nullptr, 16)),
                                        cells[1], std::vector<std::string>(cells.begin() + 2, cells.end())});
        }
    }
    return fdes;
}

// A rule as readelf writes it.
std::string ruleText(const Engine::Rule& rule) {
    // A negative offset brings its own sign, so savedAtOffset with -4 gives "c-4". Rule types
    // without a case come out as "?" and the type's number, which matches nothing the parsers
    // produce for a known rule and shows in the failure message which type turned up.
    switch (rule.type) {
    case Engine::undefinedRule:
        return "u";
    case Engine::sameValue:
        return "s";
    case Engine::savedAtOffset:
        return "c" + std::to_string(rule.value);
    case Engine::inRegister:
        return "r" + std::to_string(rule.value);
    default:
        return "?" + std::to_string(rule.type);
    }
}

// The parameter is the optimisation level without its dash; compile() adds the dash.
class DwarfFrameOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(DwarfFrameOracle, RulesEqualReadelfAtEveryInstruction) {
    REQUIRE_TOOLS("arm-none-eabi-gcc", "readelf");
    TempFolder folder;
    const std::string elf = compile(folder, GetParam());
    ASSERT_FALSE(elf.empty());
    OrvCallStack stack;
    // loadSymbols returns an error text, or null on success. No emulator is attached here, because
    // the rules are worked out from the ELF file and a given pc alone.
    ASSERT_EQ(stack.loadSymbols(elf.c_str(), 0, "COMPILER=GNU"), nullptr);
    std::string cieLine;
    const std::vector<ReadelfFde> fdes = readelfFdes(elf, cieLine);
    // A floor on what the parser found. If readelf's output were not understood, the list would be
    // empty and the loop below would pass without comparing anything.
    ASSERT_GE(fdes.size(), 7u);
    // Code addresses advance in units of 2, saved-register offsets are multiples of -4, and column
    // 14, the link register, holds the return address. The same three values are expected from the
    // engine for every pc below.
    EXPECT_NE(cieLine.find("cf=2 df=-4 ra=14"), std::string::npos) << cieLine;
    int compared = 0;
    for (const ReadelfFde& fde : fdes) {
        // Thumb instructions are 2 or 4 bytes long and aligned to 2, so this step reaches the
        // start of each one. The middle of a 4-byte instruction is checked too and falls under the
        // same row as its start.
        for (std::uint32_t pc = fde.start; pc < fde.end; pc += 2) {
            std::uint32_t found = 0;
            ASSERT_TRUE(stack.engine().findFde(pc, found)) << std::hex << pc;
            ASSERT_EQ(found, fde.offset) << std::hex << pc;
            Engine::Frame frame;
            ASSERT_TRUE(stack.engine().processFde(found, pc, frame, false)) << std::hex << pc;
            EXPECT_EQ(frame.codeAlignment, 2u);
            EXPECT_EQ(frame.dataAlignment, -4);
            EXPECT_EQ(frame.returnAddressColumn, 14);
            EXPECT_EQ(frame.fdeStart, fde.start);
            EXPECT_EQ(frame.fdeEnd, fde.end);
            // Rows come in ascending order, so the last one at or below pc is in force: with rows
            // at 0x10, 0x12 and 0x16, pc 0x14 takes the one at 0x12. The pointer stays null when
            // the FDE has no rows, and the CIE's starting rule then applies.
            const ReadelfRow* row = nullptr;
            for (const ReadelfRow& r : fde.rows)
                if (r.location <= pc)
                    row = &r;
            const Engine::RuleTable& rules = frame.current;
            const std::string cfa =
                "r" + std::to_string(rules.cfa.reg) + "+" + std::to_string(rules.cfa.value);
            // Without a row nothing has been pushed yet, so the CFA must be the plain stack
            // pointer, "r13+0".
            EXPECT_EQ(cfa, row != nullptr ? row->cfa : "r13+0") << std::hex << "pc " << pc;
            for (std::size_t c = 0; row != nullptr && c < fde.columns.size(); ++c) {
                const std::string& name = fde.columns[c];
                // readelf calls the return-address column "ra" instead of by number; the CIE check
                // above established that it is register 14. Other columns carry their number, so
                // "r7" gives 7.
                const int reg = name == "ra" ? 14 : std::stoi(name.substr(1));
                std::string mine = ruleText(rules.entries[reg]);
                // Once the whole frame is released the engine takes saved registers as back in place.
                if (mine == "s" && rules.cfa.reg == 13 && rules.cfa.value == 0 && row->cells[c][0] == 'c')
                    mine = row->cells[c];
                EXPECT_EQ(mine, row->cells[c]) << std::hex << "pc " << pc << " " << name;
            }
            ++compared;
        }
    }
    // Guards against ranges so short or empty that the loops hardly ran.
    EXPECT_GT(compared, 50);
}

// ---- llvm-dwarfdump's unwind rows: a second reader of the same frames, written independently of readelf

struct LlvmRow {
    std::uint32_t location;
    // The CFA is kept as numbers here, since llvm-dwarfdump names registers (SP, R7) where readelf
    // numbers them. "SP+8" is stored as 13 and 8.
    int cfaReg;
    int cfaOffset;
    std::map<int, std::string> rules; // register -> rule in readelf's notation ("c-8", "u", "s")
};
struct LlvmFde {
    // The FDE's section offset is not kept. The test recognises the right FDE by its start address
    // instead.
    std::uint32_t start, end;
    std::vector<LlvmRow> rows;
};

// Maps names to DWARF numbers so both readers can be compared with the engine's table: "R7" gives
// 7 and "LR" gives 14. A name of another form gives -1, which matches no register the test looks
// up.
int llvmRegister(const std::string& name) {
    if (name == "SP")
        return 13;
    if (name == "LR")
        return 14;
    if (name == "PC")
        return 15;
    return name.size() > 1 && name[0] == 'R' ? std::stoi(name.substr(1)) : -1;
}

// Works like readelfFdes, with the last FDE as the current one, but turns each row into numbers
// and a register map. The CIE's alignment lines are gathered into cie as text.
std::vector<LlvmFde> llvmFdes(const std::string& elf, std::string& cie) {
    std::istringstream text(captureOutput({"llvm-dwarfdump-14", "--debug-frame", elf}));
    std::vector<LlvmFde> fdes;
    // This tool writes three dots between the two addresses where readelf writes two, so the
    // expressions cannot be shared.
    const Regex fdeLine(
        R"(^[0-9a-f]{8} [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+))");
    // The offset and the rule list are both optional. "  0x2: CFA=SP+8: R7=[CFA-8], LR=[CFA-4]"
    // gives location 2, register SP, offset 8 and the text of the two rules.
    const Regex rowLine(R"(^\s+0x([0-9a-f]+): CFA=(\w+)(?:\+(\d+))?(?:: (.*))?$)");
    const Regex ruleWord(R"((\w+)=(\[CFA([+-]\d+)\]|undefined|same))");
    for (std::string line; std::getline(text, line);) {
        RegexMatch m;
        // Only lines ahead of the first FDE count. Each is stripped of its leading spaces and
        // closed with a semicolon, which gives the single string the test compares.
        if (fdes.empty() && line.find("factor:") != std::string::npos)
            cie += line.substr(line.find_first_not_of(' ')) + ";";
        if (regexSearch(line, m, fdeLine)) {
            fdes.push_back({std::uint32_t(std::stoul(m[1], nullptr, 16)),
                            std::uint32_t(std::stoul(m[2], nullptr, 16)),
                            {}});
            continue;
        }
        // regexMatch has to cover the whole line, so headings and raw call-frame instructions are
        // passed over.
        if (fdes.empty() || !regexMatch(line, m, rowLine))
            continue;
        // A bare "CFA=SP" leaves the third group unmatched, and the offset is then 0.
        LlvmRow row{std::uint32_t(std::stoul(m[1], nullptr, 16)),
                    llvmRegister(m[2]),
                    m[3].matched ? std::stoi(m[3]) : 0,
                    {}};
        const std::string rules = m[4];
        for (const RegexMatch& found : regexAll(rules, ruleWord)) {
            const std::string kind = found[2];
            // Going through stoi and to_string drops a plus sign, so "+4" becomes "c4" and "-8"
            // becomes "c-8", the way ruleText() writes them.
            row.rules[llvmRegister(found[1])] = kind == "undefined" ? "u"
                                                : kind == "same"    ? "s"
                                                                 : "c" + std::to_string(std::stoi(found[3]));
        }
        fdes.back().rows.push_back(row);
    }
    return fdes;
}

TEST_P(DwarfFrameOracle, RulesEqualLlvmDwarfdumpAtEveryInstruction) {
    REQUIRE_TOOLS("arm-none-eabi-gcc", "llvm-dwarfdump-14");
    TempFolder folder;
    const std::string elf = compile(folder, GetParam());
    ASSERT_FALSE(elf.empty());
    OrvCallStack stack;
    ASSERT_EQ(stack.loadSymbols(elf.c_str(), 0, "COMPILER=GNU"), nullptr);
    std::string cie;
    const std::vector<LlvmFde> fdes = llvmFdes(elf, cie);
    ASSERT_GE(fdes.size(), 7u);
    // The same two factors the readelf test expects, here as llvm-dwarfdump words them.
    EXPECT_EQ(cie, "Code alignment factor: 2;Data alignment factor: -4;");
    // Two counters, because a run in which no register was ever saved could agree on "unchanged"
    // everywhere and prove little. The saved one counts rules that really name a stack slot.
    int compared = 0, saved = 0;
    for (const LlvmFde& fde : fdes) {
        for (std::uint32_t pc = fde.start; pc < fde.end; pc += 2) {
            std::uint32_t found = 0;
            ASSERT_TRUE(stack.engine().findFde(pc, found)) << std::hex << pc;
            Engine::Frame frame;
            ASSERT_TRUE(stack.engine().processFde(found, pc, frame, false)) << std::hex << pc;
            ASSERT_EQ(frame.fdeStart, fde.start);
            const LlvmRow* row = nullptr;
            for (const LlvmRow& r : fde.rows)
                if (r.location <= pc)
                    row = &r;
            // Stricter than the readelf test: here a pc without a row is a failure, not a case for
            // the CIE's rule.
            ASSERT_NE(row, nullptr) << std::hex << pc;
            const Engine::RuleTable& rules = frame.current;
            EXPECT_EQ(rules.cfa.reg, row->cfaReg) << std::hex << "pc " << pc;
            EXPECT_EQ(rules.cfa.value, row->cfaOffset) << std::hex << "pc " << pc;
            // Goes through the engine's registers, not the row's, so a rule the engine has for a
            // register the row leaves out is noticed too.
            for (int reg = 0; reg < Engine::RuleTable::directCount; ++reg) {
                std::string mine = ruleText(rules.entries[reg]);
                const auto theirs = row->rules.find(reg);
                // Registers the row does not name keep their values; the engine may write that as either.
                const std::string expected = theirs != row->rules.end() ? theirs->second
                                             : mine == "u"              ? "u"
                                                                        : "s";
                // Once the whole frame is released the engine takes saved registers as back in place.
                if (mine == "s" && rules.cfa.reg == 13 && rules.cfa.value == 0 && expected[0] == 'c')
                    mine = expected;
                EXPECT_EQ(mine, expected) << std::hex << "pc " << pc << " r" << std::dec << reg;
                saved += expected[0] == 'c';
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 50);
    EXPECT_GT(saved, 50);
}

// The two levels lay out prologues, epilogues and frame registers differently, so the engine meets
// different sequences of rules for the same source.
INSTANTIATE_TEST_SUITE_P(Optimisations, DwarfFrameOracle, ::testing::Values("O0", "O2"));

// ARM code from GCC restores the link register with a pop and returns with BX LR; the frame information
// describes those epilogues too, so the return-sequence fix must agree with it wherever it applies.
TEST(DwarfFrameReturnSequenceOracle, TheFixAgreesWithReadelfOnArmEpilogues) {
    REQUIRE_TOOLS("arm-none-eabi-gcc", "arm-none-eabi-objcopy", "readelf");
    ScriptedEmu emu;
    ASSERT_NE(emu.script, nullptr);
    TempFolder folder;
    const std::string elf = folder.file("arm.elf");
    bool ok = false;
    // Built here and not with compile(), which always produces Thumb code for a Cortex-M3.
    captureOutput({"arm-none-eabi-gcc", "-g", "-marm", "-mcpu=arm7tdmi", "-O2", "-nostdlib", "-nostartfiles",
                   "-T", sourceDir + "/stack.ld", sourceDir + "/stack.c", "-o", elf},
                  &ok);
    ASSERT_TRUE(ok);
    // Starts at a value that cannot pass the check below, so a 0 there must have been written by
    // objcopyFlatBinary.
    std::uint32_t textAddress = 1;
    const std::vector<unsigned char> code = objcopyFlatBinary(elf, folder.file("arm.bin"), textAddress);
    ASSERT_EQ(textAddress, 0u);
    // The image goes to address 0, where it was linked. An instruction read at a pc taken from the
    // frame information is then the one the compiler put there.
    emu.script->WriteMemory(0, code.data(), static_cast<std::uint32_t>(code.size()));
    OrvCallStack stack;
    ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
    ASSERT_EQ(stack.loadSymbols(elf.c_str(), 0, "COMPILER=GNU"), nullptr);
    std::string cieLine;
    int fixed = 0;
    for (const ReadelfFde& fde : readelfFdes(elf, cieLine)) {
        // ARM-state instructions are 4 bytes long, so this visits each instruction of the function
        // once.
        for (std::uint32_t pc = fde.start; pc < fde.end; pc += 4) {
            // Only the registers are set for each pc. No stack contents are written, since the
            // test compares the unwind rules and not the values they would load.
            emu.registers(0x20000F00, 0x1235, pc);
            stack.OnEvent(0, nullptr);
            // The fix has no result of its own, so its counter tells whether it was used: read it,
            // let getFrameCFA() unwind the frame, and see whether it has risen.
            const auto before = stack.engine().statistics().fixGnuCfaOnBx;
            ASSERT_NE(stack.getFrameCFA(0), 0u) << std::hex << pc;
            // Places where the fix did not step in are not this test's subject and are left
            // uncompared.
            if (stack.engine().statistics().fixGnuCfaOnBx == before)
                continue;
            ++fixed;
            // The table of the newest frame as it stands after the fix, which is what has to agree
            // with readelf.
            const Engine::RuleTable& rules = stack.engine().frame(0)->current;
            const ReadelfRow* row = nullptr;
            for (const ReadelfRow& r : fde.rows)
                if (r.location <= pc)
                    row = &r;
            // A leaf's FDE has no rows: the CIE's CFA and nothing saved.
            const bool saves = row != nullptr && !fde.columns.empty() && fde.columns.back() == "ra";
            // Register 13 is written into the expected form and only the offset comes from the
            // engine, so a row whose CFA rests on another register fails here.
            EXPECT_EQ("r13+" + std::to_string(rules.cfa.value), row != nullptr ? row->cfa : "r13+0")
                << std::hex << pc;
            // readelf puts the return address in the last column, so back() is its cell.
            const std::string saved = saves ? row->cells.back() : "u"; // the return-address column
            const std::string mine = ruleText(rules.entries[14]);
            // Back in the link register: readelf writes the initial rule, the fix "same value".
            EXPECT_EQ(mine == "s" ? "u" : mine, saved) << std::hex << pc;
        }
    }
    // Makes sure the comparison was reached often enough; if the fix never applied, the loop would
    // skip every pc and pass.
    EXPECT_GE(fixed, 8);
}

TEST(DwarfFrameVersionOracle, ClangsVersionFourCieIsRefused) {
    REQUIRE_TOOLS("clang-14", "readelf");
    TempFolder folder;
    const std::string object = folder.file("clang.o");
    bool ok = false;
    // The object is only compiled, not linked, so its code section starts at address 0. That is
    // why pc 0x2 can be looked up below.
    captureOutput({"clang-14", "--target=armv7m-none-eabi", "-g", "-fno-unwind-tables",
                   "-fno-asynchronous-unwind-tables", "-c", sourceDir + "/stack.c", "-o", object},
                  &ok);
    ASSERT_TRUE(ok);
    // Confirms first that the compiler really wrote a version 4 CIE. With another version the
    // refusal checked below would have no meaning.
    ASSERT_NE(captureOutput({"readelf", "--debug-dump=frames", object}).find("Version:               4"),
              std::string::npos);
    OrvCallStack stack;
    // Loading is expected to succeed, and so is the search by address below. The version is
    // refused only once processFde() works on the entry, and lastRefusal() then holds the reason.
    ASSERT_EQ(stack.loadSymbols(object.c_str(), 0, "COMPILER=GNU"), nullptr);
    std::uint32_t fde = 0;
    ASSERT_TRUE(stack.engine().findFde(0x2, fde));
    Engine::Frame frame;
    EXPECT_FALSE(stack.engine().processFde(fde, 0x2, frame, false));
    EXPECT_EQ(stack.engine().lastRefusal(), "Unsupported CIE version 4");
}

// ---- Programs running under qemu, stopped and stepped by gdb

int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 from the initialisation, which makes bind() choose an unused one.
    // getsockname() then writes the chosen port back into the same structure, and the socket is
    // closed so that qemu can take the port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Passed by pointer because getsockname() reads the buffer's size from it and writes back the
    // length used.
    socklen_t size = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    // The port is stored in network byte order and has to be converted before it goes into a
    // command line.
    return ntohs(address.sin_port);
}

// The board halted at reset with its gdb port on loopback; ended with the test.
class Qemu {
public:
    // Starts the emulator and returns at once, without waiting for its port to open; gdb() makes
    // up for that by retrying. The port is settled before the arguments are built.
    explicit Qemu(const std::string& elf) : port_(freeLoopbackPort()) {
        // The board has a Cortex-M3, matching the compiler flags. "-S" keeps the processor halted
        // until gdb continues it, so no instruction runs before a breakpoint is set.
        std::vector<std::string> args = {"qemu-system-arm",
                                         "-M",
                                         "lm3s6965evb",
                                         "-S",
                                         "-gdb",
                                         "tcp:127.0.0.1:" + std::to_string(port_),
                                         "-nographic",
                                         "-monitor",
                                         "none",
                                         "-serial",
                                         "none",
                                         "-kernel",
                                         elf};
        // The pointers refer to the strings in args, which must stay alive and unchanged until the
        // spawn has returned. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output and error of the child go to /dev/null, so nothing qemu prints lands in
        // the test's own output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawnp returns an error number, and the pid is not to be relied on after a
        // failure. Setting it to -1 makes the destructor leave it alone; the test then fails when
        // gdb() finds no port and returns an empty string.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Qemu() {
        // The guard matters beyond a failed start: kill() with pid -1 would signal every process
        // the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting after the signal collects the child, so no zombie is left behind and the
            // emulator has ended before the next one starts.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    // A copy would hold the same pid, and its destructor would signal and wait for a process the
    // first one had already ended.
    Qemu(const Qemu&) = delete;
    Qemu& operator=(const Qemu&) = delete;

    // gdb's output for the commands, run once the port answers.
    std::string gdb(const std::string& elf, const std::string& scriptFile) const {
        const std::string target = "target remote 127.0.0.1:" + std::to_string(port_);
        std::string out;
        // Each attempt is a complete batch run of gdb. While the port is still closed the script
        // cannot reach its end, so the end marker is missing and the attempt is repeated every 100
        // ms until kStateLimit runs out.
        const bool answered = eventually(
            [&] {
                bool ok = false;
                // "-nx" keeps the user's gdb start-up files out. The order counts: the connection
                // is made by the last "-ex", before "-x" runs the script that needs it.
                out = captureOutput({"gdb-multiarch", "-nx", "-batch", "-ex", "set pagination off", "-ex",
                                     "set confirm off", "-ex", target, "-x", scriptFile, elf},
                                    &ok);
                return out.find("SNAPSHOT-END") != std::string::npos ||
                       out.find("STEPS-END") != std::string::npos;
            },
            kStateLimit, std::chrono::milliseconds(100));
        // After a timeout the text is dropped, so the callers' search for the end marker fails.
        return answered ? out : std::string();
    }

private:
    int port_;
    pid_t pid_ = -1;
};

// The python that prints the registers, the stack memory and gdb's own frames at the stop.
const char* const snapshotScript = R"(
python
import gdb
def regs():
    names = ["r%d" % i for i in range(13)] + ["sp", "lr", "pc", "xpsr"]
    return " ".join("%x" % (int(gdb.parse_and_eval("$" + n)) & 0xffffffff) for n in names)
def memory(start, end):
    return gdb.selected_inferior().read_memory(start, end - start).tobytes().hex()
print("REGS " + regs())
sp = int(gdb.parse_and_eval("$sp")) & 0xffffffff
print("STACK %x %s" % (sp, memory(sp, 0x20010000)))
print("CODE %s" % memory(0, 0x400))
f = gdb.newest_frame()
while f is not None:
    o = f.older()
    kind = "SIGNAL" if f.type() == gdb.SIGTRAMP_FRAME else "FRAME"
    cfa = (int(o.read_register("sp")) & 0xffffffff) if o is not None else 0
    print("%s %x %x" % (kind, int(f.pc()) & 0xffffffff, cfa))
    f = o
print("SNAPSHOT-END")
end
)";

struct Snapshot {
    std::vector<std::uint32_t> registers; // r0..r15, xpsr
    // The stack pointer at the stop. The bytes in stack run from here up to 0x20010000.
    std::uint32_t stackAddress = 0;
    std::vector<std::uint8_t> stack;
    // The first 0x400 bytes from address 0.
    std::vector<std::uint8_t> code;
    // The CFA is the stack pointer gdb gives for the next older frame, so the outermost frame has
    // 0.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames; // pc, cfa (gdb's, without signal frames)
};

std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    // Takes the digits in pairs, so "2de9f0" gives 0x2d, 0xe9 and 0xf0. A single digit left at the
    // end is ignored, and an empty string gives no bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Goes by the first word of each line, so gdb's own messages are passed over, and so are the
// SIGNAL lines. gdb shows an exception as a frame of its own, while the tests number only the
// FRAME lines as levels.
Snapshot parseSnapshot(const std::string& out) {
    Snapshot s;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        // The script prints r0 to r12, sp, lr, pc and xpsr in this order, so the index is the
        // register number, with sp at 13, pc at 15 and xpsr at 16.
        if (kind == "REGS") {
            std::string v;
            while (words >> v)
                s.registers.push_back(static_cast<std::uint32_t>(std::stoul(v, nullptr, 16)));
        } else if (kind == "STACK") {
            std::string address, hex;
            words >> address >> hex;
            s.stackAddress = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
            s.stack = hexBytes(hex);
        } else if (kind == "CODE") {
            std::string hex;
            words >> hex;
            s.code = hexBytes(hex);
        } else if (kind == "FRAME") {
            std::string pc, cfa;
            words >> pc >> cfa;
            // gdb is walked from the newest frame outwards, so the index in this list is the level
            // asked of the call-stack object.
            s.frames.emplace_back(std::stoul(pc, nullptr, 16), std::stoul(cfa, nullptr, 16));
        }
    }
    return s;
}

// The program's functions as the symbol service knows them, from nm.
void loadFunctions(const std::string& elf, FunctionTable& table) {
    std::istringstream lines(captureOutput({"arm-none-eabi-nm", "-S", elf}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        // A line such as "00000040 0000001c T leaf" enters leaf at 0x40 with a size of 28 bytes.
        // The Thumb bit is cleared from the address, since lookups need the function's real start.
        std::string address, size, kind, name;
        // Symbols without a size (the stack top, section markers) have three words.
        if ((words >> address >> size >> kind >> name) && (kind == "T" || kind == "t"))
            table.functions[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)) & ~1u] = {
                name, static_cast<std::uint32_t>(std::stoul(size, nullptr, 16))};
    }
}

// Shares one emulator, function table and temporary folder per test. build() must run first, as it
// creates the ELF and fills the table; the tests then put a recorded machine state into the
// emulator and unwind it there.
class CallStackOracle : public ::testing::TestWithParam<const char*> {
protected:
    void stage(const Snapshot& s) {
        // Bounded by the list as well as by 17, so a short snapshot does not read past its end.
        for (std::uint32_t r = 0; r < 17 && r < s.registers.size(); ++r)
            emu.script->SetRegister(r, s.registers[r]);
        // The bytes go back to the addresses they were read from. Saved stack pointers and CFAs
        // then have the same values as in gdb and can be compared directly.
        emu.script->WriteMemory(s.stackAddress, s.stack.data(), static_cast<std::uint32_t>(s.stack.size()));
        emu.script->WriteMemory(0, s.code.data(), static_cast<std::uint32_t>(s.code.size()));
    }
    // The program of the test's optimisation, its functions for the symbol service, and a Cortex-M3.
    void build() {
        // A failed ASSERT only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_NE(emu.script, nullptr);
        elf = compile(folder, GetParam());
        ASSERT_FALSE(elf.empty());
        loadFunctions(elf, functions);
        emu.script->SetParam("Processor", "Cortex-M3");
        emu.script->SetParam("BigEndian", "0");
    }
    std::string script(const std::string& name, const std::string& text) {
        const std::string file = folder.file(name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before gdb opens it.
        std::ofstream(file) << text;
        return file;
    }

    // The target's ARM unwinder over the same stop, its call-stack object made by itself: every level
    // selected gives gdb's PC with the Thumb bit cleared, and even an existence test gdb's CFA.
    void expectUnwinderFrames(const Snapshot& s) {
        // The rig has its own processor and symbol database, separate from the emulator, so both
        // must be given the same stop.
        StackUnwinderRig rig;
        // The names are collected before the builder is made, because it takes them on
        // construction and the records below refer to them through db.name().
        std::multiset<std::string> names{"function_t"};
        for (const auto& [address, function] : functions.functions)
            names.insert(function.first);
        SymDbBuilder db(names);
        db.add(kivdb::TYPE, {kivdb::T_FUNCTION, db.name("function_t"), 0, 0, kivdb::T_INT, 0xFFFFFFFF, 0});
        for (const auto& [address, function] : functions.functions)
            db.add(kivdb::SYMB,
                   {address, db.name(function.first), 100, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, address, 0});
        ASSERT_TRUE(rig.open(db));
        // The unwinder has to create the object by itself; the cast then checks that it chose the
        // DWARF one.
        auto* object = dynamic_cast<OrvCallStack*>(rig.unwinder.getCallStack(true));
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->AttachInterface("IOrvEmu", emu.emu));
        ASSERT_TRUE(object->AttachInterface("IOrvSym", &functions));
        // The same ELF, emulator and function table as for the object tested directly, so a
        // difference in the frames must come from the unwinder's side.
        ASSERT_EQ(object->loadSymbols(elf.c_str(), 0, "COMPILER=GNU"), nullptr);
        for (std::uint32_t r = 0; r < 16; ++r)
            rig.cpu.registers[r] = s.registers[r];
        rig.stopAt(s.registers[15], s.registers[13]);
        for (std::size_t level = 0; level < s.frames.size(); ++level) {
            const auto k = static_cast<std::int32_t>(level);
            ASSERT_TRUE(rig.unwinder.getStackFrame(k, true)) << "level " << k;
            EXPECT_EQ(rig.unwinder.getFramePC(), s.frames[level].first) << "level " << k;
            // The menus' question about a caller leaves the selected frame as it was.
            const std::uint32_t selectedSP = rig.unwinder.getFrameSP();
            // The expected answer is the same at every level: it tells whether the stop has more
            // than one frame, not whether the selected frame has a caller. At the oldest level of
            // a deeper stack it is still true.
            EXPECT_EQ(rig.unwinder.hasCallerFrame(), s.frames.size() > 1);
            EXPECT_EQ(rig.unwinder.getFramePC(), s.frames[level].first) << "level " << k;
            EXPECT_EQ(rig.unwinder.getFrameSP(), selectedSP) << "level " << k;
            EXPECT_TRUE(rig.unwinder.getStackFrame(k, false));
            EXPECT_EQ(rig.unwinder.getFrameSP(), s.frames[level].second) << "level " << k;
        }
        // One level past gdb's oldest frame must be refused, and the refusal must also leave the
        // frame's PC at 0, not at the last good level.
        EXPECT_FALSE(rig.unwinder.getStackFrame(static_cast<std::int32_t>(s.frames.size()), true));
        EXPECT_EQ(rig.unwinder.getFramePC(), 0u);
    }

    ScriptedEmu emu;
    FunctionTable functions;
    TempFolder folder;
    std::string elf;
};

TEST_P(CallStackOracle, FramesEqualGdbsAtALeafAndInAnExceptionHandler) {
    REQUIRE_TOOLS("arm-none-eabi-gcc", "arm-none-eabi-nm", "gdb-multiarch", "qemu-system-arm");
    ASSERT_NO_FATAL_FAILURE(build());

    struct Stop {
        const char* breakpoint;
        // Least number of frames gdb itself must report. Without it, a walk that gdb broke off
        // early would shorten the comparison unnoticed.
        std::size_t minimumDepth;
    } const stops[] = {{"leaf", 7}, {"tickLeaf", 3}};
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.breakpoint);
        // A new emulator for each stop, so the program starts from reset and the first hit of the
        // breakpoint is the one compared.
        Qemu qemu(elf);
        const std::string out = qemu.gdb(elf, script("snapshot.gdb", std::string("break ") + stop.breakpoint +
                                                                         "\ncontinue\n" + snapshotScript));
        ASSERT_NE(out.find("SNAPSHOT-END"), std::string::npos) << out;
        const Snapshot s = parseSnapshot(out);
        // Registers 13 and 15 are read by index further on, so an incomplete list has to end the
        // test here.
        ASSERT_EQ(s.registers.size(), 17u);
        ASSERT_GE(s.frames.size(), stop.minimumDepth) << out;
        stage(s);

        OrvCallStack stack;
        ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
        ASSERT_TRUE(stack.AttachInterface("IOrvSym", &functions));
        ASSERT_EQ(stack.loadSymbols(elf.c_str(), 0, "COMPILER=GNU"), nullptr);
        ASSERT_TRUE(stack.isEnabled());
        for (std::size_t level = 0; level < s.frames.size(); ++level) {
            const int k = static_cast<int>(level);
            // A return address on the stack carries the Thumb bit, while gdb reports the plain
            // address, so the bit is cleared before comparing.
            EXPECT_EQ(stack.getFramePC(k) & ~1u, s.frames[level].first) << "level " << k << "\n" << out;
            EXPECT_EQ(stack.getFrameCFA(k), s.frames[level].second) << "level " << k << "\n" << out;
        }
        // Reset's return value ends the walk where gdb's ends.
        EXPECT_EQ(stack.getFramePC(static_cast<int>(s.frames.size())), 0u);
        // The same file loaded again by hand with "init" reads its frames as the program's load did.
        TextTerminal printed;
        // Execute returns an error text, or null on success; what the command prints goes to the
        // terminal object.
        ASSERT_EQ(stack.Execute(("init " + elf).c_str(), &printed), nullptr);
        for (std::size_t level = 0; level < s.frames.size(); ++level)
            EXPECT_EQ(stack.getFrameCFA(static_cast<int>(level)), s.frames[level].second)
                << "init, level " << level;
        expectUnwinderFrames(s);
    }
}

// The python that single-steps a function from its first instruction until it returns, printing the
// registers and the top of the stack before every step.
const char* const stepScript = R"(
python
import gdb
def regs():
    names = ["r%d" % i for i in range(13)] + ["sp", "lr", "pc", "xpsr"]
    return " ".join("%x" % (int(gdb.parse_and_eval("$" + n)) & 0xffffffff) for n in names)
ret = int(gdb.parse_and_eval("$lr")) & 0xfffffffe
print("CODE %s" % gdb.selected_inferior().read_memory(0, 0x400).tobytes().hex())
for i in range(3000):
    pc = int(gdb.parse_and_eval("$pc")) & 0xffffffff
    low = 0x2000fe00
    print("STEP " + regs() + " " + gdb.selected_inferior().read_memory(low, 0x20010000 - low).tobytes().hex())
    if pc == ret:
        break
    gdb.execute("stepi", to_string=True)
print("STEPS-END")
end
)";

TEST_P(CallStackOracle, TheValidatorAgreesWithEveryStepOfARun) {
    REQUIRE_TOOLS("arm-none-eabi-gcc", "arm-none-eabi-nm", "gdb-multiarch", "qemu-system-arm");
    ASSERT_NO_FATAL_FAILURE(build());
    Qemu qemu(elf);
    // The asterisk stops on the first instruction itself, not after the prologue. The script reads
    // lr there as the address to return to, before the function can overwrite it.
    const std::string out =
        qemu.gdb(elf, script("steps.gdb", std::string("break *level1\ncontinue\n") + stepScript));
    ASSERT_NE(out.find("STEPS-END"), std::string::npos) << out;
    std::vector<std::string> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("STEP ", 0) == 0)
            steps.push_back(line.substr(5));
    // A run this short would not have gone through the function and its calls.
    ASSERT_GT(steps.size(), 20u);
    ASSERT_GE(functions.functions.size(), 8u);
    const std::size_t codeAt = out.find("CODE ");
    ASSERT_NE(codeAt, std::string::npos);
    // The dump starts 5 characters after codeAt, past "CODE ", and its length is the distance to
    // the line's end less those 5.
    const std::vector<std::uint8_t> code =
        hexBytes(out.substr(codeAt + 5, out.find('\n', codeAt) - codeAt - 5));
    // The code is written once, as it does not change during the run; registers and stack are
    // replaced before every step.
    emu.script->WriteMemory(0, code.data(), static_cast<std::uint32_t>(code.size()));

    // One object serves the whole run, because the validator carries its state from step to step.
    OrvCallStack stack;
    ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
    ASSERT_TRUE(stack.AttachInterface("IOrvSym", &functions));
    ASSERT_EQ(stack.loadSymbols(elf.c_str(), 0, "COMPILER=GNU"), nullptr);
    TextTerminal printed;
    int calls = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::istringstream words(steps[i]);
        std::uint32_t registers[17] = {};
        for (std::uint32_t& r : registers) {
            std::string v;
            words >> v;
            r = static_cast<std::uint32_t>(std::stoul(v, nullptr, 16));
        }
        std::string hex;
        words >> hex;
        const std::vector<std::uint8_t> memory = hexBytes(hex);
        // The address must equal low in stepScript. The dump covers the 512 bytes up to
        // 0x20010000, so that part of the stack is what the validator sees.
        emu.script->WriteMemory(0x2000FE00, memory.data(), static_cast<std::uint32_t>(memory.size()));
        for (std::uint32_t r = 0; r < 17; ++r)
            emu.script->SetRegister(r, registers[r]);
        // The first step starts the validation at the function's first instruction; later ones
        // continue it with the new machine state.
        const char* error = stack.Execute(i == 0 ? "validate init" : "validate", &printed);
        const std::string said = printed.take();
        ASSERT_EQ(error, nullptr) << "step " << i << " at pc " << std::hex << registers[15] << ": " << error;
        // Two levels mean that a function called from the starting one is active. Counting them
        // shows that the run went into calls and did not stay in one frame.
        if (said.find("OK - 2 levels") != std::string::npos)
            ++calls;
        if (i + 1 == steps.size()) {
            // The script stops printing steps once pc equals the return address, so the last step
            // is the one back in the caller. If its limit of 3000 steps were reached first, this
            // line would not match.
            EXPECT_EQ(said, "DONE - Returned from original function\n");
        }
    }
    EXPECT_GT(calls, 0);
    // Once finished, the validator answers a further step with an error text, while "validate
    // stat" still reports the result.
    EXPECT_STREQ(stack.Execute("validate", &printed), "Validator::Validate - already finished");
    ASSERT_EQ(stack.Execute("validate stat", &printed), nullptr);
    EXPECT_EQ(printed.take(), "All good\n");
}

INSTANTIATE_TEST_SUITE_P(Optimisations, CallStackOracle, ::testing::Values("O0", "O2"));

// GCC's optimised Thumb-2 code for a leaf that saves only callee-saved registers restores them with a pop
// and returns with BX LR. Stopped on the pop and on the BX, the frames equal gdb's; on the BX the
// return-sequence fix is what places the frame.
TEST(DwarfFrameReturnSequenceOracle, AnOptimisedCortexMLeafStoppedBetweenItsRestoresAndItsReturn) {
    REQUIRE_TOOLS("arm-none-eabi-gcc", "arm-none-eabi-nm", "arm-none-eabi-objdump", "gdb-multiarch",
                  "qemu-system-arm");
    // This test is outside the fixture, so it sets up the same Cortex-M3 by hand.
    ScriptedEmu emu;
    ASSERT_NE(emu.script, nullptr);
    emu.script->SetParam("Processor", "Cortex-M3");
    emu.script->SetParam("BigEndian", "0");
    TempFolder folder;
    const std::string elf = compile(folder, "O2", "restores");
    ASSERT_FALSE(elf.empty());
    FunctionTable functions;
    loadFunctions(elf, functions);

    // The pop of the leaf's registers and the BX LR right after it, as the disassembler sees them.
    const std::string listing = captureOutput({"arm-none-eabi-objdump", "-d", elf});
    // The two lines must follow each other directly. The first group is the address of a 16-bit
    // pop whose list starts with r4, the second that of the BX LR, whose encoding is 4770.
    const Regex sequence(
        R"(\n\s*([0-9a-f]+):\s+[0-9a-f]{4}\s+pop\s+\{r4[^}]*\}\n\s*([0-9a-f]+):\s+4770\s+bx\s+lr)");
    RegexMatch found;
    ASSERT_TRUE(regexSearch(listing, found, sequence)) << listing;
    const std::string stops[] = {found[1].str(), found[2].str()};

    for (const std::string& stop : stops) {
        SCOPED_TRACE("stop at 0x" + stop);
        Qemu qemu(elf);
        std::ofstream(folder.file("snapshot.gdb")) << "break *0x" << stop << "\ncontinue\n" << snapshotScript;
        const std::string out = qemu.gdb(elf, folder.file("snapshot.gdb"));
        ASSERT_NE(out.find("SNAPSHOT-END"), std::string::npos) << out;
        const Snapshot s = parseSnapshot(out);
        ASSERT_EQ(s.registers.size(), 17u);
        // Confirms that the program halted on exactly this instruction; one instruction earlier or
        // later the rules may differ.
        ASSERT_EQ(s.registers[15], std::stoul(stop, nullptr, 16));
        ASSERT_GE(s.frames.size(), 3u) << out; // blend, outer, Reset_Handler
        for (std::uint32_t r = 0; r < 17; ++r)
            emu.script->SetRegister(r, s.registers[r]);
        emu.script->WriteMemory(s.stackAddress, s.stack.data(), static_cast<std::uint32_t>(s.stack.size()));
        emu.script->WriteMemory(0, s.code.data(), static_cast<std::uint32_t>(s.code.size()));

        OrvCallStack stack;
        ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
        ASSERT_TRUE(stack.AttachInterface("IOrvSym", &functions));
        ASSERT_EQ(stack.loadSymbols(elf.c_str(), 0, "COMPILER=GNU"), nullptr);
        // Taken after loading and before the walk, so a rise can only come from the frames read
        // below.
        const auto before = stack.engine().statistics().fixGnuCfaOnBx;
        for (std::size_t level = 0; level < s.frames.size(); ++level) {
            const int k = static_cast<int>(level);
            EXPECT_EQ(stack.getFramePC(k) & ~1u, s.frames[level].first) << "level " << k << "\n" << out;
            EXPECT_EQ(stack.getFrameCFA(k), s.frames[level].second) << "level " << k << "\n" << out;
        }
        // The counter must rise on the BX, the second stop, and must stay as it was on the pop,
        // where the frame information alone gives gdb's frames.
        EXPECT_EQ(stack.engine().statistics().fixGnuCfaOnBx > before, stop == stops[1]);
    }
}

} // namespace
