// Loading the demo program into flash as a user does: Krestovan on the demo configuration, its target's
// flash programming enabled with FLASH LOAD, the flash module of the program folder and, beside it, the
// flash programmer stand-in, whose faults and device the test writes into its folder and whose flash it
// reads back from there. The demo's code is 0x150 bytes at 0: one whole sector of 0x100 bytes, which
// goes to the programmer at once, and the last 0x50 bytes, held in the sector cache until the load's end.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "OracleTool.h"
#include "ProgramFolderCopy.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t sector = 0x100;
constexpr const char* loadFailed = "Error: Outstanding flash operation cannot be completed.\n";

class FlashLoadE2E : public ::testing::Test {
protected:
    void SetUp() override {
        elf_ = (fs::path(KIV_BIN_DIR) / "demo" / "demo.elf").string();
        if (!fs::exists(elf_) || !fs::exists("/usr/bin/arm-none-eabi-objcopy"))
            KIV_TOOL_MISSING() << "the demo program is built where the cross tools are installed";
        isolateProgramRuns(dir_);
        copyProgramFolder(KIV_BIN_DIR, bin());
        fs::create_hard_link(KIV_FLASH_PROGRAMMER, bin() / "OrvFlashDll.so");
        fs::create_directories(dir_.file("run"));
        fs::create_directories(dir_.file("sim"));
        writeDemoConfiguration(bin(), dir_.file("run"), dir_.file("cache"));
        // What the load puts into flash, as the cross tools see the program.
        bool ok = false;
        captureOutput({"arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", elf_, dir_.file("code.bin")},
                      &ok);
        ASSERT_TRUE(ok);
        code_ = bytes(dir_.file("code.bin"));
        ASSERT_EQ(code_.size(), 0x150u) << "the cases below are laid out for the demo's code";
    }
    fs::path bin() const { return dir_.file("bin"); }

    // The stand-in's device: 16 sectors of 0x100 bytes at 0; each fault one line "fault <op> <after> <text>".
    void setUpProgrammer(const std::vector<std::string>& faults) {
        std::ofstream setup(dir_.file("sim/setup"));
        setup << "type ROAD 0x0 16 0x100 0\n";
        for (const std::string& fault : faults)
            setup << "fault " << fault << "\n";
    }
    // Runs the commands after enabling the load into flash; each command's output in order.
    std::vector<std::string> run(const std::vector<std::string>& commands) {
        std::vector<std::string> all = {"ONERROR IGNORE", "FLASH LOAD ENABLE",
                                        "FLASH LOAD OPTIONS \"-flash ROAD@0x0\""};
        all.insert(all.end(), commands.begin(), commands.end());
        std::string macro = "LOG " + dir_.file("run/session.log") + "\n";
        for (const std::string& command : all)
            macro += command + "\n";
        macro += "LOG OFF\nQUIT\n";
        ::setenv("KIV_FLASH_SIM", dir_.file("sim").c_str(), 1);
        runDemoMacro(bin(), dir_.file("run"), macro);
        ::unsetenv("KIV_FLASH_SIM");
        std::vector<std::string> outputs = sessionOutputs(readWholeFile(dir_.file("run/session.log")), all);
        return std::vector<std::string>(outputs.begin() + 3, outputs.end());
    }
    std::vector<std::uint8_t> flash(std::uint32_t from, std::uint32_t to) {
        const std::vector<std::uint8_t> all = bytes(dir_.file("sim/ROAD.flash"));
        return all.size() >= to ? std::vector<std::uint8_t>(all.begin() + from, all.begin() + to)
                                : std::vector<std::uint8_t>{};
    }
    std::vector<std::uint8_t> codeBytes(std::uint32_t from, std::uint32_t to) const {
        return std::vector<std::uint8_t>(code_.begin() + from, code_.begin() + to);
    }
    static std::vector<std::uint8_t> bytes(const std::string& file) {
        const std::string text = readWholeFile(file);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }

    ShellTempDir dir_;
    std::string elf_;
    std::vector<std::uint8_t> code_;
};

TEST_F(FlashLoadE2E, AProgramLoadedIntoFlashIsWhatTheCrossToolsSee) {
    setUpProgrammer({});
    const std::vector<std::string> outputs = run({"LOAD " + elf_, "ECHO after=[$$cmderror]"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(outputs[0].find(" loaded\n"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[1], "after=[0]\n");
    EXPECT_EQ(flash(0, 0x150), code_);
    EXPECT_EQ(flash(0x150, 2 * sector), std::vector<std::uint8_t>(2 * sector - 0x150, 0xFF));
}

// The last sector fails at the end of the load: in the write, its erase or the read of the rest of it.
// Each load says so with the programmer's own text, sets $$cmderror, says no "loaded", and the macro goes
// on; the optional macro hooks around the load, which have no macro here, say nothing in its log.
TEST_F(FlashLoadE2E, ALoadWhoseLastSectorFailsSaysSoWithTheProgrammersText) {
    const std::string bin = dir_.file("code.bin");
    struct FailedLoad {
        std::string command;
        std::string fault;
        std::string text;
        bool firstSectorWritten;
    };
    const FailedLoad cases[] = {
        {"LOAD " + elf_, "Program 1 sector write failed", "sector write failed.", true},
        {"LOAD " + elf_ + " /VERIFY", "Program 1 sector write failed", "sector write failed.", true},
        {"LOAD BIN " + bin + " 0x0", "Program 1 sector write failed", "sector write failed.", true},
        {"LOAD " + elf_, "Erase 1 erase failed", "erase failed.", true},
        {"LOAD " + elf_, "Read 0 read failed", "read failed.", true},
    };
    for (const FailedLoad& c : cases) {
        SCOPED_TRACE(c.command + " with " + c.fault);
        fs::remove_all(dir_.file("sim"));
        fs::create_directories(dir_.file("sim"));
        setUpProgrammer({c.fault});
        const std::vector<std::string> outputs = run({c.command, "ECHO after=[$$cmderror]"});
        ASSERT_FALSE(HasFatalFailure());
        const std::string& said = outputs[0];
        EXPECT_NE(said.find(loadFailed), std::string::npos) << said;
        EXPECT_NE(said.find("\nFlash log:\n" + c.text + "\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("loaded"), std::string::npos) << said;
        EXPECT_EQ(said.find("Memory read error"), std::string::npos) << said;
        EXPECT_EQ(said.find("Missing macro file name"), std::string::npos) << said;
        EXPECT_EQ(outputs[1], "after=[1]\n");
        if (c.firstSectorWritten) {
            EXPECT_EQ(flash(0, sector), codeBytes(0, sector));
        }
        EXPECT_EQ(flash(sector, 0x150), std::vector<std::uint8_t>(0x50, 0xFF))
            << "the last sector is not programmed";
    }
}

// A memory map that does not fit the options, or holds more regions than the programmer's table, is
// refused when it is set, with the reason; the map before it stays, and the next load uses it.
TEST_F(FlashLoadE2E, AMemoryMapThatDoesNotFitOrHasTooManyRegionsIsRefusedWhenSet) {
    setUpProgrammer({});
    // The RAM's address is at the place where a cut at 255 characters would change it.
    std::string tooLong = "-flash ROAD@0x0";
    while (tooLong.size() < 240)
        tooLong += " -ram 16@0x30000000";
    tooLong += " -ram 4K@0x20001000";
    ASSERT_GT(tooLong.size(), 255u);
    std::string eleven = "-flash ROAD@0x0";
    for (int i = 0; i < 10; ++i)
        eleven += " -ram 16@0x3000" + std::to_string(i) + "000";
    const std::vector<std::string> outputs = run({
        "FLASH LOAD OPTIONS \"" + tooLong + "\"",
        "ECHO long=[$$cmderror]",
        "ONERROR CLEAR",
        "FLASH LOAD OPTIONS \"" + eleven + "\"",
        "ECHO eleven=[$$cmderror]",
        "FLASH LOAD",
        "LOAD " + elf_,
    });
    ASSERT_FALSE(HasFatalFailure());
    // Each refusal is a failed command: the shell adds its own line.
    EXPECT_EQ(outputs[0].rfind("ERROR: The flash options are longer than 255 characters.\n", 0), 0u)
        << outputs[0];
    EXPECT_EQ(outputs[1], "long=[1]\n");
    EXPECT_EQ(outputs[3].rfind("ERROR: The flash programmer refused the memory map: Flash config error : too "
                               "many regions defined (max=10).\n",
                               0),
              0u)
        << outputs[3];
    EXPECT_EQ(outputs[4], "eleven=[1]\n");
    EXPECT_NE(outputs[5].find("Options:     '-flash ROAD@0x0'\n"), std::string::npos) << outputs[5];
    EXPECT_NE(outputs[6].find(" loaded\n"), std::string::npos) << outputs[6];
    EXPECT_EQ(flash(0, 0x150), code_);
}

} // namespace
