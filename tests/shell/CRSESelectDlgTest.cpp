// The register-set file dialog under the offscreen platform, over files in a temporary folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "core/KivConfig.h"
#include "shell/CRSESelectDlg.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// Drives the dialog without a user: each test writes small files into a temporary folder, seeds
// the name history in a profile there, shows the dialog and then reads its description field,
// button text and result. The open helper must come after the load flag is set, because showing
// the dialog is what the tests rely on to fill the fields. The press helper works OK and collects
// message boxes through the process-wide responder, which the destructor clears so that no answer
// outlives its test.
class CRSESelectDlgTest : public ::testing::Test {
protected:
    ~CRSESelectDlgTest() override { ui::Responder::instance().clear(); }

    // Opens the dialog as its callers prepare it, the name last used on top of the history.
    void open(CRSESelectDlg& dialog, const std::string& name, const std::string& older = "") {
        // Count decides how many entries belong to the history: one name gives 1 although Entry1
        // is still written as an empty string, while open(again, fresh, old) gives 2.
        config.writeInt(0, "RSE", "Count", older.empty() ? 1 : 2);
        config.writeString(0, "RSE", "Entry0", name);
        config.writeString(0, "RSE", "Entry1", older);
        dialog.comboBox().setStorage(&config, 0, "RSE");
        dialog.comboBox().setFileType("Register Set Files", "rse");
        dialog.show();
    }
    QLineEdit* description(CRSESelectDlg& dialog) {
        return ui::findControl<QLineEdit>(&dialog, CRSESelectDlg::IDC_DESCRIPTION);
    }
    // Presses OK with the focus away from the name field; the message boxes it showed.
    std::vector<platform::MessageRequest> pressOk(CRSESelectDlg& dialog) {
        std::vector<platform::MessageRequest> boxes;
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
            boxes.push_back(request);
            return 1;
        });
        QPushButton* ok = ui::findControl<QPushButton>(&dialog, CRSESelectDlg::IDOK_BUTTON);
        // With the focus in the name field, accepting only checks the file and leaves the dialog
        // open, as the last test shows. The window is made active as well because Qt gives a
        // widget the keyboard focus only inside the active window.
        ok->setFocus();
        QApplication::setActiveWindow(&dialog);
        ok->click();
        // If no box came up, the handler was not called and still refers to the local vector, so
        // it has to go before this function returns.
        if (boxes.empty())
            ui::Responder::instance().clear();
        return boxes;
    }

    // The order of these three matters: the profile takes its path from the folder and the
    // configuration takes the profile, and they are destroyed in reverse.
    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

TEST_F(CRSESelectDlgTest, LoadModeShowsTheDescriptionReadOnlyAndCloses) {
    const std::string path = folder.file("start.rse");
    // The blanks around the text are deliberate: the field must show "CPU start values" without
    // the three leading and two trailing ones.
    std::ofstream(path, std::ios::binary) << ";@@RseFile@@:   CPU start values  \nR0=1\n";
    CRSESelectDlg dialog;
    open(dialog, path);
    EXPECT_EQ(description(dialog)->text(), "CPU start values");
    EXPECT_FALSE(description(dialog)->isEnabled());
    EXPECT_EQ(ui::findControl<QPushButton>(&dialog, CRSESelectDlg::IDOK_BUTTON)->text(), "OK");
    for (const auto& box : pressOk(dialog))
        ADD_FAILURE() << box.text;
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::string chosen;
    dialog.comboBox().getText(chosen);
    EXPECT_EQ(chosen, path);
}

TEST_F(CRSESelectDlgTest, LoadModeRefusesAMissingFileWithAnErrorBox) {
    CRSESelectDlg dialog;
    open(dialog, folder.file("missing.rse"));
    EXPECT_EQ(description(dialog)->text(), "ERROR: Cannot open file");
    const auto boxes = pressOk(dialog);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ERROR: Cannot open file");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(CRSESelectDlgTest, SaveModeLeavesTheDescriptionToTheUser) {
    const std::string other = folder.file("other.rse");
    std::ofstream(other, std::ios::binary) << "R0=1\n";
    // Two ways to have no description: a file that does not exist and one without the description
    // line. Neither may put an error text in the field in save mode.
    for (const std::string& name : {folder.file("new.rse"), other}) {
        CRSESelectDlg dialog;
        dialog.load = false;
        open(dialog, name);
        EXPECT_EQ(description(dialog)->text(), "") << name;
        EXPECT_TRUE(description(dialog)->isEnabled());
        EXPECT_EQ(ui::findControl<QPushButton>(&dialog, CRSESelectDlg::IDOK_BUTTON)->text(), "Save");
        description(dialog)->setText("Board defaults");
        EXPECT_TRUE(pressOk(dialog).empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.description(), "Board defaults");
    }
}

// A name typed over the history goes to its top on Save, which moves the list's current entry: the
// description the user wrote is what the caller gets, not the typed file's (empty) one. A file picked
// from the list is read again.
TEST_F(CRSESelectDlgTest, SaveUnderANewNameKeepsTheDescriptionAndAPickedFileShowsItsOwn) {
    const std::string old = folder.file("old.rse");
    std::ofstream(old, std::ios::binary) << ";@@RseFile@@:Old set\n";
    const std::string fresh = folder.file("fresh.rse");
    CRSESelectDlg dialog;
    dialog.load = false;
    open(dialog, old);
    EXPECT_EQ(description(dialog)->text(), "Old set");
    // Only the edit text changes here; the description still shows "Old set" until the next line
    // overwrites it.
    dialog.comboBox().setEditText(QString::fromStdString(fresh));
    description(dialog)->setText("Board defaults");
    EXPECT_TRUE(pressOk(dialog).empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.description(), "Board defaults");
    std::string chosen;
    dialog.comboBox().getText(chosen);
    EXPECT_EQ(chosen, fresh);
    std::string top;
    ASSERT_TRUE(config.readString(0, "RSE", "Entry0", top));
    EXPECT_EQ(top, fresh);

    CRSESelectDlg again;
    again.load = false;
    open(again, fresh, old);
    EXPECT_EQ(description(again)->text(), "");
    description(again)->setText("typed");
    const int listed = again.comboBox().findText(QString::fromStdString(old));
    ASSERT_GE(listed, 0);
    // Setting the index from code does not send Qt's activated signal, which is reserved for a
    // user's choice, so the typed description must survive.
    again.comboBox().setCurrentIndex(listed);
    EXPECT_EQ(description(again)->text(), "typed") << "a change the user did not make read the file";
    Q_EMIT again.comboBox().activated(listed); // what a pick in the list sends
    EXPECT_EQ(description(again)->text(), "Old set");
}

TEST_F(CRSESelectDlgTest, EnterInTheNameFieldChecksTheFileInsteadOfClosing) {
    const std::string path = folder.file("typed.rse");
    std::ofstream(path, std::ios::binary) << ";@@RseFile@@:Typed set\n";
    CRSESelectDlg dialog;
    // Starting on a missing file means "Typed set" can only come from reading the name typed
    // afterwards.
    open(dialog, folder.file("missing.rse"));
    QApplication::setActiveWindow(&dialog);
    dialog.comboBox().setFocus();
    dialog.comboBox().setEditText(QString::fromStdString(path));
    dialog.accept(); // what Enter does with the default button
    EXPECT_EQ(description(dialog)->text(), "Typed set");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

} // namespace
