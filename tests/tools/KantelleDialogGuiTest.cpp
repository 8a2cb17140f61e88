// "Edit register definition" driven as a user would, against the real register manager: loading, the
// attribute rules after clicks, groups, fields, "Select ...", "Show DEF" and each outcome of OK and Cancel.

#include "KantelleBench.h"
#include "tools/Kantelle/EditRegDefDlg.h"
#include "tools/Kantelle/NameDlg.h"
#include "tools/Kantelle/SelectRegisterDlg.h"
#include "ui/Clipboard.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QAbstractButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace kantelle;
using platform::MessageRequest;
using ui::Responder;
using Dlg = EditRegDefDlg;

namespace {

// A function with a result cannot use ASSERT, so a failed lookup is recorded with the control's
// id, the one hint at which control was meant.
template <class T> T* ctl(const QWidget& dialog, int id) {
    T* c = ui::findControl<T>(&dialog, id);
    EXPECT_NE(c, nullptr) << "control " << id;
    return c;
}

// Qt ignores click() on a disabled button, so a test that depends on the click has to bring the
// control into an enabled state first.
void click(const QWidget& dialog, int id) {
    ctl<QAbstractButton>(dialog, id)->click();
}

bool checked(const QWidget& dialog, int id) {
    return ctl<QAbstractButton>(dialog, id)->isChecked();
}

bool enabled(const QWidget& dialog, int id) {
    return ctl<QWidget>(dialog, id)->isEnabled();
}

// The lookup yields null for a control of another type, so the types are tried in turn. The last
// try goes through ctl, which reports an id that fits none of them.
std::string textOf(const QWidget& dialog, int id) {
    if (auto* edit = ui::findControl<QLineEdit>(&dialog, id))
        return edit->text().toStdString();
    if (auto* spin = ui::findControl<QSpinBox>(&dialog, id))
        return spin->text().toStdString();
    return ctl<QPlainTextEdit>(dialog, id)->toPlainText().toStdString();
}

// The same order of types as in textOf. A spin box takes the text as a number and, as Qt does,
// limits it to its range.
void setText(const QWidget& dialog, int id, const char* text) {
    if (auto* edit = ui::findControl<QLineEdit>(&dialog, id))
        edit->setText(QString::fromUtf8(text));
    else if (auto* spin = ui::findControl<QSpinBox>(&dialog, id))
        spin->setValue(std::atoi(text));
    else
        ctl<QPlainTextEdit>(dialog, id)->setPlainText(QString::fromUtf8(text));
}

std::vector<std::string> items(const QWidget& dialog, int id) {
    std::vector<std::string> texts;
    auto* list = ctl<QListWidget>(dialog, id);
    for (int i = 0; i < list->count(); ++i)
        texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

// The next message box must say this; it is answered with `answer`.
void expectMessage(const std::string& caption, const std::string& text, int answer = platform::AnswerOk) {
    // The answer is queued and used later, when the box opens, so the texts are captured by copy.
    // It must be queued before the click, because the click does not return until the box has been
    // answered.
    Responder::instance().answerMessage([=](const MessageRequest& r) {
        EXPECT_EQ(r.caption, caption);
        EXPECT_EQ(r.text, text);
        return answer;
    });
}

// The next name dialog gets this name typed and OK clicked.
void typeName(const std::string& title, const char* name) {
    // The name is captured as a pointer, so it must outlive the dialog; the tests pass string
    // literals.
    Responder::instance().answerDialog(QDialog::Accepted, [=](QDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), title);
        setText(d, NameDlg::IDC_NAME, name);
    });
}

struct Open {
    // The bench is declared before the dialog and so outlives it: on its way out the dialog
    // deletes its working copy from the manager, which must still exist.
    Bench b;
    std::unique_ptr<Dlg> dialog;
    // The register is given as a member of Bench because its index exists only once b has been
    // built. Showing the dialog matters too, as isVisible() is false for each control of a hidden
    // one.
    explicit Open(int Bench::*reg, std::vector<std::string> memories = {"Data", "Program"}) {
        dialog = std::make_unique<Dlg>(b.manager, memories, b.*reg, nullptr);
        dialog->show();
    }
    const Dlg& d() const { return *dialog; }
};

TEST(KantelleDialog, LoadingShowsTheRegisterAndItsFirstField) {
    Open o(&Bench::ctrl);
    const Dlg& d = o.d();
    EXPECT_EQ(d.windowTitle().toStdString(), "Edit register definition");
    // Three registers of the bench plus the copy the dialog works on; edits go to that copy until
    // OK.
    EXPECT_EQ(o.b.manager.getRegisterCount(), 4) << "the working copy";
    EXPECT_EQ(textOf(d, Dlg::IDC_NAME), "CTRL");
    EXPECT_EQ(textOf(d, Dlg::IDC_ADDRESS), "0x00000010");
    EXPECT_EQ(textOf(d, Dlg::IDC_SIZE), "16");
    EXPECT_EQ(textOf(d, Dlg::IDC_INFO), "first\nsecond");
    EXPECT_EQ(items(d, Dlg::IDC_FIELDS), (std::vector<std::string>{"EN", "MODE"}));
    EXPECT_EQ(items(d, Dlg::IDC_GROUPS), std::vector<std::string>{"Timers"});
    // The available list holds the groups the register is not in, so the two lists together show
    // each group once.
    EXPECT_EQ(items(d, Dlg::IDC_AVAILABLE), std::vector<std::string>{"Ports"});
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_NAME), "EN");
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_BITS), "0");
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_INFO), "enables");
    EXPECT_TRUE(checked(d, Dlg::IDC_READWRITE));
    EXPECT_TRUE(checked(d, Dlg::IDC_FIELD_READWRITE));
    // CTRL has no refresh, save or init bits, and their absence means Refresh all with memory,
    // Save current and No init.
    EXPECT_TRUE(checked(d, Dlg::IDC_REFRESH_ALL) && checked(d, Dlg::IDC_REFRESH_MEMORY));
    EXPECT_TRUE(checked(d, Dlg::IDC_SAVE_CURRENT) && checked(d, Dlg::IDC_NO_INIT));
    auto* memory = ctl<QComboBox>(d, Dlg::IDC_MEMORY);
    ASSERT_EQ(memory->count(), 2);
    EXPECT_EQ(memory->itemText(1).toStdString(), "Program");
    EXPECT_FALSE(ctl<QWidget>(d, Dlg::IDC_FORMAT)->isVisible());
    EXPECT_FALSE(ctl<QWidget>(d, Dlg::IDC_FIXED0)->isVisible());

    // The second field, as a user would pick it.
    ctl<QListWidget>(d, Dlg::IDC_FIELDS)->setCurrentRow(1);
    // The stored range {4, 3} is a lowest bit and a width: bits 4, 5 and 6, shown with the highest
    // first. EN's {0, 1} is a single bit and appears as a plain 0.
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_BITS), "6-4");
    EXPECT_TRUE(checked(d, Dlg::IDC_FIELD_WRITEONLY));
    EXPECT_TRUE(checked(d, Dlg::IDC_FIXED0));
    EXPECT_TRUE(enabled(d, Dlg::IDC_FIXED0)) << "a write-only field may be fixed";
    // Destroying the dialog without OK or Cancel also removes the working copy, which brings the
    // count from 4 back to 3.
    o.dialog.reset();
    EXPECT_EQ(o.b.manager.getRegisterCount(), 3);
}

TEST(KantelleDialog, AttributeRulesAfterEachClick) {
    const struct {
        const char* what;
        std::vector<int> clicks;
        // Ticked and enabled are separate questions: after WriteOnly, No save is ticked and
        // disabled at once, so it stands in two lists.
        std::vector<int> checkedIds, uncheckedIds, enabledIds, disabledIds;
    } cases[] = {
        {"WriteOnly",
         {Dlg::IDC_VOLATILE, Dlg::IDC_WRITEONLY},
         {Dlg::IDC_NO_SAVE},
         {Dlg::IDC_VOLATILE, Dlg::IDC_ONDEMAND},
         {Dlg::IDC_INIT},
         {Dlg::IDC_VOLATILE, Dlg::IDC_ONDEMAND, Dlg::IDC_NO_SAVE, Dlg::IDC_SAVE_CURRENT, Dlg::IDC_RESTORE,
          Dlg::IDC_REFRESH_MYSELF, Dlg::IDC_FIELD_READWRITE}},
        {"ReadOnly",
         {Dlg::IDC_INIT, Dlg::IDC_READONLY},
         {Dlg::IDC_NO_REFRESH, Dlg::IDC_NO_INIT},
         {Dlg::IDC_REFRESH_MEMORY},
         {Dlg::IDC_VOLATILE, Dlg::IDC_SAVE_CURRENT},
         {Dlg::IDC_NO_REFRESH, Dlg::IDC_REFRESH_ALL, Dlg::IDC_INIT, Dlg::IDC_REFRESH_MEMORY,
          Dlg::IDC_INITIAL_VALUE}},
        {"Refresh group",
         {Dlg::IDC_REFRESH_GROUP},
         {Dlg::IDC_REFRESH_GROUP},
         {Dlg::IDC_REFRESH_MEMORY},
         {Dlg::IDC_REFRESH_MYSELF},
         {Dlg::IDC_REFRESH_MEMORY}},
        {"Init", {Dlg::IDC_INIT}, {Dlg::IDC_INIT}, {}, {Dlg::IDC_INITIAL_VALUE}, {}},
        {"back to ReadWrite",
         {Dlg::IDC_WRITEONLY, Dlg::IDC_READWRITE},
         {Dlg::IDC_SAVE_CURRENT},
         {},
         {Dlg::IDC_SAVE_CURRENT, Dlg::IDC_VOLATILE, Dlg::IDC_FIELD_READWRITE},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new register and dialog for each row, so the clicks start from the same read-write
        // state.
        Open o(&Bench::ctrl);
        // The order of the clicks counts: Volatile is ticked before WriteOnly, so that its being
        // clear afterwards is the rule's doing.
        for (int id : c.clicks)
            click(o.d(), id);
        for (int id : c.checkedIds)
            EXPECT_TRUE(checked(o.d(), id)) << id;
        for (int id : c.uncheckedIds)
            EXPECT_FALSE(checked(o.d(), id)) << id;
        for (int id : c.enabledIds)
            EXPECT_TRUE(enabled(o.d(), id)) << id;
        for (int id : c.disabledIds)
            EXPECT_FALSE(enabled(o.d(), id)) << id;
    }
}

TEST(KantelleDialog, GroupsMoveBetweenTheListsAndNewOnesAreCreated) {
    Open o(&Bench::ctrl);
    const Dlg& d = o.d();
    // Neither list has a chosen row yet, so there is nothing to move in either direction.
    EXPECT_FALSE(enabled(d, Dlg::IDC_GROUP_ADD));
    EXPECT_FALSE(enabled(d, Dlg::IDC_GROUP_REMOVE));
    ctl<QListWidget>(d, Dlg::IDC_AVAILABLE)->setCurrentRow(0);
    ASSERT_TRUE(enabled(d, Dlg::IDC_GROUP_ADD));
    click(d, Dlg::IDC_GROUP_ADD);
    // A group that is added goes to the end of the list, so the order is that of joining and not
    // of the manager.
    EXPECT_EQ(items(d, Dlg::IDC_GROUPS), (std::vector<std::string>{"Timers", "Ports"}));
    EXPECT_TRUE(items(d, Dlg::IDC_AVAILABLE).empty());
    ctl<QListWidget>(d, Dlg::IDC_GROUPS)->setCurrentRow(0);
    click(d, Dlg::IDC_GROUP_REMOVE);
    EXPECT_EQ(items(d, Dlg::IDC_GROUPS), std::vector<std::string>{"Ports"});
    EXPECT_EQ(items(d, Dlg::IDC_AVAILABLE), std::vector<std::string>{"Timers"});

    // "<== New": an available name (in any case) moves over, a new one is created, a bad one is refused.
    typeName("Enter new group name", "timers");
    click(d, Dlg::IDC_GROUP_NEW);
    EXPECT_EQ(items(d, Dlg::IDC_GROUPS), (std::vector<std::string>{"Ports", "Timers"}));
    // This form leaves the closing to the handler: it has to click OK itself, once for the refused
    // name and once for the good one.
    Responder::instance().answerDialog([](QDialog& name) {
        setText(name, NameDlg::IDC_NAME, "9lives");
        // Queued inside the handler because the box opens during the next click, while the name
        // dialog is still up.
        expectMessage("Name format error", "Name must start from letter");
        // Control 1 is the OK button in these dialogs and control 2 is Cancel.
        click(name, 1);
        EXPECT_TRUE(name.isVisible()) << "a refused name keeps the dialog open";
        setText(name, NameDlg::IDC_NAME, "Uart");
        click(name, 1);
    });
    click(d, Dlg::IDC_GROUP_NEW);
    EXPECT_EQ(items(d, Dlg::IDC_GROUPS), (std::vector<std::string>{"Ports", "Timers", "Uart"}));
    // The new group exists in the manager at once, before OK; only the membership is held back, on
    // the copy.
    EXPECT_EQ(o.b.manager.getGroupCount(), 3);
    EXPECT_EQ(o.b.manager.getMembershipCount(d.editor().copy()), 3);
    EXPECT_EQ(o.b.manager.getMembershipCount(o.b.ctrl), 1) << "the register itself waits for OK";
}

TEST(KantelleDialog, FieldsAreAddedDeletedAndCheckedBeforeLeavingThem) {
    Open o(&Bench::ctrl);
    const Dlg& d = o.d();
    // An existing name in another case selects that field.
    typeName("Enter new field name", "mode");
    // Both answers are queued before the click: the name dialog comes first, then the message
    // about the name it returned.
    expectMessage("Edit register definition", "Field mode already exists");
    click(d, Dlg::IDC_FIELD_ADD);
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_NAME), "MODE");

    typeName("Enter new field name", "IRQ");
    click(d, Dlg::IDC_FIELD_ADD);
    EXPECT_EQ(items(d, Dlg::IDC_FIELDS), (std::vector<std::string>{"EN", "MODE", "IRQ"}));
    EXPECT_EQ(ctl<QListWidget>(d, Dlg::IDC_FIELDS)->currentRow(), 2);
    // A new field starts without bits, and it cannot be left in that state.
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_BITS), "");

    // Leaving a field with bad bits keeps it chosen.
    expectMessage("Error in field definition", "Bits for field IRQ not defined");
    // The change of row triggers the check of the field being left; when it fails, the dialog puts
    // the selection back to row 2.
    ctl<QListWidget>(d, Dlg::IDC_FIELDS)->setCurrentRow(0);
    EXPECT_EQ(ctl<QListWidget>(d, Dlg::IDC_FIELDS)->currentRow(), 2);
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_NAME), "IRQ");
    // Bits listed with a comma stay separate ranges of one bit each, {9, 1} and {8, 1}, in the
    // order typed; they are not joined into {8, 2}.
    setText(d, Dlg::IDC_FIELD_BITS, "9,8");
    click(d, Dlg::IDC_FIELD_READONLY);
    // Leaving the field with good bits is what stores it, so the editor can be asked for it
    // afterwards.
    ctl<QListWidget>(d, Dlg::IDC_FIELDS)->setCurrentRow(0);
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_NAME), "EN");
    EXPECT_EQ(o.dialog->editor().field(2), (FieldRecord{"IRQ", REG_READ, {{9, 1}, {8, 1}}}));

    // EN is at row 0; after its deletion MODE moves up into that row and is shown.
    click(d, Dlg::IDC_FIELD_DEL);
    EXPECT_EQ(items(d, Dlg::IDC_FIELDS), (std::vector<std::string>{"MODE", "IRQ"}));
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_NAME), "MODE") << "the next field is shown";
    // Two more deletions take MODE and IRQ. With no field left the field controls have nothing to
    // edit and are disabled.
    click(d, Dlg::IDC_FIELD_DEL);
    click(d, Dlg::IDC_FIELD_DEL);
    EXPECT_TRUE(items(d, Dlg::IDC_FIELDS).empty());
    EXPECT_FALSE(enabled(d, Dlg::IDC_FIELD_NAME));
    EXPECT_FALSE(enabled(d, Dlg::IDC_FIELD_READWRITE));
    EXPECT_EQ(o.b.manager.getFieldCount(o.b.ctrl), 2) << "the register itself waits for OK";
}

TEST(KantelleDialog, SelectListsGroupsAndRegistersButNotTheCopyAndLoadsTheChoice) {
    Open o(&Bench::loose);
    const Dlg& d = o.d();
    // Queued before the click on Select, which runs this dialog to its end before it returns.
    Responder::instance().answerDialog([](QDialog& select) {
        EXPECT_EQ(select.windowTitle().toStdString(), "Select register");
        auto* tree = ctl<QTreeWidget>(select, SelectRegisterDlg::IDC_TREE);
        // Two groups and the one register without a group. LOOSE is being edited, so its copy
        // would be a fourth entry if it were listed.
        ASSERT_EQ(tree->topLevelItemCount(), 3);
        EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "Group Timers");
        EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
        EXPECT_EQ(tree->topLevelItem(1)->text(0).toStdString(), "Group Ports");
        EXPECT_EQ(tree->topLevelItem(2)->text(0).toStdString(), "LOOSE") << "the copy of LOOSE is not listed";
        auto* ok = ctl<QPushButton>(select, 1);
        tree->setCurrentItem(tree->topLevelItem(0));
        EXPECT_FALSE(ok->isEnabled()) << "a group is no register";
        // DATA is in both groups and is the one child of Ports, so the choice is made through its
        // second group.
        tree->setCurrentItem(tree->topLevelItem(1)->child(0));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    click(d, Dlg::IDC_SELECT);
    EXPECT_EQ(textOf(d, Dlg::IDC_NAME), "DATA");
    // The editor now works from DATA. The copy of LOOSE was deleted before or as the new one was
    // made, which keeps the count at 3 + 1.
    EXPECT_EQ(d.editor().source(), o.b.data);
    EXPECT_TRUE(checked(d, Dlg::IDC_READONLY));
    EXPECT_EQ(o.b.manager.getRegisterCount(), 4) << "one working copy, of the chosen register";
}

// A clipboard whose steps fail as the test asks.
struct FailingClipboard : ui::Clipboard {
    int failAt = 0; // 1 open, 2 empty, 3 set
    std::string text;
    bool open() override { return failAt != 1; }
    bool empty() override { return failAt != 2; }
    // The text is kept even when the step then fails; the first, successful run reads it back for
    // comparison.
    bool setText(const std::string& t) override {
        text = t;
        return failAt != 3;
    }
};

TEST(KantelleDialog, ShowDefOffersTheRecordForTheClipboard) {
    Open o(&Bench::ctrl);
    FailingClipboard board;
    // The test's clipboard is a local, so the previous one is kept here and put back at the end,
    // before the local is gone.
    ui::Clipboard* previous = ui::setClipboard(&board);
    std::string shown;
    // Capturing by reference works because the box is answered within the click below. The cast
    // gives the handler the plain int that an answer is.
    Responder::instance().answerMessage([&](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "DEF file record");
        shown = r.text;
        return int(platform::AnswerYes);
    });
    click(o.d(), Dlg::IDC_SHOW_DEF);
    const std::string suffix = "\n\nDo you want to copy it to the clipboard?\n";
    // ASSERT, because with a shorter text the subtraction of the unsigned sizes below would wrap
    // and substr would throw.
    ASSERT_GT(shown.size(), suffix.size());
    EXPECT_EQ(shown.substr(shown.size() - suffix.size()), suffix);
    // What reaches the clipboard is the record alone, without the question that follows it in the
    // box.
    EXPECT_EQ(board.text, shown.substr(0, shown.size() - suffix.size()));
    // Searching backwards from position 0 can match only at the start, so this tests what the
    // record begins with.
    EXPECT_EQ(board.text.rfind("Register {\n  Name = \"CTRL\";", 0), 0u);

    const char* failures[] = {"Cannot open the Clipboard", "Cannot empty the Clipboard",
                              "Unable to set Clipboard data"};
    // Each step fails alone, with the steps before it succeeding: failAt 2 opens the clipboard and
    // fails on emptying it. The answers are used in the order queued, Yes to the offer and then
    // the error box.
    for (int step = 1; step <= 3; ++step) {
        board.failAt = step;
        Responder::instance().answerMessage(platform::AnswerYes);
        expectMessage("DEF file record", failures[step - 1]);
        click(o.d(), Dlg::IDC_SHOW_DEF);
    }
    // A register in error is not shown.
    setText(o.d(), Dlg::IDC_ADDRESS, "0x");
    // A hex prefix without digits is no number. No answer for a DEF box is queued, as the error
    // box takes its place.
    expectMessage("Errors in register definition",
                  "Address is not correct (decimal or hex with 0x prefix expected)");
    click(o.d(), Dlg::IDC_SHOW_DEF);
    ui::setClipboard(previous);
}

TEST(KantelleDialog, OkWithANewNameAddsTheRegister) {
    Open o(&Bench::ctrl);
    setText(o.d(), Dlg::IDC_NAME, "CTRL2");
    // A name the manager does not know makes OK ask about adding a register instead of updating
    // CTRL.
    expectMessage("New register", "Do you want to add it", platform::AnswerYes);
    click(o.d(), 1);
    EXPECT_EQ(o.d().result(), QDialog::Accepted);
    const int added = o.dialog->resultIndex();
    EXPECT_EQ(o.b.record(added).name, "CTRL2");
    // The fields come along with the new register, although nothing but the name was changed.
    EXPECT_EQ(o.b.manager.getFieldCount(added), 2);
    EXPECT_EQ(o.b.record(o.b.ctrl).name, "CTRL");
    // Closing the dialog usually takes the count back to 3, as the working copy goes; here the
    // added register makes it 4.
    o.dialog.reset();
    EXPECT_EQ(o.b.manager.getRegisterCount(), 4) << "the new register stays";
}

// Bits beyond the register's width are refused as bits beyond 31 are, and a register made narrower than a
// field it has is refused on OK; the register stays as it was.
TEST(KantelleDialog, FieldsBeyondTheRegistersWidthAreRefused) {
    Open o(&Bench::ctrl);
    const Dlg& d = o.d();
    // The limit follows the size now in the box, before any OK: 8 bits allow the indexes 0 to 7,
    // and the message names 31, the upper end of the range typed.
    setText(d, Dlg::IDC_SIZE, "8");
    setText(d, Dlg::IDC_FIELD_BITS, "31-9");
    expectMessage("Error in field definition", "Bit index 31 is too large.\nMax bit index is 7");
    // The bits are checked on leaving the field, so trying to go to MODE brings up the message.
    ctl<QListWidget>(d, Dlg::IDC_FIELDS)->setCurrentRow(1);
    EXPECT_EQ(textOf(d, Dlg::IDC_FIELD_NAME), "EN") << "the field stays chosen";
    // EN is made valid again, so that the refusal on OK can only be about MODE.
    setText(d, Dlg::IDC_FIELD_BITS, "0");
    // MODE holds bits 6-4: a 4-bit register cannot keep it.
    setText(d, Dlg::IDC_SIZE, "4");
    expectMessage("Errors in register definition", "Field MODE uses bit 6, beyond the register's 4 bits");
    // EN is the field on show, so it takes the check on OK to find MODE, whose highest bit 6 lies
    // above bit 3, the last of a 4-bit register.
    click(d, 1);
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(o.b.record(o.b.ctrl).size, 16);
    // Nothing left in the queue proves that both expected boxes really came up; an unused
    // expectation would otherwise pass unnoticed.
    EXPECT_EQ(Responder::instance().pending(), 0u);
}

TEST(KantelleDialog, OkWithoutAChangeEndsAsCancel) {
    Open o(&Bench::ctrl);
    click(o.d(), 1);
    // Nothing differs, so OK asks nothing, reports no register and deletes the copy.
    EXPECT_EQ(o.d().result(), QDialog::Rejected);
    EXPECT_EQ(o.dialog->resultIndex(), -1);
    EXPECT_EQ(o.b.manager.getRegisterCount(), 3);
}

TEST(KantelleDialog, OkWithChangedInfoListsTheDifferenceAndUpdatesOnYes) {
    Open o(&Bench::ctrl);
    setText(o.d(), Dlg::IDC_INFO, "first\nchanged");
    // The comparison is made anew at each OK, so after No the same question comes a second time.
    expectMessage("Register modified", "Differences: info\n\nDo you want to update it", platform::AnswerNo);
    click(o.d(), 1);
    EXPECT_TRUE(o.d().isVisible()) << "No returns to the dialog";
    expectMessage("Register modified", "Differences: info\n\nDo you want to update it", platform::AnswerYes);
    click(o.d(), 1);
    EXPECT_EQ(o.d().result(), QDialog::Accepted);
    // An update writes into the register that was opened, so its index stays valid for whoever
    // holds it.
    EXPECT_EQ(o.dialog->resultIndex(), o.b.ctrl);
    EXPECT_STREQ(o.b.manager.getRegisterHelp(o.b.ctrl), "first\nchanged");
    EXPECT_EQ(o.b.manager.getRegisterCount(), 3) << "the copy is deleted";
}

TEST(KantelleDialog, AWriteOnlyRegisterIsSavedAsNoSave) {
    Open o(&Bench::ctrl);
    click(o.d(), Dlg::IDC_WRITEONLY);
    // One click changes two parts: the register's attributes and, since fields follow a one-way
    // register, the access of EN. MODE was write-only already.
    expectMessage("Register modified", "Differences: attributes, fields\n\nDo you want to update it",
                  platform::AnswerYes);
    click(o.d(), 1);
    const std::uint32_t a = o.b.record(o.b.ctrl).attributes;
    // The mask includes REG_READ, so the comparison also proves that this bit is gone.
    EXPECT_EQ(a & (REG_READ | REG_WRITE | REG_NOSAVE), REG_WRITE | REG_NOSAVE);
    RegFieldDef field;
    ASSERT_TRUE(o.b.manager.getField(o.b.ctrl, 0, &field));
    EXPECT_EQ(field.access, REG_WRITE) << "the field follows the register";
}

TEST(KantelleDialog, TheInitialValueIsKeptOnlyWithInit) {
    Open o(&Bench::ctrl);
    EXPECT_FALSE(enabled(o.d(), Dlg::IDC_INITIAL_VALUE));
    click(o.d(), Dlg::IDC_INIT);
    ASSERT_TRUE(enabled(o.d(), Dlg::IDC_INITIAL_VALUE));
    setText(o.d(), Dlg::IDC_INITIAL_VALUE, "0x1A");
    // Leaving Init throws the typed value away; choosing Init again starts from an empty box, so
    // the value has to be typed once more.
    click(o.d(), Dlg::IDC_NO_INIT);
    EXPECT_EQ(textOf(o.d(), Dlg::IDC_INITIAL_VALUE), "") << "emptied without Init";
    click(o.d(), Dlg::IDC_INIT);
    // Spaces around the number are accepted, and decimal is taken as well as the hex form typed
    // before.
    setText(o.d(), Dlg::IDC_INITIAL_VALUE, " 26 ");
    expectMessage("Register modified", "Differences: attributes, initial value\n\nDo you want to update it",
                  platform::AnswerYes);
    click(o.d(), 1);
    const RegisterRecord r = o.b.record(o.b.ctrl);
    EXPECT_EQ(r.initialValue, 26u);
    // The cast brings both sides to the same unsigned type for the comparison.
    EXPECT_EQ(r.attributes & REG_INIT, std::uint32_t(REG_INIT));
}

TEST(KantelleDialog, ARegisterWithoutFieldsGetsItsFirst) {
    Open o(&Bench::loose);
    const Dlg& d = o.d();
    for (int id : {Dlg::IDC_FIELD_NAME, Dlg::IDC_FIELD_BITS, Dlg::IDC_FIELD_DEL, Dlg::IDC_FIELD_READWRITE})
        EXPECT_FALSE(enabled(d, id)) << id;
    typeName("Enter new field name", "LOW");
    click(d, Dlg::IDC_FIELD_ADD);
    for (int id : {Dlg::IDC_FIELD_NAME, Dlg::IDC_FIELD_BITS, Dlg::IDC_FIELD_DEL, Dlg::IDC_FIELD_READWRITE})
        EXPECT_TRUE(enabled(d, id)) << id;
    // The range runs from bit 3 down to bit 0 and is stored as lowest bit 0 with a width of 4. The
    // access was never clicked: the new field is read-write.
    setText(d, Dlg::IDC_FIELD_BITS, "3-0");
    expectMessage("Register modified", "Differences: fields\n\nDo you want to update it",
                  platform::AnswerYes);
    click(d, 1);
    RegFieldDef field;
    ASSERT_TRUE(o.b.manager.getField(o.b.loose, 0, &field));
    EXPECT_EQ(fromRegFieldDef(field), (FieldRecord{"LOW", REG_READ | REG_WRITE, {{0, 4}}}));
}

TEST(KantelleDialog, CancelDeletesTheCopy) {
    Open o(&Bench::ctrl);
    setText(o.d(), Dlg::IDC_NAME, "OTHER");
    // Cancel asks nothing although the name was changed, and neither the new name nor the copy
    // reaches the manager.
    click(o.d(), 2);
    EXPECT_EQ(o.d().result(), QDialog::Rejected);
    EXPECT_EQ(o.dialog->resultIndex(), -1);
    EXPECT_EQ(o.b.manager.getRegisterCount(), 3);
    EXPECT_EQ(o.b.record(o.b.ctrl).name, "CTRL");
}

TEST(KantelleDialog, RegisterErrorsComeEachOnItsOwnLine) {
    Open o(&Bench::ctrl);
    // A name of spaces counts as empty.
    setText(o.d(), Dlg::IDC_NAME, " ");
    // Without the 0x prefix the text is read as decimal, where A is no digit.
    setText(o.d(), Dlg::IDC_ADDRESS, "1A");
    // Init has to be chosen first, as the box for the initial value is disabled and emptied
    // without it.
    click(o.d(), Dlg::IDC_INIT);
    setText(o.d(), Dlg::IDC_INITIAL_VALUE, "0x");
    // The three errors are gathered into one box, in the order name, address, initial value, so a
    // user can mend them in one go. The dialog then stays open with the input.
    expectMessage("Errors in register definition",
                  "Name is empty\nAddress is not correct (decimal or hex with 0x prefix expected)\n"
                  "Initial value is not correct (decimal or hex with 0x prefix expected)");
    click(o.d(), 1);
    EXPECT_TRUE(o.d().isVisible());
}

} // namespace
