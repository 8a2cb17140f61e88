// The setup windows driven as a user drives them, by control identifiers with scripted answers: the
// target setup dialog, the CPU choice, and the "Target Selection" page against the real target manager,
// whose targets connect to the emulator without hardware.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CConfEditDlg.h"
#include "CConfEditValueDlg.h"
#include "DialogCpuSelection.h"
#include "DlgOrvEmuSetup.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivPropertyTargetSelection.h"
#include "KivSetupWindows.h"
#include "OrvEmuSetupModel.h"
#include "TempFolder.h"
#include "core/DefComp.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivGate.h"
#include "core/KivGateManager.h"
#include "core/KivProcessGates.h"
#include "core/OrvAPILocator.h"
#include "core/TxtScan.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/OrvObjectSource.h"
#include "platform/MessageSink.h"
#include "platform/Profile.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// Drives the setup windows by control number: answers are scripted with the responder first, then
// a click opens the dialog or box, which takes its answer while the click is still running. The
// fixture joins a real manager and configuration to their gates, so a click on the page ends in
// real targets, and the tests then read the page's rows, the manager and the stored settings. This
// lookup reports a missing control by its number, and does so with an expectation because gtest's
// fatal checks need a function that returns nothing.
template <class T> T* control(const QWidget& window, int id) {
    T* found = ui::findControl<T>(&window, id);
    EXPECT_NE(found, nullptr) << "control " << id;
    return found;
}

// Matches the whole text of a top-level row, so a master or slave row would need its suffix too.
// Making the row current is what tells the dialog that the choice changed.
void pick(QTreeWidget* list, const char* text) {
    const auto items = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text;
    list->setCurrentItem(items.front());
}

// The family list is a QListWidget, which shares no base offering findItems with QTreeWidget,
// hence a second overload.
void pick(QListWidget* list, const char* text) {
    const auto items = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text;
    list->setCurrentItem(items.front());
}

// The setup dialog answered with a family, emulator, interface and name, then OK.
void answerSetup(const char* family, const char* emulator, const char* interface, const char* name) {
    // The answer runs later, when a dialog opens, so the pointers are captured by value. The texts
    // they point to must still exist then, which string literals do.
    ui::Responder::instance().answerDialog([=](QDialog& dialog) {
        pick(control<QListWidget>(dialog, DlgOrvEmuSetup::IDC_FAMILY), family);
        pick(control<QTreeWidget>(dialog, DlgOrvEmuSetup::IDC_EMULATOR), emulator);
        pick(control<QTreeWidget>(dialog, DlgOrvEmuSetup::IDC_INTERFACE), interface);
        // The name goes in after the three choices, because choosing a row may propose a name and
        // would replace one typed earlier.
        control<QLineEdit>(dialog, DlgOrvEmuSetup::IDC_TNAME)->setText(QString::fromUtf8(name));
        control<QPushButton>(dialog, DlgOrvEmuSetup::IDC_OK)->click();
        // A refused name leaves the dialog open after OK. Rejecting it here ends the modal loop,
        // otherwise the click that opened the dialog would not return.
        if (dialog.isVisible())
            dialog.reject();
    });
}

// Process-wide hooks (gates, definitions, setup dialogs, message sink) are set in the constructor
// and taken back in the destructor, so one test's objects are not reached from the next.
class KivTargetCreateWindowsTest : public ::testing::Test {
protected:
    KivTargetCreateWindowsTest() {
        setOrvAPIFolder(KIV_BIN_DIR);
        KivTargetOrvEmu::setDefinitions(&definitions);
        installSetupWindows();
        // Boxes of code without windows come up as the program shows them, through the responder.
        previous = platform::setMessageSink(
            [](const platform::MessageRequest& request) { return ui::messageBox(nullptr, request); });
        KivTargetSetup::install(&programSetupDialogs());
        // The configuration is connected before the manager is created, and disconnected after the
        // manager is gone, so it can be reached during the manager's whole life.
        kivConfigGate.connect(&config);
        manager = std::make_unique<KivManager>();
        kivManagerGate.connect(manager.get());
    }
    ~KivTargetCreateWindowsTest() override {
        // The gate is emptied before the manager is destroyed, so nobody can reach a dying manager
        // through it.
        kivManagerGate.disconnect();
        manager.reset();
        kivConfigGate.disconnect();
        KivTargetSetup::install(nullptr);
        programSetupDialogs().setUi(nullptr);
        // The destructor's body runs before the members are destroyed, so the pointer is cleared
        // while the definitions still exist.
        KivTargetOrvEmu::setDefinitions(nullptr);
        platform::setMessageSink(previous);
    }
    // A key on the manager's gate that another thread can take exclusively: no key of the dialog is left.
    bool managerFree() {
        std::atomic<bool> taken{false};
        // The lock is a temporary that ends with this statement, so the thread keeps only the fact
        // of having got it. The join comes before the flag is read.
        std::thread other([&] { taken = static_cast<bool>(KivGateWriteLock<KivManager>{kivManagerGate}); });
        other.join();
        return taken;
    }
    // Gives the first column of the top-level rows in display order, with any role suffix, such as
    // "M (master)".
    std::vector<std::string> rowTexts(const KivPropertyTargetSelection& page) {
        std::vector<std::string> texts;
        const auto* list = ui::findControl<QTreeWidget>(&page, KivPropertyTargetSelection::IDC_TARGETS);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts.push_back(list->topLevelItem(i)->text(0).toStdString());
        return texts;
    }
    bool enabled(const QWidget& page, int id) { return control<QPushButton>(page, id)->isEnabled(); }

    // Locking is a static switch. As the first member this is constructed before the others and
    // destroyed after them, so gates are connected and disconnected with locking on.
    struct GateLocking {
        GateLocking() { KivGateManager::setLocking(true); }
        ~GateLocking() { KivGateManager::setLocking(false); }
    } locking;
    // The order of these members matters: the profile takes its path from the folder and the
    // configuration is built on the profile. Destruction runs the other way round.
    TempFolder folder;
    platform::Profile profile{folder.file("test.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    DefManager definitions{KIV_BIN_DIR};
    // Held by pointer so that the destructor can end the manager between the two gate
    // disconnections.
    std::unique_ptr<KivManager> manager;
    platform::MessageSink previous;
};

// Runs the dialog on a model with a stub host, without the page or the manager, so what is refused
// here comes from the dialog and its model.
TEST_F(KivTargetCreateWindowsTest, SetupDialogRefusesBadNamesAndIgnoresEnter) {
    TxtScan scan;
    DefComp tree;
    const char* text =
        "CpuFamily { Name = \"Cortex\"; Target = \"Cortex\"; Emulator { Name = \"Voidrel\"; } }";
    scan.Init(text, -1);
    ASSERT_EQ(tree.Compile(&scan), nullptr);
    class Host : public OrvEmuSetupHost {
    public:
        std::vector<SetupExistingTarget> existingTargets() override { return {}; }
        bool nameInUse(const std::string&) override { return false; }
        // True with the value untouched stands for a reachable server that has nothing stored,
        // which leaves the model's own port to be shown below.
        bool readServerSetting(const char*, std::string&) override { return true; }
        void writeServerSetting(const char*, const std::string&) override {}
        bool hasTarget() override { return false; }
        bool connectTarget(const std::string&, const std::string&, const std::string&, const std::string*,
                           const std::string*) override {
            return true;
        }
        // Null means that no CPU is specified, so the target name is not fixed and can be typed.
        const char* specifiedCpuName() override { return nullptr; }
    } host;
    OrvEmuSetupModel model(tree, host);
    model.open();
    DlgOrvEmuSetup dialog(model);
    dialog.show();
    EXPECT_EQ(control<QLineEdit>(dialog, DlgOrvEmuSetup::IDC_PORT)->text(), "2000");
    // Voidrel has no Interface entry in this text, so the list holds just the placeholder row.
    // That row is not passed on: the chosen interface is empty at the end.
    EXPECT_EQ(control<QTreeWidget>(dialog, DlgOrvEmuSetup::IDC_INTERFACE)->topLevelItem(0)->text(0),
              OrvEmuSetupModel::laterRow);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    // QDialog::Rejected is 0 as well, so the result alone could not tell an untouched dialog from
    // a cancelled one; visibility does.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);

    control<QLineEdit>(dialog, DlgOrvEmuSetup::IDC_TNAME)->setText("a b");
    std::string caption;
    // Scripted before the click, since the box appears and must be answered inside it.
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        caption = request.caption;
        return static_cast<int>(platform::AnswerOk);
    });
    control<QPushButton>(dialog, DlgOrvEmuSetup::IDC_OK)->click();
    EXPECT_EQ(caption, "Target Name Error");
    EXPECT_TRUE(dialog.isVisible());
    // A leading digit is allowed, so this name passes where "a b" failed on its space.
    control<QLineEdit>(dialog, DlgOrvEmuSetup::IDC_TNAME)->setText("1abc");
    control<QPushButton>(dialog, DlgOrvEmuSetup::IDC_OK)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(model.chosenEmulator, "Voidrel");
    EXPECT_EQ(model.chosenInterface, "");
}

// The first entry sits under a group row and the second is its big-endian partner. Picking the
// first and switching the endian box must give the second.
TEST_F(KivTargetCreateWindowsTest, CpuSelectionAsksForAnEntryAndGivesTheBigEndianTwin) {
    TxtScan scan;
    DefComp tree;
    const char* text = "Cpu { Name = \"R5\"; Group = \"ARM\"; BigEndian = 2; }"
                       " Cpu { Name = \"R5-BE\"; UIName = \"\"; BigEndian = 1; }";
    scan.Init(text, -1);
    ASSERT_EQ(tree.Compile(&scan), nullptr);
    // Handle of the R5 entry; the next entry of the same kind is R5-BE, which the last check
    // relies on.
    const DefHandle first = tree.findField(tree.getRoot(), "Cpu");
    DialogCpuSelection dialog(tree, first);
    dialog.show();
    auto* cpus = control<QTreeWidget>(dialog, DialogCpuSelection::IDC_TREE);
    auto* ok = control<QPushButton>(dialog, DialogCpuSelection::IDC_OK);
    EXPECT_FALSE(ok->isEnabled());
    // A group row is no CPU, so choosing it must leave OK disabled; its child is the first row
    // that enables it.
    cpus->setCurrentItem(cpus->topLevelItem(0)); // the group
    EXPECT_FALSE(ok->isEnabled());
    cpus->setCurrentItem(cpus->topLevelItem(0)->child(0));
    EXPECT_TRUE(ok->isEnabled());
    auto* endian = control<QComboBox>(dialog, DialogCpuSelection::IDC_ENDIAN);
    EXPECT_TRUE(endian->isEnabled());
    endian->setCurrentIndex(1);
    ok->click();
    // The row picked was R5, yet the result is the R5-BE entry, because the endian choice is
    // applied on top of the row.
    EXPECT_EQ(dialog.chosen(), tree.getNextSame(first));
}

// What the page asks of the main frame: the list of active targets made again (with the target to make
// current, "" for the one that is), and the current target cleared before a target is deleted.
struct MainFrameRecorder : TargetSelectionHost {
    // An empty name is logged as "list " with its trailing space, which the expectations below
    // spell out.
    void activeTargetsChanged(const std::string& current) override { asked.push_back("list " + current); }
    void clearCurrentTarget() override { asked.push_back("clear"); }
    // Empties the log as it returns it, so the next check sees just the calls made since.
    std::vector<std::string> take() { return std::exchange(asked, {}); }
    std::vector<std::string> asked;
};

// Follows one target through its life on the page: added, clashing with a second name,
// deactivated, refused configuration, and deleted. Each stage starts from the state the one before
// left.
TEST_F(KivTargetCreateWindowsTest, AddingATargetThroughTheSetupDialogActivatesIt) {
    QDialog sheet;
    MainFrameRecorder frame;
    // The page is a child of the sheet but lives on the stack, so it is declared after it.
    // Destroyed first, it detaches itself; the other way round the sheet would delete it.
    KivPropertyTargetSelection page(&frame, &sheet);
    page.setSheet(&sheet);
    sheet.show();
    EXPECT_TRUE(rowTexts(page).empty());
    for (int id : {KivPropertyTargetSelection::IDC_DELETE, KivPropertyTargetSelection::IDC_ACTIVATE,
                   KivPropertyTargetSelection::IDC_DEACTIVATE, KivPropertyTargetSelection::IDC_CONFIGURE,
                   KivPropertyTargetSelection::IDC_STARTUP})
        EXPECT_FALSE(enabled(page, id)) << id;
    EXPECT_TRUE(enabled(page, KivPropertyTargetSelection::IDC_ADD));

    // The answer must wait before Add is clicked, because the click returns only after the dialog
    // has closed.
    answerSetup("Cortex", "Voidrel", "None", "Demo");
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_ADD)->click();
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"Demo"}));
    EXPECT_TRUE(managerFree());
    KivTarget* demo = manager->findTarget("Demo");
    ASSERT_NE(demo, nullptr);
    EXPECT_TRUE(demo->isActive());
    // The sheet closes as accepted once the new target is active, without its own OK being
    // pressed.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    std::string value;
    demo->getProperty("SelectedEmulator", value);
    EXPECT_EQ(value, "Voidrel");
    auto* list = control<QTreeWidget>(page, KivPropertyTargetSelection::IDC_TARGETS);
    // The image number follows the state: 1 for the active target here, 0 after it is deactivated
    // below.
    EXPECT_EQ(list->topLevelItem(0)->data(0, KivPropertyTargetSelection::ImageRole).toInt(), 1);
    EXPECT_TRUE(enabled(page, KivPropertyTargetSelection::IDC_DEACTIVATE));
    EXPECT_FALSE(enabled(page, KivPropertyTargetSelection::IDC_ACTIVATE));
    // The main frame lists the target once it is active, and makes it the current one.
    const std::vector<std::string> added = frame.take();
    ASSERT_FALSE(added.empty());
    // Looks for the notice anywhere in the log, so further notices while the target is being added
    // do not fail the test.
    EXPECT_NE(std::find(added.begin(), added.end(), "list Demo"), added.end());

    // A name in use (whatever its case) keeps the dialog open with its box.
    std::string caption;
    answerSetup("Cortex", "Voidrel", "None", "DEMO");
    // Two answers are needed for one click: the dialog's, and this one for the box that OK raises
    // inside it.
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        caption = request.caption;
        return static_cast<int>(platform::AnswerOk);
    });
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_ADD)->click();
    EXPECT_EQ(caption, "Target Name in Use");
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"Demo"}));
    EXPECT_TRUE(managerFree());

    // Deactivated, the target is remembered and configuring it is refused.
    frame.take();
    // The notices from adding were thrown away just before, so the check below sees the
    // deactivation alone.
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_DEACTIVATE)->click();
    EXPECT_FALSE(demo->isActive());
    EXPECT_EQ(frame.take(), (std::vector<std::string>{"list "})) << "the main frame's list drops it";
    std::string last;
    // The name is stored at deactivation; a page opened later uses it to choose a row.
    config.readString(0, "Global", "LastActiveTarget", last);
    EXPECT_EQ(last, "Demo");
    EXPECT_EQ(list->topLevelItem(0)->data(0, KivPropertyTargetSelection::ImageRole).toInt(), 0);
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        caption = request.caption + "|" + request.text;
        return static_cast<int>(platform::AnswerOk);
    });
    // A disabled button ignores click(), so it is enabled by hand to reach the refusal behind it.
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_CONFIGURE)->setEnabled(true);
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_CONFIGURE)->click();
    EXPECT_EQ(caption, "Cannot configure this target|You must activate a target before configuring it");

    // Deleting asks first; No keeps the target.
    ui::Responder::instance().answerMessage(platform::AnswerNo);
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_DELETE)->click();
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"Demo"}));
    ui::Responder::instance().answerMessage(platform::AnswerYes);
    frame.take();
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_DELETE)->click();
    EXPECT_TRUE(rowTexts(page).empty());
    // The order is part of the check: the main frame lets go of the current target before the list
    // is made again.
    EXPECT_EQ(frame.take(), (std::vector<std::string>{"clear", "list "}));
    // Looked up by name, since the earlier pointer must not be used once the target is deleted.
    EXPECT_EQ(manager->findTarget("Demo"), nullptr);
}

// The setting reaches the profile on the click itself, with no sheet to accept. The page is built
// without host or sheet, so it must work with neither.
TEST_F(KivTargetCreateWindowsTest, DoNotActivateIsWrittenAtOnce) {
    KivPropertyTargetSelection page;
    auto* box = control<QCheckBox>(page, KivPropertyTargetSelection::IDC_DO_NOT_ACTIVATE);
    box->click();
    EXPECT_EQ(profile.getString("GLOBAL", "Global.DoNotActivate", ""), "00000001");
    box->click();
    EXPECT_EQ(profile.getString("GLOBAL", "Global.DoNotActivate", ""), "00000000");
    profile.writeString("GLOBAL", "Global.DoNotActivate", "00000001");
    // A new page reads the setting when it is built, so the value written straight to the profile
    // above shows as a tick.
    KivPropertyTargetSelection again;
    EXPECT_TRUE(control<QCheckBox>(again, KivPropertyTargetSelection::IDC_DO_NOT_ACTIVATE)->isChecked());
}

// Deactivating a master is refused while a slave is active, and deleting it is refused while a
// slave is merely defined. The steps switch the slave off in between to tell the two rules apart.
TEST_F(KivTargetCreateWindowsTest, MasterAndSlaveRowsAndTheirRefusals) {
    KivPropertyTargetSelection page;
    answerSetup("Cortex", "Voidrel", "None", "M");
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_ADD)->click();
    ASSERT_TRUE(manager->findTarget("M") != nullptr && manager->findTarget("M")->isActive());
    // A target that shares M's emulator, activated from its row.
    KivTarget* slave = manager->createTarget("S", KivManager::kindTable()[0]);
    ASSERT_NE(slave, nullptr);
    // A star before a target's name means that its emulator and interface are shared: "*M" makes S
    // a slave of M.
    for (const auto& [property, value] :
         {std::pair{"SelectedTarget", "Cortex"}, {"SelectedEmulator", "*M"}, {"SelectedInterface", "*M"}})
        slave->setProperty(property, value);
    // S was created behind the page's back, so the list must be refreshed before its row can be
    // selected.
    page.refreshTargetList();
    // While S is inactive its row is plain "S"; the slave suffix appears after activation, and
    // later selections must include it.
    page.selectTargetRow("S");
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_ACTIVATE)->click();
    ASSERT_TRUE(slave->isActive());
    EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"M (master)", "S (M slave)"}));

    std::vector<std::string> boxes;
    // Scripts one box. It is called again before each refusal expected, and not before the slave
    // is deactivated, which should raise none.
    auto answerInfo = [&] {
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
            boxes.push_back(request.caption + "|" + request.text);
            return static_cast<int>(platform::AnswerOk);
        });
    };
    page.selectTargetRow("M (master)");
    answerInfo();
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_DEACTIVATE)->click();
    EXPECT_TRUE(manager->findTarget("M")->isActive());
    page.selectTargetRow("S (M slave)");
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_DEACTIVATE)->click();
    EXPECT_FALSE(slave->isActive());
    page.selectTargetRow("M (master)");
    answerInfo();
    // S is inactive by now but still exists, so this is refused although a deactivation would be
    // allowed.
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_DELETE)->click();
    EXPECT_NE(manager->findTarget("M"), nullptr);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{
                  "Cannot de-activate master target|Master target cannot be de-activated when slaves are "
                  "active.\n",
                  "Cannot delete master target|Master target cannot be deleted when slaves are defined.\n"}));
    // The row of the target deactivated last is chosen when nothing is active and nothing selected.
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_DEACTIVATE)->click();
    EXPECT_FALSE(manager->findTarget("M")->isActive());
    // Written by hand because deactivating M has just made M the remembered target. S is the
    // second row, so the reopened page must select index 1.
    config.writeString(0, "Global", "LastActiveTarget", "S");
    KivPropertyTargetSelection reopened;
    EXPECT_EQ(reopened.model().selected(), 1);
    EXPECT_TRUE(managerFree());
}

// An edit in the value dialog must reach the emulator only when the outer dialog is accepted too.
TEST_F(KivTargetCreateWindowsTest, ConfigurationEditorWritesTheChangedValueToTheEmulator) {
    QDialog sheet;
    KivPropertyTargetSelection page(nullptr, &sheet);
    page.setSheet(&sheet);
    answerSetup("Cortex", "Voidrel", "None", "Demo");
    control<QPushButton>(page, KivPropertyTargetSelection::IDC_ADD)->click();
    // The cast gives access to the emulator object, which the base target pointer does not offer
    // here; a target of another class would give null.
    auto* demo = dynamic_cast<KivTargetOrvEmu*>(manager->findTarget("Demo"));
    ASSERT_NE(demo, nullptr);
    ASSERT_NE(demo->emulator(), nullptr);
    IOrvEmu& emu = *demo->emulator();
    // Known values are set first, so the editor has something to show and an unwanted write can be
    // noticed.
    ASSERT_EQ(emu.ParamSet("MemSpec", "flash"), 1);
    ASSERT_EQ(emu.ParamSet("TraceSpec", "before"), 1);

    const std::string text =
        "ConfigParam { Variable { Name = \"MemSpec\"; } Variable { Name = \"TraceSpec\"; } }";
    TxtScan scan(text.data(), static_cast<int32_t>(text.size()));
    DefComp tree;
    ASSERT_EQ(tree.Compile(&scan), nullptr);
    OrvObjectSource source(&emu);
    // Cancel comes first on purpose. After the accepted round the emulator holds "after", so the
    // other order would break the expectation of "before".
    for (bool ok : {false, true}) {
        std::vector<std::string> shown;
        ui::Responder::instance().answerDialog([&](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Demo emulator configuration");
            auto* list = control<QTreeWidget>(dialog, CConfEditDlg::IDC_LIST);
            // The second column holds the values. They are collected before the edit, so both
            // rounds expect the old ones.
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                shown.push_back(list->topLevelItem(row)->text(1).toStdString());
            list->setCurrentItem(list->topLevelItem(1));
            // Scripted from inside the outer answer, because the value dialog opens during the
            // Edit click.
            ui::Responder::instance().answerDialog([](QDialog& value) {
                control<QComboBox>(value, CConfEditValueDlg::IDC_VALUE)->setEditText("after");
                control<QPushButton>(value, CConfEditValueDlg::IDC_OK)->click();
            });
            control<QPushButton>(dialog, CConfEditDlg::IDC_EDIT)->click();
            control<QPushButton>(dialog, ok ? CConfEditDlg::IDC_OK : CConfEditDlg::IDC_CANCEL)->click();
        });
        std::string error;
        // Returns 1 when the dialog was accepted and 0 when it was cancelled.
        EXPECT_EQ(programSetupDialogs().editEmulatorConfiguration(
                      "Demo emulator configuration", tree, tree.findField(tree.getRoot(), "ConfigParam"),
                      source, error),
                  ok ? 1 : 0);
        EXPECT_EQ(shown, (std::vector<std::string>{"flash", "before"}));
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        ASSERT_EQ(emu.ParamGetValue("TraceSpec", value), 1);
        EXPECT_STREQ(value, ok ? "after" : "before");
        // The parameter that was not edited must keep its value in both rounds.
        ASSERT_EQ(emu.ParamGetValue("MemSpec", value), 1);
        EXPECT_STREQ(value, "flash");
    }
}

} // namespace
