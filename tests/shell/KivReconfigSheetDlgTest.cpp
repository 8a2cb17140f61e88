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

#include <utility>
#include <vector>

#include "../KivManager/RecordingLink.h"
#include "KivSetup/ArmOrvEmuConfigPage.h"
#include "KivSetup/KivCpu186Pages.h"
#include "KivSetup/KivLinkPropertyPages.h"
#include "KivSetup/KivPropertyDravcom.h"
#include "KivSetup/KivPropertyJtagConf.h"
#include "ParamLink.h"
#include "RecordProtocolStack/RSPServer186.h"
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

// The pages are plain widgets, so they are found among the tabs by their type.
template <class T> T* pageOf(QDialog& dialog) {
    auto* tabs = dialog.findChild<QTabWidget*>();
    for (int i = 0; tabs != nullptr && i < tabs->count(); ++i)
        if (auto* page = dynamic_cast<T*>(tabs->widget(i)))
            return page;
    return nullptr;
}

// The sheet shows the setup pages themselves: a parallel link read from its module, edited on the page
// and written back to the module, with the server and JTAG tabs beside it.
TEST(KivReconfigSheetDlgTest, ParallelPageReachesTheLinkModule) {
    RecordingLink link("PPORT", {{"port", "2"}, {"addr", "0x3f8"}, {"epp", "1"}, {"delay", "0"}});
    KivReconfigSheet sheet;
    sheet.title = "Board:configuration";
    sheet.pages = {Page::Server, Page::Link, Page::Jtag};
    sheet.serverAddress = "127.0.0.1";
    sheet.serverPort = 2000;
    sheet.link = readLinkPages(link, "ARM", true, false);
    sheet.linkModule = &link;
    sheet.boardDid = "1";
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Board:configuration");
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), KivPropertyServer::Title);
        EXPECT_EQ(tabs->tabText(1), KivPropertyParallel::Title);
        auto* parallel = pageOf<KivPropertyParallel>(dialog);
        ASSERT_NE(parallel, nullptr);
        auto* device = ui::findControl<QComboBox>(parallel, KivPropertyParallel::IDC_DEVICE);
        EXPECT_EQ(device->currentText(), "LPT2");
        EXPECT_EQ(ui::findControl<QComboBox>(parallel, KivPropertyParallel::IDC_MODE)->currentText(), "EPP");
        // Another port brings its address; automatic EPP is chosen on the page.
        device->setCurrentIndex(2);
        ui::findControl<QCheckBox>(parallel, KivPropertyParallel::IDC_AUTO_EPP)->click();
        auto* server = pageOf<KivPropertyServer>(dialog);
        EXPECT_EQ(ui::findControl<QLineEdit>(server, KivPropertyServer::IDC_ADDRESS)->text(), "127.0.0.1");
        ui::findControl<QSpinBox>(server, KivPropertyServer::IDC_PORT)->setValue(2001);
        EXPECT_EQ(tabs->tabText(2), KivPropertyJtagConf::Title);
    });
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.serverPort, 2001);
    EXPECT_EQ(sheet.boardDid, "1"); // the chain tab was never entered
    ASSERT_TRUE(applyLinkPages(link, sheet.link));
    using Set = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(link.set, (Set{{"port", "3"}, {"addr", "0x278"}, {"epp", "3"}}));
}

TEST(KivReconfigSheetDlgTest, ParallelModeUnavailableShowsTheNoteAndStaysUnchosen) {
    KivReconfigSheet sheet;
    sheet.pages = {Page::Link};
    sheet.link.page = KivLinkPages::Page::Parallel;
    sheet.link.epp = -1;
    sheet.link.autoMode = -1;
    sheet.link.parallelNote = "NOTE: old";
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        EXPECT_FALSE(ui::findControl<QComboBox>(&dialog, KivPropertyParallel::IDC_MODE)->isEnabled());
        EXPECT_EQ(ui::findControl<QLabel>(&dialog, KivPropertyParallel::IDC_NOTE)->text(), "NOTE: old");
    });
    EXPECT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.link.epp, -1);
    EXPECT_EQ(sheet.link.autoMode, -1);

    // Without a note of the module's own, the page says why the mode cannot be chosen.
    sheet.link.parallelNote.clear();
    ui::Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& dialog) {
        EXPECT_EQ(ui::findControl<QLabel>(&dialog, KivPropertyParallel::IDC_NOTE)->text(),
                  KivPropertyParallelData::DirectNote);
    });
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
}

TEST(KivReconfigSheetDlgTest, SerialPageWritesOnOkOnly) {
    RecordingLink link("SPORT", {{"port", "2"}, {"baud", "19200"}});
    KivReconfigSheet sheet;
    sheet.pages = {Page::Link};
    sheet.link = readLinkPages(link, "ARM", true, false);
    const auto pick = [](QDialog& dialog) {
        auto* comm = pageOf<KivPropertyComm>(dialog);
        ASSERT_NE(comm, nullptr);
        auto* port = ui::findControl<QComboBox>(comm, KivPropertyComm::IDC_PORT);
        EXPECT_EQ(port->currentText(), "COM2");
        EXPECT_EQ(ui::findControl<QComboBox>(comm, KivPropertyComm::IDC_BAUD)->currentText(), "19200");
        port->setCurrentText("COM3");
    };
    ui::Responder::instance().answerDialog(QDialog::Rejected, pick);
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.link.serialPort, "COM2");
    ui::Responder::instance().answerDialog(QDialog::Accepted, pick);
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    ASSERT_TRUE(applyLinkPages(link, sheet.link));
    using Set = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(link.set, (Set{{"port", "3"}, {"baud", "19200"}}));

    // A rate the list does not offer is kept rather than emptied.
    sheet.link.serialBaud = "115200";
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog&) {});
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.link.serialBaud, "115200");
}

// A Dravcom link shows its device page; with no device library beside the program the lists stay empty
// and the module's texts come back as they were.
TEST(KivReconfigSheetDlgTest, DravcomPageKeepsTheTextsWithoutItsLibrary) {
    RecordingLink link("DRAVCOM", {{"device", "DEV7"}, {"pid", "3"}});
    KivReconfigSheet sheet;
    sheet.pages = {Page::Link};
    sheet.link = readLinkPages(link, "ARM", true, false);
    sheet.linkModule = &link;
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        auto* page = pageOf<KivPropertyDravcom>(dialog);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(dialog.findChild<QTabWidget*>()->tabText(0), KivPropertyDravcom::Title);
        EXPECT_EQ(ui::findControl<QComboBox>(page, KivPropertyDravcom::IDC_DEVICE)->count(), 0);
    });
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    ASSERT_TRUE(applyLinkPages(link, sheet.link));
    using Set = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(link.set, (Set{{"device", "DEV7"}, {"pid", "3"}}));
}

// The 80186 processor pages in the sheet: a clock out of range keeps the sheet open on the clock page.
TEST(KivReconfigSheetDlgTest, Cpu186PagesRefuseAClockOutOfRange) {
    KivReconfigSheet sheet;
    sheet.pages = {Page::Cpu186};
    std::string box;
    bool stillOpen = false;
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), KivPropertyCpu186Type::Title);
        EXPECT_EQ(tabs->tabText(1), KivPropertyCpuI186::Title);
        auto* frequency = ui::findControl<QLineEdit>(&dialog, KivPropertyCpuI186::IDC_FREQUENCY);
        EXPECT_EQ(frequency->text(), "20");
        EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, KivPropertyCpuI186::IDC_PCB_ADDR)->text(), "FF00");
        frequency->setText("100.1");
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& r) {
            box = r.text;
            return int(platform::AnswerOk);
        });
        dialog.accept();
        stillOpen = dialog.result() != QDialog::Accepted;
        EXPECT_EQ(tabs->currentIndex(), 1);
        dialog.reject();
    });
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(box, KivPropertyCpuI186Data::RangeMessage);
}

// An 80186 target's sheet binds the page of its link to the record-protocol server: the page shows the
// server's port and OK sets the server's link, leaving the sheet's own link values alone.
TEST(KivReconfigSheetDlgTest, Cpu186LinkPageIsBoundToTheRecordServer) {
    ParamLink link("PPORT", {{"port", "1"}, {"addr", "0x378"}});
    RSPServer186 server{"Sheet186:RSPServer"};
    server.setComm(&link);
    KivReconfigSheet sheet;
    sheet.pages = {Page::Cpu186};
    sheet.recordServer = &server;
    sheet.recordParallel = true;
    ui::Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& dialog) {
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), KivPropertyParallel::Title);
        auto* device =
            ui::findControl<QComboBox>(pageOf<KivPropertyParallel>(dialog), KivPropertyParallel::IDC_DEVICE);
        EXPECT_EQ(device->currentText(), "LPT1");
        device->setCurrentIndex(2);
    });
    EXPECT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(link.params["port"], "3");
    EXPECT_EQ(link.params["addr"], "0x278");
    EXPECT_EQ(sheet.link.page, KivLinkPages::Page::None);
    server.setComm(nullptr);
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
