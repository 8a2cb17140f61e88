/*
 * Drives CKivframeAlpha1App through real starts and ends within one test process, then checks the
 * windows, profiles, logs and process-wide values this leaves behind. The fixture makes a
 * temporary folder current, so relative file names such as the profile of "-config=unit" end up
 * there. A start that succeeds is ended by closing the main frame and then calling exitInstance; a
 * refused start has no frame to close. Answers to message boxes must be given to the Responder
 * before the initInstance that raises the box. Singletons outlive the application object, so tests
 * that change them put them back by hand.
 */
#include "shell/CKivframeAlpha1App.h"

#include "KivDb/KivDbLog.h"
#include "KivManager/KivLinkLog.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetUtil.h"
#include "KivTrace/coverage/CvrProgress.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivSysLog.h"
#include "core/KivframeDebug.h"
#include "core/OrvMultiApp.h"
#include "core/TimerService.h"
#include "platform/Paths.h"
#include "shell/CMainFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMDIClient.h"
#include "shell/KivTextView.h"
#include "ui/Responder.h"

#include "ShellTestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// What the text windows of the main frame show, all of it.
std::string textWindowsText(CKivframeAlpha1App& app) {
    std::string text;
    // Sub-windows that hold another kind of widget fail the cast and are skipped. The texts are
    // joined without a separator, so a search in the result is met by whichever text window holds
    // the words.
    for (QMdiSubWindow* window : app.mainFrame()->getMDIClient()->subWindowList())
        if (const auto* view = dynamic_cast<KivTextView*>(window->widget()))
            text += view->text();
    return text;
}

// Runs the application's start-up and shut-down inside the test, in a folder of its own, with the named
// objects of the instance block in that folder too.
class CKivframeAlpha1AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept before the change of folder, because afterwards current_path() would give the
        // temporary one.
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        useTestNamedObjects();
    }
    // TearDown runs before the fixture's members are destroyed, so the process has left the
    // temporary folder by the time dir goes.
    void TearDown() override { std::filesystem::current_path(previousFolder); }

    ShellTempDir dir;
    std::filesystem::path previousFolder;
};

// The application lives in an inner block, so the log files and the profile are read only after
// exitInstance and the destructor have run; the "closed on" lines of both logs are expected by
// then.
TEST_F(CKivframeAlpha1AppTest, StartsWithTheSystemLogAndEndsCleanly) {
    {
        CKivframeAlpha1App app;
        // Switches are taken with "-" or "/" and in either case. The bare word is the start-up
        // macro, although no macro.mac is written to the folder; it comes back below as
        // Startup.Macro=macro.mac in unit.ini.
        ASSERT_TRUE(app.initInstance({"-config=unit", "/NOHELLO", "-bootlog", "-commlog", "macro.mac"}));
        CMainFrame* frame = app.mainFrame();
        ASSERT_NE(frame, nullptr);
        // rfind with position 0 tries only the start of the text, so a result of 0 means "begins
        // with"; the rest of the title is left open.
        EXPECT_EQ(frame->windowTitle().toStdString().rfind("Krestovan ", 0), 0u);
        ASSERT_EQ(frame->getMDIClient()->subWindowList().size(), 1);
        EXPECT_EQ(frame->getMDIClient()->subWindowList()[0]->windowTitle(), "Syslog");
        EXPECT_EQ(frame->menuBar()->actions().size(), 8);
        EXPECT_TRUE(app.noHello());
        // No switch of its own was given for this; SwitchesSetTheStartOptions adds "-goodbye" to a
        // "-nohello" start and gets false.
        EXPECT_TRUE(app.noGoodbye());
        EXPECT_EQ(kivApp().commLogMode.load(), 3);
        // Qt lays out and paints in response to events, so the loop has to run before the window
        // is grabbed.
        runEventsFor(100);

        // What a person would see: the frame with its menus and the system log window.
        const QPixmap shot = frame->grab();
        const std::string png = dir.file("main-window.png");
        // Saved and loaded again, so the checks below look at the PNG as written and not at the
        // pixmap in memory.
        ASSERT_TRUE(shot.save(QString::fromStdString(png), "PNG"));
        const QImage image(QString::fromStdString(png));
        // A grabbed pixmap is measured in device pixels and the frame in logical ones, so the two
        // agree at a device pixel ratio of 1.
        EXPECT_EQ(image.size(), frame->size());
        // A sub-window's geometry is relative to the viewport of the MDI client. Adding the
        // viewport's origin within the frame turns it into frame coordinates, which are also the
        // pixel positions in the image.
        const QRect syslog = frame->getMDIClient()->subWindowList()[0]->geometry().translated(
            frame->getMDIClient()->viewport()->mapTo(frame, QPoint(0, 0)));
        ASSERT_TRUE(image.rect().contains(syslog.center()));
        // The system log window is drawn over the empty MDI client: its text area is not the background.
        const QRect client(frame->getMDIClient()->viewport()->mapTo(frame, QPoint(0, 0)),
                           frame->getMDIClient()->viewport()->size());
        // Sampled five pixels inside the lower right corner of the client, which works as long as
        // the system log window does not reach that corner.
        const QColor background = image.pixelColor(client.bottomRight() - QPoint(5, 5));
        EXPECT_NE(image.pixelColor(syslog.center()), background);
        EXPECT_GT(syslog.width(), client.width() / 4); // laid out in the client's real size
        // Set the variable to a file path to keep the picture for a look by eye; the test's result
        // does not depend on it.
        if (const char* keep = std::getenv("KIV_SHELL_SCREENSHOT"))
            shot.save(keep, "PNG");

        EXPECT_EQ(frame->systemMonitor().state(), SystemMonitor::Running);
        // Closing the frame is what stops the monitor: it is checked before exitInstance is
        // called.
        frame->close();
        EXPECT_EQ(frame->systemMonitor().state(), SystemMonitor::Stopped);
        EXPECT_EQ(app.exitInstance(), 0);
    }
    // The log names do not follow the configuration: this start uses "unit" and the one with
    // "-config=opts" also finds shell_tests.log.
    const std::string boot = dir.read("shell_tests-boot.log");
    EXPECT_EQ(boot.rfind("Boot log started on ", 0), 0u) << boot;
    EXPECT_NE(boot.find("Boot log closed on "), std::string::npos);
    const std::string comm = dir.read("shell_tests.log");
    EXPECT_NE(comm.find("Comm log started on "), std::string::npos);
    EXPECT_NE(comm.find("Krestovan version: 2.00.00\n"), std::string::npos);
    EXPECT_NE(comm.find("Comm log closed on "), std::string::npos);
    const std::string ini = dir.read("unit.ini");
    // Entries ending in a line feed are matched to the end of their line, so "Colors.RGB0=FF00"
    // would not pass on FF0000. The others match as beginnings, as with the placements, where just
    // the first two numbers are fixed. Colour numbers start at 0, so a count of 18 ends with ID17.
    for (const char* entry : {"Global.Version=200", "Startup.Macro=macro.mac", "Global.ConfigNotEmpty=1",
                              "Krestovan.Placement=44 44 ", "Open.Window0=Syslog", "Magic.Toolbar=1005",
                              "Multi.MarkBorder=1", "Options.Keys=Krestovan", "Syslog.Placement=44 44 ",
                              // every colour item, the targets' before the source views' in name order
                              "Colors.Count=18", "Colors.ID0=MultiTarget/Target1\n", "Colors.RGB0=FF00\n",
                              "Colors.ID6=Source/Addresses - disassembly addresses\n",
                              "Colors.ID17=Source/Padding - disassembly padding\n", "Colors.RGB17=808080\n"})
        EXPECT_NE(ini.find(entry), std::string::npos) << entry << "\n" << ini;
    // With no server connected, later code in this process cannot reach objects of the ended
    // application through these gates.
    EXPECT_EQ(kivGuiManagerGate.connectedServer(), nullptr);
    EXPECT_EQ(kivConfigGate.connectedServer(), nullptr);
}

// A coverage command that reads for long says how far it got in the main window's message pane, from
// the third second on, and the pane is cleared when the command ends.
TEST_F(CKivframeAlpha1AppTest, LongCoverageReadsShowTheirProgressInTheMessagePane) {
    CKivframeAlpha1App app;
    ASSERT_TRUE(app.initInstance({"-config=progress", "-nohello", "-nosyslog"}));
    // Runs the waiting events first, so that a posted update has reached the label. An empty
    // result means no label begins with "Scanning", whether the message was cleared or not shown
    // yet.
    auto messagePane = [&] {
        QApplication::processEvents();
        for (QLabel* label : app.mainFrame()->statusBar()->findChildren<QLabel*>())
            if (label->text().startsWith("Scanning"))
                return label->text().toStdString();
        return std::string();
    };
    // A clock moved by hand, in seconds, in place of waiting. The activity starts at 100, so the
    // first report comes after 0 seconds and shows nothing; the one at 103 comes after 3 and is
    // shown with its own address, 0x2000.
    std::int64_t now = 100;
    CvrProgress& progress = CvrProgress::instance();
    progress.setClock([&now] { return now; });
    progress.setActivity("COVERAGE LIST");
    progress.report(1, 0x1000);
    EXPECT_EQ(messagePane(), "");
    now = 103;
    progress.report(1, 0x2000);
    EXPECT_EQ(messagePane(), "Scanning coverage data at 0x2000 ...");
    // A null activity marks the end of the command, which clears the pane without another report.
    progress.setActivity(nullptr);
    EXPECT_EQ(messagePane(), "");
    // The clock function refers to the local variable now, while the progress object lives on
    // after the test, so it must be taken out before the test returns.
    progress.setClock(nullptr);
    app.mainFrame()->close();
    app.exitInstance();
}

// A target's file search looks in the folder the program started in, after the current one.
TEST_F(CKivframeAlpha1AppTest, TargetsLearnTheFolderTheProgramStartedIn) {
    // The folder is process-wide and may hold the value of an earlier start; emptied first, it can
    // match below only if this start sets it.
    setStartFolder("");
    CKivframeAlpha1App app;
    ASSERT_TRUE(app.initInstance({"-config=start", "-nohello", "-nosyslog"}));
    EXPECT_EQ(getStartFolder(), std::filesystem::current_path().string());
    app.mainFrame()->close();
    app.exitInstance();
}

// The start's logging modes reach the targets: the link log's level and the emulator-call log.
TEST_F(CKivframeAlpha1AppTest, TargetsLogAsTheStartAsked) {
    // Without a switch the link log is at level 1, "-commlog" raises it to 3 and "-nolog" lowers
    // it to 0. The last case also shows that the emulator-call log follows the profile and not the
    // switch: its mode is 1 while the link log is off.
    struct Case {
        std::vector<std::string> switches;
        const char* commandLog; // the profile's "CmdLog.Mode", null for none
        std::int32_t level;
        std::int32_t commandMode;
    } cases[] = {
        {{}, nullptr, 1, 0},
        {{"-commlog"}, nullptr, 3, 0},
        {{"-nolog"}, "1", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.empty() ? "default" : c.switches[0]);
        {
            // The three cases share modes.ini, so a null mode is written as "0" to replace
            // whatever stands there. The version entry keeps the start from asking about an old
            // profile, and the block ends the Profile object before initInstance reads the file.
            platform::Profile profile(dir.file("modes.ini"));
            profile.writeString("GLOBAL", "Global.Version", "200");
            profile.writeString("GLOBAL", "CmdLog.Mode", c.commandLog != nullptr ? c.commandLog : "0");
        }
        std::vector<std::string> arguments = {"-config=modes", "-nohello", "-nosyslog"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        CKivframeAlpha1App app;
        ASSERT_TRUE(app.initInstance(arguments));
        EXPECT_EQ(KivLinkLog::instance().level(), c.level);
        EXPECT_EQ(KivTargetOrvEmu::getCommandLogMode(), c.commandMode);
        // The end must be complete before the next round, because a second start on a
        // configuration still in use is refused.
        app.mainFrame()->close();
        app.exitInstance();
    }
    // Both settings belong to the process, and the last case leaves the command mode at 1.
    KivLinkLog::instance().setLevel(0);
    KivTargetOrvEmu::setCommandLogMode(0);
}

// A link log that cannot be written is named in the system log, and its text waits for the next flush.
TEST_F(CKivframeAlpha1AppTest, ALinkLogThatCannotBeWrittenIsReportedAndKept) {
    CKivframeAlpha1App app;
    ASSERT_TRUE(app.initInstance({"-config=linklog", "-nohello", "-commlog"}));
    KivLinkLog& linkLog = KivLinkLog::instance();
    // This folder is not created, so opening Demo.log in it fails when the log is flushed.
    linkLog.setFolder(dir.file("missing"));
    linkLog.append("link opened", "Demo");
    linkLog.flush("Demo");
    const std::string refusal = "Cannot write the link log " + dir.file("missing") + "/Demo.log";
    std::string text;
    // The message reaches the window through events. The result of the wait is not used: text
    // keeps the last reading, so after a time-out the check below fails and prints what the window
    // did show.
    waitFor([&] { return (text = textWindowsText(app)).find(refusal) != std::string::npos; });
    EXPECT_NE(text.find("Cannot write the link log " + dir.file("missing") + "/Demo.log"), std::string::npos)
        << text;
    EXPECT_NE(linkLog.pending().find("Demo:link opened"), std::string::npos) << linkLog.pending();
    // Set back before the close, so that whatever shut-down still writes is not sent to the
    // missing folder.
    linkLog.setFolder("");
    app.mainFrame()->close();
    app.exitInstance();
    linkLog.restart();
}

// An absolute path to an existing file is the start-up macro, though it begins with "/" as a switch does;
// what is neither a known switch nor a file is named in the system log.
TEST_F(CKivframeAlpha1AppTest, AbsoluteMacroPathIsTheStartupMacroAndUnknownSwitchesAreLogged) {
    // The file has to exist before the start, since its existence is what tells an absolute path
    // from a switch; "/nohelo" names no file and is reported.
    dir.write("session.mac", "REG\n");
    CKivframeAlpha1App app;
    ASSERT_TRUE(app.initInstance({"-config=paths", "-nohello", "/nohelo", dir.file("session.mac")}));
    std::string text;
    waitFor([&] {
        return (text = textWindowsText(app)).find("Unknown command line switch /nohelo\n") !=
               std::string::npos;
    });
    std::string macro;
    {
        // The profile is read through the gate, and the block ends the key before the application
        // shuts down.
        KivKey<KivConfig> config{kivConfigGate};
        ASSERT_TRUE(config);
        config->readString(0, "Startup", "Macro", macro);
    }
    EXPECT_EQ(macro, dir.file("session.mac"));
    EXPECT_NE(text.find("Unknown command line switch /nohelo\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown command line switch " + dir.file("session.mac")), std::string::npos) << text;
    app.mainFrame()->close();
    app.exitInstance();
}

// The system log keeps what was logged before its window opened, and the window shows it.
TEST_F(CKivframeAlpha1AppTest, SystemLogWindowShowsWhatWasLoggedBeforeItOpened) {
    CKivframeAlpha1App app;
    ASSERT_TRUE(app.initInstance({"-config=late", "-nohello", "-nosyslog"}));
    // "-nosyslog" keeps the window closed at the start, so this line is logged while there is no
    // window to show it; openNamed below then has to bring up the earlier text.
    kivApp().sysLog->write("Restoring windows");
    {
        KivKey<KivGuiManager> manager{kivGuiManagerGate};
        ASSERT_TRUE(manager);
        manager->openNamed("SYSLOG");
    }
    waitFor([&] { return textWindowsText(app).find(" Restoring windows\n") != std::string::npos; });
    // Exactly one window is open, so the text found by the wait can have come from no other.
    ASSERT_EQ(app.mainFrame()->getMDIClient()->subWindowList().size(), 1);
    const auto* view =
        dynamic_cast<KivTextView*>(app.mainFrame()->getMDIClient()->subWindowList()[0]->widget());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->text().find(" Restoring windows\n"), std::string::npos) << view->text();
    app.mainFrame()->close();
    app.exitInstance();
}

// Start-up makes the one definition manager beside the program log and gives it the log, plain lines at
// level 2 under its own name; the database library reports there too. A level that asks for the log
// window opens it and writes into it.
TEST_F(CKivframeAlpha1AppTest, DefinitionAndDatabaseMessagesReachTheProgramLogAndItsWindow) {
    {
        CKivframeAlpha1App app;
        ASSERT_TRUE(app.initInstance({"-config=deflog", "-nohello", "-nosyslog"}));
        EXPECT_EQ(&KivTargetOrvEmu::definitions(), &DefManager::program());
        KivframeDebug* log = KivframeDebug::instance();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->connectedServer(), nullptr);
        // Adding OpenWindow to the plain level makes the next plain message open the log window.
        // Until then the log has no connected server, as checked just above.
        log->levelFlags[KivframeDebug::Plain] = KivframeDebug::Write | KivframeDebug::OpenWindow;

        std::string error;
        // A failed load tells its reason twice: in the caller's string and, under the name
        // DefManager(0), in the program log.
        EXPECT_EQ(DefManager::program().load("Missing", &error), nullptr);
        EXPECT_EQ(error, "Missing.def file cannot be opened");
        // Given with a full path, but the log shows just the file name and line:
        // KivDbFile.cpp(77).
        kivDbLog(2, "cannot map the database", "/src/KivDb/KivDbFile.cpp", 77);
        // Waits for the later of the two messages, so the earlier one should be in the window as
        // well.
        waitFor([&] {
            return textWindowsText(app).find("KivDbFile.cpp(77): cannot map the database\n") !=
                   std::string::npos;
        });

        const KivTextView* view = nullptr;
        // The log window is recognised by its connection and not by its title: its stream must be
        // the very object the log is connected to.
        for (QMdiSubWindow* window : app.mainFrame()->getMDIClient()->subWindowList())
            if (auto* text = dynamic_cast<KivTextView*>(window->widget());
                text != nullptr && log->connectedServer() == &text->stream())
                view = text;
        ASSERT_NE(view, nullptr) << "the log window did not open, or the log was not connected to it";
        EXPECT_NE(view->text().find("DefManager(0): Missing.def file cannot be opened\n"), std::string::npos)
            << view->text();
        EXPECT_NE(view->text().find("KivDbFile.cpp(77): cannot map the database\n"), std::string::npos)
            << view->text();
        app.mainFrame()->close();
        app.exitInstance();
    }
    // Nothing is left pointing at the log that shut-down deleted.
    EXPECT_FALSE(DefManager::program().getLogSink());
    // With the sink gone, a failed load must still return null and the database message must
    // simply return; the latter has no check beyond not crashing.
    std::string error;
    EXPECT_EQ(DefManager::program().load("Missing", &error), nullptr);
    kivDbLog(2, "after the end", "KivDbFile.cpp", 1);
}

TEST_F(CKivframeAlpha1AppTest, SecondInstanceOfAConfigurationIsRefused) {
    CKivframeAlpha1App first;
    ASSERT_TRUE(first.initInstance({"-config=twice", "-nohello", "-nosyslog"}));
    EXPECT_TRUE(first.mainFrame()->getMDIClient()->subWindowList().empty());
    {
        CKivframeAlpha1App second;
        // Besides answering, the function checks the box, which is raised within initInstance; the
        // answer has to be in place before that call.
        ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
            EXPECT_EQ(box.caption, "Krestovan is already running");
            EXPECT_EQ(
                box.text,
                "Krestovan with /config=twice switch is already running.\n\nUse different /config switch.");
            EXPECT_EQ(box.icon, platform::MessageIcon::Error);
            return static_cast<int>(platform::AnswerOk);
        });
        EXPECT_FALSE(second.initInstance({"-config=twice"}));
        // The sender waits until the running instance has taken its command.
        CKivframeAlpha1App signal;
        // The sender blocks inside initInstance until its command is taken, so it needs its own
        // thread while this one does the taking. The object signal is captured by reference and
        // has to live until the join.
        std::thread sender([&] {
            // A start that just hands over a command returns false like a refused one; the exit
            // code of 0 is what marks it as a success.
            EXPECT_FALSE(signal.initInstance({"-config=twice", "/signal=GO"}));
            EXPECT_EQ(signal.startExitCode(), 0);
        });
        // Read here without the event loop, so that the main frame's timer does not take it first.
        std::string command;
        // Tries every 20 ms up to the limit, because the sender may not have written its command
        // yet. The text is left in command by the call that succeeds.
        eventually([&] { return CMainFrame::readInstanceCommand(command); }, kStateLimit,
                   std::chrono::milliseconds(20));
        sender.join();
        EXPECT_EQ(command, "GO");
        EXPECT_FALSE(CMainFrame::readInstanceCommand(command)); // taken once
    }
    first.mainFrame()->close();
    first.exitInstance();

    // With no running instance to take the command, the start fails and must not leave a new
    // profile behind.
    CKivframeAlpha1App alone;
    EXPECT_FALSE(alone.initInstance({"-config=nobody", "-signal=GO"}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nobody.ini")));
}

// Neither start names a configuration, so both use the default one; the message then has no name
// to quote and asks for one.
TEST_F(CKivframeAlpha1AppTest, DefaultConfigurationRefusalAsksForAName) {
    CKivframeAlpha1App first;
    ASSERT_TRUE(first.initInstance({"-nohello", "-nosyslog"}));
    {
        CKivframeAlpha1App second;
        ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
            EXPECT_EQ(box.text, "Use /config=name switch to specify unique configuration.");
            return static_cast<int>(platform::AnswerOk);
        });
        EXPECT_FALSE(second.initInstance({}));
    }
    first.mainFrame()->close();
    first.exitInstance();
}

TEST_F(CKivframeAlpha1AppTest, OldProfileIsResetOnlyWhenTheUserAgrees) {
    // Version 150 is older than the 200 that a start writes, which brings up the question. Other=1
    // stands for an entry that a reset drops.
    const std::string old = "[GLOBAL]\nGlobal.MainDCR=board.dcr\nGlobal.Version=150\nOther=1\n";
    dir.write("old.ini", old);
    {
        CKivframeAlpha1App app;
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
            EXPECT_EQ(box.caption, "INI file incompatibility detected");
            EXPECT_NE(
                box.text.find("Your Krestovan configuration file:\n\n    " + dir.path() + "/old.ini\n\n"),
                std::string::npos);
            EXPECT_EQ(box.buttons, platform::MessageButtons::YesNo);
            return static_cast<int>(platform::AnswerNo);
        });
        // With the answer No the start ends, and the file must stay the same byte for byte.
        EXPECT_FALSE(app.initInstance({"-config=old", "-nohello"}));
        app.exitInstance();
    }
    EXPECT_EQ(dir.read("old.ini"), old);
    {
        CKivframeAlpha1App app;
        ui::Responder::instance().answerMessage(platform::AnswerYes);
        ASSERT_TRUE(app.initInstance({"-config=old", "-nohello", "-nosyslog"}));
        // Read while the application still runs, so the reset must have reached the disk during
        // initInstance. The main DCR entry survives, the version becomes 200 and the other entry
        // is gone.
        const std::string ini = dir.read("old.ini");
        EXPECT_NE(ini.find("Global.MainDCR=board.dcr"), std::string::npos);
        EXPECT_NE(ini.find("Global.Version=200"), std::string::npos);
        EXPECT_EQ(ini.find("Other=1"), std::string::npos);
        app.mainFrame()->close();
        app.exitInstance();
    }
}

TEST_F(CKivframeAlpha1AppTest, SwitchesSetTheStartOptions) {
    dir.write("opts.ini", "[GLOBAL]\nGlobal.Version=200\nCommlog.Mode=boot\nMulti.Split=1\n");
    {
        CKivframeAlpha1App app;
        // No "-commlog" is given: the mode of 3 checked below comes from Commlog.Mode=boot in the
        // profile, and the split windows come from Multi.Split=1.
        ASSERT_TRUE(app.initInstance({"-config=opts", "-nohello", "-hello", "-goodbye", "-nostatus",
                                      "-probe=x", "-nosyslog", "-view=Custom2"}));
        EXPECT_FALSE(app.noHello()); // "hello" wins
        EXPECT_FALSE(app.noGoodbye());
        EXPECT_EQ(kivApp().statusPolling.load(), 0);
        EXPECT_TRUE(kivApp().probeRequested.load());
        EXPECT_EQ(kivApp().commLogMode.load(), 3);
        EXPECT_EQ(kivApp().splitWindows.load(), 1);
        // The entry is rewritten with a minus sign during the start, so the next start does not
        // find "boot" again.
        EXPECT_NE(dir.read("opts.ini").find("Commlog.Mode=-boot"), std::string::npos); // one start only
        EXPECT_TRUE(std::filesystem::exists(dir.file("shell_tests.log")));
        {
            KivKey<KivConfig> config{kivConfigGate};
            ASSERT_TRUE(config);
            // The view named by "-view" becomes the section the configuration works on.
            EXPECT_EQ(config->getSection(), "Custom2");
        }
        app.mainFrame()->close();
        app.exitInstance();
        // These values belong to the process and not to the application object, so they would
        // carry over into the starts that follow.
        kivApp().statusPolling = 1;
        kivApp().probeRequested = false;
        kivApp().splitWindows = 0;
    }

    CKivframeAlpha1App again;
    ASSERT_TRUE(again.initInstance({"-config=opts", "-nohello", "-nosyslog", "-configdelete", "-nolog"}));
    EXPECT_EQ(kivApp().commLogMode.load(), 0);
    again.mainFrame()->close();
    again.exitInstance();
}

TEST_F(CKivframeAlpha1AppTest, WrongTargetSpecificationEndsTheStart) {
    CKivframeAlpha1App app;
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.caption, "Target specification syntax error");
        EXPECT_EQ(box.text.rfind("Syntax of target specification", 0), 0u);
        return static_cast<int>(platform::AnswerOk);
    });
    // The specification has a name but no second part after a colon, unlike the "name:arm7" of the
    // next test. The start is given up, so there is no frame to close.
    EXPECT_FALSE(app.initInstance({"/target=lab", "-nohello"}));
}

TEST_F(CKivframeAlpha1AppTest, TargetStartCoordinatesInstancesAndTheTimerServiceRuns) {
    // The chain file stands beside the program, where another run of this test program may make and
    // remove its own: the name is this process's.
    const std::string lab = "shelltestlab" + std::to_string(::getpid());
    const std::string chain = platform::programFolder() + "/" + lab + ".cfg";
    // An empty file is enough here, and it is made before the start that names it.
    std::ofstream(chain) << "";
    {
        CKivframeAlpha1App app;
        ASSERT_TRUE(app.initInstance({"/target=" + lab + ":arm7", "-nohello", "-nosyslog"}));
        // The colon of the target becomes an underscore in the configuration name: for process
        // 4711, "shelltestlab4711:arm7" gives "shelltestlab4711_arm7" and a profile of that name.
        EXPECT_EQ(app.configName(), lab + "_arm7");
        EXPECT_TRUE(std::filesystem::exists(dir.file(lab + "_arm7.ini")));
        EXPECT_NE(orvMultiApp, nullptr);
        EXPECT_TRUE(timerServiceRunning());
        EXPECT_EQ(timerServicePeriod(), 10u);
        {
            CKivframeAlpha1App second;
            ui::Responder::instance().answerMessage([&lab](const platform::MessageRequest& box) {
                EXPECT_EQ(box.text, "Krestovan with /target=" + lab +
                                        ":arm7 switch is already running.\n\n"
                                        "Use different /target switch.");
                return static_cast<int>(platform::AnswerOk);
            });
            // The second start is refused while the first still runs, and the message quotes the
            // target as typed, with its colon.
            EXPECT_FALSE(second.initInstance({"/target=" + lab + ":arm7"}));
        }
        app.mainFrame()->close();
        app.exitInstance();
        // Shut down, not merely stopped: the callbacks and the period are gone with it.
        EXPECT_FALSE(timerServiceRunning());
        EXPECT_EQ(timerServiceCount(), 0);
        EXPECT_EQ(timerServicePeriod(), 0u);
        EXPECT_FALSE(timerServiceHasTimer());
    }
    // Checked after the application object is gone, so the coordinator made by the start must not
    // outlive it.
    EXPECT_EQ(orvMultiApp, nullptr);
    std::filesystem::remove(chain);
}

} // namespace
