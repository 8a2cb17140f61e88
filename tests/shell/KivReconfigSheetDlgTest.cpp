// The reconfiguration sheet's window: pages filled from the sheet and written back on OK only.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "KivSetup/ArmOrvEmuConfigPage.h"
#include "TempFolder.h"
#include "VioEmu/VioEmuModule.h"
#include "WaitFor.h"
#include "shell/KivReconfigSheetDlg.h"
#include "shell/KivShellOpen.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

using Page = KivReconfigSheet::PageKind;
using Dlg = KivReconfigSheetDlg;

TEST(KivReconfigSheetDlgTest, ParallelServerAndJtagPagesComeBackChanged) {
    KivReconfigSheet sheet;
    sheet.title = "Board:configuration";
    sheet.pages = {Page::Server, Page::Link, Page::Jtag};
    sheet.serverAddress = "127.0.0.1";
    sheet.serverPort = 2000;
    sheet.link.page = KivLinkPages::Page::Parallel;
    sheet.link.parallelPort = 1;
    sheet.link.parallelAddress = "0x278";
    sheet.link.epp = 1;
    sheet.link.autoMode = 0;
    sheet.boardCfg = "board.cfg";
    sheet.boardDid = "1";
    sheet.boardConfigured = true;
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Board:configuration");
        EXPECT_EQ(dialog.findChild<QTabWidget*>()->count(), 3);
        EXPECT_EQ(ui::findControl<QComboBox>(&dialog, Dlg::IDC_PARALLEL_PORT)->currentText(), "LPT2");
        EXPECT_TRUE(ui::findControl<QCheckBox>(&dialog, Dlg::IDC_PARALLEL_EPP)->isChecked());
        ui::findControl<QCheckBox>(&dialog, Dlg::IDC_PARALLEL_AUTO)->setChecked(true);
        ui::findControl<QSpinBox>(&dialog, Dlg::IDC_SERVER_PORT)->setValue(2001);
        ui::findControl<QLineEdit>(&dialog, Dlg::IDC_BOARD_DID)->setText("2");
    });
    EXPECT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.serverPort, 2001);
    EXPECT_EQ(sheet.link.parallelPort, 1);
    EXPECT_EQ(sheet.link.epp, 1);
    EXPECT_EQ(sheet.link.autoMode, 1);
    EXPECT_EQ(sheet.boardDid, "2");
}

TEST(KivReconfigSheetDlgTest, DisabledEppStaysUnchosenAndCancelChangesNothing) {
    KivReconfigSheet sheet;
    sheet.pages = {Page::Link};
    sheet.link.page = KivLinkPages::Page::Parallel;
    sheet.link.epp = -1;
    sheet.link.autoMode = -1;
    sheet.link.parallelNote = "NOTE: old";
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        EXPECT_FALSE(ui::findControl<QCheckBox>(&dialog, Dlg::IDC_PARALLEL_EPP)->isEnabled());
        EXPECT_EQ(ui::findControl<QLabel>(&dialog, Dlg::IDC_PARALLEL_NOTE)->text(), "NOTE: old");
    });
    EXPECT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.link.epp, -1);
    EXPECT_EQ(sheet.link.autoMode, -1);

    sheet.pages = {Page::Link};
    sheet.link = {};
    sheet.link.page = KivLinkPages::Page::Serial;
    sheet.link.serialPort = "COM1";
    ui::Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& dialog) {
        ui::findControl<QComboBox>(&dialog, Dlg::IDC_SERIAL_PORT)->setEditText("COM3");
    });
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.link.serialPort, "COM1");
}

// The ARM page in the sheet: a value the emulator refuses keeps the sheet open with the emulator's reason;
// Cancel then puts back what the page had written.
TEST(KivReconfigSheetDlgTest, ArmPageRefusedValueKeepsTheSheetOpen) {
    VioEmuModule module;
    ASSERT_NE(module.script, nullptr);
    module.script->SetParam("JtagSpeed", "10000");
    module.script->SetParam("MemFast", "Fast");
    module.script->SetParam("JtagHeader", "ARM,trst:1,reset:r");
    module.script->RefuseParam("JtagSpeed", "too fast");
    KivReconfigSheet sheet;
    sheet.pages = {Page::Arm};
    sheet.emulator = module.emu;
    std::string box;
    bool stillOpen = false;
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        ui::findControl<QComboBox>(&dialog, ArmOrvEmuConfigPage::IDC_CLOCK)->setCurrentText("20MHz");
        ui::findControl<QComboBox>(&dialog, ArmOrvEmuConfigPage::IDC_MEMORY_SPEED)->setCurrentText("Slow");
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& r) {
            box = r.caption + ": " + r.text;
            return int(platform::AnswerOk);
        });
        dialog.accept();
        stillOpen = dialog.result() != QDialog::Accepted;
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        module.emu->ParamGetValue("MemFast", value);
        EXPECT_STREQ(value, "Slow");
        dialog.reject();
    });
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(box, "JtagSpeed: too fast");
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    module.emu->ParamGetValue("MemFast", value);
    EXPECT_STREQ(value, "Fast");
}

// "See PDF ..." opens the probes document from the program folder by association, and reports it missing.
TEST(KivReconfigSheetDlgTest, ArmPageOpensTheProbesDocument) {
    TempFolder dir;
    const std::string opener = dir.file("opener.sh");
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.out\"\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string previous = setShellOpenProgram(opener);
    setShellProgramFolder(dir.path().string());
    VioEmuModule module;
    ASSERT_NE(module.script, nullptr);
    KivReconfigSheet sheet;
    sheet.pages = {Page::Arm};
    sheet.emulator = module.emu;
    std::string missing;
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& r) {
            missing = r.text + " " + r.caption;
            return int(platform::AnswerOk);
        });
        ui::findControl<QPushButton>(&dialog, ArmOrvEmuConfigPage::IDC_SEE_PDF)->click();
        std::filesystem::create_directories(dir.path() / "arm" / "Docs");
        std::ofstream(dir.path() / "arm" / "Docs" / "jtag_probes.pdf") << "%PDF";
        ui::findControl<QPushButton>(&dialog, ArmOrvEmuConfigPage::IDC_SEE_PDF)->click();
        dialog.reject();
    });
    runReconfigSheetDialog(sheet);
    EXPECT_EQ(missing, "The system cannot find the file specified. " + dir.file("arm/Docs/jtag_probes.pdf"));
    // The opener runs on its own: its line is there once it is whole.
    std::string line;
    EXPECT_TRUE(waitFor([&] {
        std::ifstream out(opener + ".out");
        std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        line = text.substr(0, text.find('\n'));
        return text.find('\n') != std::string::npos;
    }));
    EXPECT_EQ(line, dir.file("arm/Docs/jtag_probes.pdf"));
    setShellOpenProgram(previous);
    setShellProgramFolder({});
}

} // namespace
