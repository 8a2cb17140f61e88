// The configuration editor's dialogs driven by their control identifiers, with scripted answers to the
// value dialog and the message boxes, over the description fixtures and a value source in memory.

#include "CConfEditDlg.h"
#include "CConfEditValueDlg.h"
#include "ConfEditRig.h"
#include "platform/Profile.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QComboBox>
#include <QFile>
#include <QPdfWriter>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Each test builds its dialog over the shared edit member. Answers for a modal dialog or message
// box must be queued in the Responder before the click that opens it, because that click does not
// return until the box is answered.
class ConfEditWindowTest : public ConfEditRig {
protected:
    ConfEdit edit{"C1 emulator configuration"};

    // The values go into the source after start() and before a dialog is built. Count and Serial
    // are left out on purpose: the tests rely on Count showing its default and on Serial counting
    // as not set.
    void SetUp() override {
        ConfEditRig::SetUp();
        std::string error;
        ASSERT_TRUE(start(edit, "emu.def", "Main", error)) << error;
        source.values = {{"Speed", "01 02 "}, {"Board", "00080000"}, {"Note", "hello"}};
    }
    // An answer still queued here means that a dialog or box the test counted on never opened.
    void TearDown() override { EXPECT_EQ(ui::Responder::instance().pending(), 0u); }

    // A missing control is recorded as a failure with its number, and null is still returned: the
    // ASSERT macros cannot be used in a function that returns a value.
    template <class T> static T* control(const QWidget& window, int id) {
        T* found = ui::findControl<T>(&window, id);
        EXPECT_NE(found, nullptr) << "control " << id;
        return found;
    }
    static QTreeWidget* list(const CConfEditDlg& dialog) {
        return control<QTreeWidget>(dialog, CConfEditDlg::IDC_LIST);
    }
    static QString value(const CConfEditDlg& dialog, int row) {
        return list(dialog)->topLevelItem(row)->text(1);
    }
    static void select(CConfEditDlg& dialog, int row) {
        list(dialog)->setCurrentItem(list(dialog)->topLevelItem(row));
    }
    // The signal is emitted by hand, without a mouse event, so the row is first made current as a
    // real double click would do. Column 1 is the value column that value() reads.
    static void doubleClick(CConfEditDlg& dialog, int row) {
        select(dialog, row);
        Q_EMIT list(dialog)->itemDoubleClicked(list(dialog)->topLevelItem(row), 1);
    }
    // The value dialog answered with a text and OK; refused texts are tried first, each with its box.
    static void answerValue(const QString& text, std::vector<std::string>* refusals = nullptr,
                            const QString& refused = {}) {
        // The lambda runs after answerValue has returned, so it captures by copy. The vector
        // behind refusals is held only by pointer and must live until the dialog has been
        // answered.
        ui::Responder::instance().answerDialog([=](QDialog& dialog) {
            auto* combo = control<QComboBox>(dialog, CConfEditValueDlg::IDC_VALUE);
            auto* ok = control<QPushButton>(dialog, CConfEditValueDlg::IDC_OK);
            if (!refused.isEmpty()) {
                // The box opens inside ok->click(), so its answer has to be queued before the
                // refused text is submitted.
                ui::Responder::instance().answerMessage([refusals](const platform::MessageRequest& request) {
                    if (refusals != nullptr)
                        refusals->push_back(request.caption + ": " + request.text);
                    EXPECT_EQ(request.icon, platform::MessageIcon::Error);
                    return 1;
                });
                combo->setEditText(refused);
                ok->click();
                // After a refusal the dialog must still be open, since the accepted text is typed
                // into the same combo box below.
                EXPECT_TRUE(dialog.result() != QDialog::Accepted);
            }
            combo->setEditText(text);
            ok->click();
        });
    }
};

// The source holds three values but seven rows appear: Board is split into one row per described
// bit, Count shows its default 12, and Serial shows a pattern in place of a value.
TEST_F(ConfEditWindowTest, RowsShowValuesDefaultsAndPatterns) {
    CConfEditDlg dialog(edit, "C1 emulator configuration");
    EXPECT_EQ(dialog.windowTitle(), "C1 emulator configuration");
    QTreeWidget* rows = list(dialog);
    // This must be an ASSERT: the loops below dereference topLevelItem(row) for rows 0 to 6, which
    // is null for a row that does not exist.
    ASSERT_EQ(rows->topLevelItemCount(), 7);
    const char* shown[][3] = {{"Speed", "01 02 ", "Clock bytes"},  {"Count", "12", ""},
                              {"Board.Reset", "No", "Reset line"}, {"Board.Fast", "Yes", "Fast clock"},
                              {"Board.Low", "No", "Low power"},    {"Serial", "<serial>", ""},
                              {"Note", "hello", "Free text"}};
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(rows->topLevelItem(row)->text(column).toStdString(), shown[row][column]) << row;
    auto* editButton = control<QPushButton>(dialog, CConfEditDlg::IDC_EDIT);
    EXPECT_FALSE(editButton->isEnabled());
    select(dialog, 1);
    EXPECT_TRUE(editButton->isEnabled());
}

// The steps build on each other: the edits made here are still held by the dialog when OK is
// refused, and are written by the second OK.
TEST_F(ConfEditWindowTest, EditChecksTheValueAndOkWritesOnlyChanges) {
    CConfEditDlg dialog(edit, "");
    // An empty title makes the dialog fall back to its own default caption.
    EXPECT_EQ(dialog.windowTitle(), "Emulator configuration");
    std::vector<std::string> refusals;
    select(dialog, 0);
    // One run of the value dialog covers both paths: "0a 0b" is refused with a box, then "0a 0b 0c
    // 0d" is accepted and appears in the row.
    answerValue("0a 0b 0c 0d", &refusals, "0a 0b");
    control<QPushButton>(dialog, CConfEditDlg::IDC_EDIT)->click();
    EXPECT_EQ(refusals, std::vector<std::string>{"Error: Up to four bytes expected"});
    EXPECT_EQ(value(dialog, 0), "0a 0b 0c 0d");

    doubleClick(dialog, 3); // a bit row toggles
    EXPECT_EQ(value(dialog, 3), "No");
    // The second toggle brings Board.Fast back to its stored state, so Board.Reset is the one bit
    // that differs when Board is written.
    doubleClick(dialog, 3);
    EXPECT_EQ(value(dialog, 3), "Yes");
    doubleClick(dialog, 2);
    EXPECT_EQ(value(dialog, 2), "Yes");

    // The required serial number is not set: OK names it and stays open.
    std::string box;
    // The box is raised during the click on OK, so capturing the local string by reference is fine
    // here.
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        box = request.caption + ": " + request.text;
        EXPECT_EQ(request.icon, platform::MessageIcon::Error);
        return 1;
    });
    control<QPushButton>(dialog, CConfEditDlg::IDC_OK)->click();
    EXPECT_EQ(box, "Configuration update: Required configuration parameter \"Serial\" is not set.");
    // The check for required parameters comes before the first write, so a refused OK leaves the
    // source untouched even though Speed and Board have been edited.
    EXPECT_TRUE(source.writes.empty());

    answerValue("SN-7");
    doubleClick(dialog, 5); // a row that is not a bit row opens the value dialog
    EXPECT_EQ(value(dialog, 5), "SN-7");
    dialog.show();
    control<QPushButton>(dialog, CConfEditDlg::IDC_OK)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Count is written although nobody edited it, because the source had no value for it; Note is
    // unchanged and left out. The bit rows go back as one hex number: stored 0x80000 (Fast) plus
    // 0x40000 (Reset) gives c0000, without the leading zeros.
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"Speed", "0a 0b 0c 0d"}, {"Count", "12"}, {"Board", "c0000"}, {"Serial", "SN-7"}};
    EXPECT_EQ(source.writes, writes);
    // Unlike the writes, the result text lists all seven rows, with the bits of Board one by one
    // and the unchanged Note included.
    EXPECT_EQ(edit.resultText(), "Speed = 0a 0b 0c 0d\nCount = 12\nBoard.Reset = Yes\nBoard.Fast = Yes\n"
                                 "Board.Low = No\nSerial = SN-7\nNote = hello\n");
}

TEST_F(ConfEditWindowTest, CancelAndCloseWriteNothing) {
    // Both passes use the same edit object, so the second also shows that a dialog can be opened
    // on it after an abandoned one.
    for (bool close : {false, true}) {
        CConfEditDlg dialog(edit, "");
        select(dialog, 0);
        answerValue("ff ");
        control<QPushButton>(dialog, CConfEditDlg::IDC_EDIT)->click();
        // Row 4 is a bit row and toggles in place, so no value dialog opens and no answer is
        // queued for it.
        doubleClick(dialog, 4);
        // QDialog turns close() into a reject only while it is visible, so the dialog has to be
        // shown first.
        dialog.show();
        if (close)
            dialog.close();
        else
            control<QPushButton>(dialog, CConfEditDlg::IDC_CANCEL)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // Rejected is also the result a new dialog starts with; the emptied list is what shows
        // that the closing was really handled.
        EXPECT_EQ(list(dialog)->topLevelItemCount(), 0);
    }
    EXPECT_TRUE(source.writes.empty());
}

TEST_F(ConfEditWindowTest, PrintsTheListToAPdfFile) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the Profile reads it. Contact3 is missing, and Contact4 after the gap must not turn up in
    // the lines.
    std::ofstream(folder.file("kiv.ini")) << "[Support]\nContact1=Orvane Systems Corp. support\n"
                                             "Contact2=support@orvane.example\nContact4=not read\n";
    CConfEditDlg::readContactLines(platform::Profile(folder.file("kiv.ini")));
    EXPECT_EQ(CConfEditDlg::contactLines(),
              (std::vector<std::string>{"Orvane Systems Corp. support", "support@orvane.example"}));
    CConfEditDlg dialog(edit, "");
    const std::string file = folder.file("config.pdf");
    {
        // The writer lives in its own block because the PDF is finished when it is destroyed;
        // reading the file earlier could find it incomplete.
        QPdfWriter pdf(QString::fromStdString(file));
        EXPECT_EQ(dialog.print(pdf), 0);
    }
    QFile written(QString::fromStdString(file));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The exact bytes depend on fonts and the creation time, so a rough lower limit on the size
    // stands in for a comparison.
    EXPECT_GT(bytes.size(), 1000);
    // The contact lines are static and outlive this test. Reading a profile that does not exist
    // puts the single default line back.
    CConfEditDlg::readContactLines(platform::Profile(folder.file("absent.ini")));
    EXPECT_EQ(CConfEditDlg::contactLines(), std::vector<std::string>{"Orvane Systems Corp."});
}

} // namespace
