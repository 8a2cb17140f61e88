// The reconfiguration sheet's window: pages filled from the sheet and written back on OK only.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include <utility>
#include <vector>

#include "../KivManager/RecordingLink.h"
#include "KivSetup/ArmOrvEmuConfigPage.h"
#include "KivSetup/KivCpu186Pages.h"
#include "KivSetup/KivLinkPropertyPages.h"
#include "KivSetup/KivPropertyDravcom.h"
#include "KivSetup/KivPropertyJtagConf.h"
#include "KivSetup/OrvObjectPropertyPage.h"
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

// The 80186 processor pages in the sheet: a clock out of range keeps the user on the clock page, when its
// tab is left and when the sheet is confirmed.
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
        // Leaving the clock's tab checks it as OK does.
        tabs->setCurrentIndex(1);
        ui::Responder::instance().answerMessage([&](const platform::MessageRequest& r) {
            box = r.text;
            return int(platform::AnswerOk);
        });
        tabs->setCurrentIndex(0);
        EXPECT_EQ(tabs->currentIndex(), 1);
        EXPECT_EQ(box, KivPropertyCpuI186Data::RangeMessage);
        box.clear();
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
    EXPECT_EQ(missing, "The system cannot find the file specified.\n" + dir.file("arm/Docs/jtag_probes.pdf") +
                           " " + dir.file("arm/Docs/jtag_probes.pdf"));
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

// A link module of any other kind: its parameters in order, a value of "bad" refused.
class ListedLink : public ParamLink {
public:
    ListedLink(std::vector<std::pair<std::string, std::string>> values) : ParamLink("OrvComUSB") {
        for (auto& [name, value] : values) {
            names.push_back(name);
            params[name] = value;
        }
    }
    int ParamCount() override { return static_cast<int>(names.size()); }
    int ParamGetName(int index, char* buffer) override {
        if (index < 0 || index >= ParamCount())
            return 0;
        std::snprintf(buffer, ORV_TEXT_BUFFER_SIZE, "%s", names[std::size_t(index)].c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        return std::string(value) == "bad" ? 0 : ParamLink::ParamSet(name, value);
    }
    std::vector<std::string> names;
};

// The module parameter page: one line per parameter but the internal ones, the chosen line's value under
// its caption; another line applies the edit, OK applies it, a refused value keeps the sheet open and
// Cancel puts back every row the page changed.
TEST(KivReconfigSheetDlgTest, ModuleParameterPageEditsTheLinkModule) {
    ListedLink link({{"device", "0"}, {"_log", "0"}, {"timeout", "5"}, {"framer", "1"}});
    KivReconfigSheet sheet;
    sheet.pages = {Page::Link};
    sheet.link = readLinkPages(link, "C3x", true, false);
    ASSERT_EQ(sheet.link.page, KivLinkPages::Page::ModuleParams);
    sheet.linkModule = &link;
    const auto lines = [](QDialog& dialog) {
        std::vector<std::string> shown;
        auto* list = ui::findControl<QListWidget>(&dialog, OrvObjectProperty::LIST_ID);
        for (int i = 0; list != nullptr && i < list->count(); ++i)
            shown.push_back(list->item(i)->text().toStdString());
        return shown;
    };
    const auto edit = [](QDialog& dialog) {
        return ui::findControl<QLineEdit>(&dialog, OrvObjectProperty::VALUE_EDIT_ID);
    };
    const auto list = [](QDialog& dialog) {
        return ui::findControl<QListWidget>(&dialog, OrvObjectProperty::LIST_ID);
    };
    const auto caption = [](QDialog& dialog) {
        return ui::findControl<QLabel>(&dialog, OrvObjectProperty::VALUE_CAPTION_ID)->text().toStdString();
    };
    bool stillOpen = false;
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), Dlg::ModuleParamsTitle);
        EXPECT_EQ(lines(dialog), (std::vector<std::string>{"device=0", "timeout=5", "framer=1"}));
        EXPECT_EQ(caption(dialog), "Value of device:");
        EXPECT_EQ(edit(dialog)->text(), "0");
        edit(dialog)->setText("2");
        list(dialog)->setCurrentRow(1);
        EXPECT_EQ(link.params["device"], "2");
        EXPECT_EQ(lines(dialog), (std::vector<std::string>{"device=2", "timeout=5", "framer=1"}));
        EXPECT_EQ(caption(dialog), "Value of timeout:");
        EXPECT_EQ(edit(dialog)->text(), "5");
        edit(dialog)->setText("bad");
        dialog.accept();
        stillOpen = dialog.result() != QDialog::Accepted;
        edit(dialog)->setText("9");
        dialog.accept();
    });
    EXPECT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(link.params["timeout"], "9");
    EXPECT_EQ(link.params["device"], "2");

    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        EXPECT_EQ(lines(dialog), (std::vector<std::string>{"device=2", "timeout=9", "framer=1"}));
        edit(dialog)->setText("3");
        list(dialog)->setCurrentRow(2);
        edit(dialog)->setText("0");
        list(dialog)->setCurrentRow(1);
        EXPECT_EQ(link.params["device"], "3");
        EXPECT_EQ(link.params["framer"], "0");
        dialog.reject();
    });
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(link.params["device"], "2");
    EXPECT_EQ(link.params["timeout"], "9");
    EXPECT_EQ(link.params["framer"], "1");
    EXPECT_EQ(link.params["_log"], "0");
}

// Pages are made by their class names; a name no setup page answers to gives a page saying so.
TEST(KivReconfigSheetDlgTest, PagesAreCreatedByClassName) {
    QWidget parent;
    EXPECT_NE(dynamic_cast<KivPropertyParallel*>(Dlg::createPage("KivPropertyParallel", &parent)), nullptr);
    QWidget* missing = Dlg::createPage("KivPropertyNoSuchPage", &parent);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->parentWidget(), &parent);
    EXPECT_EQ(missing->windowTitle(), "KivPropertyNoSuchPage");
    auto* label = dynamic_cast<QLabel*>(missing);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), std::string(Dlg::MissingPage) + "KivPropertyNoSuchPage");
}

// Run as a wizard the sheet shows one page at a time: Next checks and applies a page, Back goes to the one
// before it, Finish on the last page confirms the sheet, and a page that refuses keeps the wizard on it.
TEST(KivReconfigSheetDlgTest, WizardWalksThePagesWithBackNextAndFinish) {
    RecordingLink link("SPORT", {{"port", "2"}, {"baud", "19200"}});
    KivReconfigSheet sheet;
    sheet.wizard = true;
    sheet.pages = {Page::Cpu186, Page::Link, Page::Server};
    sheet.link = readLinkPages(link, "ARM", true, false);
    std::vector<std::string> boxes;
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 4);
        EXPECT_FALSE(tabs->tabBar()->isVisibleTo(&dialog));
        auto* back = ui::findControl<QPushButton>(&dialog, Dlg::ID_WIZBACK);
        auto* next = ui::findControl<QPushButton>(&dialog, Dlg::ID_WIZNEXT);
        auto* finish = ui::findControl<QPushButton>(&dialog, Dlg::ID_WIZFINISH);
        ASSERT_TRUE(back && next && finish);
        const auto shown = [&](QWidget* page, bool backOn, bool nextOn) {
            EXPECT_EQ(tabs->currentWidget(), page);
            EXPECT_EQ(back->isEnabled(), backOn);
            EXPECT_EQ(next->isVisibleTo(&dialog) && next->isEnabled(), nextOn);
            EXPECT_EQ(finish->isVisibleTo(&dialog), !nextOn);
        };
        auto* clock = pageOf<KivPropertyCpuI186>(dialog);
        auto* comm = pageOf<KivPropertyComm>(dialog);
        auto* server = pageOf<KivPropertyServer>(dialog);
        shown(pageOf<KivPropertyCpu186Type>(dialog), false, true);
        next->click();
        shown(clock, true, true);

        // A clock out of range refuses Next and Back alike.
        const auto answer = [&] {
            ui::Responder::instance().answerMessage([&](const platform::MessageRequest& r) {
                boxes.push_back(r.text);
                return int(platform::AnswerOk);
            });
        };
        ui::findControl<QLineEdit>(clock, KivPropertyCpuI186::IDC_FREQUENCY)->setText("100.1");
        answer();
        next->click();
        shown(clock, true, true);
        answer();
        back->click();
        shown(clock, true, true);
        ui::findControl<QLineEdit>(clock, KivPropertyCpuI186::IDC_FREQUENCY)->setText("12.5");
        next->click();
        shown(comm, true, true);

        // Next applies the serial page before the last page is shown, where Finish stands in for Next.
        ui::findControl<QComboBox>(comm, KivPropertyComm::IDC_PORT)->setCurrentText("COM3");
        next->click();
        EXPECT_EQ(comm->data.device, "COM3");
        shown(server, true, false);
        EXPECT_TRUE(finish->isEnabled());
        back->click();
        shown(comm, true, true);
        next->click();
        ui::findControl<QSpinBox>(server, KivPropertyServer::IDC_PORT)->setValue(2001);
        finish->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    ASSERT_TRUE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(boxes, std::vector<std::string>(2, KivPropertyCpuI186Data::RangeMessage));
    EXPECT_EQ(sheet.link.serialPort, "COM3");
    EXPECT_EQ(sheet.serverPort, 2001);

    // Cancel leaves the sheet as it was, also after Next applied a page.
    ui::Responder::instance().answerDialog([&](QDialog& dialog) {
        auto* next = ui::findControl<QPushButton>(&dialog, Dlg::ID_WIZNEXT);
        next->click();
        next->click();
        ui::findControl<QComboBox>(&dialog, KivPropertyComm::IDC_PORT)->setCurrentText("COM4");
        next->click();
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(runReconfigSheetDialog(sheet));
    EXPECT_EQ(sheet.link.serialPort, "COM3");
}

} // namespace
