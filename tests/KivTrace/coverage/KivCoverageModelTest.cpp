// The coverage window without widgets: which buttons each state allows, the command texts its options
// make, a command run against the real server with its progress, and the settings it keeps.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "CoverageServerStub.h"
#include "KivTrace/coverage/CvrProgress.h"
#include "KivTrace/coverage/KivCoverageModel.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "KivTrace/coverage/OrvCvrgServerCommands.h"
#include "ScriptedMonitor.h"
#include "StubCvrgMon.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "platform/Profile.h"

namespace {

using M = KivCoverageModel;

// A server in a given state, recording the commands it is sent and answering with a scripted text.
class ScriptedServer : public CoverageServerStub {
public:
    std::int32_t getState() override { return state; }
    // Runs the hook after recording the command and before answering, so progress reported from
    // the hook falls inside the model's run.
    const char* execute(const char* command, std::ostream*) override {
        commands.push_back(command);
        if (during)
            during();
        return answer;
    }
    // One of the letters in the button table below; a test sets it directly instead of sending
    // commands.
    std::int32_t state = 'D';
    // A null answer means that the command succeeded, and the model turns it into an empty text.
    const char* answer = nullptr;
    std::function<void()> during;
    std::vector<std::string> commands;
};

// The real server over a monitor that has everything loaded and nothing covered.
struct RealServer {
    RealServer() { server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor)); }
    StubCvrgMon monitor;
    OrvCvrgServer server;
    OrvCvrgServerCommands commands{server};
};

TEST(KivCoverageModel, ButtonsFollowTheServersState) {
    const int buttons[] = {M::IDC_ENABLE,  M::IDC_DISABLE, M::IDC_CLEAR, M::IDC_REFRESH,
                           M::IDC_SUSPEND, M::IDC_SAVE,    M::IDC_LOAD};
    struct Case {
        int state; // 0: no server
        // In the order of the button array above.
        std::vector<bool> enabled;
    };
    const Case cases[] = {
        {0, {false, false, false, false, false, false, false}},
        {'D', {true, false, false, false, false, false, false}},
        {'S', {true, true, true, true, false, false, false}},
        {'E', {false, true, true, true, true, true, true}},
        {'A', {false, true, true, true, true, false, false}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.state);
        ScriptedServer server;
        server.state = each.state;
        M model;
        // Zero leaves the lookup unset, which is how a window without a server looks to the model.
        if (each.state != 0)
            model.serverLookup = [&] { return &server; };
        for (std::size_t i = 0; i < std::size(buttons); ++i)
            EXPECT_EQ(model.isEnabled(buttons[i]), each.enabled[i]) << buttons[i];
        // State 'S' also allows Enable but needs no note, so the note can't be tied to the button
        // alone.
        EXPECT_EQ(model.enableNeedsNote(), each.state == 0 || each.state == 'D');
    }
}

TEST(KivCoverageModel, OptionsMakeTheCommandTexts) {
    M model;
    // "Add new data to existing one" keeps the data on Enable as on Load and Refresh.
    EXPECT_EQ(model.enableCommand(), "enable");
    EXPECT_EQ(model.refreshCommand(), "refresh");
    EXPECT_EQ(model.loadCommand("/tmp/my runs/a.cvr"), "load \"/tmp/my runs/a.cvr\"");
    model.addData = 1;
    EXPECT_EQ(model.enableCommand(), "enable /add");
    EXPECT_EQ(model.refreshCommand(), "refresh /add");
    EXPECT_EQ(model.loadCommand("a.cvr"), "load \"a.cvr\" /add");

    struct Case {
        // Lines, time and address send an option when they are off, sources and neg when they are
        // on. The row 1, 0, 0, 1, 1 thus gives just /notime and /neg, and the options keep one
        // fixed order.
        int lines, time, sources, addr, neg;
        const char* options;
    };
    const Case cases[] = {
        {0, 1, 1, 1, 0, " /nofiles /sources"}, // the window's first options
        {1, 1, 0, 1, 0, ""},
        {0, 0, 1, 0, 1, " /nofiles /notime /sources /noaddr /neg"},
        {1, 0, 0, 1, 1, " /notime /neg"},
    };
    for (const Case& each : cases) {
        model.saveLines = each.lines;
        model.saveTime = each.time;
        model.saveSources = each.sources;
        model.saveAddr = each.addr;
        model.saveNeg = each.neg;
        EXPECT_EQ(model.saveCommand("r.cvr"), std::string("save \"r.cvr\"") + each.options);
    }
}

TEST(KivCoverageModel, CommandsRunOnTheRealServerAndTheStateLineFollows) {
    RealServer real;
    M model;
    // Without a server nothing runs and the first state text stays.
    EXPECT_EQ(model.run("enable", {}), "");
    // The tick returns whether it changed what the window shows. The one after the lookup is set
    // reports the new server, and the next finds nothing new.
    EXPECT_FALSE(model.tick());
    EXPECT_EQ(model.statusText, "Disabled");

    model.serverLookup = [&] { return &real.commands; };
    EXPECT_TRUE(model.tick());
    EXPECT_FALSE(model.tick());
    EXPECT_EQ(model.run(model.enableCommand(), {}), "");
    EXPECT_EQ(real.server.State(), 'E');
    EXPECT_EQ(model.statusText, "Enabled (0 ranges)");
    real.server.AddRange(0x100, 0x1FF, 1);
    real.server.AddRange(0x300, 0x3FF, 1);
    // The ranges are added behind the model's back, so the change count is moved for the next tick
    // to notice them.
    real.server.BumpChangeCount(1);
    EXPECT_TRUE(model.tick());
    EXPECT_EQ(model.statusText, "Enabled (2 ranges)");

    // A path with blanks is saved and loaded back; each becomes the recent name.
    TempFolder folder;
    const std::string path = folder.file("two runs.cvr");
    // The path is given a second time beside the command, because the model keeps it as the recent
    // name once the command has succeeded.
    EXPECT_EQ(model.runOnFile(model.saveCommand(path), path, {}), "");
    EXPECT_EQ(model.recentName, path);
    // Emptying the server first makes the two ranges below proof that the file was read.
    EXPECT_EQ(model.run("clear", {}), "");
    EXPECT_EQ(model.statusText, "Enabled (0 ranges)");
    EXPECT_EQ(model.runOnFile(model.loadCommand(path), path, {}), "");
    EXPECT_EQ(model.statusText, "Enabled (2 ranges)");

    // Refused while the target runs: the recent name stays.
    real.server.RunStarted();
    // The state changed outside a command, so the model has to be told to look again.
    model.updateControls();
    EXPECT_EQ(model.statusText, "Active");
    const std::string other = folder.file("other.cvr");
    EXPECT_EQ(model.runOnFile(model.saveCommand(other), other, {}), "Coverage is active");
    EXPECT_EQ(model.recentName, path);
    // The server refuses before anything is written.
    EXPECT_FALSE(std::filesystem::exists(other));
}

// After a run the server holds nothing until it is asked: the state line counts what the run covered
// all the same, as a listing would find it, without Refresh.
TEST(KivCoverageModel, TheStateLineCountsWhatARunCoveredOnceItStops) {
    ScriptedMonitor monitor;
    OrvCvrgServer server;
    server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor));
    OrvCvrgServerCommands commands{server};
    M model;
    model.serverLookup = [&] { return &commands; };
    EXPECT_EQ(model.run("enable", {}), "");
    server.RunStarted();
    EXPECT_TRUE(model.tick());
    EXPECT_EQ(model.statusText, "Active");
    // Coverage is put into the monitor and not into the server, so the count of three below can
    // only come from asking the monitor after the stop. The last range ends at the top of the
    // address space.
    monitor.cover(0x400, 0x4FF);
    monitor.cover(0x12000, 0x12003);
    monitor.cover(0xFFFF0, 0xFFFFF);
    server.RunStopped();
    EXPECT_TRUE(model.tick());
    EXPECT_EQ(model.statusText, "Enabled (3 ranges)");
    std::ostringstream listing;
    EXPECT_EQ(server.Execute("list", &listing), nullptr);
    // The listing comes after the tick and has to agree with the number already shown.
    EXPECT_EQ(listing.str(), "0x400,0x4FF\n0x12000,0x12003\n0xFFFF0,0xFFFFF\n");
}

TEST(KivCoverageModel, ProgressReachesTheWindowOnlyWhileItsCommandRuns) {
    std::int64_t now = 100;
    CvrProgress& progress = CvrProgress::instance();
    progress.setClock([&] { return now; });
    ScriptedServer server;
    server.state = 'E';
    server.during = [&] {
        // The report at second 100 shows nothing and the one at 101 does, so exactly one text
        // reaches the window.
        progress.report(1, 0x1400);
        now += 1;
        progress.report(1, 0x1800);
    };
    M model;
    model.serverLookup = [&] { return &server; };
    std::vector<std::string> shown;
    EXPECT_EQ(model.run("refresh", [&](const std::string& text) { shown.push_back(text); }), "");
    EXPECT_EQ(shown, std::vector<std::string>{"Scanning coverage data at 0x1800 ..."});
    now += 5;
    // By now it is second 106, late enough for another text, so the silence shows that the run
    // removed its callback when it ended.
    progress.report(1, 0x2000);
    EXPECT_EQ(shown.size(), 1u);
    // The progress object is shared by the whole process and its clock refers to a local variable,
    // so it must not outlive this test.
    progress.setClock(nullptr);
}

TEST(KivCoverageModel, SettingsAreKeptUnderCvrgWin) {
    TempFolder folder;
    { std::ofstream(folder.file("kiv.ini")) << ""; }
    platform::Profile profile(folder.file("kiv.ini"));
    KivConfig config("KivCoverageModelTest.config", "GLOBAL", profile);
    M first;
    // Reading from an empty configuration leaves the defaults: time, sources and address on.
    first.readSettings(config);
    EXPECT_EQ(first.saveTime, 1);
    EXPECT_EQ(first.saveSources, 1);
    EXPECT_EQ(first.saveAddr, 1);
    EXPECT_EQ(first.recentName, "");

    // Each option is set to the opposite of its default, so a key that is not written or not read
    // back shows up.
    first.addData = 1;
    first.saveTime = 0;
    first.saveSources = 0;
    first.saveAddr = 0;
    first.saveLines = 1;
    first.saveNeg = 1;
    first.recentName = "/w/my runs/a.cvr";
    first.writeSettings(config);
    const struct {
        const char* key;
        std::int32_t value;
    } stored[] = {{"Add", 1},      {"SaveTime", 0},  {"SaveSources", 0},
                  {"SaveAddr", 0}, {"SaveLines", 1}, {"SaveNeg", 1}};
    for (const auto& each : stored) {
        // No option is stored as -1, so a read that leaves the value alone can't pass for a match.
        std::int32_t value = -1;
        EXPECT_TRUE(config.readInt(0, "CvrgWin", each.key, value)) << each.key;
        EXPECT_EQ(value, each.value) << each.key;
    }
    std::string name;
    EXPECT_TRUE(config.readString(0, "CvrgWin", "RecentName", name));
    EXPECT_EQ(name, first.recentName);

    M second;
    second.readSettings(config);
    // Lines are now on, so /nofiles is gone, and sources are off, so /sources is gone. The command
    // texts thus check all the options that a second model read back.
    EXPECT_EQ(second.saveCommand("x"), "save \"x\" /notime /noaddr /neg");
    EXPECT_EQ(second.enableCommand(), "enable /add");
    EXPECT_EQ(second.recentName, first.recentName);
}

} // namespace
