// The register window and its dialogs under the offscreen platform, over the register model's rig: menu
// commands and their enabling, the add-register, bit-field, entry and auto-refresh dialogs answered by the
// scripted responder, the colours of the cells, the registered messages and register-set files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>

#include "KivView/CAutoRefreshDlg.h"
#include "KivView/CRegEditDlg.h"
#include "KivView/CSfrAddRegisterDlg.h"
#include "KivView/CUserRegSelect.h"
#include "KivView/KivSfr.h"
#include "SfrRig.h"
#include "TempFolder.h"
#include "UserHotKeys.h"
#include "core/KivMessages.h"
#include "shell/KivGuiManager.h"
#include "shell/KivRegisterWindows.h"
#include "ui/DialogControls.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

namespace {

// Access of the registers that the tests both read and write; STAT gets REG_READ alone so that the
// display-only paths can be driven.
constexpr std::uint32_t RW = REG_READ | REG_WRITE;

// Each test gets a new rig with three registers, CTRL and STAT in the group "Timers" and LOOSE in
// none, and a shown window wired to them. Dialogs and message boxes are answered from the
// responder's queue, so a test queues the answer first and runs the command that opens the dialog
// afterwards.
class KivSfrGuiTest : public ::testing::Test {
protected:
    // The serial number gives each test's rig a name of its own, "KivSfrGuiTest1" for the first.
    KivSfrGuiTest() : rig("KivSfrGuiTest" + std::to_string(++serial)) {
        // The message numbers are asked for at run time. KivUpdateMsg and KivRefreshMsg must have
        // theirs before a test can send them to the window as events.
        registerKivMessages([](std::string_view name) { return unsigned(ui::registerMessage(name)); },
                            [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
        const int g = rig.registers.addGroupName("Timers");
        ctrl = rig.add("CTRL", 0x10, 16, RW, {g});
        // MODE is made of two pieces, four bits from bit 4 and one bit from bit 0, so its value
        // 0x1F with all five bits set stands in the register as 0xF1. EN is bit 3 alone, worth
        // 0x08.
        rig.field(ctrl, "MODE", {{4, 4}, {0, 1}});
        rig.field(ctrl, "EN", {{3, 1}});
        rig.registers.setRegisterHelp(ctrl, "Control");
        stat = rig.add("STAT", 0x20, 8, REG_READ, {g});
        rig.add("LOOSE", 0x24, 32, RW);
        // The window's model reaches symbols and evaluation only through these gates, so they are
        // connected before the window is shown and its first tick can come.
        view.model().symAccGate.connect(&rig.acc);
        view.model().evalGate.connect(&rig.eval);
        view.model().setRegManager(&rig.registers);
        view.model().setDocumentTitle("T:SFR.1");
        view.resize(500, 300);
        // The first tick of a new window offers the add dialog: nothing is added then.
        ui::Responder::instance().answerDialog(QDialog::Rejected);
        view.show();
        // The first tick has to use up the queued rejection here. Left in the queue, it would
        // answer the first dialog that a test opens itself.
        QApplication::processEvents();
    }
    // The responder is one object for the whole program, so answers that a failed test left over
    // are dropped before the next test runs. The gates are disconnected while the rig still
    // exists, since this body runs before any member is destroyed.
    ~KivSfrGuiTest() override {
        ui::Responder::instance().clear();
        view.model().symAccGate.disconnect();
        view.model().evalGate.disconnect();
    }
    // Adds registers as a user does: the answer is queued, then cmdAdd opens the dialog, in which
    // the group is chosen, the rows in pick are selected and button 1 is pressed. The filter text
    // must be one the group list holds.
    void addWithDialog(const QString& filter, std::vector<int> pick) {
        ui::Responder::instance().answerDialog([filter, pick](QDialog& dialog) {
            auto* group = ui::findControl<QComboBox>(&dialog, CSfrAddRegisterDlg::IDC_GROUP);
            group->setCurrentIndex(group->findText(filter));
            // The picked rows count within the list as the group filter leaves it, so the group
            // has to be chosen before. Under "Timers", with neither register shown yet, row 0 is
            // CTRL and row 1 is STAT.
            auto* list = ui::findControl<QListWidget>(&dialog, CSfrAddRegisterDlg::IDC_LIST);
            for (int row : pick)
                list->item(row)->setSelected(true);
            ui::findControl<QPushButton>(&dialog, 1)->click();
        });
        view.execute(KivSfr::cmdAdd);
    }
    std::vector<std::string> boxes;
    // Queues answers for the next count message boxes and keeps each as "caption|text" in boxes,
    // in the order in which they come. It has to run before the command that shows the box; boxes
    // grows through the test, which is why later checks look at boxes.back().
    void collectBoxes(int count, int answer = platform::AnswerOk) {
        for (int i = 0; i < count; ++i)
            ui::Responder::instance().answerMessage([this, answer](const platform::MessageRequest& request) {
                boxes.push_back(request.caption + "|" + request.text);
                return answer;
            });
    }

    // Shared by all fixture objects, because the test framework builds a new one for each test.
    static inline int serial = 0;
    // Declared before the window so that it is destroyed after it: the window's model refers to
    // the rig's registers.
    SfrRig rig;
    KivSfr view;
    int ctrl = -1, stat = -1;
};

TEST_F(KivSfrGuiTest, AddDialogFiltersByGroupAndCommandsFollowTheRows) {
    // Nothing may be left of the answer queued by the constructor, or the first add dialog below
    // would be rejected with it.
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
    // The tests rely on the context menu to bring the enabled and ticked state of the actions up
    // to date, so they call it before each look at an action.
    view.contextMenu();
    for (const int command :
         {KivSfr::cmdEdit, KivSfr::cmdDeleteAll, KivSfr::cmdIncrement, KivSfr::cmdDecrement})
        EXPECT_FALSE(view.action(command)->isEnabled()) << command;
    EXPECT_TRUE(view.action(KivSfr::cmdAdd)->isEnabled());

    addWithDialog(" All registers without groups", {0});
    ASSERT_EQ(view.topLevelItemCount(), 1);
    EXPECT_EQ(view.cellText(0, KivSfr::ColRegister), "LOOSE");
    // LOOSE is already shown; CTRL and STAT join it and make three rows.
    addWithDialog("Timers", {0, 1});
    EXPECT_EQ(view.topLevelItemCount(), 3);
    EXPECT_EQ(view.cellText(view.model().findRow("CTRL"), KivSfr::ColAddress), "(Data)0x0010");
    EXPECT_EQ(view.cellText(view.model().findRow("STAT"), KivSfr::ColAttr), "Read");
    view.contextMenu();
    for (const int command : {KivSfr::cmdEdit, KivSfr::cmdIncrement, KivSfr::cmdDecrement})
        EXPECT_TRUE(view.action(command)->isEnabled()) << command;

    // Everything shown: the list offers nothing, and "Add selected" adds nothing.
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        // The only row is a text in place of the registers. It is selected and confirmed on
        // purpose, to show that it is not taken for the name of a register.
        auto* list = ui::findControl<QListWidget>(&dialog, CSfrAddRegisterDlg::IDC_LIST);
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "- no registers to select -");
        list->item(0)->setSelected(true);
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    view.execute(KivSfr::cmdAdd);
    EXPECT_EQ(view.topLevelItemCount(), 3);

    // The deletion asks first. The default answer OK confirms it and has to be queued before the
    // command runs.
    collectBoxes(1);
    view.execute(KivSfr::cmdDeleteAll);
    EXPECT_EQ(boxes,
              std::vector<std::string>{"About to delete all registers from this window!|Are you sure?"});
    EXPECT_EQ(view.topLevelItemCount(), 0);
}

// Changing many rows at once may replace the list's items, so the test looks at what the user
// would notice: the current row, the model's selection and the scroll position must all be as they
// were.
TEST_F(KivSfrGuiTest, ManyRowsChangedAtOnceKeepTheSelectionAndTheScrolledPlace) {
    // All 300 registers lie at the same address, so a single write to 0x100 later changes every
    // one of their rows.
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "MANY%03d", i);
        rig.add(name, 0x100, 32, RW);
    }
    view.execute(KivSfr::cmdAddAll);
    ASSERT_EQ(view.topLevelItemCount(), 303);
    // Rows are sorted by name: CTRL, LOOSE, MANY000 to MANY299, then STAT. STAT is therefore the
    // last of 303 rows, and MANY150 stands at row 2 + 150 = 152.
    EXPECT_EQ(view.cellText(303 - 1, KivSfr::ColRegister), "STAT");
    const int middle = view.model().findRow("MANY150");
    view.setCurrentItem(view.topLevelItem(middle));
    view.scrollToItem(view.topLevelItem(middle), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    // The place must differ from 0, or a list that jumped back to its top would pass the
    // comparison below.
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // Every MANY row reads a new value: the list is filled anew, outside the view, and put back.
    rig.put<std::uint32_t>(0x100, 0xCAFE);
    view.execute(KivSfr::cmdReadAll);
    EXPECT_EQ(view.cellText(middle, KivSfr::ColValue), "0x0000CAFE");
    EXPECT_EQ(view.cellText(middle, KivSfr::ColRegister), "MANY150");
    // The item is looked up again by its row and not kept from before the read, since filling the
    // list anew may have made new items.
    EXPECT_EQ(view.currentItem(), view.topLevelItem(middle));
    EXPECT_EQ(view.model().selected(), middle);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    // One row changed: in its place.
    view.setCurrentItem(view.topLevelItem(view.model().findRow("CTRL")));
    // CTRL is 16 bits wide, so two bytes are written. cmdRead works on the current row, which the
    // line before has set to CTRL.
    rig.put<std::uint16_t>(0x10, 0x77);
    view.execute(KivSfr::cmdRead);
    EXPECT_EQ(view.cellText(view.model().findRow("CTRL"), KivSfr::ColValue), "0x0077");
    EXPECT_EQ(view.topLevelItemCount(), 303);
}

// Grown from a size that needed both scroll bars to the size its content asks for, the list shows every row
// and column without either.
TEST_F(KivSfrGuiTest, AListGrownToItsContentsSizeNeedsNoScrollBars) {
    // Four more registers and the fixture's three make seven rows, so the last one has index 6.
    for (int i = 0; i < 4; ++i)
        rig.add(("EXTRA" + std::to_string(i)).c_str(), 0x30, 32, RW);
    view.execute(KivSfr::cmdAddAll);
    ASSERT_EQ(view.topLevelItemCount(), 7);
    // Small enough to need both bars. Each bar takes room from the other direction, so growing
    // from this state can leave a bar standing that the new size no longer needs; the check below
    // makes sure that the test really starts there.
    view.resize(150, 80);
    QApplication::processEvents();
    ASSERT_TRUE(view.verticalScrollBar()->isVisible() && view.horizontalScrollBar()->isVisible());
    view.resize(view.contentSize());
    // The new size takes effect on the bars through pending events, so they are handled before the
    // bars are looked at.
    QApplication::processEvents();
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    // Hidden bars alone would not prove that everything fits, so the lower edge of the last row is
    // compared with that of the viewport too.
    const QRect last = view.visualItemRect(view.topLevelItem(6));
    EXPECT_LE(last.bottom(), view.viewport()->rect().bottom());
}

TEST_F(KivSfrGuiTest, RowsStandSortedByNameColumnsStartInDigitWidthsAndCommandsHavePrompts) {
    // Added in the reverse of the sorted order, so the order found below comes from sorting and
    // not from adding. A negative result from addOrUpdateRow means that no row was made.
    for (const char* name : {"STAT", "LOOSE", "CTRL"})
        ASSERT_GE(view.model().addOrUpdateRow(name), 0) << name;
    ASSERT_EQ(view.topLevelItemCount(), 3);
    QStringList shown;
    for (int row = 0; row < 3; ++row)
        shown << view.cellText(row, KivSfr::ColRegister);
    EXPECT_EQ(shown, QStringList({"CTRL", "LOOSE", "STAT"}));
    EXPECT_EQ(view.model().findRow("LOOSE"), 1);

    // The start widths are multiples of the width of the digit 8 in the window's own font, so the
    // expected values follow whatever font the machine has.
    const int unit = view.fontMetrics().horizontalAdvance(QLatin1Char('8'));
    EXPECT_EQ(view.columnWidth(KivSfr::ColRegister), 10 * unit);
    EXPECT_EQ(view.columnWidth(KivSfr::ColValue), 14 * unit);
    EXPECT_EQ(view.columnWidth(KivSfr::ColAddress), 14 * unit);
    EXPECT_EQ(view.columnWidth(KivSfr::ColAttr), 8 * unit);

    // A register whose name is wider widens its column; a width the user gave a column is never taken
    // back when rows change.
    rig.add("TIMER_CAPTURE_COMPARE_CONTROL", 0x28, 16, RW);
    // Stands for the user dragging the column. Its 30 units are more than the 14 it starts with,
    // so a column set back to its start width would be noticed.
    view.setColumnWidth(KivSfr::ColValue, 30 * unit);
    ASSERT_GE(view.model().addOrUpdateRow("TIMER_CAPTURE_COMPARE_CONTROL"), 0);
    EXPECT_GT(view.columnWidth(KivSfr::ColRegister), 10 * unit);
    // The cast is needed because QTreeView declares its override of sizeHintForColumn protected
    // while the base class has it public. The call is virtual, so the tree's own calculation is
    // still what runs.
    EXPECT_GE(view.columnWidth(KivSfr::ColRegister),
              static_cast<QAbstractItemView&>(view).sizeHintForColumn(KivSfr::ColRegister));
    EXPECT_EQ(view.columnWidth(KivSfr::ColValue), 30 * unit);
    // The columns no longer fit the view: one that nobody sized gives up its room beyond its texts.
    ASSERT_GT(view.columnWidth(KivSfr::ColRegister) + 30 * unit + 22 * unit, view.viewport()->width());
    // A column gives up room only down to the wider of its widest text and its header. The 22
    // units in the condition above are the start widths of the address and attribute columns, 14 +
    // 8, added to the 30 of the value column.
    EXPECT_EQ(view.columnWidth(KivSfr::ColAttr),
              std::max(static_cast<QAbstractItemView&>(view).sizeHintForColumn(KivSfr::ColAttr),
                       view.header()->sectionSizeHint(KivSfr::ColAttr)));

    const std::pair<int, const char*> prompts[] = {{KivSfr::cmdDelete, "Delete current register"},
                                                   {KivSfr::cmdReadAll, "Read all registers from hardware"},
                                                   {KivSfr::cmdAddAll, "Add all registers"},
                                                   {KivSfr::cmdDecrement, "Decrement value"}};
    // The status tip of each action carries its prompt; a failure names the command by its number.
    for (const auto& [id, prompt] : prompts)
        EXPECT_EQ(view.action(id)->statusTip(), prompt) << id;
}

// The value is followed through the dialog: 0x1FFFF is refused, MODE = 0x1F gives 0xF1, EN adds
// 0x08 and gives 0xF9, and only that last value is found in the register after the dialog has
// closed.
TEST_F(KivSfrGuiTest, BitFieldEditorRefusesTooBigNumbersAndWritesFields) {
    addWithDialog("Timers", {0});
    view.model().select(view.model().findRow("CTRL"));
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Editing value of register CTRL");
        auto* hex = ui::findControl<QLineEdit>(&dialog, CRegEditDlg::IDC_HEX);
        // This needs 17 bits, one more than CTRL has; the largest value accepted is 0xFFFF.
        hex->setText("0x1FFFF");
        // QLineEdit sends textEdited only for a user's typing and not for setText, so the signal
        // is sent by hand for the dialog to see an edit.
        Q_EMIT hex->textEdited(hex->text());
        ui::findControl<QPushButton>(&dialog, 1)->click(); // refused: the dialog stays open
        EXPECT_EQ(hex->text(), "0x1FFFF");
        auto* field = ui::findControl<QLineEdit>(&dialog, CRegEditDlg::IDC_FIELD0);
        // The five bits of MODE all set: four go to bits 7 to 4 and one to bit 0, which makes 0xF0
        // + 0x01 = 0xF1.
        field->setText("0x1F");
        Q_EMIT field->textEdited(field->text());
        // Has the dialog take over the edited field now, so that the whole value can be checked on
        // the next line.
        static_cast<CRegEditDlg&>(dialog).validatePending();
        EXPECT_EQ(hex->text(), "0xF1");
        EXPECT_TRUE(ui::findControl<QCheckBox>(&dialog, CRegEditDlg::IDC_BIT0 + 7)->isChecked());
        // Field 1 is EN. A field of one bit has a check box where the wider MODE has a text, hence
        // the different control type for neighbouring numbers. Ticking it gives 0xF1 + 0x08 =
        // 0xF9, which is 249 in decimal.
        ui::findControl<QCheckBox>(&dialog, CRegEditDlg::IDC_FIELD0 + 1)->click();
        EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, CRegEditDlg::IDC_DECIMAL)->text(), "249");
        // No help texts: the information part is hidden.
        EXPECT_TRUE(ui::findControl<QComboBox>(&dialog, CRegEditDlg::IDC_INFO_COMBO)->isHidden());
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    collectBoxes(1); // the refusal, while the dialog is open
    view.execute(KivSfr::cmdEdit);
    EXPECT_EQ(boxes, std::vector<std::string>{"|Number is too big (max is 0xFFFF - 16 bits)"});
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 0xF9);
}

TEST_F(KivSfrGuiTest, TheContextMenuShowsTheUsersHotKeys) {
    const QString plain = UserHotKeys::itemText(view.contextMenu(), KivSfr::cmdAdd);
    ASSERT_FALSE(plain.isEmpty());
    {
        // The hot key counts while this object lives. The inner block ends its life, and the item
        // must then show its plain text again.
        UserHotKeys keys("Registers", plain, KivSfr::cmdAdd, "Ctrl+Shift+A");
        ASSERT_EQ(keys.loaded, 1) << keys.report.str();
        // In a Qt menu text the part after the tab is shown as the shortcut, so the item's own
        // words must stay unchanged before it.
        EXPECT_EQ(UserHotKeys::itemText(view.contextMenu(), KivSfr::cmdAdd), plain + "\tCtrl+Shift+A");
    }
    EXPECT_EQ(UserHotKeys::itemText(view.contextMenu(), KivSfr::cmdAdd), plain);
}

TEST_F(KivSfrGuiTest, ReadOnlyRegistersOpenForDisplayOnlyAndIncrementBeeps) {
    // Row 1 of the group is STAT, the register that has read access only.
    addWithDialog("Timers", {1});
    view.model().select(view.model().findRow("STAT"));
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Displaying value of read-only register STAT");
        EXPECT_FALSE(ui::findControl<QPushButton>(&dialog, 1)->isEnabled());
        EXPECT_FALSE(ui::findControl<QPushButton>(&dialog, CRegEditDlg::IDC_WRITE)->isEnabled());
        // Button 1 is disabled for this register, so the dialog has to be left through button 2.
        ui::findControl<QPushButton>(&dialog, 2)->click();
    });
    view.execute(KivSfr::cmdEdit);
    // An answer still waiting would mean that the dialog never opened and that none of the checks
    // inside it ran.
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
}

// One cmdEdit shows two dialogs in turn: ticking the simple box leaves the bit-field editor, and
// the entry dialog follows. The two answers are therefore queued in that order before the command
// runs.
TEST_F(KivSfrGuiTest, SimpleVersionSwitchesToTheEntryDialog) {
    addWithDialog("Timers", {0});
    view.model().select(0);
    ui::Responder::instance().answerDialog(
        [](QDialog& dialog) { ui::findControl<QCheckBox>(&dialog, CRegEditDlg::IDC_SIMPLE)->click(); });
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QComboBox*>()->currentText(), "0x0000");
        // The entry takes an expression and not just a number; 0x40 + 2 must arrive in the
        // register as 0x42.
        dialog.findChild<QComboBox*>()->setEditText("0x40 + 2");
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    view.execute(KivSfr::cmdEdit);
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 0x42);
}

// The mode and interval controls of the auto-refresh dialog are enabled exactly while its Enable box is
// ticked; off, it offers the first mode whatever the window's was.
std::vector<bool> refreshControlsEnabled(QDialog& dialog) {
    std::vector<bool> enabled;
    // Six controls, the two labels included. The callers compare with six equal values, so a
    // single control that does not follow the box is noticed.
    for (const int id : {CAutoRefreshDlg::IDC_MODE0, CAutoRefreshDlg::IDC_MODE1, CAutoRefreshDlg::IDC_MODE2,
                         CAutoRefreshDlg::IDC_INTERVAL, CAutoRefreshDlg::IDC_MODE_GROUP,
                         CAutoRefreshDlg::IDC_INTERVAL_LABEL})
        enabled.push_back(ui::findControl<QWidget>(&dialog, id)->isEnabled());
    return enabled;
}

TEST(CAutoRefreshDlgTest, TheEnableBoxEnablesTheOtherControls) {
    CAutoRefreshDlg dialog;
    EXPECT_EQ(dialog.seconds, 0.5);
    // Set before the dialog is shown, while enabled is still off. The first mode must be ticked
    // all the same, and not the third that is given here.
    dialog.mode = 2;
    dialog.show();
    auto* enable = ui::findControl<QCheckBox>(&dialog, CAutoRefreshDlg::IDC_ENABLE);
    EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, CAutoRefreshDlg::IDC_INTERVAL)->text(), "0.5");
    EXPECT_TRUE(ui::findControl<QRadioButton>(&dialog, CAutoRefreshDlg::IDC_MODE0)->isChecked());
    EXPECT_EQ(refreshControlsEnabled(dialog), std::vector<bool>(6, false));
    enable->click();
    EXPECT_EQ(refreshControlsEnabled(dialog), std::vector<bool>(6, true));
    ui::findControl<QRadioButton>(&dialog, CAutoRefreshDlg::IDC_MODE1)->click();
    enable->click();
    EXPECT_EQ(refreshControlsEnabled(dialog), std::vector<bool>(6, false));
    ui::findControl<QPushButton>(&dialog, 1)->click();
    EXPECT_FALSE(dialog.enabled);
    // The mode picked while the box was ticked is still returned after the box was cleared, so
    // switching off does not lose the choice.
    EXPECT_EQ(dialog.mode, 1);
    EXPECT_EQ(dialog.seconds, 0.5);
}

TEST_F(KivSfrGuiTest, AutoRefreshDialogSetsModeAndInterval) {
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        EXPECT_FALSE(ui::findControl<QCheckBox>(&dialog, CAutoRefreshDlg::IDC_ENABLE)->isChecked());
        // The window's own interval, a second, until the user gives another.
        EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, CAutoRefreshDlg::IDC_INTERVAL)->text(), "1");
        EXPECT_EQ(refreshControlsEnabled(dialog), std::vector<bool>(6, false));
        ui::findControl<QCheckBox>(&dialog, CAutoRefreshDlg::IDC_ENABLE)->click();
        ui::findControl<QRadioButton>(&dialog, CAutoRefreshDlg::IDC_MODE2)->click();
        ui::findControl<QLineEdit>(&dialog, CAutoRefreshDlg::IDC_INTERVAL)->setText("0.25");
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    view.execute(KivSfr::cmdAutoRefresh);
    // The 0.25 seconds typed become 300 milliseconds and not 250. The title shows the interval
    // really in use, 0.30, and not the text that was entered.
    EXPECT_EQ(view.model().autoRefreshInterval(), 300u);
    EXPECT_EQ(view.model().autoRefreshMode(), 2);
    EXPECT_EQ(view.windowTitle(), "T:SFR.1 - Auto Refresh (Stop CPU) : 0.30 sec");
    // Opened again while on: the mode the window has, every control enabled.
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        EXPECT_TRUE(ui::findControl<QRadioButton>(&dialog, CAutoRefreshDlg::IDC_MODE2)->isChecked());
        EXPECT_EQ(refreshControlsEnabled(dialog), std::vector<bool>(6, true));
        ui::findControl<QPushButton>(&dialog, 2)->click();
    });
    view.execute(KivSfr::cmdAutoRefresh);
    // Shows that the second dialog really opened, since its checks run only when its answer is
    // used.
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
}

TEST_F(KivSfrGuiTest, FrozenCellsAreGreyAndMessagesRefreshRows) {
    addWithDialog("Timers", {0});
    const int row = view.model().findRow("CTRL");
    // Written straight to the memory, so the window knows nothing of the new value until the
    // message arrives.
    rig.put<std::uint16_t>(0x10, 0x7);
    ui::MessageEvent update(int(KivUpdateMsg), 3, 0);
    QApplication::sendEvent(&view, &update);
    EXPECT_EQ(view.cellText(row, KivSfr::ColValue), "0x0007");
    // With no row selected, the look of a selected row cannot take part in the colour checks that
    // follow.
    view.model().select(-1);
    // Red stands in the lowest byte of the colour number, so 0x0000FF is the red of a value that
    // has changed; the name beside it stays black.
    EXPECT_EQ(view.cellColour(row, KivSfr::ColValue), 0x0000FFu);
    EXPECT_EQ(view.cellColour(row, KivSfr::ColRegister), 0u);
    view.execute(KivSfr::cmdFrozen);
    view.contextMenu();
    EXPECT_TRUE(view.action(KivSfr::cmdFrozen)->isChecked());
    EXPECT_EQ(view.cellColour(row, KivSfr::ColRegister), 0x7F7F7Fu);
    EXPECT_EQ(view.windowTitle(), "T:SFR.1 FROZEN");
    // The memory now holds 8 while the frozen window must go on showing 7, even when it is told to
    // refresh. The second cmdFrozen below releases it and the 8 appears without a further message.
    rig.put<std::uint16_t>(0x10, 0x8);
    rig.stop();
    ui::MessageEvent refresh(int(KivRefreshMsg), 0, 0);
    QApplication::sendEvent(&view, &refresh);
    EXPECT_EQ(view.cellText(row, KivSfr::ColValue), "0x0007");
    view.execute(KivSfr::cmdFrozen);
    EXPECT_EQ(view.cellText(row, KivSfr::ColValue), "0x0008");
    // Column 0 has the register's help as its tip, the text that the fixture gave to CTRL.
    EXPECT_EQ(view.model().tipText(row, 0), "Control");
}

TEST_F(KivSfrGuiTest, RegisterSetsAreSavedLoadedAndComparedThroughTheSelector) {
    TempFolder folder;
    const std::string file = folder.file("w.rse");
    // Takes the place of the file question and names the same file for saving and loading. It
    // holds a reference to the local file name while the window outlives this test body, so no
    // command may ask for a set after the body has ended.
    view.setRegisterSetSelector([&](QWidget*, bool) {
        return KivSfr::RegisterSetChoice{file, "window set"};
    });
    addWithDialog("Timers", {0, 1});
    rig.put<std::uint16_t>(0x10, 0x12);
    view.execute(KivSfr::cmdReadAll);
    view.execute(KivSfr::cmdSaveSet);
    view.contextMenu();
    EXPECT_TRUE(view.action(KivSfr::cmdCompareRecent)->isEnabled());
    // Nothing was changed since the set was saved, so the comparison must find no difference.
    collectBoxes(1);
    view.execute(KivSfr::cmdCompareRecent);
    EXPECT_EQ(boxes.back(), "Compare results|All registers are same");
    // This answer is for the question of cmdDeleteAll. The window is emptied so that the two rows
    // found afterwards can only come from the loaded file.
    collectBoxes(1);
    view.execute(KivSfr::cmdDeleteAll);
    view.execute(KivSfr::cmdLoadSet);
    EXPECT_EQ(view.topLevelItemCount(), 2);
    EXPECT_EQ(view.windowTitle(), QString::fromStdString("T:SFR.1 " + file));
}

TEST_F(KivSfrGuiTest, KeysStepReadWriteAndDelete) {
    TempFolder folder;
    const std::string file = folder.file("k.rse");
    view.setRegisterSetSelector([&](QWidget*, bool) { return KivSfr::RegisterSetChoice{file, ""}; });
    addWithDialog(" All registers without groups", {0});
    addWithDialog("Timers", {0});
    view.model().select(view.model().findRow("CTRL"));
    // Sends a key press directly to the window, so the test does not depend on which window has
    // the keyboard focus.
    auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(&view, &press);
    };
    // CTRL starts at 0: two steps up give 2, and one step down gives 1. Each step is written to
    // the register at once.
    key(Qt::Key_Plus, Qt::KeypadModifier);
    key(Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 2);
    key(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 1);
    key(Qt::Key_Space);
    EXPECT_EQ(view.cellText(view.model().findRow("CTRL"), KivSfr::ColValue), "0x0001");
    // The set holds LOOSE and CTRL. Its file is then the recent one, which automatic loading and
    // updating use below.
    view.execute(KivSfr::cmdSaveSet);
    rig.put<std::uint16_t>(0x10, 0x5);
    view.execute(KivSfr::cmdWrite); // the shown value again
    EXPECT_EQ(rig.get<std::uint16_t>(0x10), 1);

    // Automatic loading asks first; the menu shows it once a file is named.
    collectBoxes(1, platform::AnswerYes);
    view.execute(KivSfr::cmdAutoLoad);
    view.contextMenu();
    EXPECT_TRUE(view.action(KivSfr::cmdAutoLoad)->isChecked());
    // Searching backwards from position 0 can match only at the start, so this compares the
    // caption and leaves the text of the question open.
    EXPECT_EQ(boxes.back().rfind("WARNING - Automatic RSE loading mode set|", 0), 0u);

    key(Qt::Key_Delete);
    EXPECT_EQ(view.topLevelItemCount(), 1);
    // Deleting a row also ends automatic loading, so the set cannot bring the deleted register
    // back by itself.
    EXPECT_EQ(view.model().rseFlags(), 0u);
    view.contextMenu();
    EXPECT_FALSE(view.action(KivSfr::cmdAutoLoad)->isChecked());
    // Updating from the set leaves the deleted register out.
    view.execute(KivSfr::cmdUpdateRecent);
    // The file still lists CTRL, but an update changes only rows that are shown, so LOOSE stays
    // alone.
    EXPECT_EQ(view.topLevelItemCount(), 1);
}

TEST_F(KivSfrGuiTest, ASecondClickOnTheValueEdits) {
    addWithDialog("Timers", {0});
    const QRect cell = view.visualItemRect(view.topLevelItem(0));
    // Five pixels inside the value column, at half the height of the row. Item views get their
    // mouse events in viewport coordinates, so the clicks are sent to the viewport and not to the
    // window.
    const QPoint value(view.columnViewportPosition(KivSfr::ColValue) + 5, cell.center().y());
    auto click = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(value),
                          view.viewport()->mapToGlobal(QPointF(value)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(value),
                            view.viewport()->mapToGlobal(QPointF(value)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &release);
    };
    // The first click only selects the row. The editor opens on a click at the value of a row that
    // is already selected.
    click();
    ASSERT_EQ(view.model().selected(), 0);
    bool opened = false;
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        // Noted here and checked after the click, so the test also fails when no dialog opens at
        // all.
        opened = dynamic_cast<CRegEditDlg*>(&dialog) != nullptr;
        dialog.reject();
    });
    click();
    EXPECT_TRUE(opened);
}

TEST(KivRegisterWindowsTest, TheGuiManagerMakesRegisterWindowsOfBothNames) {
    KivGuiManager manager("KivRegisterWindowsTest.manager");
    registerRegisterWindows(manager);
    // Both kind names must lead to the same window class. The template returns a plain QWidget, so
    // the cast shows what was really made.
    for (const std::string kind : {"SFR", "REGISTERS"}) {
        const std::shared_ptr<KivDocTemplate> kindTemplate = manager.findTemplate(kind);
        ASSERT_TRUE(kindTemplate && kindTemplate->createView) << kind;
        KivViewContext context;
        context.kind = kind;
        context.title = "T:Registers.1";
        std::unique_ptr<QWidget> view(kindTemplate->createView(context));
        auto* registers = dynamic_cast<KivSfr*>(view.get());
        ASSERT_NE(registers, nullptr) << kind;
        // Without a target the window stays empty.
        EXPECT_EQ(registers->model().regManager(), nullptr);
        // The title of the context becomes the name under which the window keeps its settings.
        EXPECT_EQ(registers->model().settingsObject(), "T:Registers.1");
    }
}

TEST(CUserRegSelect, PresetFileAndDoNotAsk) {
    CUserRegSelect dialog;
    // Set before the dialog is shown, as the preset that its list then displays.
    dialog.fileName = "/x/Demo.usr";
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.comboBox().currentText(), "/x/Demo.usr");
    auto* doNotSave = ui::findControl<QPushButton>(&dialog, 2);
    // "Do not ask" needs a file to save to from now on, so ticking it takes away button 2, the
    // choice of not saving.
    ui::findControl<QCheckBox>(&dialog, CUserRegSelect::IDC_DO_NOT_ASK)->click();
    EXPECT_FALSE(doNotSave->isEnabled());
    ui::findControl<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.fileName, "/x/Demo.usr");
    EXPECT_TRUE(dialog.doNotAsk);
}

} // namespace
