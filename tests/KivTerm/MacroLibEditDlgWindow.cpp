/*
 * Works the macro library's edit dialog through its widgets, which are found by numbers used as
 * object names, and checks what reaches the library. The dialog edits rows of its own; when a
 * changed set is accepted, it empties the library and adds the rows back. The fixture's run opens
 * the dialog, lets a script act in it and then clicks "1" to accept or "2" to cancel. Library and
 * dialog live through a whole test, so a later run starts from what the earlier ones left.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <fstream>

#include "KivTerm/MacroLibEditDlg.h"
#include "TempFolder.h"
#include "ui/Responder.h"

namespace {

// Counts how often the dialog empties the library to write its rows back.
class CountingLib : public MacroLib {
public:
    // Emptying is one call with index -1, whatever the number of rows, so the counter goes up by
    // one for each time the rows are written back.
    int remove(int index) override {
        ++removes;
        return MacroLib::remove(index);
    }
    int removes = 0;
};

// Index -1 asks for the current target, 0 and up for the list, and null ends the list. The current
// target T1 is deliberately not the first in the list, so taking the first name instead of the
// current one would show.
const char* twoTargets(int i) {
    static const char* names[] = {"T2", "T1"};
    if (i == -1)
        return "T1";
    return i >= 0 && i < 2 ? names[i] : nullptr;
}

class MacroSetDialog : public testing::Test {
protected:
    // Row A is open to every target, row B is tied to T2 and row C has another option word. In
    // these tests the 128 in an option word goes with a row that has a target, so 132 is 128 + 4.
    MacroSetDialog() {
        library.add("/m/a.mac", "A", 4);
        library.add("/m/b.mac", "B", 132);
        library.setTargets(1, "T2");
        library.add("/m/c.mac", "C", 1);
        dialog.library = &library;
        dialog.targetName = twoTargets;
    }
    // Runs the dialog; the script works in it and presses a button.
    int run(std::function<void(MacroLibEditDlg&)> script, int button = 1) {
        // The answer is registered before the dialog opens, because dialog.run() comes back only
        // after a button has closed it.
        ui::Responder::instance().answerDialog([&, script, button](QDialog&) {
            script(dialog);
            dialog.findChild<QPushButton*>(QString::number(button))->click();
        });
        return dialog.run();
    }
    QComboBox* combo() { return dialog.findChild<QComboBox*>("1405"); }

    // Declared before the dialog, which holds a pointer to it, and therefore destroyed after it.
    CountingLib library;
    MacroLibEditDlg dialog;
};

TEST_F(MacroSetDialog, OkWithoutChangeWritesNothingAndATitleChangeDoes) {
    run([](MacroLibEditDlg& d) {
        // The third column is the target column; it is there because targetName is set.
        EXPECT_EQ(d.findChild<QTreeWidget*>("1621")->columnCount(), 3);
        EXPECT_EQ(d.findChild<QLineEdit*>("1027")->text(), "A") << "row 0 selected";
        EXPECT_EQ(d.findChild<QComboBox*>("1405")->itemText(0), MacroLibEditDlg::allTargets);
    });
    EXPECT_EQ(library.removes, 0);

    run([](MacroLibEditDlg& d) {
        d.selectRow(2);
        auto* title = d.findChild<QLineEdit*>("1027");
        // Insert over a full selection replaces the whole title, as typing over it would.
        title->selectAll();
        title->insert("Renamed");
    });
    EXPECT_EQ(library.removes, 1);
    EXPECT_EQ(library.getTitle(2), "Renamed");
    // All three rows were written back for one changed title, so the untouched row B must come
    // through with its target and option word intact.
    EXPECT_EQ(library.getTargets(1), "T2");
    EXPECT_EQ(library.getOptions(1), 132u);

    run([](MacroLibEditDlg& d) { d.selectRow(1); }, 2);
    EXPECT_EQ(library.removes, 1) << "Cancel leaves the library";
}

TEST_F(MacroSetDialog, MovedRowsKeepTheirTargetsAndOptionWords) {
    // Traced from A, B, C: moving row 1 up gives B, A, C; row 1 is now A, and moving it down gives
    // B, C, A. The second move down finds A in the last row and changes nothing.
    run([](MacroLibEditDlg& d) {
        d.selectRow(1);
        d.moveSelected(-1);
        EXPECT_EQ(d.selectedRow(), 0);
        d.selectRow(1);
        d.moveSelected(1);
        d.moveSelected(1) /* already the last row */;
        EXPECT_EQ(d.selectedRow(), 2);
    });
    ASSERT_EQ(library.getCount(), 3);
    EXPECT_EQ(library.getTitle(0), "B");
    EXPECT_EQ(library.getTargets(0), "T2");
    EXPECT_EQ(library.getOptions(0), 132u);
    EXPECT_EQ(library.getTitle(1), "C");
    EXPECT_EQ(library.getOptions(1), 1u);
    EXPECT_EQ(library.getTitle(2), "A");
    EXPECT_EQ(library.getOptions(2), 4u);
}

TEST_F(MacroSetDialog, TargetsAndCheckBoxesMakeTheOptionWord) {
    run([this](MacroLibEditDlg& d) {
        // Selecting row B first puts T2 into the combo box, which makes it visible that row A,
        // having no target, leaves the box as it was.
        d.selectRow(1);
        EXPECT_EQ(combo()->currentText(), "T2");
        d.selectRow(0);
        EXPECT_EQ(combo()->currentText(), "T2") << "a row open to every target leaves the combo box";
        combo()->setCurrentIndex(combo()->findText("T1"));
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // test emits it itself.
        Q_EMIT combo()->activated(combo()->currentIndex());
        d.findChild<QCheckBox*>("1622")->click();
        d.selectRow(2);
        d.deleteSelected();
        EXPECT_EQ(d.selectedRow(), 1) << "the new last row";
    });
    ASSERT_EQ(library.getCount(), 2);
    // Row A began with 4; tying it to T1 added 128 and the check box added 1, which makes 133.
    EXPECT_EQ(library.getOptions(0), 128u + 4u + 1u);
    EXPECT_EQ(library.getTargets(0), "T1");
}

TEST_F(MacroSetDialog, BrowseAddsARowTiedToTheCurrentTarget) {
    TempFolder folder;
    const std::string file = folder.file("boot.mac");
    std::ofstream(file) << "echo\n";
    // Answers one file chooser, so it has to be called before each browse. The cast relies on the
    // next dialog to open being the chooser that browse shows.
    auto pick = [&] {
        ui::Responder::instance().answerDialog(QDialog::Accepted, [&](QDialog& chooser) {
            static_cast<QFileDialog&>(chooser).selectFile(QString::fromStdString(file));
        });
    };
    run([&](MacroLibEditDlg& d) {
        pick();
        d.browse();
    });
    ASSERT_EQ(library.getCount(), 4);
    EXPECT_EQ(library.getTitle(3), "boot");
    EXPECT_EQ(library.getFile(3), file);
    EXPECT_EQ(library.getOptions(3), 132u);
    // Browse asks targetName for index -1 and ties the new row to that name, which is also why its
    // option word holds the 128.
    EXPECT_EQ(library.getTargets(3), "T1");

    // Without a target function the dialog has no target column, its target controls are disabled,
    // and a new row gets no 128.
    dialog.targetName = nullptr;
    run([&](MacroLibEditDlg& d) {
        EXPECT_EQ(d.findChild<QTreeWidget*>("1621")->columnCount(), 2);
        EXPECT_FALSE(d.findChild<QComboBox*>("1405")->isEnabled());
        EXPECT_FALSE(d.findChild<QLabel*>("1656")->isEnabled());
        pick();
        d.browse();
        d.deleteAll();
        EXPECT_EQ(d.findChild<QLineEdit*>("1027")->text(), "");
        EXPECT_TRUE(d.findChild<QCheckBox*>("1623")->isChecked()) << "no rows: dodir set";
        pick();
        d.browse();
    });
    // Only the row browsed after deleteAll is left, so the write-back replaced the four earlier
    // entries. Its option word of 4 matches the checked dodir box.
    ASSERT_EQ(library.getCount(), 1);
    EXPECT_EQ(library.getOptions(0), 4u);
}

// A file typed into the File field becomes an entry: by Add, with the entry's base name, or by OK when it was
// typed and not yet added; OK is the dialog's default button, so that Return in a field keeps what was typed.
// A typed name that is no file is refused with its name, by Add and by OK alike, and nothing is added.
TEST_F(MacroSetDialog, ATypedFileIsAddedByAddOrByOk) {
    TempFolder folder;
    const std::string added = folder.file("added.mac"), typed = folder.file("typed.mac"),
                      hello = folder.file("hello.mac"), missing = folder.file("missing.mac"),
                      noFile = folder.file("no.mac"), aFolder = folder.path().string();
    for (const std::string& file : {added, typed, hello})
        std::ofstream(file) << "ECHO hello\n";
    std::vector<std::string> refused;
    // Answers one message box and records its text, so it is called before each click that should
    // be refused. The recorded list then shows both the wording and the number of boxes.
    const auto answerRefusal = [&] {
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& box) {
            refused.push_back(box.text);
            return int(platform::AnswerOk);
        });
    };
    run([&](MacroLibEditDlg& d) {
        auto* file = d.findChild<QLineEdit*>("1210");
        EXPECT_FALSE(file->isReadOnly());
        EXPECT_TRUE(d.findChild<QPushButton*>("1")->isDefault());
        EXPECT_FALSE(d.findChild<QPushButton*>("1318")->autoDefault()) << "Return would open Browse";
        // One name does not exist and the other exists but is a folder; both count as no file.
        for (const std::string& notMacro : {missing, aFolder}) {
            answerRefusal();
            file->setText(QString::fromStdString(notMacro));
            d.findChild<QPushButton*>("1319")->click();
            EXPECT_EQ(d.rows().size(), 3u) << notMacro;
        }
        file->setText(QString::fromStdString(added));
        d.findChild<QPushButton*>("1319")->click();
        EXPECT_EQ(d.selectedRow(), 3);
        EXPECT_EQ(d.rows().back().title, "added");
        EXPECT_EQ(d.rows().back().target, "T1") << "the current target's, as a browsed file is";
        // The name is left in the field without Add. When the script returns, run clicks OK, and
        // that click turns it into the fifth entry.
        file->setText(QString::fromStdString(typed));
    });
    EXPECT_EQ(refused,
              (std::vector<std::string>{"Cannot find macro " + missing, "Cannot find macro " + aFolder}));
    ASSERT_EQ(library.getCount(), 5);
    EXPECT_EQ(library.getFile(3), added);
    EXPECT_EQ(library.getFile(4), typed) << "OK keeps the file typed last";
    EXPECT_EQ(library.getOptions(4), 132u);

    // OK with a typed name that is no file says so and keeps the dialog open; Cancel then leaves it.
    refused.clear();
    // The script presses OK itself and is refused; run then presses Cancel, whose result is the
    // one returned here.
    EXPECT_EQ(run(
                  [&](MacroLibEditDlg& d) {
                      answerRefusal();
                      d.findChild<QLineEdit*>("1210")->setText(QString::fromStdString(noFile));
                      d.findChild<QPushButton*>("1")->click();
                      EXPECT_TRUE(d.isVisible()) << "OK closed the dialog over a name that is no file";
                  },
                  2),
              int(QDialog::Rejected));
    EXPECT_EQ(refused, (std::vector<std::string>{"Cannot find macro " + noFile}));
    EXPECT_EQ(library.getCount(), 5);

    // Into an empty library, the title typed with the file names the entry.
    library.remove(-1);
    run([&](MacroLibEditDlg& d) {
        d.findChild<QLineEdit*>("1210")->setText(QString::fromStdString(hello));
        d.findChild<QLineEdit*>("1027")->setText("Hello");
    });
    ASSERT_EQ(library.getCount(), 1);
    // The file's base name is "hello", so the capital letter shows that the typed title was used.
    EXPECT_EQ(library.getTitle(0), "Hello");
}

} // namespace
