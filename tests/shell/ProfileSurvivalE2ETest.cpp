// Krestovan's profile as a user meets it across runs: a request to end (SIGTERM, SIGINT, a hang-up) at the
// moments a start passes through, a run folder or a named-object folder that cannot be written (on a
// read-only mount, and as folders a user other than root may not write into). The start-up macro named on
// the command line runs whatever the folder; the profile holds what it held or a whole state, never half
// of one; what cannot be kept is said once, in the system log and on the console.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DemoRun.h"
#include "OracleTool.h"
#include "OtherUserWorld.h"
#include "RestrictedRun.h"
#include "RunningKrestovan.h"
#include "ScopedEnvironment.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

const std::string krestovan = std::string(KIV_BIN_DIR) + "/Krestovan";

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The value of the profile's entry ("Open.Count", "Target0.Name"), "<none>" when it has none.
std::string entry(const std::string& ini, const std::string& key) {
    const std::string line = "\n" + key + "=";
    const std::size_t at = ini.find(line);
    if (at == std::string::npos)
        return "<none>";
    const std::size_t from = at + line.size();
    return ini.substr(from, ini.find('\n', from) - from);
}

// The windows of the stored layout, as a sorted list.
std::vector<std::string> layoutOf(const std::string& ini) {
    std::vector<std::string> names;
    const std::string count = entry(ini, "Open.Count");
    for (int i = 0; count != "<none>" && i < std::stoi(count); ++i)
        names.push_back(entry(ini, "Open.Window" + std::to_string(i)));
    std::sort(names.begin(), names.end());
    return names;
}

bool hasLoaded(pid_t pid, const std::string& library) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= library.size() &&
            line.compare(line.size() - library.size(), library.size(), library) == 0)
            return true;
    return false;
}

class StartupEndE2E : public DemoRun {
protected:
    // A start that runs its macro to its end: the session log closed, exit code 0.
    void expectANormalStart(const std::string& moment) {
        const fs::path log = run / "normal.log";
        fs::remove(log);
        write("main.mac", "LOG " + log.string() + "\nECHO macro ran\nLOG OFF\nQUIT\n");
        const ProgramRun done = start({"-config=demo", "-nohello", "main.mac"});
        EXPECT_EQ(done.exitCode, 0) << moment << "\n" << done.errors;
        EXPECT_NE(readWholeFile(log).find("\nmacro ran\n"), std::string::npos)
            << moment << "\n"
            << readWholeFile(log) << done.errors;
    }
};

// A request to end at each moment a start passes through: ended at once by the signal early on, as a user
// closes it later; either way the profile keeps its target and its layout, and the next start runs its
// macro. The moments are states the program shows, each waited for.
TEST_F(StartupEndE2E, ARequestToEndWhileStartingLeavesTheProfileWholeForTheNextStart) {
    expectANormalStart("the first start");
    const std::string first = readWholeFile(run / "demo.ini");
    const std::vector<std::string> layout = layoutOf(first);
    ASSERT_NE(std::find(layout.begin(), layout.end(), "Demo:command.1"), layout.end()) << first;
    const fs::path named = std::getenv("KIV_NAMED_OBJECTS");

    struct Moment {
        const char* what;
        int signal;
        bool atOnceAllowed; // before the main window stands the signal ends the program at once
        std::function<bool(pid_t)> reached;
    };
    const std::vector<Moment> moments = {
        {"its instance block made", SIGTERM, true,
         [&](pid_t) { return fs::exists(named / "Krestovan-demo.shm"); }},
        {"its start-up macro stored", SIGINT, true,
         [&](pid_t) {
             return readWholeFile(run / "demo.ini").find("Startup.Macro=moment.mac") != std::string::npos;
         }},
        {"its emulator loaded", SIGHUP, false, [&](pid_t pid) { return hasLoaded(pid, "/Voidrel.so"); }},
        {"its target's own start-up macro run", SIGTERM, false,
         [&](pid_t) { return readWholeFile(run / "target.log").find(">LOG OFF") != std::string::npos; }},
        {"the command line's macro running", SIGINT, false,
         [&](pid_t) { return readWholeFile(run / "moment.log").find("\nmoment\n") != std::string::npos; }},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.what);
        const bool targetMacro = std::string(moment.what).find("target's") != std::string::npos;
        if (targetMacro)
            write("Demo.mac", "LOG " + (run / "target.log").string() + "\nECHO target\nLOG OFF\n");
        fs::remove(run / "target.log");
        fs::remove(run / "moment.log");
        write("moment.mac", "LOG " + (run / "moment.log").string() + "\nECHO moment\nLOG OFF\n");
        {
            RunningKrestovan program({"-config=demo", "-nohello", "moment.mac"}, run.string(), krestovan,
                                     (run / "stderr.txt").string());
            ASSERT_GT(program.pid(), 0);
            ASSERT_TRUE(eventually([&] { return moment.reached(program.pid()); }, 60000));
            ::kill(program.pid(), moment.signal);
            const int ended = program.waitForEnd(std::chrono::seconds(60));
            EXPECT_TRUE(ended == 0 || (moment.atOnceAllowed && ended == 128 + moment.signal))
                << ended << "\n"
                << readWholeFile(run / "stderr.txt");
        }
        fs::remove(run / "Demo.mac");
        const std::string ini = readWholeFile(run / "demo.ini");
        for (const char* key : {"Target0.Configured", "Target0.Name", "Target0.Config", "Target0.Active",
                                "Target0.SelectedEmulator"})
            EXPECT_EQ(entry(ini, key), entry(first, key)) << key << "\n" << ini;
        EXPECT_EQ(layoutOf(ini), layout) << ini;
        expectANormalStart(moment.what);
    }
}

// A hang-up (the terminal the program was started from closed) ends the program as a request to end
// does: the session log is closed, the named objects go, the profile keeps the session.
TEST_F(StartupEndE2E, AHangUpClosesTheSessionLogAndLeavesNoNamedObjects) {
    const fs::path log = run / "session.log";
    write("main.mac", "LOG " + log.string() + "\nECHO up\n");
    RunningKrestovan program({"-config=demo", "-nohello", "main.mac"}, run.string(), krestovan,
                             (run / "stderr.txt").string());
    ASSERT_TRUE(eventually([&] { return readWholeFile(log).find("\nup\n") != std::string::npos; }, 60000));
    const fs::path named = std::getenv("KIV_NAMED_OBJECTS");
    ASSERT_TRUE(fs::exists(named / "Krestovan-demo.shm"));
    ::kill(program.pid(), SIGHUP);
    EXPECT_EQ(program.waitForEnd(std::chrono::seconds(60)), 0) << readWholeFile(run / "stderr.txt");
    const std::string text = readWholeFile(log);
    EXPECT_NE(text.find(" AUTO closed"), std::string::npos) << text;
    for (const fs::directory_entry& left : fs::directory_iterator(named))
        EXPECT_EQ(left.path().filename().string().rfind("Krestovan-demo", 0), std::string::npos)
            << left.path();
    EXPECT_EQ(entry(readWholeFile(run / "demo.ini"), "Target0.Configured"), "1");
}

// The notice a profile that cannot keep changes gives, on the console and in the system log.
std::string notKept(const fs::path& ini, const std::string& folderWhy, const std::string& fileWhy) {
    return "Settings file " + ini.string() + " cannot be written (the folder " + ini.parent_path().string() +
           " takes no new file (" + folderWhy + ") and the file cannot be written (" + fileWhy +
           ")): the settings will not be kept.";
}

// The run folder on a read-only mount: the start-up macro runs, the profile stays as it was, and the user
// is told once why the settings of this run will not be kept.
TEST_F(StartupEndE2E, ARunFolderOnAReadOnlyMountRunsTheMacroAndSaysOnceThatNothingIsKept) {
    fs::create_directories(dir.file("out"));
    const fs::path log = fs::path(dir.file("out")) / "session.log";
    write("main.mac", "LOG " + log.string() + "\nECHO macro ran\nLOG OFF\n");
    const std::string before = readWholeFile(run / "demo.ini");
    WindowProbe probe(dir.file("out/probe"));
    probe.environment();
    std::string why;
    const std::optional<pid_t> started =
        restricted::startWithReadOnlyFolders({krestovan, "-config=demo", "-nohello", "main.mac"},
                                             {run.string()}, run.string(), dir.file("out/stderr.txt"), why);
    if (!started)
        KIV_TOOL_MISSING() << "a read-only mount of a namespace of the test's own: " << why;
    RunningKrestovan program(*started);
    EXPECT_TRUE(
        eventually([&] { return readWholeFile(log).find("\nmacro ran\n") != std::string::npos; }, 60000))
        << readWholeFile(dir.file("out/stderr.txt"));
    const std::string notice = notKept(run / "demo.ini", "Read-only file system", "Read-only file system");
    std::string shown;
    EXPECT_TRUE(systemLogShows(probe, notice, shown)) << notice << "\nnot in the system log:\n" << shown;
    EXPECT_EQ(program.terminate(), 0);
    const std::string errors = readWholeFile(dir.file("out/stderr.txt"));
    EXPECT_EQ(countOf(errors, notice), 1u) << errors;
    EXPECT_EQ(readWholeFile(run / "demo.ini"), before);
}

// The named-object folder on a read-only mount is said for what it is, not as another instance running.
TEST_F(StartupEndE2E, ANamedObjectFolderOnAReadOnlyMountIsSaidAsSuch) {
    const fs::path named = dir.file("named");
    fs::create_directories(named);
    fs::permissions(named, fs::perms::owner_all, fs::perm_options::replace);
    ScopedEnvironment objects("KIV_NAMED_OBJECTS", named.string());
    std::string why;
    const std::optional<pid_t> started =
        restricted::startWithReadOnlyFolders({krestovan, "-config=demo", "-nohello"}, {named.string()},
                                             run.string(), (run / "stderr.txt").string(), why);
    if (!started)
        KIV_TOOL_MISSING() << "a read-only mount of a namespace of the test's own: " << why;
    RunningKrestovan program(*started);
    EXPECT_EQ(program.waitForEnd(std::chrono::seconds(60)), 1);
    const std::string errors = readWholeFile(run / "stderr.txt");
    EXPECT_NE(errors.find("\"Krestovan cannot use its named-object folder\""), std::string::npos) << errors;
    EXPECT_NE(errors.find(named.string() + " cannot be written: Read-only file system."), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("already running"), std::string::npos) << errors;
}

// Krestovan run to its end as the user, in the run folder.
class ProfileFolderE2E : public OtherUserWorld {
protected:
    // Krestovan of a program folder the user can reach, with the arguments.
    int runToEnd(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {(programFolder() / "Krestovan").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> line = as(command);
        RunningKrestovan program(std::vector<std::string>(line.begin() + 1, line.end()),
                                 (base / "run").string(), line.front(), (base / "out/stderr.txt").string());
        return program.waitForEnd(std::chrono::seconds(90));
    }
};

// The run folder of mode 0555 for a user other than root: a profile the user may write is written in
// place, the macro runs, and nothing else lands in the folder; a profile the user may not write either
// stays as it was, the macro still runs, and the console says once why nothing is kept.
TEST_F(ProfileFolderE2E, ARunFolderTheUserCannotWriteIntoRunsTheMacroAndKeepsWhatItCan) {
    std::string demo = readWholeFile(fs::path(KIV_BIN_DIR) / "demo" / "demo.ini");
    demo.insert(demo.find('\n') + 1, "Global.SymCache=" + (base / "cache").string() + "\n");
    const fs::path ini = base / "run/demo.ini";
    const fs::path log = base / "out/session.log";
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the profile writable" : "the profile read-only");
        fs::permissions(base / "run", fs::perms::owner_all, fs::perm_options::replace);
        writeOwned(ini, demo, writable ? fs::perms(0644) : fs::perms(0444));
        writeOwned(base / "run/main.mac", "LOG " + log.string() + "\nECHO macro ran\nLOG OFF\nQUIT\n",
                   fs::perms(0644));
        fs::permissions(base / "run", fs::perms(0555), fs::perm_options::replace);
        fs::remove(log);

        EXPECT_EQ(runToEnd({"-config=demo", "-nohello", "main.mac"}), 0)
            << readWholeFile(base / "out/stderr.txt");
        EXPECT_NE(readWholeFile(log).find("\nmacro ran\n"), std::string::npos) << readWholeFile(log);
        const std::string errors = readWholeFile(base / "out/stderr.txt");
        const std::string written = readWholeFile(ini);
        std::vector<std::string> files;
        for (const fs::directory_entry& file : fs::directory_iterator(base / "run"))
            files.push_back(file.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"demo.ini", "main.mac"}));
        if (writable) {
            EXPECT_EQ(entry(written, "Startup.Macro"), "main.mac") << written;
            EXPECT_EQ(entry(written, "Target0.Configured"), "1") << written;
            EXPECT_EQ(errors.find("will not be kept"), std::string::npos) << errors;
        } else {
            EXPECT_EQ(written, demo);
            const std::string notice = notKept(ini, "Permission denied", "Permission denied");
            EXPECT_EQ(countOf(errors, notice), 1u) << errors;
        }
    }
}

// The user's named-object folder of mode 0500 is said for what it is.
TEST_F(ProfileFolderE2E, ANamedObjectFolderTheUserCannotWriteIntoIsSaidAsSuch) {
    fs::permissions(base / "named", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    std::ofstream(base / "run/demo.ini") << readWholeFile(fs::path(KIV_BIN_DIR) / "demo" / "demo.ini");
    own(base / "run/demo.ini");
    EXPECT_EQ(runToEnd({"-config=demo", "-nohello"}), 1);
    const std::string errors = readWholeFile(base / "out/stderr.txt");
    EXPECT_NE(errors.find((base / "named").string() + " cannot be written: Permission denied."),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("already running"), std::string::npos) << errors;
}

} // namespace
