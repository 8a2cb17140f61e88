// The DWARF call-stack object as the command language and the symbol server drive it: every "cs"
// sub-command with its texts, loading and unloading, links by name, and its one lock.

#include "KivStack/dwarf/OrvCallStack.h"
#include "CallStackTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace {

// Stack pointer of the innermost frame in these tests. The expected texts hang on it: the first
// function's frame is 8 bytes, so its CFA is 0x20000F08, and its caller's frame is 16 bytes, so
// that CFA is 0x20000F18. If this value changes, the addresses spelled out in the tests must
// change with it.
constexpr std::uint32_t callStackTop = 0x20000F00;

// The literals join into one string that is compared whole, so the column spacing and the last
// newline count too.
const char* const helpLines = "init [<fname>]       - initialize (and load debug_frame from given file)\n"
                              "term                 - terminate (release object)\n"
                              "enable|disable       - enable/disable\n"
                              "offset [<offset>]    - display/set offset\n"
                              "stat [init]          - display statistics (and initialize)\n"
                              "<level>              - display stack <level>\n"
                              "validate init        - initialize validation on beginning of function\n"
                              "validate none        - disable validation\n"
                              "validate             - validate in current location\n"
                              "dump [<addr>|all]    - dump .debug_frame details\n";

class OrvCallStackTest : public ::testing::Test {
protected:
    // Prepares the section file, the registers and the stack, but neither links the emulator nor
    // loads the file. Tests that need both call linkAndLoad(); the others start from the unlinked
    // object.
    void SetUp() override {
        ASSERT_NE(emu.script, nullptr) << (emu.broker ? emu.broker->LastError() : "no broker");
        // Two functions that push {r4, lr}; the second one's frame is 8 bytes larger.
        const std::uint32_t cie = section.cie(2, -4, 14, {0x0C, 13, 0});
        // The CIE has to be added first, because both FDEs refer to it by the value cie()
        // returned. Each function covers 0x40 bytes, so the first one ends at 0x103F.
        section.fde(cie, 0x1000, 0x40, {0x41, 0x0E, 8, 0x84, 2, 0x8E, 1});
        section.fde(cie, 0x2000, 0x40, {0x41, 0x0E, 16, 0x84, 2, 0x8E, 1});
        file = folder.file("frames.bin");
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before a test loads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(section.bytes().data()),
                   static_cast<std::streamsize>(section.bytes().size()));
        // Two frames: a return into 0x2021, whose own return address is 0.
        emu.registers(callStackTop, 0xDEAD, 0x1010);
        // The return address of the function at 0x1010: its CFA is 0x20000F00 + 8, and lr was
        // saved one word below that, at 0x20000F04.
        emu.word(callStackTop + 4, 0x2021);
    }
    // Runs a command; what it printed lands in `printed`.
    const char* run(const char* command) {
        // Null means success. The text is taken after an error too, which leaves `out` empty, so
        // `printed` holds the output of one command only.
        const char* error = stack.Execute(command, &out);
        printed = out.take();
        return error;
    }
    // The file holds bare section bytes without an ELF header, hence the word "bin" in the
    // options. A failing ASSERT leaves only this helper, and the calling test goes on.
    void linkAndLoad() {
        ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
        ASSERT_EQ(stack.loadSymbols(file.c_str(), 0, "COMPILER=GNU bin"), nullptr);
    }

    // Members are destroyed in reverse order, so `stack` goes before the emulator it was linked
    // to. Keep `emu` declared above it.
    ScriptedEmu emu;
    OrvCallStack stack;
    FrameSection section;
    TempFolder folder;
    std::string file;
    TextTerminal out;
    std::string printed;
};

// One object runs the table from top to bottom, so the order matters: the failed "init" rows must
// leave the loaded frames for "5" to list, and "stat" stands before the listings, which would
// raise its counters. A number is the count of frames to print: "1" gives one, "0" none, and "5"
// only two, because the walk ends at return address 0.
TEST_F(OrvCallStackTest, SubCommandsAnswerWithTheirTexts) {
    linkAndLoad();
    struct Case {
        const char* command;
        const char* error;
        std::string output;
    } const cases[] = {
        {"", nullptr, helpLines},
        {"help", nullptr, helpLines},
        {"HELP", nullptr, helpLines},
        {"init", "Name of ELF file must be specified", ""},
        {"init /no/such/file.elf", "Cannot load .debug_frame", "Loading /no/such/file.elf ...\n"},
        {"frobnicate", "Unknown sub-command (use help)", ""},
        {"0x10", "Identified expected (use help)", ""},
        {"\"text\"", "Identified expected (use help)", ""},
        {"+", "Identified expected (use help)", ""},
        {"offset", nullptr, "Offset is 0x0\n"},
        {"validate", "Not initialized - use validate init", ""},
        {"validate stat", "Not initialized - use validate init", ""},
        {"validate none", nullptr, ""},
        {"stat", nullptr,
         "regCacheHit = 0\nregCalculate = 0\nmemRead = 0\nfix_memRead = 0\nfix_GNU_CFA_on_BX = 0\n"},
        {"5", nullptr, " 0: 0x00001010\n     cfa = 0x20000F08\n 1: 0x00002021\n     cfa = 0x20000F18\n"},
        {"1", nullptr, " 0: 0x00001010\n     cfa = 0x20000F08\n"},
        {"0", nullptr, ""},
    };
    for (const Case& c : cases) {
        const char* error = run(c.command);
        // EXPECT_STREQ takes two null pointers as equal, so a null in the table means that the
        // command must succeed.
        EXPECT_STREQ(error, c.error) << c.command;
        EXPECT_EQ(printed, c.output) << c.command;
    }
}

TEST_F(OrvCallStackTest, StatisticsCountAndAreZeroedByStatInit) {
    linkAndLoad();
    ASSERT_EQ(run("2"), nullptr);
    // "stat init" prints the counters before it clears them: this output still shows what "2"
    // counted, and the next "stat" shows the zeros.
    ASSERT_EQ(run("stat init"), nullptr);
    EXPECT_NE(printed.find("regCalculate = "), std::string::npos);
    EXPECT_EQ(printed.find("regCalculate = 0\n"), std::string::npos) << printed;
    // The newline in front ties the match to the start of a line. Without it the search would also
    // hit "fix_memRead = 0".
    EXPECT_EQ(printed.find("\nmemRead = 0\n"), std::string::npos) << printed;
    ASSERT_EQ(run("stat"), nullptr);
    EXPECT_EQ(printed,
              "regCacheHit = 0\nregCalculate = 0\nmemRead = 0\nfix_memRead = 0\nfix_GNU_CFA_on_BX = 0\n");
}

TEST_F(OrvCallStackTest, AListingStopsWhereTheWalkMakesNoProgress) {
    linkAndLoad();
    // The caller returns to itself with the stack unchanged: it is listed, its caller is not.
    section.fde(0, 0x3000, 0x40, {});
    // The file loaded above was written before this FDE was added, so the engine gets the extended
    // bytes directly.
    stack.engine().setSection(section.bytes().data(), static_cast<std::uint32_t>(section.bytes().size()),
                              false);
    // The function at 0x3000 moves nothing, so its CFA is the plain stack pointer 0x20000F00 and
    // its caller's address is lr, 0x3001. That address lies in the same function and unwinds to
    // itself with the same CFA, so the listing ends after two of the four requested frames.
    emu.registers(callStackTop, 0x3001, 0x3000);
    ASSERT_EQ(run("4"), nullptr);
    EXPECT_EQ(printed, " 0: 0x00003000\n     cfa = 0x20000F00\n 1: 0x00003001\n     cfa = 0x20000F00\n");
}

TEST_F(OrvCallStackTest, OffsetShiftsEveryFde) {
    linkAndLoad();
    ASSERT_EQ(run("offset 0x100"), nullptr);
    EXPECT_EQ(printed, "Offset is 0x100\n");
    ASSERT_EQ(run("offset"), nullptr);
    EXPECT_EQ(printed, "Offset is 0x100\n");
    std::uint32_t fde = 0;
    EXPECT_FALSE(stack.engine().findFde(0x1000, fde));
    EXPECT_TRUE(stack.engine().findFde(0x1100, fde));
    // The last address of the second function: 0x2000 + 0x40 - 1 + 0x100.
    EXPECT_TRUE(stack.engine().findFde(0x213F, fde));
    ASSERT_EQ(run("dump all"), nullptr);
    EXPECT_NE(printed.find("  NOTE: Offset is set to 0x00000100 (initial_location is changed).\n"),
              std::string::npos);
    // 256 is 0x100 in decimal. The command sets the offset and does not add to it, or the answer
    // would be 0x200.
    ASSERT_EQ(run("offset 256"), nullptr);
    EXPECT_EQ(printed, "Offset is 0x100\n");
    // The symbol server's offset arrives with loading.
    ASSERT_EQ(stack.loadSymbols(file.c_str(), 0x20, "bin"), nullptr);
    ASSERT_EQ(run("offset"), nullptr);
    EXPECT_EQ(printed, "Offset is 0x20\n");
}

TEST_F(OrvCallStackTest, DumpPrintsOneAddressTheCurrentPcOrAll) {
    // Loading works without an emulator. Only the bare "dump" needs one, as it asks for the
    // current PC.
    ASSERT_EQ(stack.loadSymbols(file.c_str(), 0, "COMPILER=GNU bin"), nullptr);
    EXPECT_STREQ(run("dump"), "Cannot read current PC");
    ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
    const auto fdes = [](const std::string& text) {
        int count = 0;
        for (std::size_t at = text.find("FDE at offset"); at != std::string::npos;
             at = text.find("FDE at offset", at + 1))
            ++count;
        return count;
    };
    ASSERT_EQ(run("dump all"), nullptr);
    // A search from the right that starts at position 0 can match only there, so this tests the
    // beginning of the text.
    EXPECT_EQ(printed.rfind("Dump of CSA table:\n", 0), 0u) << printed;
    EXPECT_EQ(fdes(printed), 2);
    ASSERT_EQ(run("dump 0x2010"), nullptr);
    EXPECT_EQ(fdes(printed), 1);
    // Offsets are positions in the section: the CIE takes the first 16 bytes and the first FDE the
    // next 24, so the second FDE stands at 40.
    EXPECT_NE(printed.find("FDE at offset=0x28 (40)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("    initial_location=0x2000 (8192)\n"), std::string::npos) << printed;
    // The factor is printed as 32 raw bits and as a signed number, so -4 appears as 0xFFFFFFFC.
    EXPECT_NE(printed.find("        data_alignment_factor=0xFFFFFFFC (-4)\n"), std::string::npos) << printed;
    ASSERT_EQ(run("dump"), nullptr); // the PC stands in the first function
    EXPECT_NE(printed.find("FDE at offset=0x10 (16)"), std::string::npos) << printed;
    EXPECT_EQ(fdes(printed), 1);
    // No function covers this address. That is no error, and only the heading is printed.
    ASSERT_EQ(run("dump 0x9000"), nullptr);
    EXPECT_EQ(printed, "Dump of CSA table:\n");
    // A dump ends by dropping the linked output stream.
    TextTerminal linked;
    ASSERT_TRUE(stack.AttachInterface("OS", &linked));
    ASSERT_EQ(run("dump all"), nullptr);
    EXPECT_EQ(stack.engine().output(), nullptr);
    // The check option walks the table silently.
    ASSERT_EQ(stack.loadSymbols(file.c_str(), 0, "check bin"), nullptr);
    ASSERT_EQ(run("dump all"), nullptr);
    EXPECT_EQ(printed, "Checking CSA table.\n");
}

TEST_F(OrvCallStackTest, LoadingEnablesUnloadingDisablesAndFailuresKeepTheState) {
    linkAndLoad();
    EXPECT_TRUE(stack.isEnabled());
    ASSERT_EQ(run("disable"), nullptr);
    EXPECT_FALSE(stack.isEnabled());
    ASSERT_EQ(run("Enable"), nullptr);
    EXPECT_TRUE(stack.isEnabled());
    // A failed load must neither disable the object nor drop its frames; the walk to the second
    // frame below shows that they are still there.
    EXPECT_STREQ(stack.loadSymbols("/no/such/file.elf", 0, "COMPILER=GNU"), "Cannot load symbols");
    EXPECT_TRUE(stack.isEnabled());
    EXPECT_EQ(stack.getFramePC(1), 0x2021u); // what was loaded stays
    EXPECT_STREQ(run("init"), "Name of ELF file must be specified");
    EXPECT_STREQ(run("bogus"), "Unknown sub-command (use help)");
    EXPECT_TRUE(stack.isEnabled());
    ASSERT_EQ(run("offset 0x10"), nullptr);
    EXPECT_STREQ(run("validate"), "Not initialized - use validate init");
    ASSERT_EQ(run("offset"), nullptr);
    EXPECT_EQ(printed, "Offset is 0x10\n");
    ASSERT_EQ(run("term"), nullptr);
    EXPECT_FALSE(stack.isEnabled());
    // Asks for enabling once more, so that the disabled state checked below comes from the load
    // and is no leftover of "term".
    ASSERT_EQ(run("enable"), nullptr);
    // Without frame information the object must not be asked for frames.
    EXPECT_EQ(stack.loadSymbols(nullptr, 0, nullptr), nullptr);
    EXPECT_FALSE(stack.isEnabled());
    EXPECT_FALSE(stack.engine().hasSection());
}

TEST_F(OrvCallStackTest, InitLoadsTheElfFilesFrameSectionWithoutEnabling) {
    const std::string elf = std::string(KIV_ELF_FIXTURES) + "/le_O0.elf";
    if (!std::ifstream(elf))
        KIV_TOOL_MISSING() << "the cross compiler is missing";
    ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
    ASSERT_EQ(run(("init " + elf).c_str()), nullptr);
    EXPECT_EQ(printed, "Loading " + elf + " ...\n");
    // Unlike loadSymbols(), "init" leaves the object disabled; enabling is a step of its own.
    EXPECT_FALSE(stack.isEnabled());
    EXPECT_TRUE(stack.engine().hasSection());
    // A file without the section fails and keeps what was loaded.
    EXPECT_STREQ(run(("init " + file).c_str()), "Cannot load .debug_frame");
    EXPECT_TRUE(stack.engine().hasSection());
}

TEST_F(OrvCallStackTest, LinksAreTakenByNameWithoutCase) {
    FunctionTable symbols;
    EXPECT_TRUE(stack.AttachInterface("iorvemu", emu.emu));
    EXPECT_TRUE(stack.AttachInterface("IORVSYM", &symbols));
    EXPECT_FALSE(stack.AttachInterface("IOrvTerminal", &out));
    EXPECT_FALSE(stack.AttachInterface(nullptr, &out));
    EXPECT_EQ(stack.AcquireInterface("IOrvEmu"), static_cast<IOrvInterface*>(emu.emu));
    EXPECT_EQ(stack.AcquireInterface("iorvsym"), static_cast<IOrvInterface*>(&symbols));
    EXPECT_EQ(stack.AcquireInterface("IOrvCallStack"), nullptr);
    EXPECT_EQ(stack.AcquireInterface(nullptr), nullptr);
    EXPECT_STREQ(stack.InterfaceName(), "IOrvCallStack");
    EXPECT_EQ(stack.InterfaceVersion(), 100);
    EXPECT_STREQ(stack.Name(), "OrvCallStack");
    EXPECT_STREQ(stack.Init(0, 0), "Not implemented");
    // Linking null takes the emulator away. With neither registers nor frames to read, the queries
    // answer 0 or false.
    EXPECT_TRUE(stack.AttachInterface("IOrvEmu", nullptr));
    EXPECT_EQ(stack.getFramePC(0), 0u);
    EXPECT_EQ(stack.getFrameCFA(0), 0u);
    std::uint32_t value = 0;
    EXPECT_FALSE(stack.unwind(0, 15, &value));
}

TEST_F(OrvCallStackTest, OneLockServesTheWindowTheUnwinderAndTheCommandThread) {
    linkAndLoad();
    // The threads only count mismatches. The assertion runs after the joins, so a failure is
    // reported once, from the test's own thread.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                stack.OnEvent(0, nullptr);
                // Another thread's event may fall between the two queries. Registers and stack
                // stay the same, so the answers must too: the second frame's CFA is 0x20000F00 + 8
                // + 16.
                if (stack.getFramePC(1) != 0x2021u || stack.getFrameCFA(1) != callStackTop + 24)
                    ++wrong;
            }
        });
    threads.emplace_back([&] {
        TextTerminal mine;
        for (int i = 0; i < 200; ++i)
            if (stack.Execute("stat", &mine) != nullptr)
                ++wrong;
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
