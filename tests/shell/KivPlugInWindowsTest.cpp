/*
 * Runs the shell's plug-in support against a real main frame. The fixture fills a temporary folder
 * with definition files, ties the plug-in host to the manager and points the plug-in environment
 * at that folder. The tests then install from a definition file, directly or through the menu
 * command, and check the effects on menus, queued target commands, key delivery and the installed
 * count. Installed plug-ins are reached through static calls, so the fixture resets them after
 * each test.
 */
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ShellGuiFixture.h"
#include "core/KivPlugInServ.h"
#include "shell/KivPlugInWindows.h"

namespace {

class KivPlugInWindowsTest : public ShellGuiTest {
protected:
    void SetUp() override {
        ShellGuiTest::SetUp();
        // Each file lands in the folder under its bare name, so "/def/check/DefSelf.def" becomes
        // DefSelf.def. A missing source makes copy_file throw, which fails the test during set-up.
        for (const char* def : {"/def/plugin/DefPlugIn.def", "/def/check/DefSelf.def"})
            std::filesystem::copy_file(std::string(KIV_TEST_DATA_DIR) + def,
                                       dir.file(std::filesystem::path(def).filename().string()));
        installPlugInHost(*manager);
        KivPlugInServ::setEnvironment(std::make_shared<KivShellPlugInEnvironment>(dir.path()));
    }
    void TearDown() override {
        // The plug-ins are reset while their environment is still set; both go before the base
        // fixture is torn down.
        KivPlugInServ::resetForTests();
        KivPlugInServ::setEnvironment(nullptr);
        ShellGuiTest::TearDown();
    }

    // Compares the exact text, ampersands included, and looks only at the menu's direct entries,
    // not inside submenus. The menu must not be null; null comes back when nothing matches.
    static QAction* action(QMenu* menu, const QString& text) {
        for (QAction* candidate : menu->actions())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }
};

TEST_F(KivPlugInWindowsTest, PlugInMenusJoinToolsAndHelpAndRunTheirActions) {
    frame->setCurrentTarget("T1");
    {
        // The inner block closes the stream, so the definition is complete on disk before it is
        // installed.
        std::ofstream def(dir.file("shell.def"));
        def << "Ident = \"DefPlugIn\";\nName = \"Shell\";\nHelp = \"doc.txt\";\n"
               "Menu { Title = \"Demo\"; Item { Title = \"Go\"; Action = \"GO\"; } }\n";
    }
    ASSERT_EQ(KivPlugInServ::installFromDef(dir.file("shell.def").c_str(), true), 1);
    EXPECT_NE(sysLogText.str().find("Plugin Shell loaded."), std::string::npos);

    QAction* demo = action(frame->findSubmenu("&Tools"), "Demo");
    ASSERT_NE(demo, nullptr);
    ASSERT_NE(demo->menu(), nullptr);
    QAction* go = action(demo->menu(), "Go");
    ASSERT_NE(go, nullptr);
    go->trigger();
    // The action queues its command for the current target chosen at the start, hence the pair T1
    // and GO.
    ASSERT_EQ(targets->queued.size(), 1u);
    EXPECT_EQ(targets->queued[0], std::make_pair(std::string("T1"), std::string("GO")));

    // The documentation item stands before the item that precedes "About".
    QList<QAction*> help = frame->findSubmenu("&Help")->actions();
    // Stays -1 when the entry is missing, which the first assertion catches. The second keeps the
    // later index in range: with the entry at 3, the list needs at least 6 items and "About" must
    // be item 5.
    int at = -1;
    for (int i = 0; i < help.size(); ++i)
        if (help[i]->text() == "Shell documentation ...")
            at = i;
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 2, help.size());
    EXPECT_TRUE(help[at + 2]->text().startsWith("&About"));

    // Leaving at exit takes the menus away again.
    CKivframeAlpha1App::hooks().uninstallPlugIns();
    EXPECT_EQ(action(frame->findSubmenu("&Tools"), "Demo"), nullptr);
    EXPECT_EQ(action(frame->findSubmenu("&Help"), "Shell documentation ..."), nullptr);
    EXPECT_EQ(KivPlugInServ::getCount(), 0);
}

} // namespace

namespace {

// Every key and button message of the program's windows goes to the plug-ins first: one a plug-in
// consumes never reaches the window.
TEST_F(KivPlugInWindowsTest, APlugInSeesTheWindowsKeysFirstAndCanConsumeThem) {
    std::filesystem::copy_file(std::string(KIV_TESTLIB_DIR) + "/testplugin_a.so",
                               dir.file("testplugin_a.so"));
    // The temporary stream closes at the end of the statement. The definition names a .dll while
    // the folder holds the .so, so installing depends on the loader matching the two.
    std::ofstream(dir.file("keys.def"))
        << "Ident = \"DefPlugIn\";\nName = \"Keys\";\nDll = \"testplugin_a.dll\";\nCommand = \"tk\";\n";
    struct KeyCounter : QWidget {
        int presses = 0;
        void keyPressEvent(QKeyEvent*) override { ++presses; }
    } window;
    QKeyEvent controlQ(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(&window, &controlQ);
    EXPECT_EQ(window.presses, 1) << "without a plug-in the window has it";
    ASSERT_EQ(KivPlugInServ::installFromDef(dir.file("keys.def").c_str(), true), 1) << sysLogText.str();
    // sendEvent is synchronous and does not take ownership, so the same stack event can be sent
    // twice. A count still at 1 means keyPressEvent was not reached.
    QApplication::sendEvent(&window, &controlQ);
    EXPECT_EQ(window.presses, 1) << "the plug-in consumed it";
    // Without Control the key passes through, showing that the plug-in consumes selectively rather
    // than blocking all keys.
    QKeyEvent plainQ(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier);
    QApplication::sendEvent(&window, &plainQ);
    EXPECT_EQ(window.presses, 2);
}

TEST_F(KivPlugInWindowsTest, ToolsCommandsInstallThroughTheFileDialogAndUninstallNeedsAPlugIn) {
    frame->commands().update(32973);
    EXPECT_FALSE(frame->commands().action(32973)->isEnabled()); // nothing installed yet
    frame->commands().update(32972);
    EXPECT_TRUE(frame->commands().action(32972)->isEnabled());

    // A definition file that describes no plug-in is chosen: the error is shown and nothing installs.
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        EXPECT_TRUE(files.nameFilters().contains("PlugIn definition files (*.def)"));
        files.selectFile(QString::fromStdString(dir.file("DefSelf.def")));
    });
    // Both answers are registered before the command runs, because the file dialog and then the
    // error box open inside execute.
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_NE(box.text.find("This is not PlugIn definition file"), std::string::npos) << box.text;
        return static_cast<int>(platform::AnswerOk);
    });
    // The command reports true although nothing was installed, so the plug-in count is what shows
    // the refusal.
    EXPECT_TRUE(frame->commands().execute(32972));
    EXPECT_EQ(KivPlugInServ::getCount(), 0);
}

} // namespace
