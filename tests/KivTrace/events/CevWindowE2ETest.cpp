// The bus events window in the program itself: Krestovan on the demo configuration refuses the window
// for the demo target, whose processor has no events description, and opens it once the processor is
// given the window fixture's description, while EVT lines change the setup under the open window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "../../shell/DemoMacroRun.h"
#include "../../shell/ShellTestSupport.h"

namespace {

namespace fs = std::filesystem;

bool listsEventsWindow(const std::vector<std::string>& titles) {
    return std::any_of(titles.begin(), titles.end(), [](std::string title) {
        std::transform(title.begin(), title.end(), title.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return title.find("demo:cevui") != std::string::npos;
    });
}

std::string runMacro(ShellTempDir& dir, const fs::path& run, const std::string& commands) {
    writeDemoConfiguration(KIV_BIN_DIR, run, dir.file("cache"));
    runDemoMacro(KIV_BIN_DIR, run,
                 "LOG " + (run / "session.log").string() + "\n" + commands + "LOG OFF\nQUIT\n");
    return readWholeFile(run / "session.log");
}

TEST(KivTraceEventsE2E, TheDemoTargetOpensItsEventsWindow) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    // The shipped Cortex brings its event unit, so the window opens from the shipped program folder.
    const std::string log = runMacro(dir, run, "ONERROR IGNORE\nWINOPEN Demo:CEVUI\nWINORDER\n");
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    EXPECT_EQ(log.find("ERROR: The cevui window is not available for target Demo"), std::string::npos);
    const auto orders = windowOrders(log);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_TRUE(listsEventsWindow(orders[0]));
}

TEST(KivTraceEventsE2E, EvtLinesChangeTheSetupUnderTheOpenWindow) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    // Definitions are looked for in the program's working folder first.
    std::string config = readWholeFile(fs::path(KIV_BIN_DIR) / "def" / "Config.def");
    const std::string at = "Defcpu = \"CortexM3\";";
    const std::size_t place = config.find(at);
    ASSERT_NE(place, std::string::npos);
    config.insert(place + at.size(), " Defevt = \"Events\";");
    std::ofstream((run / "Config.def").string()) << config;
    std::ofstream((run / "Eventsevt.def").string())
        << readWholeFile(fs::path(KIV_TEST_DATA_DIR) / "events" / "window.def");

    const fs::path saved = run / "after.evt";
    const std::string log =
        runMacro(dir, run,
                 "WINOPEN Demo:CEVUI\nWINORDER\nEVT Cnt = Ev\nREFRESH\nWINUPDATE\nEVT save " +
                     saved.string() + "\nWINCLOSE Demo:CEVUI.1\nWINORDER\n");
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const auto orders = windowOrders(log);
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_TRUE(listsEventsWindow(orders[0]));
    EXPECT_FALSE(listsEventsWindow(orders[1]));
    EXPECT_NE(readWholeFile(saved).find("evt Cnt=Ev\n"), std::string::npos);
}

} // namespace
