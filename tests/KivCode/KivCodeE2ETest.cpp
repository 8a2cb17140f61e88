// The source window in the program itself: Krestovan on the demo configuration opens the demo target's
// source window, stops the demo program at its breakpoint on record, lists its windows, and closes and
// opens the window again; what the window keeps in the configuration's profile comes back.

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../shell/DemoMacroRun.h"
#include "../shell/ShellTestSupport.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;

TEST(KivCodeWindowE2E, TheDemoTargetsSourceWindowShowsTheProgramAndKeepsItsSettings) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const std::string elf = (bin / "demo" / "demo.elf").string();
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    // The demo configuration with a symbol cache of the test's own, and the source window's settings as
    // an earlier session left them: source mode, a tab width of 5.
    writeDemoConfiguration(bin, run, dir.file("cache"),
                           "\n[DEMO]\nSource.1.ViewMode=4\nSource.1.TabWidth=5\n");

    const std::string macro = "LOG " + (run / "session.log").string() + "\nLOAD " + elf +
                              "\nWINOPEN Demo:SOURCE\n"
                              // The windows check their servers and repaint before they are listed.
                              "BREAK SET record\nGO\nWTS 5s\nREFRESH\nWINUPDATE\nWINORDER\n"
                              "WINCLOSE Demo:source.1\nWINORDER\nWINOPEN Demo:SOURCE\n"
                              "REFRESH\nWINUPDATE\nWINORDER\nLOG OFF\nQUIT\n";
    runDemoMacro(bin, run, macro);
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = readWholeFile(run / "session.log");
    SCOPED_TRACE(log);
    const auto orders = windowOrders(log);
    ASSERT_EQ(orders.size(), 3u);
    const auto sourceWindow = [](const std::vector<std::string>& titles) {
        for (const std::string& title : titles)
            if (title.rfind("Demo:source.1 - ", 0) == 0)
                return title;
        return std::string();
    };
    // Source mode as the settings say, on the file of the program counter.
    const Regex shown(R"(Demo:source\.1 - source mode \{.*demo\.c\})");
    EXPECT_TRUE(regexMatch(sourceWindow(orders[0]), shown)) << sourceWindow(orders[0]);
    EXPECT_EQ(sourceWindow(orders[1]), "");
    EXPECT_TRUE(regexMatch(sourceWindow(orders[2]), shown)) << sourceWindow(orders[2]);
    // What the window wrote when it closed, for the next time it opens.
    const std::string stored = readWholeFile(run / "demo.ini");
    for (const char* setting : {"ViewMode=4", "TabWidth=5", "FollowPC=1"})
        EXPECT_TRUE(regexSearch(stored, Regex(std::string("\\n[Ss]ource\\.1\\.") + setting))) << setting;
}

} // namespace
