#include "ShellGuiFixture.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/KivframeDebug.h"
#include "shell/KivAppCommands.h"
#include "shell/KivShellOpen.h"
#include "shell/KivSystemConfigWindow.h"
#include "shell/parts/KivToolBarConfigDlg.h"
#include "ui/DialogControls.h"

#include <sys/wait.h>

namespace {

class KivAppCommandsTest : public ShellGuiTest {
protected:
    void SetUp() override {
        ShellGuiTest::SetUp();
        // The configuration kinds, as the program registers them.
        registerSystemConfigWindow(*manager);
        // The opener writes each argument it was given on a line of its own.
        dir.write("opener.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.out\"\n");
        std::filesystem::permissions(dir.file("opener.sh"), std::filesystem::perms::owner_all);
        previousOpener = setShellOpenProgram(dir.file("opener.sh"));
        setShellProgramFolder(dir.path());
    }
    void TearDown() override {
        setShellOpenProgram(previousOpener);
        setShellProgramFolder({});
        ShellGuiTest::TearDown();
    }
    // The arguments the opener received, once it ran as often as expected.
    std::vector<std::string> opened(std::size_t expected) {
        std::vector<std::string> lines;
        waitFor([&] {
            lines.clear();
            std::istringstream in(dir.read("opener.sh.out"));
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines.size() >= expected;
        });
        return lines;
    }
    bool enabled(int id) {
        frame->commands().update(id);
        return frame->commands().action(id)->isEnabled();
    }
    std::string previousOpener;
};

TEST_F(KivAppCommandsTest, RunControlFollowsTheStatusOnlyWhenItsAgeGrows) {
    EXPECT_FALSE(enabled(32825)); // no current target
    KivShellRunState& t1 = targets->runStates["T1"];
    t1 = {true, 0x2, 5};
    frame->rebuildTargetList("T1");
    EXPECT_FALSE(enabled(32825));
    EXPECT_TRUE(enabled(32826));
    EXPECT_TRUE(enabled(32827));
    t1.status = 0; // stopped, but the age says nothing changed: the answer stays
    EXPECT_FALSE(enabled(32825));
    t1.statusAge = 6;
    EXPECT_TRUE(enabled(32825));
    EXPECT_FALSE(enabled(32826));
    t1.status = 0x82; // running but stopping
    t1.statusAge = 7;
    EXPECT_FALSE(enabled(32826));

    // Source-level stepping needs the symbol server and what it knows.
    t1 = {true, 0, 8, 0, true, 1, true, false, false};
    EXPECT_TRUE(enabled(32898));
    EXPECT_FALSE(enabled(32903)); // no caller frame
    // Whether there is a caller frame is read from the target's stack: the program's idle updates of the
    // commands ask for it only when an age grew, or they would read the target without end. Every
    // command has asked once.
    frame->commands().updateAll();
    const int asked = targets->runStateQueries;
    for (int update = 0; update < 5; ++update) {
        frame->commands().updateAll();
        EXPECT_FALSE(enabled(32903));
    }
    EXPECT_EQ(targets->runStateQueries, asked);
    t1.hasCallerFrame = true;
    t1.statusAge = 9;
    EXPECT_TRUE(enabled(32903));
    EXPECT_EQ(targets->runStateQueries, asked + 1);
    EXPECT_FALSE(enabled(32932)); // no start address
    // Another target never gets the answer of the previous one, whatever the ages.
    targets->runStates["T2"] = {true, 0x2, 1};
    frame->setCurrentTarget("T2");
    EXPECT_FALSE(enabled(32825));
    EXPECT_FALSE(enabled(32898));
    EXPECT_TRUE(frame->commands().execute(32826));
    EXPECT_EQ(targets->queued.back(), std::make_pair(std::string("T2"), std::string("STOP")));
}

TEST_F(KivAppCommandsTest, MultiTargetCommandsNeedTwoActiveTargets) {
    EXPECT_TRUE(enabled(32925));
    frame->rebuildTargetList("T1");
    EXPECT_TRUE(frame->commands().execute(32926));
    EXPECT_EQ(targets->queued.back().second, "mgo all");
    targets->list.pop_back();
    EXPECT_FALSE(enabled(32925));
    EXPECT_FALSE(enabled(33005));
    targets->list.push_back(target("T2", 0));
    kivApp().markBorders = 1;
    EXPECT_TRUE(frame->commands().execute(33005));
    EXPECT_EQ(kivApp().markBorders.load(), 0);
    frame->commands().update(33005);
    EXPECT_FALSE(frame->commands().action(33005)->isChecked());
}

TEST_F(KivAppCommandsTest, NewFileWithTheTestFilterCreatesItAndOpensIt) {
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        files.selectNameFilter("Test files (*.tst)");
        files.selectFile(QString::fromStdString(dir.file("test")));
    });
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        EXPECT_EQ(box.caption, "File does not exit - do you want to create it?");
        EXPECT_EQ(box.text, dir.file("test.tst"));
        return static_cast<int>(platform::AnswerYes);
    });
    EXPECT_TRUE(frame->commands().execute(57600));
    EXPECT_TRUE(std::filesystem::exists(dir.file("test.tst")));
    EXPECT_EQ(opened(1), std::vector<std::string>{dir.file("test.tst")});
}

TEST_F(KivAppCommandsTest, OpenerGetsThePathAsOneArgumentAndAMissingFileIsAskedFor) {
    const std::string odd = "my \"notes\"; rm -rf x.txt";
    dir.write(odd, "");
    EXPECT_TRUE(shellOpenFile("$$/" + odd, false));
    ui::Responder::instance().answerMessage(platform::AnswerNo);
    EXPECT_FALSE(shellOpenFile(dir.file("missing.txt"), true));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.txt")));
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        return static_cast<int>(platform::AnswerOk);
    });
    EXPECT_FALSE(shellOpenFile(dir.file("missing.txt"), false));
    EXPECT_EQ(opened(1), std::vector<std::string>{dir.path() + "/" + odd});
}

// The editor window a code window asks for: the file goes to its opener, a missing one only after the
// user agreed to create it; the line and column stay behind.
TEST_F(KivAppCommandsTest, TheEditKindOpensTheFileAndAsksForAMissingOne) {
    dir.write("main.c", "int main(void) { return 0; }\n");
    EXPECT_EQ(manager->openNamed("EDIT", {dir.file("main.c"), "12", "0"}), 1);
    EXPECT_EQ(opened(1), std::vector<std::string>{dir.file("main.c")});
    EXPECT_TRUE(titles().empty()); // no window of its own

    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        EXPECT_EQ(box.caption, "File does not exit - do you want to create it?");
        EXPECT_EQ(box.text, dir.file("new.c"));
        return static_cast<int>(platform::AnswerNo);
    });
    EXPECT_EQ(manager->openNamed("EDIT", {dir.file("new.c"), "1", "0"}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.c")));
    EXPECT_EQ(manager->openNamed("EDIT"), 1); // without a file nothing opens
    EXPECT_EQ(opened(1).size(), 1u);
}

// The configuration windows of a target are its own configuration: of its link (CONFIGCOMM, the Configure
// interface command) or of the whole target (CONFIGTARGET, View → Target Configuration); one it took
// refreshes every window. Neither leaves a window behind; without the target nothing happens.
TEST_F(KivAppCommandsTest, TheConfigurationKindsConfigureTheTargetAndRefreshTheWindows) {
    EXPECT_EQ(manager->openNamed("T1:CONFIGCOMM"), 1);
    EXPECT_EQ(manager->openNamed("T2:CONFIGTARGET"), 1);
    targets->configureAnswer = false;
    EXPECT_EQ(manager->openNamed("T1:CONFIGTARGET"), 1);
    // Without its target nothing opens, and the refusal says why: no other target is taken in its place.
    EXPECT_EQ(manager->openNamed("T9:CONFIGTARGET"), 0);
    EXPECT_EQ(manager->windowRefusal("T9:CONFIGTARGET"), "No targets are active");
    frame->setCurrentTarget("T1");
    EXPECT_EQ(manager->openNamed("T9:CONFIGCOMM"), 0);
    EXPECT_EQ(manager->windowRefusal("T9:CONFIGCOMM"),
              "Cannot open window T9:CONFIGCOMM: T9 is not an active target");
    EXPECT_EQ(manager->windowRefusal(":CONFIGTARGET"),
              "Cannot open window :CONFIGTARGET: the name gives no target");
    EXPECT_EQ(manager->windowRefusal("CONFIGCOMM"),
              "Cannot open window CONFIGCOMM: the name gives no target");
    EXPECT_EQ(manager->windowRefusal("T1:CONFIGCOMM"), "");
    EXPECT_EQ(targets->configured,
              (std::vector<std::string>{"T1 mode 2 reset 1", "T2 mode 1 reset 2", "T1 mode 1 reset 2"}));
    EXPECT_TRUE(titles().empty());
    // View → Target Configuration asks for the current target's.
    frame->setCurrentTarget("T2");
    EXPECT_TRUE(frame->commands().execute(32828));
    settle();
    ASSERT_EQ(targets->configured.size(), 4u);
    EXPECT_EQ(targets->configured.back(), "T2 mode 1 reset 2");
}

// A target's error window acts on its target: a name that gives one not there is refused, as a
// configuration is; without a target in the name it is the current target's.
TEST_F(KivAppCommandsTest, AnErrorWindowIsOfTheTargetItsNameGives) {
    EXPECT_EQ(manager->windowRefusal("T9:ERROR"), "No targets are active");
    frame->setCurrentTarget("T1");
    EXPECT_EQ(manager->openNamed("T9:ERROR"), 0);
    EXPECT_EQ(manager->windowRefusal("T9:ERROR"), "Cannot open window T9:ERROR: T9 is not an active target");
    EXPECT_EQ(manager->windowRefusal("ERROR"), "");
    EXPECT_EQ(manager->windowRefusal("T1:ERROR"), "");
    settle();
    EXPECT_TRUE(titles().empty()) << "no other target's error window opened";
}

// View → Multi Control asks, in a modal dialog of its own, which synchronised commands each target joins.
TEST_F(KivAppCommandsTest, TheMultiControlKindAsksInItsDialog) {
    std::string asked;
    ui::Responder::instance().answerDialog(
        QDialog::Rejected, [&](QDialog& dialog) { asked = dialog.windowTitle().toStdString(); });
    EXPECT_EQ(manager->openNamed("MULTICTRL"), 1);
    EXPECT_EQ(asked, "MultiCtrl");
    EXPECT_TRUE(titles().empty());
}

TEST_F(KivAppCommandsTest, AMissingOpenerIsNamed) {
    dir.write("notes.txt", "");
    const std::string previous = setShellOpenProgram("kiv-no-such-opener");
    std::string shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        shown = box.text;
        return static_cast<int>(platform::AnswerOk);
    });
    EXPECT_FALSE(shellOpenFile(dir.file("notes.txt"), false));
    setShellOpenProgram(previous);
    EXPECT_EQ(shown, "Cannot open by association: the program \"kiv-no-such-opener\" is not installed.\n" +
                         dir.file("notes.txt"));
}

// The debugger's documentation is made at build time into the program folder, which the Help menu opens.
TEST_F(KivAppCommandsTest, DebuggerDocumentationOpensThePageOfTheProgramFolder) {
    const std::string page = std::string(KIV_BIN_DIR) + "/docs/docs.htm";
    std::ifstream in(page);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<h1 id=\"krestovan\">Krestovan</h1>"), std::string::npos) << page;
    EXPECT_NE(text.find("<h2 id=\"the-windows-on-the-stopped-demo\">"), std::string::npos) << page;
    setShellProgramFolder(KIV_BIN_DIR);
    EXPECT_TRUE(frame->commands().execute(32968));
    EXPECT_EQ(opened(1), std::vector<std::string>{page});

    // Where the page is missing the message names it.
    setShellProgramFolder(dir.path());
    std::string shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        shown = box.text;
        return static_cast<int>(platform::AnswerOk);
    });
    EXPECT_TRUE(frame->commands().execute(32968));
    EXPECT_EQ(shown, "The system cannot find the file specified.\n" + dir.file("docs/docs.htm"));
}

// An opener that cannot open the address says why, as the desktop's opener does without a browser: the
// user reads its reason, the program's standard error gets none of its lines, and no child is left.
// The documentation moves with the program folder: every page, picture and folder it links to is a file of
// its own folder, named relative to the page; only web addresses and places within a page stay as written.
TEST_F(KivAppCommandsTest, TheDocumentationLinksOnlyInsideTheProgramFolder) {
    const std::filesystem::path folder = std::filesystem::path(KIV_BIN_DIR) / "docs";
    std::size_t pages = 0, links = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".htm")
            continue;
        ++pages;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string attribute : {"href=\"", "src=\""})
            for (std::size_t at = text.find(attribute); at != std::string::npos;
                 at = text.find(attribute, at + 1)) {
                const std::size_t begin = at + attribute.size();
                std::string target = text.substr(begin, text.find('"', begin) - begin);
                SCOPED_TRACE(entry.path().filename().string() + ": " + target);
                ++links;
                if (target.starts_with("#") || target.starts_with("https://") ||
                    target.starts_with("http://"))
                    continue;
                EXPECT_FALSE(target.starts_with("/") || target.starts_with("file:") ||
                             target.find(':') != std::string::npos)
                    << "an absolute link";
                target = target.substr(0, target.find('#'));
                EXPECT_TRUE(std::filesystem::exists(folder / target)) << "a link to nothing in the folder";
            }
    }
    EXPECT_GE(pages, 2u) << "the user's guide and the developers' pages it links to";
    EXPECT_GE(links, 5u);
}

TEST_F(KivAppCommandsTest, CheckForUpdatesSaysWhyTheOpenerFailed) {
    dir.write("failing.sh",
              "#!/bin/sh\necho \"no browser here\" >&2\necho \"xdg-open: no method available for "
              "opening '$1'\" >&2\nexit 3\n");
    std::filesystem::permissions(dir.file("failing.sh"), std::filesystem::perms::owner_all);
    setShellOpenProgram(dir.file("failing.sh"));
    std::string shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
        shown = box.text;
        return static_cast<int>(platform::AnswerOk);
    });
    const std::string page = std::string(KivAppCommands::makerWebAddress) + "support.htm";
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(frame->commands().execute(32969));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shown, "Cannot open " + page + ": xdg-open: no method available for opening '" + page + "'");
    int status = 0;
    EXPECT_LE(::waitpid(-1, &status, WNOHANG), 0) << "a defunct opener was left";
}

TEST_F(KivAppCommandsTest, HelpMenuGainsTheDocumentationOfTheFamiliesFound) {
    for (const char* family : {"ARM", "Z8"}) {
        std::filesystem::create_directories(dir.file(std::string(family) + "/docs"));
        dir.write(std::string(family) + "/docs/docs.htm", "");
    }
    frame->appCommands().addDocumentationEntries(dir.path());
    QStringList texts;
    QList<int> ids;
    for (QAction* action : frame->findSubmenu("&Help")->actions()) {
        texts << action->text();
        ids << ui::commandId(action);
    }
    EXPECT_EQ(texts,
              QStringList({"Debugger documentation ...", "ARM specific documentation  ...",
                           "Browse ARM WWW page ...", "Z8 specific documentation  ...",
                           "Browse Z8 WWW page ...", "Check for updates ...", "", "&About Krestovan..."}));
    EXPECT_EQ(ids.mid(1, 4), QList<int>({6000, 6001, 6002, 6003}));
    EXPECT_TRUE(frame->commands().execute(6001));
    EXPECT_TRUE(frame->commands().execute(6002));
    // The two openers run side by side, so either may write first.
    std::vector<std::string> seen = opened(2);
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected{std::string(KivAppCommands::makerWebAddress) + "armfork.htm",
                                      dir.file("Z8/docs/docs.htm")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

TEST_F(KivAppCommandsTest, PrintWritesTheActiveWindowToAPdfFile) {
    frame->rebuildTargetList("T1");
    manager->openNamed("T1:memory.1");
    frame->getMDIClient()->setActiveSubWindow(window("T1:memory.1"));
    settle();
    const std::string pdf = dir.file("out.pdf");
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        auto& print = static_cast<QPrintDialog&>(dialog);
        EXPECT_EQ(print.printer()->docName(), "Krestovan.T1:memory.1");
        print.printer()->setOutputFormat(QPrinter::PdfFormat);
        print.printer()->setOutputFileName(QString::fromStdString(pdf));
        dialog.done(QDialog::Accepted);
    });
    EXPECT_TRUE(frame->commands().execute(57607));
    const std::string text = dir.read("out.pdf");
    EXPECT_EQ(text.substr(0, 4), "%PDF");
    EXPECT_NE(text.find("/Image"), std::string::npos);
}

TEST_F(KivAppCommandsTest, RestoreViewWithoutAStoredPlacementMaximisesTheFrame) {
    frame->rebuildTargetList("T1");
    manager->openNamed("T1:memory.1");
    ASSERT_FALSE(titles().empty());
    EXPECT_TRUE(frame->commands().execute(32812));
    settle();
    EXPECT_TRUE(titles().empty());
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(config->getSection(), "GLOBAL");

    frame->showNormal();
    frame->setGeometry(30, 40, 700, 500);
    settle();
    EXPECT_TRUE(frame->commands().execute(32806));
    std::uint8_t bytes[44];
    config->setSection("Custom1");
    EXPECT_TRUE(config->readBytes(1, "Custom1", "Placement", bytes, 44));
    config->setSection(nullptr);
    frame->setGeometry(10, 10, 400, 300);
    EXPECT_TRUE(frame->commands().execute(32810));
    settle();
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->geometry().size(), QSize(700, 500));
}

TEST_F(KivAppCommandsTest, ToolBarDialogShowsAndAppliesTheBarsVisibility) {
    frame->toolBars()[1]->hide(); // "Multi"
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Toolbar configuration");
        EXPECT_TRUE(ui::findControl<QCheckBox>(&dialog, 1322)->isChecked());
        EXPECT_FALSE(ui::findControl<QCheckBox>(&dialog, 1592)->isChecked());
        ui::findControl<QCheckBox>(&dialog, 1594)->setChecked(false);
        ui::findControl<QCheckBox>(&dialog, 1592)->setChecked(true);
    });
    EXPECT_TRUE(frame->commands().execute(32824));
    EXPECT_TRUE(frame->toolBars()[0]->isHidden());
    EXPECT_FALSE(frame->toolBars()[1]->isHidden());
    // Cancel changes nothing.
    ui::Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& dialog) {
        ui::findControl<QCheckBox>(&dialog, 1322)->setChecked(false);
    });
    EXPECT_TRUE(frame->commands().execute(32824));
    EXPECT_FALSE(frame->toolBars()[4]->isHidden());
}

TEST_F(KivAppCommandsTest, AboutShowsTheVersionAndTilingFillsTheClientArea) {
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "About Krestovan");
        EXPECT_TRUE(ui::findControl<QLabel>(&dialog, 1418)->text().startsWith("Version "));
    });
    EXPECT_TRUE(frame->commands().execute(57664));

    manager->openNamed("Syslog");
    manager->openNamed("T1:memory.1");
    settle();
    const QSize client = frame->getMDIClient()->viewport()->size();
    EXPECT_TRUE(frame->commands().execute(57651));
    for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList()) {
        EXPECT_EQ(child->width(), client.width());
        EXPECT_EQ(child->height(), client.height() / 2);
    }
    EXPECT_TRUE(frame->commands().execute(57652));
    for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
        EXPECT_EQ(child->width(), client.width() / 2);
}

// The "DEBUG" window's Logging menu acts on the current target: On opens the target's log window and
// writes the log there, the options reach the log, Off stops it. Full logging starts it with every
// option at its fullest or, while the communication log file is open, ends the file with its line.
TEST_F(KivAppCommandsTest, LoggingMenuActsOnTheCurrentTargetsLog) {
    const std::int32_t previousMode = kivApp().commLogMode.load();
    kivApp().commLogMode = 1;
    manager->openNamed("DEBUG");
    settle();
    QMdiSubWindow* debug = window("Debug");
    ASSERT_NE(debug, nullptr);
    auto* bar = debug->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions().front()->text(), "&Logging");
    EXPECT_FALSE(enabled(32841)); // no current target

    frame->rebuildTargetList("T1");
    EXPECT_TRUE(enabled(32841));
    EXPECT_TRUE(frame->commands().execute(32841));
    settle();
    EXPECT_NE(window("T1:log.1"), nullptr);
    EXPECT_EQ(kivApp().commLogMode.load(), 2);
    EXPECT_TRUE(frame->commands().execute(32937));
    EXPECT_TRUE(frame->commands().execute(32940));
    EXPECT_TRUE(frame->commands().execute(32851));
    EXPECT_TRUE(frame->commands().execute(32842));
    EXPECT_EQ(targets->logging, (std::vector<std::string>{"T1 on T1:log.1", "T1 TimerMode=1",
                                                          "T1 ArrayLimit=4", "T1 Status=0", "T1 off"}));

    targets->logging.clear();
    EXPECT_TRUE(frame->commands().execute(33000));
    EXPECT_EQ(targets->logging, (std::vector<std::string>{"T1 on T1:log.1", "T1 _log:=7", "T1 Status=1",
                                                          "T1 TimerMode=2", "T1 ArrayLimit=-1"}));

    KivframeDebug* previousLog = KivframeDebug::instance();
    KivframeDebug programLog;
    KivframeDebug::setInstance(&programLog);
    ASSERT_TRUE(programLog.openCommFile(dir.file("comm.log")));
    frame->commands().update(33000);
    EXPECT_TRUE(frame->commands().action(33000)->isChecked());
    targets->logging.clear();
    EXPECT_TRUE(frame->commands().execute(33000));
    EXPECT_TRUE(targets->logging.empty());
    EXPECT_EQ(dir.read("comm.log").rfind("Comm log closed on ", 0), 0u) << dir.read("comm.log");
    frame->commands().update(33000);
    EXPECT_FALSE(frame->commands().action(33000)->isChecked());
    KivframeDebug::setInstance(previousLog);
    kivApp().commLogMode = previousMode;
}

} // namespace
