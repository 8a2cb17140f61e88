// The performance window in the program itself: Krestovan on the demo configuration, started as a process
// of its own with a macro on its command line. The demo's emulator has no measuring hardware, so its
// target does not offer performance analysis and the window is refused, by name as by kind, while a
// window the target does offer opens beside it and the program ends by itself. With the test emulator
// library, which has measuring hardware, as the target's emulator the window opens.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../shell/DemoMacroRun.h"
#include "../../shell/ShellTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(KivPerfAnlE2E, TheDemoTargetRefusesThePerformanceWindow) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const std::string elf = (bin / "demo" / "demo.elf").string();
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    writeDemoConfiguration(bin, run, dir.file("cache"));

    // A refused window is a failed command: the macro goes on past it only when told to.
    const std::string macro = "LOG " + (run / "session.log").string() + "\nONERROR IGNORE\nLOAD " + elf +
                              "\nBREAK SET record\nGO\nWTS 5s\n"
                              "WINOPEN Demo:PERFORMANCEANALYSIS\nWINOPEN Demo:performanceanalysis\n"
                              "WINOPEN Demo:MEMORY\n"
                              // A window command returns once the user-interface thread has opened or
                              // refused the window, so the order listed next shows every outcome.
                              "REFRESH\nWINUPDATE\nWINORDER\nLOG OFF\nQUIT\n";
    runDemoMacro(bin, run, macro);
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = readWholeFile(run / "session.log");
    SCOPED_TRACE(log);
    // Each refusal is said, in either spelling of the kind.
    std::size_t said = 0;
    for (std::size_t at = 0; (at = log.find("ERROR: Target does not support Performance Analysis", at)) !=
                             std::string::npos;
         ++at)
        ++said;
    EXPECT_EQ(said, 2u);
    const auto orders = windowOrders(log);
    ASSERT_EQ(orders.size(), 1u);
    const std::vector<std::string>& titles = orders[0];
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Demo:memory.1"), titles.end());
    for (const std::string& title : titles)
        EXPECT_EQ(title.find("erformance"), std::string::npos) << title;
}

TEST(KivPerfAnlE2E, ATargetWithMeasuringHardwareOpensThePerformanceWindow) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    writeDemoConfiguration(bin, run, dir.file("cache"));
    // Definitions are looked for in the working folder first: there the Cortex family's emulator is the
    // test emulator library.
    std::string config = readWholeFile(bin / "def" / "Config.def");
    const std::string dll = "Dll = \"Voidrel\";";
    ASSERT_NE(config.find(dll), std::string::npos);
    config.replace(config.find(dll), dll.size(), "Dll = \"" + std::string(KIV_TESTLIB_DIR) + "/VioEmu.so\";");
    std::ofstream((run / "Config.def").string()) << config;

    runDemoMacro(bin, run,
                 "LOG " + (run / "session.log").string() +
                     "\nWINOPEN Demo:PERFORMANCEANALYSIS\nREFRESH\nWINUPDATE\nWINORDER\nLOG OFF\nQUIT\n");
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = readWholeFile(run / "session.log");
    SCOPED_TRACE(log);
    const auto orders = windowOrders(log);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_NE(std::find(orders[0].begin(), orders[0].end(), "Demo:performanceanalysis"), orders[0].end());
}

} // namespace
