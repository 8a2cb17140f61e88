// The JTAG chain geometry tab of the reconfiguration sheet: filled from the emulator's chain settings the
// sheet carries, written back to them on OK only, and holding the sheet open while the choice is
// incomplete.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "KivSetup/KivPropertyJtagConf.h"
#include "TempFolder.h"
#include "shell/KivReconfigSheetDlg.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

using Page = KivReconfigSheet::PageKind;
using Jtag = KivPropertyJtagConf;

class KivReconfigSheetJtagTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string board = folder.file("board.cfg");
    KivReconfigSheet sheet;

    KivReconfigSheetJtagTest() {
        std::ofstream(board) << ";@@Title@@: Lab board\nCPU1 ARM9\nskip BYPASS\nCPU2 ARM7\n";
        // As the target read them from an emulator on a configured board.
        sheet.title = "A1:configuration";
        sheet.pages = {Page::Jtag};
        sheet.boardCfg = board;
        sheet.boardDid = "CPU1";
        sheet.boardConfigured = true;
    }
    ~KivReconfigSheetJtagTest() override { EXPECT_EQ(ui::Responder::instance().pending(), 0u); }

    static std::vector<std::string> processors(QDialog& dialog) {
        std::vector<std::string> names;
        auto* list = ui::findControl<QComboBox>(&dialog, Jtag::IDC_PROCESSOR);
        for (int i = 0; list != nullptr && i < list->count(); ++i)
            names.push_back(list->itemText(i).toStdString());
        return names;
    }
    void expectUnchanged() const {
        EXPECT_EQ(sheet.boardCfg, board);
        EXPECT_EQ(sheet.boardDid, "CPU1");
        EXPECT_TRUE(sheet.boardConfigured);
    }
};

TEST_F(KivReconfigSheetJtagTest, ShowsTheChainSettingsAndWritesTheChosenProcessorOnOk) {
    ui::Responder::instance().answerDialog(QDialog::Accepted, [this](QDialog& dialog) {
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), Jtag::Title);
        EXPECT_TRUE(ui::findControl<QRadioButton>(&dialog, Jtag::IDC_USE_FILE)->isChecked());
        EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, Jtag::IDC_FILE)->text().toStdString(), board);
        EXPECT_EQ(processors(dialog), (std::vector<std::string>{"CPU1", "CPU2"}));
        auto* list = ui::findControl<QComboBox>(&dialog, Jtag::IDC_PROCESSOR);
        EXPECT_EQ(list->currentText(), "CPU1");
        list->setCurrentIndex(1);
    });
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.boardCfg, board);
    EXPECT_EQ(sheet.boardDid, "CPU2");
    EXPECT_TRUE(sheet.boardConfigured);
}

TEST_F(KivReconfigSheetJtagTest, CancelWritesNothing) {
    ui::Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& dialog) {
        ui::findControl<QComboBox>(&dialog, Jtag::IDC_PROCESSOR)->setCurrentIndex(1);
        ui::findControl<QRadioButton>(&dialog, Jtag::IDC_SINGLE)->click();
    });
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
    expectUnchanged();
}

TEST_F(KivReconfigSheetJtagTest, SingleDeviceClearsTheBoard) {
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        ui::findControl<QRadioButton>(&dialog, Jtag::IDC_SINGLE)->click();
    });
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_FALSE(sheet.boardConfigured);
    EXPECT_EQ(sheet.boardCfg, "");
    EXPECT_EQ(sheet.boardDid, "");
}

// Another target debugging CPU1 on the same board leaves only CPU2, and the board cannot be left.
TEST_F(KivReconfigSheetJtagTest, ProcessorsOfOtherTargetsAreNotOffered) {
    sheet.boardDid.clear();
    sheet.didsInUse = {"CPU1"};
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        EXPECT_EQ(processors(dialog), std::vector<std::string>{"CPU2"});
        EXPECT_FALSE(ui::findControl<QRadioButton>(&dialog, Jtag::IDC_SINGLE)->isEnabled());
    });
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.boardDid, "CPU2");
    EXPECT_EQ(sheet.boardCfg, board);
}

// With every processor of the board taken the page says so and OK keeps the sheet open on it.
TEST_F(KivReconfigSheetJtagTest, AnIncompleteChoiceKeepsTheSheetOpen) {
    sheet.pages = {Page::Server, Page::Jtag};
    sheet.didsInUse = {"CPU1", "CPU2"};
    std::vector<std::string> boxes;
    int openOn = -1; // the tab the sheet stays open on after OK
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        auto* tabs = dialog.findChild<QTabWidget*>();
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
            boxes.push_back(request.caption + ": " + request.text);
            return int(platform::AnswerOk);
        });
        // Entering the chain tab says what is wrong; OK from another tab leads back to it.
        tabs->setCurrentIndex(1);
        tabs->setCurrentIndex(0);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        if (dialog.result() != QDialog::Accepted)
            openOn = tabs->currentIndex();
        dialog.reject();
    });
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(openOn, 1);
    EXPECT_EQ(boxes, std::vector<std::string>{"Wrong processor name: All processors in " + board +
                                              " file already used.\n\nNo more processors to choose from.\n"});
    expectUnchanged();
}

// A tab never entered takes no part in OK: the chain stays as the emulator had it.
TEST_F(KivReconfigSheetJtagTest, ATabNeverEnteredLeavesTheChain) {
    sheet.pages = {Page::Server, Page::Jtag};
    sheet.boardCfg = folder.file("absent.cfg");
    ui::Responder::instance().answerDialog(QDialog::Accepted);
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.boardCfg, folder.file("absent.cfg"));
    EXPECT_EQ(sheet.boardDid, "CPU1");
    EXPECT_TRUE(sheet.boardConfigured);
}

} // namespace
