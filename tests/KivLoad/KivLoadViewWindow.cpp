// The load window opened through the GUI manager on the offscreen platform and driven as a user would:
// clicks, typing, timer ticks, message boxes and file dialogs answered ahead.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivLoad/KivLoadView.h"
#include "KivManager/KivTarget.h"
#include "shell/KivLoadWindows.h"
#include "shell/KivWindowKinds.h"
#include "ui/parts/CPathEditDlg.h"

#include "../shell/ShellGuiFixture.h"
#include "KivLoadWindowFakes.h"

namespace {

using C = KivLoadControl;
using Strings = std::vector<std::string>;

// Runs the load window on FakeLoadTarget: the factory set in SetUp() gives each window its links,
// so transfers, conversion, flash and virtual I/O land in the fake, where the tests read what was
// asked for. What a window reads on opening, such as its profile entries or whether virtual I/O is
// present, has to be set before open().
class KivLoadViewWindow : public ShellGuiTest {
protected:
    void SetUp() override {
        ShellGuiTest::SetUp();
        // The lambda holds this fixture, so TearDown() takes it out again; a later window would
        // otherwise call into a fixture that is gone.
        setLoadLinksFactory([this](KivLoadView&, const KivViewContext&) { return fake.links(); });
    }
    void TearDown() override {
        setLoadLinksFactory(nullptr);
        ShellGuiTest::TearDown();
    }

    // Returns null when no load window came up. Of several load windows the last in the list is
    // returned.
    KivLoadView* open(const std::string& name = "T1:LOAD") {
        manager->openNamed(name);
        settle();
        KivLoadView* found = nullptr;
        for (QMdiSubWindow* child : frame->getMDIClient()->subWindowList())
            if (auto* view = dynamic_cast<KivLoadView*>(child->widget()))
                found = view;
        return found;
    }
    // Opens the window and lets its first tick fill the file kinds.
    KivLoadView* openTicked() {
        KivLoadView* view = open();
        if (view != nullptr)
            view->tick();
        return view;
    }

    // The cast is not checked: T has to be the widget's real class or a base of it, otherwise
    // using the result is undefined.
    template <class T> static T* get(KivLoadView* view, C which) {
        return static_cast<T*>(view->control(which));
    }
    static void click(KivLoadView* view, C which) { get<QAbstractButton>(view, which)->click(); }
    // setCurrentIndex() does not emit activated(), which Qt keeps for the user's own choice, so
    // the helper sends it as well.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    static Strings items(QComboBox* box) {
        Strings out;
        for (int i = 0; i < box->count(); ++i)
            out.push_back(box->itemText(i).toStdString());
        return out;
    }
    // Sends key presses, one for each character, because setText() would not count as an edit by
    // the user: QLineEdit emits textEdited() only for input. The key code is 0 and the character
    // comes from the event's text.
    static void type(QWidget* widget, const QString& text) {
        widget->setFocus();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
        }
    }
    // Sets up a hex load of the given file name.
    static void chooseHex(KivLoadView* view, const QString& name) {
        get<QComboBox>(view, C::FileName)->setEditText(name);
        choose(get<QComboBox>(view, C::FileType), 2); // after the one custom kind and linker output
    }
    // False means that the time ran out. Callers run settle() afterwards, before they read what
    // the window shows.
    static bool idle(KivLoadView* view) {
        return waitFor([view] { return !view->runState().busy; });
    }

    const std::string title = windowTitle("T1:LOAD");
    FakeLoadTarget fake;
};

TEST_F(KivLoadViewWindow, OpensBoundToTheTargetAndShowsItsVirtualIoAndFlashSettings) {
    CpuAddressUniverse universe("T1.addrUniv");
    KivTarget target("T1", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0});
    // The parts are set before open(), because the window connects to the servers of its target
    // while it opens.
    target.parts().addressUniverse = &universe;
    KivLoadView* view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->servers.target.connectedServer(), &target);
    EXPECT_EQ(view->servers.cpuAddressUniverse.connectedServer(), &universe);
    EXPECT_EQ(view->servers.kivSym.connectedServer(), nullptr); // no symbol server in this target

    auto* style = get<QComboBox>(view, C::VioStyle);
    EXPECT_EQ(items(style), (Strings{"Disabled", "semihost", "dcc2"}));
    EXPECT_EQ(style->currentText(), "semihost");
    EXPECT_TRUE(style->isEnabled());
    EXPECT_EQ(view->findChild<QPlainTextEdit*>("VioStatus")->toPlainText(), "semihost active\nline two");
    auto* policy = get<QComboBox>(view, C::ErasePolicy);
    EXPECT_EQ(items(policy), (Strings{"Erase Chip", "Read-Modify-Write"}));
    EXPECT_EQ(policy->currentText(), "Read-Modify-Write");
    EXPECT_TRUE(get<QCheckBox>(view, C::FlashEnable)->isChecked());
    EXPECT_EQ(get<QLineEdit>(view, C::FlashOptions)->text(), "-v");
    EXPECT_TRUE(policy->isEnabled());

    // The list of file kinds is filled on a tick, not on opening. This target has one custom kind,
    // so linker output is 1, hex 2, binary 3 and SREC 4 in these tests.
    view->tick();
    EXPECT_EQ(items(get<QComboBox>(view, C::FileType)),
              (Strings{"Custom A", "Linker output", "Hex file", "Binary file", "SREC file"}));
    view->grab().save(QString(KIV_GRAB_DIR) + "/KivLoadView.png");
}

// A window that never loaded names the program the target has loaded (by the LOAD command), so that Load
// loads it again; a name of its own stays. The converter is named as the program folder names it.
TEST_F(KivLoadViewWindow, AWindowWithoutAFileOfItsOwnNamesTheProgramTheTargetLoaded) {
    fake.loadedProgram = "/demo/demo.elf";
    KivLoadView* view = openTicked();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(get<QComboBox>(view, C::FileName)->currentText(), "/demo/demo.elf");
    QStringList groups;
    for (const QGroupBox* group : view->findChildren<QGroupBox*>())
        groups << group->title();
    EXPECT_TRUE(groups.contains("Format Converter (Filverto) Control")) << groups.join("|").toStdString();
    // Closing writes the settings back to the profile, so the file entry below has to be written
    // afterwards or the window would overwrite it.
    frame->getMDIClient()->closeAllSubWindows();
    settle();

    config->writeString(1, title.c_str(), "File", "/mine/own.elf");
    view = openTicked();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(get<QComboBox>(view, C::FileName)->currentText(), "/mine/own.elf");
}

TEST_F(KivLoadViewWindow, WithoutVirtualIoTheStyleListHoldsOnlyDisabled) {
    fake.present = false;
    KivLoadView* view = open();
    auto* style = get<QComboBox>(view, C::VioStyle);
    EXPECT_EQ(items(style), Strings{"Disabled"});
    EXPECT_FALSE(style->isEnabled());
    EXPECT_EQ(view->findChild<QPlainTextEdit*>("VioStatus")->toPlainText(),
              "VIO is not available for this type of target");
    EXPECT_TRUE(fake.vio.commands.empty());
}

TEST_F(KivLoadViewWindow, SettingsComeFromTheProfileAndGoBackWhenTheWindowCloses) {
    const char* o = title.c_str();
    config->writeString(1, o, "File", "/w/image.bin");
    config->writeInt(1, o, "Format", 3); // binary, counted with the target's one custom kind
    config->writeString(1, o, "Offset", "0x10");
    // The stored kind is 3 and not 2, so the window takes the offset from Offset and shows 0x10,
    // though kind 3 is a binary file here.
    config->writeString(1, o, "StartAddr", "0x8000");
    config->writeInt(1, o, "LoadCode", 0);
    config->writeInt(1, o, "VerifyCode", 0);
    config->writeInt(1, o, "LoadLines", 0);
    config->writeString(1, o, "SourcePath", "/a;!/b;;/c");
    config->writeInt(1, o, "RecentEntryCount", 2);
    config->writeString(1, o, "Entry0", "/w/image.bin");
    config->writeString(1, o, "Entry1", "/w/old.bin");

    KivLoadView* view = openTicked();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(get<QComboBox>(view, C::FileName)->currentText(), "/w/image.bin");
    EXPECT_EQ(items(get<QComboBox>(view, C::FileName)), (Strings{"/w/image.bin", "/w/old.bin"}));
    EXPECT_EQ(get<QComboBox>(view, C::FileType)->currentText(), "Binary file");
    EXPECT_EQ(get<QLineEdit>(view, C::Offset)->text(), "0x10");
    EXPECT_EQ(view->findChild<QLabel*>("OffsetLabel")->text(), "Address:");
    EXPECT_EQ(get<QCheckBox>(view, C::SetStartPc)->text(), "Initialize CPU");
    // Load and verify are off and symbols are on by default, which gives LoadSym; that action is
    // not offered for a binary file, so the button is disabled.
    EXPECT_EQ(get<QPushButton>(view, C::Load)->text(), "LoadSym");
    EXPECT_FALSE(get<QPushButton>(view, C::Load)->isEnabled());

    auto* tree = get<QTreeWidget>(view, C::SourceTree);
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "/b");
    // The item's user data carries the recursive mark; the ! is gone from the text.
    EXPECT_TRUE(tree->topLevelItem(1)->data(0, Qt::UserRole).toBool());
    EXPECT_FALSE(tree->topLevelItem(0)->data(0, Qt::UserRole).toBool());
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "");
    EXPECT_EQ(tree->topLevelItem(3)->text(0), "/c");

    // Switching Load Code on switches HW Lines on; the load button follows.
    click(view, C::LoadCode);
    EXPECT_TRUE(get<QCheckBox>(view, C::HwLines)->isChecked());
    EXPECT_TRUE(get<QPushButton>(view, C::Load)->isEnabled());
    EXPECT_EQ(get<QPushButton>(view, C::Load)->text(), "Load");
    click(view, C::LoadCode);
    EXPECT_TRUE(get<QCheckBox>(view, C::HwLines)->isChecked());

    get<QComboBox>(view, C::FileName)->setEditText("/w/typed.bin");
    window(title)->close();
    settle();
    // The config entry File under the window's title is the key LOAD.File in the profile section
    // T1.
    EXPECT_EQ(profile->getString("T1", "LOAD.File", "?"), "/w/typed.bin");
    std::string text;
    ASSERT_TRUE(config->readString(1, o, "File", text));
    EXPECT_EQ(text, "/w/typed.bin");
    std::int32_t count = 0;
    ASSERT_TRUE(config->readInt(1, o, "RecentEntryCount", count));
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(config->readString(1, o, "Entry0", text));
    EXPECT_EQ(text, "/w/typed.bin");
    ASSERT_TRUE(config->readString(1, o, "StartAddr", text));
    // StartAddr receives the offset the window showed, so the old 0x8000 is gone.
    EXPECT_EQ(text, "0x10");
    ASSERT_TRUE(config->readInt(1, o, "LoadLines", count));
    // Stored as 0 at the start; the click on Load Code switched it on.
    EXPECT_EQ(count, 1);
}

TEST_F(KivLoadViewWindow, AHexLoadShowsItsStatusAndAbortCancelsASlowOne) {
    KivLoadView* view = openTicked();
    chooseHex(view, "/w/image.hex");
    click(view, C::Load);
    ASSERT_TRUE(idle(view));
    settle();
    EXPECT_EQ(view->findChild<QLineEdit*>("Status")->text(), "File loaded and verified");
    // Load and verify are both on by default, which makes two passes over the file.
    EXPECT_EQ(fake.recorded(), (Strings{"file hex /w/image.hex 33", "file hex /w/image.hex 2"}));

    // At 1 ms a step this takes at least 100 seconds, so the load is still running when Abort is
    // clicked.
    fake.steps = 100000;
    fake.stepDelayMs = 1;
    click(view, C::Load);
    // The first load counted two transfers, so the third is the first pass of this one.
    ASSERT_TRUE(waitFor([&] { return fake.transfersStarted == 3; }));
    settle();
    for (const auto& [which, name] : {std::pair{C::Abort, true},
                                      {C::Load, false},
                                      {C::Close, false},
                                      {C::Browse, false},
                                      {C::FlashEnable, false}})
        EXPECT_EQ(view->control(which)->isEnabled(), name) << KivLoadView::controlName(which);
    click(view, C::Abort);
    ASSERT_TRUE(idle(view));
    settle();
    EXPECT_EQ(view->findChild<QLineEdit*>("Status")->text(), "Canceled");
    EXPECT_TRUE(get<QPushButton>(view, C::Load)->isEnabled());
    EXPECT_FALSE(get<QPushButton>(view, C::Abort)->isEnabled());
}

TEST_F(KivLoadViewWindow, AnObjectFileIsConvertedOpenedAndLoadedFromTheProgramImage) {
    KivLoadView* view = openTicked();
    get<QComboBox>(view, C::FileName)->setEditText("/w/prog.elf");
    choose(get<QComboBox>(view, C::FileType), 1);
    get<QLineEdit>(view, C::ConverterSwitches)->setText("-q");
    click(view, C::Load);
    ASSERT_TRUE(idle(view));
    settle();
    EXPECT_EQ(view->findChild<QLineEdit*>("Status")->text(), "Code loaded and verified");
    // The order matters: the file is converted first, the resulting .kdb is opened, its code is
    // loaded and verified in two passes, and the modules are opened last.
    EXPECT_EQ(fake.recorded(),
              (Strings{"convert /w/prog.elf", "open /w/prog.elf.kdb", "pump 33", "pump 2", "modules"}));
    // The source path is passed on once, even though it is empty.
    EXPECT_EQ(fake.sourcePaths, Strings{""});
}

TEST_F(KivLoadViewWindow, RequestAndWorkerFailuresAreShownInBoxesAndTheStatus) {
    KivLoadView* view = openTicked();
    get<QComboBox>(view, C::FileName)->setEditText("/w/image.bin");
    choose(get<QComboBox>(view, C::FileType), 3);
    EXPECT_EQ(view->findChild<QLabel*>("OffsetLabel")->text(), "Address:");
    get<QLineEdit>(view, C::Offset)->setText("0x10zz");
    // The answer is queued before the click, because the box opens and waits inside it.
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.text, "Incorrect start address expression!");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        return int(platform::AnswerOk);
    });
    click(view, C::Load);
    // A bad expression is caught before a worker starts, so no transfer is recorded.
    EXPECT_FALSE(view->runState().busy);
    EXPECT_TRUE(fake.recorded().empty());

    // A write error shows the programmer's log in a box of its own and the address in the status.
    get<QLineEdit>(view, C::Offset)->setText("0x10");
    fake.transferResult = -2;
    fake.flashLog = "sector 3 locked";
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.text, "Programming log:\n\nsector 3 locked");
        EXPECT_EQ(box.caption, "Flash programming error");
        return int(platform::AnswerOk);
    });
    click(view, C::Load);
    ASSERT_TRUE(idle(view));
    settle();
    EXPECT_EQ(view->findChild<QLineEdit*>("Status")->text(), "Write error at 0x120. ");
}

TEST_F(KivLoadViewWindow, ARecentFileFromAnotherFolderBecomesTheSourcePath) {
    config->writeInt(1, title.c_str(), "RecentEntryCount", 2);
    config->writeString(1, title.c_str(), "Entry0", "/one/a.elf");
    config->writeString(1, title.c_str(), "Entry1", "/two/b.elf");
    config->writeString(1, title.c_str(), "SourcePath", "/one");
    // Kind 1 is linker output, an object kind, so the choice below may change the source path.
    config->writeInt(1, title.c_str(), "Format", 1);
    KivLoadView* view = openTicked();
    choose(get<QComboBox>(view, C::FileName), 1);
    auto* tree = get<QTreeWidget>(view, C::SourceTree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "/two");
    EXPECT_EQ(view->model().settings.fileName, "/two/b.elf");
}

TEST_F(KivLoadViewWindow, ClosingDuringASlowTransferWaitsForTheWorkerThenCloses) {
    KivLoadView* view = openTicked();
    chooseHex(view, "/w/image.hex");
    // Long enough that the window can only close by stopping the worker; Abort is not clicked.
    fake.steps = 100000;
    fake.stepDelayMs = 1;
    click(view, C::Load);
    ASSERT_TRUE(waitFor([&] { return fake.transfersStarted == 1; }));
    runEventsFor(50); // the worker posts progress meanwhile
    // Becomes null when the view is deleted, so the check below can be made whether the view is
    // gone or merely hidden.
    QPointer<KivLoadView> watched(view);
    window(title)->close();
    settle();
    EXPECT_TRUE(watched.isNull() || !watched->isVisible());
    EXPECT_EQ(window(title), nullptr);
    // The closed window's profile holds what it showed.
    std::string text;
    ASSERT_TRUE(config->readString(1, title.c_str(), "File", text));
    EXPECT_EQ(text, "/w/image.hex");
}

TEST_F(KivLoadViewWindow, AutoCloseClosesTheWindowTwoTicksAfterASuccessfulLoad) {
    KivLoadView* view = openTicked();
    // Only the test's ticks count here: the window's own timer is held back.
    struct NoTimer : QObject {
        // Returning true swallows the event, so a timer event does not reach the view; the direct
        // calls of tick() below still count.
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
    } noTimer;
    view->installEventFilter(&noTimer);
    chooseHex(view, "/w/image.hex");
    click(view, C::AutoClose);
    click(view, C::Load);
    ASSERT_TRUE(idle(view));
    settle();
    // The countdown starts at 2 after a successful load. The first tick leaves the window open and
    // the second closes it.
    EXPECT_EQ(view->autoCloseCountdown(), 2);
    view->tick();
    EXPECT_NE(window(title), nullptr);
    view->tick();
    settle();
    EXPECT_EQ(window(title), nullptr);
}

TEST_F(KivLoadViewWindow, StylesGoToTheVirtualIoObjectAndAFailureSelectsThePreviousAgain) {
    KivLoadView* view = open();
    auto* style = get<QComboBox>(view, C::VioStyle);
    // Drops the commands sent on opening, so that the check below sees those of the choice alone.
    fake.vio.commands.clear();
    choose(style, 2);
    EXPECT_EQ(fake.vio.commands, (Strings{"enable dcc2", "<status>"}));
    EXPECT_EQ(style->currentIndex(), 2);

    // Index 0 is Disabled and sends disable, which fails. The box shows the error text and the
    // list goes back to index 2, the last style that was taken.
    fake.vio.failures["disable"] = "Cannot disable now";
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& box) {
        EXPECT_EQ(box.text, "Cannot disable now");
        EXPECT_EQ(box.icon, platform::MessageIcon::Error);
        return int(platform::AnswerOk);
    });
    choose(style, 0);
    EXPECT_EQ(style->currentIndex(), 2);

    // A newer state age over the VIO categories selects the style the status names.
    fake.vio.status = "Semihost on";
    fake.age = 9;
    // The refresh message leads to the age query. Age 9 is newer than the one from opening, so the
    // status is read and its first word picks semihost whatever the case.
    ui::sendMessage(view, static_cast<int>(KivRefreshMsg));
    EXPECT_EQ(style->currentIndex(), 1);
    EXPECT_EQ(fake.recorded().back(), "age 640");
}

TEST_F(KivLoadViewWindow, FlashEditsReachTheFlashAccessAtOnceOrOnTheNextTick) {
    KivLoadView* view = openTicked();
    auto* options = get<QLineEdit>(view, C::FlashOptions);
    // Puts the cursor behind -v without selecting it, so that the typed x is appended instead of
    // replacing the text.
    options->end(false);
    type(options, "x");
    fake.flash.options = "-target";
    // The typed text is still waiting here. The tick sends -vx to the flash access, over the
    // -target that arrived meanwhile, and the box keeps the user's text.
    view->tick();
    EXPECT_EQ(fake.flash.options, "-vx");
    EXPECT_EQ(options->text(), "-vx");

    // The check box and the policy list act at once, without a tick; switching flash off also
    // disables the options and the policy.
    click(view, C::FlashEnable);
    EXPECT_FALSE(fake.flash.enable);
    EXPECT_FALSE(options->isEnabled());
    EXPECT_FALSE(get<QComboBox>(view, C::ErasePolicy)->isEnabled());
    click(view, C::FlashEnable);
    choose(get<QComboBox>(view, C::ErasePolicy), 0);
    EXPECT_EQ(fake.flash.policy, 0);

    // The target's own change shows on the next tick.
    fake.flash.enable = false;
    // Policy 2 is the second entry, index 1, since the list leaves out policy 1.
    fake.flash.policy = 2;
    view->tick();
    EXPECT_FALSE(get<QCheckBox>(view, C::FlashEnable)->isChecked());
    EXPECT_EQ(get<QComboBox>(view, C::ErasePolicy)->currentIndex(), 1);

    // Cleared so that what remains is the write-back on closing: enable, options and policy, in
    // that order.
    fake.flash.calls.clear();
    window(title)->close();
    settle();
    EXPECT_EQ(fake.flash.calls, (Strings{"enable 0", "options -vx", "policy 2"}));
}

TEST_F(KivLoadViewWindow, BrowseTakesTheChosenFileAndItsFolderAsTheSourcePath) {
    const std::string folder = dir.path() + "/prog";
    std::filesystem::create_directories(folder);
    // The file has to exist, since a real QFileDialog is asked to select it.
    std::ofstream(folder + "/main.axf") << "x";
    KivLoadView* view = openTicked();
    choose(get<QComboBox>(view, C::FileType), 1); // linker output
    ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        // These are All files and the five object entries. With no file named, the ELF entry is
        // selected and elf is the default suffix.
        EXPECT_EQ(files.nameFilters().size(), 6);
        EXPECT_EQ(files.selectedNameFilter(), "ELF file (.ELF;.AXF;.OUT) (*.elf *.axf *.out)");
        EXPECT_EQ(files.defaultSuffix(), "elf");
        files.setDirectory(QString::fromStdString(folder));
        files.selectFile(QString::fromStdString(folder + "/main.axf"));
    });
    click(view, C::Browse);
    EXPECT_EQ(get<QComboBox>(view, C::FileName)->currentText().toStdString(), folder + "/main.axf");
    auto* tree = get<QTreeWidget>(view, C::SourceTree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), folder);
    EXPECT_EQ(get<QComboBox>(view, C::FileName)->itemText(0).toStdString(), folder + "/main.axf");
}

TEST_F(KivLoadViewWindow, SetPathEditsTheSourcePathAndTellsTheSourceServer) {
    KivLoadView* view = openTicked();
    ui::Responder& responder = ui::Responder::instance();
    // Two dialogs are nested here. The first answer is for the path editor, whose onAddFolder()
    // opens the folder dialog that the second answer fills in; the answers are queued in the order
    // in which the dialogs open. The editor is closed by its own accept() and so needs no result.
    responder.answerDialog([&](QDialog& dialog) {
        auto& editor = static_cast<CPathEditDlg&>(dialog);
        editor.onAddFolder();
        editor.accept();
    });
    responder.answerDialog(QDialog::Accepted, [&](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(dir.path()));
    });
    click(view, C::SetPath);
    auto* tree = get<QTreeWidget>(view, C::SourceTree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), dir.path());
    EXPECT_EQ(fake.sourcePaths, Strings{dir.path()});
}

TEST_F(KivLoadViewWindow, TheProgramsHotKeysWorkWhileTheWindowHasTheFocus) {
    int triggered = 0;
    QAction* command = frame->addAction("probe");
    command->setShortcut(QKeySequence(Qt::Key_Home));
    QObject::connect(command, &QAction::triggered, [&] { ++triggered; });
    KivLoadView* view = openTicked();
    auto* offset = get<QLineEdit>(view, C::Offset);
    // The default kind leaves this field disabled, and a disabled widget cannot take the focus.
    offset->setEnabled(true);
    offset->setText("abc");
    offset->setFocus();
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Home, Qt::NoModifier);
    // A key event starts out accepted, so the mark is cleared first; otherwise the check would
    // pass with nobody having taken it.
    override.ignore();
    QApplication::sendEvent(offset, &override);
    EXPECT_TRUE(override.isAccepted());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    // Once the override is accepted, Qt delivers the key as a plain press instead of running the
    // shortcut, so the command has to be triggered from that press: once, not twice.
    QApplication::sendEvent(offset, &press);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(offset->cursorPosition(), 3); // the edit did not take the key
    // The action's handler refers to the local counter, so the action goes before the test
    // returns.
    delete command;
}

} // namespace
