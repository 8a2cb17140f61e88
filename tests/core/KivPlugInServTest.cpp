/*
 * Takes plug-ins through their whole life: installation from definition files, commands, menus,
 * claimed lines, events, emulator access and removal. The installed plug-ins form one static
 * table, addressed by index or command name, while KivPlugInServ objects tie that table to a
 * target and a command set. A plug-in has to be installed before anything can be routed to it, and
 * a target has to be set before its emulator calls get through. Commands of the test library, such
 * as "events" and "probes", return what the plug-in itself saw, so both sides of a call are
 * checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "PlugInTestSupport.h"
#include "core/KivOrvAPI.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class KivPlugInServTest : public ::testing::Test, public PlugInFixture {
protected:
    // Prepares the library and its definition but installs nothing; the caller passes the returned
    // path to installFromDef. The extra text goes after the standard records, so it must consist
    // of complete records, such as Target or Menu.
    std::string installTestPlugIn(const std::string& name = "TestA", const std::string& command = "ta",
                                  const std::string& extra = {}) {
        copyLibrary("testplugin_a");
        return writeDef(name + ".def", "Name = \"" + name + "\";\nDll = \"testplugin_a.dll\";\nCommand = \"" +
                                           command + "\";\n" + extra);
    }

    // Runs a command of the plug-in and returns its output.
    std::string run(const std::string& command, const std::string& word, const std::string& args = {},
                    int* result = nullptr, KivPlugInShell* shell = nullptr) {
        std::ostringstream out;
        // The number and the text are separate answers: a failing command gives 0 here and puts
        // its error message into the stream.
        int r = KivPlugInServ::executeCommand(command, shell, word, args, 0, &out);
        if (result != nullptr)
            *result = r;
        return out.str();
    }
};

// A shell that runs nothing; its pending count plays the part of a user pressing break.
class BreakingShell : public KivPlugInShell {
public:
    bool runCommand(const std::string&, std::ostream*) override { return true; }
    std::ostream* output() override { return nullptr; }
    // Handing out the count and clearing it in one step means that a request is reported once and
    // cannot abort a later command too.
    int takeBreakRequests() override { return std::exchange(pending, 0); }
    int pending = 0;
};

TEST_F(KivPlugInServTest, InstallsCallsAndUninstallsAPlugInLibrary) {
    std::string def = installTestPlugIn();
    // Installation must leave the process in the folder where it was, because relative paths are
    // resolved against it.
    const auto workingFolder = std::filesystem::current_path();
    ASSERT_EQ(KivPlugInServ::installFromDef(def.c_str(), true), 1) << logText();
    EXPECT_EQ(std::filesystem::current_path(), workingFolder);
    EXPECT_EQ(KivPlugInServ::getCount(), 1);
    EXPECT_EQ(KivPlugInServ::getName(0), "TestA");
    EXPECT_EQ(KivPlugInServ::getDefinitionFile(0), def);
    // The definition names the library without a folder; the message shows that it was looked up
    // beside the definition file.
    const std::string loaded =
        "Plugin TestA (ver. 1.02) loaded from " + folder.path().string() + "/testplugin_a.dll";
    EXPECT_THAT(environment->sysLines, ElementsAre(loaded));
    // The plug-in log is on while installing even at level 0; its lines nest inside the calls.
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("PLUGIN: Loading from " + def + " file\n"));
    EXPECT_THAT(log, HasSubstr("PLUGIN: Calling OrvPlugInInit\nPLUGIN:   Returned from OrvPlugInInit\n"));
    EXPECT_THAT(log, HasSubstr("PLUGIN: Loaded OK\n"));
    EXPECT_EQ(KivPlugInServ::logLevel(), 0);
    // The command was defined as "ta", so finding it as "TA" shows that letter case is ignored.
    EXPECT_EQ(run("TA", "parent"), "1"); // SetParentWindow with no MDI client

    // The two messages differ only in their first field. The plug-in takes 0x0100 and passes on
    // 0x0101, and its answer becomes the return value.
    OrvPlugInMessage consumed{0x0100, 'Q', 2}, ignored{0x0101, 'Q', 2};
    EXPECT_EQ(KivPlugInServ::preTranslateMessage(&consumed), 1);
    EXPECT_EQ(KivPlugInServ::preTranslateMessage(&ignored), 0);

    // With one plug-in installed, index 0 is the only valid one; 3 removes nothing and returns 0.
    EXPECT_EQ(KivPlugInServ::uninstall(3), 0);
    EXPECT_EQ(KivPlugInServ::uninstall(0), 1);
    EXPECT_EQ(KivPlugInServ::getCount(), 0);
    EXPECT_EQ(environment->sysLines.back(), "Plugin TestA uninstalled.");
    EXPECT_EQ(KivPlugInServ::executeCommand("ta", nullptr, "parent", "", 0, nullptr), 0);
}

TEST_F(KivPlugInServTest, FailedInstallationsReportAndLeaveTheTableUnchanged) {
    copyLibrary("testplugin_a");
    copyLibrary("testplugin_noterm");
    copyLibrary("testplugin_nullinit");
    const std::string dir = folder.path().string() + "/";
    struct Case {
        std::string file, text, expected;
    };
    // Each text gets past the point where the one before it stopped: wrong Ident, no name, a
    // library that cannot be loaded, one of the wrong format, and one that does not initialize.
    const Case cases[] = {
        {"other.def", "Ident = \"DefSelf\";\n", "This is not PlugIn definition file (wrong Ident record)."},
        {"noname.def", "Ident = \"DefPlugIn\";\nDll = \"testplugin_a.dll\";\n", "Plugin name not defined."},
        {"nodll.def", "Ident = \"DefPlugIn\";\nName = \"X\";\nDll = \"missing.dll\";\n",
         "Cannot load plugin from " + dir + "missing.dll file."},
        {"noterm.def", "Ident = \"DefPlugIn\";\nName = \"X\";\nDll = \"testplugin_noterm.dll\";\n",
         "Plugin DLL " + dir + "testplugin_noterm.dll has wrong format."},
        {"nullinit.def", "Ident = \"DefPlugIn\";\nName = \"X\";\nDll = \"testplugin_nullinit.dll\";\n",
         "Plugin DLL " + dir + "testplugin_nullinit.dll - cannot initialize."},
    };
    for (const Case& c : cases) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the installation reads it.
        std::ofstream(folder.file(c.file)) << c.text;
        // Cleared so that ElementsAre sees the line of this case alone. The log keeps growing,
        // which is why it is searched for a substring.
        environment->sysLines.clear();
        EXPECT_EQ(KivPlugInServ::installFromDef(folder.file(c.file).c_str(), true), 0) << c.file;
        EXPECT_THAT(environment->sysLines, ElementsAre(c.expected)) << c.file;
        EXPECT_THAT(logText(), HasSubstr("PLUGIN: ERROR: " + c.expected + "\n"));
        EXPECT_EQ(KivPlugInServ::getCount(), 0);
    }
    // Not quiet: a message box with the file name and the text.
    EXPECT_EQ(KivPlugInServ::installFromDef(folder.file("noname.def").c_str(), false), 0);
    // One box in all also proves that the five quiet failures above opened none.
    ASSERT_EQ(environment->boxes.size(), 1u);
    EXPECT_EQ(environment->boxes[0].first, KivPlugInBox::Error);
    EXPECT_EQ(environment->boxes[0].second, folder.file("noname.def") + "\nPlugin name not defined.");
}

TEST_F(KivPlugInServTest, TableHoldsTwentyAndReinstallReplacesByName) {
    // A definition without a Dll record is enough to take a place in the table, so it can be
    // filled without loading twenty libraries.
    for (int i = 0; i < 20; ++i) {
        std::string def =
            writeDef("p" + std::to_string(i) + ".def", "Name = \"Menu" + std::to_string(i) + "\";\n");
        ASSERT_EQ(KivPlugInServ::installFromDef(def.c_str(), true), 1);
    }
    // With no library there is no version or path to report, so the message is shorter than for a
    // loaded one.
    EXPECT_EQ(environment->sysLines.back(), "Plugin Menu19 loaded.");
    std::string extra = writeDef("p20.def", "Name = \"Menu20\";\n");
    EXPECT_EQ(KivPlugInServ::installFromDef(extra.c_str(), true), 0);
    EXPECT_EQ(environment->sysLines.back(), "Max number of installed plugins reached.");

    // Same name in other case, quiet: replaced without a question, and it moves to the end.
    std::string again = writeDef("again.def", "Name = \"MENU3\";\n");
    // The table is full at this point, yet the replacement succeeds because it does not raise the
    // count: Menu3 leaves index 3 and MENU3 ends up at index 19.
    EXPECT_EQ(KivPlugInServ::installFromDef(again.c_str(), true), 1);
    EXPECT_EQ(KivPlugInServ::getCount(), 20);
    EXPECT_EQ(KivPlugInServ::getName(19), "MENU3");
    EXPECT_TRUE(environment->boxes.empty());

    // Not quiet: the user is asked; No keeps the installed one.
    environment->answerYes = false;
    // A refusal by the user returns 0 just like a failed installation; only the log tells the two
    // apart.
    EXPECT_EQ(KivPlugInServ::installFromDef(again.c_str(), false), 0);
    ASSERT_EQ(environment->boxes.size(), 1u);
    EXPECT_EQ(environment->boxes[0].second,
              "Plugin MENU3 (from file " + again + ") already installed.\nDo you want to re-install it?");
    EXPECT_THAT(logText(), HasSubstr("PLUGIN: Aborted by user\n"));
    EXPECT_EQ(KivPlugInServ::getCount(), 20);

    // The index -1 stands for the whole table.
    EXPECT_EQ(KivPlugInServ::uninstall(-1), 1);
    EXPECT_EQ(KivPlugInServ::getCount(), 0);
    EXPECT_EQ(environment->sysLines.back(), "Plugin Menu0 uninstalled."); // last first
}

TEST_F(KivPlugInServTest, SettingsListThePlugInsAndAnEmptyListScansThePlugInFolder) {
    copyLibrary("testplugin_a", "Plugin");
    writeDef("Plugin/a.def", "Name = \"Top\";\nDll = \"testplugin_a.dll\";\n");
    // The upper-case extension has to be found as well. The next two files must be passed over:
    // one lies two levels down, the other in a folder whose name starts with a dot.
    writeDef("Plugin/sub/b.DEF", "Name = \"Sub\";\n");
    writeDef("Plugin/sub/deeper/c.def", "Name = \"TooDeep\";\n");
    writeDef("Plugin/.hidden/d.def", "Name = \"Hidden\";\n");
    // A file with the right extension but another Ident; it must not add to the count of two.
    std::ofstream(folder.file("Plugin/other.def")) << "Ident = \"DefSelf\";\n";

    // "Count" = -1 (what install without a file writes) scans the folder and one level below it.
    EXPECT_EQ(KivPlugInServ::install(nullptr), 1);
    EXPECT_EQ(KivPlugInServ::getCount(), 2);
    EXPECT_EQ(KivPlugInServ::getName(0), "Top");
    EXPECT_EQ(KivPlugInServ::getName(1), "Sub");
    EXPECT_EQ(environment->sysLines.front(), "Scanning Plugin sub-directory");

    KivPlugInServ::setLogLevel(2);
    FakeTarget target("T1", "C3x");
    KivPlugInServ serv;
    serv.saveSettings(&target);
    std::int32_t count = 0, level = 0;
    std::string first;
    ASSERT_TRUE(config.readInt(0, "Plugins", "Count", count));
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(config.readString(0, "Plugins", "Plugin_0", first));
    EXPECT_EQ(first, folder.file("Plugin/a.def"));
    ASSERT_TRUE(config.readInt(0, "Plugins", "LogLevel", level));
    EXPECT_EQ(level, 2);

    // A new run: the first target loads the listed plug-ins and the log level.
    KivPlugInServ::resetForTests();
    // Both paths are still stored, so lowering the count shows that it decides how many are read:
    // Top is loaded and Sub is not.
    config.writeInt(0, "Plugins", "Count", 1);
    serv.setTarget(&target);
    EXPECT_EQ(KivPlugInServ::getCount(), 1);
    EXPECT_EQ(KivPlugInServ::getName(0), "Top");
    EXPECT_EQ(KivPlugInServ::logLevel(), 2);
    serv.setTarget(nullptr);
}

TEST_F(KivPlugInServTest, MenuItemsGetGrowingIdentifiersAndRunTheirActions) {
    const std::string menus =
        "Menu { Title = \"Tools A\"; Item { Title = \"Fail\"; Action = \"result  3\"; }\n"
        "       Item { Title = \"Open\"; Action = \"open view1\"; } }\n"
        "Help = \"doc/a.pdf\";\n";
    std::string def = installTestPlugIn("TestA", "ta", menus);
    std::string plain =
        writeDef("plain.def", "Name = \"Plain\";\n"
                              "Menu { Title = \"Cmds\"; Item { Title = \"Go\"; Action = \"GO\"; } }\n");
    ASSERT_EQ(KivPlugInServ::installFromDef(def.c_str(), true), 1);
    ASSERT_EQ(KivPlugInServ::installFromDef(plain.c_str(), true), 1);
    auto itemsA = KivPlugInServ::menuItems(0);
    auto itemsPlain = KivPlugInServ::menuItems(1);
    ASSERT_EQ(itemsA.size(), 2u);
    ASSERT_EQ(itemsPlain.size(), 1u);
    // The tests work with distances from the first identifier and not with its value. TestA uses
    // first and first + 1 for its items and first + 2 for its documentation, so Plain begins at
    // first + 3.
    const int first = itemsA[0].commandId;
    EXPECT_EQ(itemsA[1].commandId, first + 1);
    EXPECT_EQ(environment->helpItems.at(first + 2), "TestA documentation ...");
    EXPECT_EQ(itemsPlain[0].commandId, first + 3);
    EXPECT_EQ(environment->popups.count("Tools A"), 1u);

    // An action without a library is queued for the current target, so one has to be named; it
    // shows up in "T1>GO".
    environment->current = "T1";
    KivPlugInServ::onMenuCommand(first + 1); // "open view1"
    EXPECT_THAT(environment->opened, ElementsAre("PLUGIN.view1"));
    EXPECT_EQ(KivPlugInServ::openWindow("view1"), 7); // the open handler's Execute("open", ...)
    KivPlugInServ::onMenuCommand(first + 3);          // a plug-in without library: a debugger command
    EXPECT_THAT(environment->queued, ElementsAre("T1>GO"));
    KivPlugInServ::onMenuCommand(first + 2);
    EXPECT_THAT(environment->openedFiles, ElementsAre(folder.path().string() + "/doc/a.pdf"));
    KivPlugInServ::setLogLevel(1);
    KivPlugInServ::onMenuCommand(first);
    // The action reaches the plug-in as written, with both of its spaces.
    EXPECT_THAT(logText(), HasSubstr("ta: Calling Execute(\"result  3\")\n"));

    // Identifiers are not reused after an uninstall; the popups and the help item go away.
    KivPlugInServ::uninstall(0);
    EXPECT_EQ(environment->popups.count("Tools A"), 0u);
    EXPECT_TRUE(environment->helpItems.empty());
    EXPECT_EQ(KivPlugInServ::openWindow("view1"), 0); // the handler left with its plug-in
    ASSERT_EQ(KivPlugInServ::installFromDef(def.c_str(), true), 1);
    // The first round used first to first + 3, so the new items begin at first + 4. The plug-in is
    // now at index 1, because Plain moved up to 0 when it was removed.
    EXPECT_EQ(KivPlugInServ::menuItems(1)[0].commandId, first + 4);
}

TEST_F(KivPlugInServTest, CommandsReportFailuresAndBreaksUnderlined) {
    ASSERT_EQ(KivPlugInServ::installFromDef(installTestPlugIn().c_str(), true), 1);
    int result = -1;
    EXPECT_EQ(run("TA", "result", "0", &result), "");
    // The plug-in's 0 means success and is turned into 1 for the caller. The codes tried below all
    // become 0 together with a message.
    EXPECT_EQ(result, 1);
    struct Case {
        const char* code;
        const char* text;
    } cases[] = {{"1", "Command not implemented."},       {"2", "Bad command name or parameter."},
                 {"3", "Command called in bad context."}, {"4", "Command failed."},
                 {"5", "Communication error."},           {"9", "Error code: 9"}};
    // Codes 1 to 5 have texts of their own; 9 has none and is reported by its number. The closing
    // sequence comes before the line break, so the underline does not run on into later output.
    for (const Case& c : cases) {
        EXPECT_EQ(run("ta", "result", c.code, &result),
                  std::string("\033[4mPLUGIN ERROR: ") + c.text + "\033[24m\n");
        EXPECT_EQ(result, 0);
    }
    // Without a stream the message has nowhere to go, and 0 is the only sign of failure. An
    // unknown command gives the same 0.
    EXPECT_EQ(KivPlugInServ::executeCommand("ta", nullptr, "result", "4", 0, nullptr), 0);
    EXPECT_EQ(KivPlugInServ::executeCommand("nobody", nullptr, "result", "0", 0, nullptr), 0);

    BreakingShell shell;
    // The request is already waiting when the command starts, so no second thread is needed to
    // interrupt it.
    shell.pending = 1;
    EXPECT_EQ(run("ta", "wait", "", &result, &shell), "\033[4mPLUGIN ERROR: COMMAND ABORTED.\033[24m\n");
    EXPECT_EQ(result, 0);
    // This 5 is the answer of an opened window's manager and not the error code 5 from the table
    // above, so no message is written.
    EXPECT_EQ(run("ta", "open", "trace", &result), "");
    EXPECT_EQ(result, 5); // the GUI manager's answer
    EXPECT_THAT(environment->opened, ElementsAre("PLUGIN.trace"));
}

TEST_F(KivPlugInServTest, ClaimedLinesGetTheCommandWithoutOverrunningTheBuffer) {
    ASSERT_EQ(KivPlugInServ::installFromDef(installTestPlugIn().c_str(), true), 1);
    char line[16] = "  MEM 100";
    // Claiming puts "ta " in front, which takes three more bytes. Here 11 characters + 3 + the
    // terminator make 15, too many for 12, so the line stays as it was. The other line needs 9 + 3
    // + 1 = 13 of its 16 bytes and keeps its leading spaces.
    char tight[12] = "mem 1234567";
    EXPECT_FALSE(KivPlugInServ::claimCommand(tight, sizeof tight));
    EXPECT_STREQ(tight, "mem 1234567");
    ASSERT_TRUE(KivPlugInServ::claimCommand(line, sizeof line));
    EXPECT_STREQ(line, "ta   MEM 100");

    std::string later = "later x";
    EXPECT_FALSE(KivPlugInServ::claimCommand(later)); // asked again next time
    std::string symbols = "%% x";
    EXPECT_FALSE(KivPlugInServ::claimCommand(symbols)); // declined: never asked again
    // Four lines have been offered so far, the one that did not fit included, and the plug-in was
    // asked about each.
    EXPECT_EQ(run("ta", "probes"), "4");
    std::string more = "mem 1";
    // The plug-in claimed a "mem" line earlier, but since it declined for good it is not asked
    // about this one, and the counter stays at 4.
    EXPECT_FALSE(KivPlugInServ::claimCommand(more));
    EXPECT_EQ(run("ta", "probes"), "4");
}

TEST_F(KivPlugInServTest, TargetFieldsSelectTargetsOfTheListedKinds) {
    // Repeated Target records add up to a list of accepted kinds. The lower-case "c3x" below still
    // matches the first of them.
    std::string def = installTestPlugIn("TestA", "ta", "Target = \"C3x\";\nTarget = \"C54x\";\n");
    ASSERT_EQ(KivPlugInServ::installFromDef(def.c_str(), true), 1);
    FakeTarget c3x("T1", "c3x"), c2xx("T2", "C2xx");
    RecordingCommandSet set1, set2;
    KivPlugInServ serv1, serv2;
    // The command sets are handed over first, so that setting a target can add "ta" to them.
    serv1.setCommandSet(&set1);
    serv2.setCommandSet(&set2);
    serv1.setTarget(&c3x);
    EXPECT_EQ(run("ta", "cpugo"), "0");
    EXPECT_EQ(c3x.emu.goCalls, 1);
    EXPECT_THAT(set1.commands, ElementsAre("ta"));
    // The plug-in is shared by both services, so a target of the wrong kind in serv2 also takes it
    // away from T1: "ta" leaves set1 although serv1 still has its target.
    serv2.setTarget(&c2xx); // not listed: detached, command removed
    EXPECT_EQ(run("ta", "cpugo"), "4");
    EXPECT_TRUE(set1.commands.empty());
    EXPECT_TRUE(set2.commands.empty());
    // The targets are locals while the plug-in table is static, so both are let go before they are
    // destroyed.
    serv1.setTarget(nullptr);
    serv2.setTarget(nullptr);
}

TEST_F(KivPlugInServTest, EventsReportStateChangesLoadsAndNestedRefreshes) {
    ASSERT_EQ(KivPlugInServ::installFromDef(installTestPlugIn().c_str(), true), 1);
    FakeTarget target("T1", "C3x");
    KivPlugInServ serv;
    serv.setTarget(&target);
    // Nothing has changed yet, so this broadcast adds no event. The changes that follow give one
    // event each: starting 0x82, a new age4 while running 0x8080, stopping 0x81.
    KivPlugInServ::broadcastEvent(0);
    target.age1 = 1;
    target.running = 1;
    KivPlugInServ::broadcastEvent(0);
    target.age1 = 2;
    target.age4 = 5;
    KivPlugInServ::broadcastEvent(0);
    target.age1 = 3;
    target.running = 0;
    KivPlugInServ::broadcastEvent(0);
    // No field of the target changes from here to the next broadcast, so the fourth event,
    // 0x810000, is owed to the load alone.
    KivPlugInServ::refreshAfterLoad();
    KivPlugInServ::broadcastEvent(0);
    EXPECT_EQ(run("ta", "events"), "E130;E32896;E129;E8454144;"); // 0x82, 0x8080, 0x81, 0x810000

    // A refresh asked for during a call into a plug-in arrives with bit 31 set.
    char address[32];
    // The library gets the function's address as hexadecimal text and can then call the service
    // from inside its own command. Going through uintptr_t to unsigned long long makes the
    // argument fit %llx whatever the pointer's width.
    std::snprintf(
        address, sizeof address, "%llx",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&KivPlugInServ::broadcastEvent)));
    run("ta", "nested", address);
    // The value is above the range of a positive int, hence the cast. The plug-in prints it
    // unsigned, as 2147483649.
    KivPlugInServ::broadcastEvent(static_cast<int>(0x80000001u));
    // The four E entries are gone, so reading the list with "events" also empties it.
    EXPECT_EQ(run("ta", "events"), "R1;R2147483649;");
    serv.setTarget(nullptr);
}

TEST_F(KivPlugInServTest, EmulatorProxyFollowsTheAttachedConnectedTarget) {
    ASSERT_EQ(KivPlugInServ::installFromDef(installTestPlugIn().c_str(), true), 1);
    EXPECT_EQ(run("ta", "cpugo"), "4"); // detached
    EXPECT_EQ(run("ta", "name"), "null");
    FakeTarget first("T1", "C3x"), second("T2", "C3x");
    KivPlugInServ serv;
    serv.setTarget(&first);
    EXPECT_EQ(run("ta", "name"), "IOrvEmu");
    // A target that is set but not connected counts as none: the call fails in the proxy with 4,
    // and the emulator's own counter stays at 0.
    first.isConnected = false;
    EXPECT_EQ(run("ta", "cpugo"), "4");
    EXPECT_EQ(first.emu.goCalls, 0);
    // The service moves straight from one target to the next, and the proxy the plug-in already
    // holds must follow.
    serv.setTarget(&second);
    EXPECT_EQ(run("ta", "cpugo"), "0");
    EXPECT_EQ(second.emu.goCalls, 1);

    // This level adds the data to the log. The range 0x100 to 0x10f is 16 bytes; the dump shows
    // nine of them and gives the other seven as skipped. The deeper indent marks calls made while
    // Execute is still running.
    KivPlugInServ::setLogLevel(7);
    EXPECT_EQ(run("ta", "memread"), "0:15");
    EXPECT_THAT(logText(), HasSubstr("ta:     MemRead(0x00000100 .. 0x0000010f)\n"
                                     "ta:        buf = 00 01 02 03 04 05 06 07 08 ... (0x7 bytes skipped)\n"
                                     "ta:        OK\n"
                                     "ta:   Returned from Execute\n"));
    serv.setTarget(nullptr);
}

} // namespace
