// The register window on the demo's main road: the demo program stopped at its breakpoint on the
// emulator without hardware, the Cortex-M3 SysTick and SCB registers added by group and read from the
// emulator's memory, user registers over the program's data loaded with loadreg and shown as gdb prints
// the data, a field set in the bit-field editor seen by the command language, and a user register's
// definition changed in the editor library of the program folder, saved and shown.

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../KivLoad/DemoSession.h"
#include "KivCommand/KivCommand.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivView/CAutoRefreshDlg.h"
#include "KivView/CRegEditDlg.h"
#include "KivView/CSfrAddRegisterDlg.h"
#include "KivView/CUserRegSelect.h"
#include "KivView/KantelleClient.h"
#include "KivView/KivSfr.h"
#include "ModalDriver.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "interfaces/IOrvEmu.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace {

// What gdb prints for the expression, as a number ("$1 = 0x186a0").
std::uint32_t gdbValue(const std::string& elf, const std::string& expression) {
    // gdb reads the program file without running it, so the result is an address or the value that
    // the data starts with. The options keep it from reading start-up files and make it leave
    // after the one command.
    const std::string out =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "print/x " + expression, elf});
    const std::size_t at = out.find("= ");
    EXPECT_NE(at, std::string::npos) << out;
    // The 0 lets the caller go on after the failure is recorded. Base 16 accepts the 0x prefix,
    // and the conversion stops at the end of the line.
    return at == std::string::npos ? 0 : std::uint32_t(std::stoul(out.substr(at + 2), nullptr, 16));
}

// Runs one command line in the target's own command language and returns what it printed, so that
// window and commands can be compared on the same target.
std::string run(KivTargetOrvEmu& target, const std::string& line) {
    std::ostringstream out;
    static_cast<KivCommand*>(target.parts().commandHandler)->execute(line.c_str(), nullptr, &out);
    return out.str();
}

// The first word DD shows at the address.
std::uint32_t dumpWord(KivTargetOrvEmu& target, std::uint32_t address) {
    char line[40];
    std::snprintf(line, sizeof line, "DD 0x%08X L 1", address);
    // Without the terminal's text attributes (ESC [ ... m).
    std::string shown;
    const std::string raw = run(target, line);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Jumps to the m that ends the attribute; the loop's own step then moves past it.
        if (raw[i] == '\x1b')
            i = raw.find('m', i);
        else
            shown += raw[i];
        // An attribute without its m leaves i at npos. The loop's ++i would turn that into 0 and
        // start the text over without end, so the loop is left here.
        if (i == std::string::npos)
            break;
    }
    std::istringstream out(shown);
    std::string first, word;
    out >> first >> word;
    // The line starts with its address; comparing it makes sure that the word after it belongs to
    // the address asked for.
    EXPECT_EQ(std::strtoul(first.c_str(), nullptr, 16), address) << shown;
    return std::uint32_t(std::strtoul(word.c_str(), nullptr, 16));
}

// Adds every register the dialog lists under the group.
void addGroup(KivSfr& view, const QString& group) {
    // Queued before the command that opens the dialog. The group must be chosen before the button
    // is pressed, as the button adds what the list then holds.
    ui::Responder::instance().answerDialog([group](QDialog& dialog) {
        auto* filter = ui::findControl<QComboBox>(&dialog, CSfrAddRegisterDlg::IDC_GROUP);
        filter->setCurrentIndex(filter->findText(group));
        ui::findControl<QPushButton>(&dialog, CSfrAddRegisterDlg::IDC_ADD_ALL)->click();
    });
    view.execute(KivSfr::cmdAdd);
}

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    // The digits are a least width and cut nothing off: 0x2A with 4 digits gives 0x002A, while
    // 0xE000E010 with 4 digits keeps all eight.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The expected values come from outside the window: gdb for the program's data, the DD command for
// the system registers. The gdb values are those the data starts with, so the comparison holds for
// data that the program has not changed by the breakpoint.
TEST(KivSfrMainRoadOracle, RegistersShowTheEmulatorsMemoryAndTheProgramsDataAsGdbSeesThem) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::uint32_t idAddress = gdbValue(elf, "&channels[1].id");
    const std::uint32_t flagsAddress = gdbValue(elf, "&channels[1].flags");
    const std::uint32_t stopAddress = gdbValue(elf, "&stopAfter");
    const std::uint32_t id = gdbValue(elf, "channels[1].id");
    const std::uint32_t flags = gdbValue(elf, "channels[1].flags");
    const std::uint32_t stopAfter = gdbValue(elf, "stopAfter");
    // The bit-field editor is driven by a click, which turns the bit over. Were bit 0 clear at the
    // start, the click would set it and the later comparison would mean nothing.
    ASSERT_EQ(flags & 1u, 1u) << "the test clears bit 0 of the flags";

    TempFolder work;
    const std::string userFile = work.file("demo-data.usr");
    {
        // The block closes the file, so that its whole text is written before loadreg reads it.
        std::ofstream usr(userFile, std::ios::binary);
        char text[600];
        // The addresses come from gdb, so the file fits the program however it was linked. The
        // sizes 16, 8 and 32 decide the digits expected below: 4, 2 and 8.
        std::snprintf(text, sizeof text,
                      "Ident = \"DefCpu\";\n"
                      "Register { Name = \"CH1_ID\"; Memory = \"Memory\"; Addr = %Xh; Size = 16; }\n"
                      "Register { Name = \"CH1_FLAGS\"; Memory = \"Memory\"; Addr = %Xh; Size = 8;\n"
                      "  Field { Name = \"F0\"; Bits = \"0\"; }\n"
                      "  Field { Name = \"F1\"; Bits = \"1\"; }\n"
                      "}\n"
                      "Register { Name = \"STOP_AFTER\"; Memory = \"Memory\"; Addr = %Xh; Size = 32; }\n",
                      idAddress, flagsAddress, stopAddress);
        usr << text;
    }
    std::ostringstream transcript;
    bool visited = false;
    // The commands bring the program to its breakpoint, then the callback works on the stopped
    // target. An ASSERT inside leaves only the callback, so the status and visited are checked
    // after the session has ended.
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {"BREAK SET record", "GO", "WTS 5s"}, transcript, nullptr,
        [&](KivTargetOrvEmu& target) {
            visited = true;
            // Owned inside the callback, so the window is gone before the session that holds its
            // target comes to its end.
            std::unique_ptr<KivSfr> view(createKivSfr(&target, "Demo:Registers.1"));
            view->resize(600, 400);
            // A new window offers the add dialog at its first tick; it is closed here without adding.
            ui::Responder::instance().answerDialog(QDialog::Rejected);
            view->show();
            QApplication::processEvents();
            // A rejection still waiting would close the dialog of the first addGroup without
            // adding anything.
            ASSERT_EQ(ui::Responder::instance().pending(), 0u);

            addGroup(*view, "SysTick");
            addGroup(*view, "SCB");
            KivSfrModel& model = view->model();
            const struct {
                const char* name;
                std::uint32_t address;
            } system[] = {{"SYST_CSR", 0xE000E010},   {"SYST_RVR", 0xE000E014}, {"SYST_CVR", 0xE000E018},
                          {"SYST_CALIB", 0xE000E01C}, {"CPUID", 0xE000ED00},    {"ICSR", 0xE000ED04},
                          {"VTOR", 0xE000ED08}};
            for (const auto& r : system) {
                const int row = model.findRow(r.name);
                ASSERT_GE(row, 0) << r.name;
                EXPECT_EQ(view->cellText(row, KivSfr::ColValue).toStdString(),
                          hex(dumpWord(target, r.address), 8))
                    << r.name;
                // The cell has the memory's name in front of the address, so the comparison starts
                // at the 0x.
                EXPECT_EQ(view->cellText(row, KivSfr::ColAddress)
                              .toStdString()
                              .substr(view->cellText(row, KivSfr::ColAddress).indexOf("0x")),
                          hex(r.address, 4))
                    << r.name;
            }
            // The position of the field list must be that of the first line break, so the fields
            // follow directly on the first line of the tip and ENABLE is the first of them.
            EXPECT_EQ(model.tipText(model.findRow("SYST_CSR"), 1).find("\nFields:\n   ENABLE="),
                      model.tipText(model.findRow("SYST_CSR"), 1).find('\n'));

            // A value written behind the window's back shows, in red, at the first tick after the next stop.
            IOrvEmu* emu = target.getOrvEmu();
            ASSERT_NE(emu, nullptr);
            // The lowest byte comes first, so these four bytes read as 0x00012345.
            const std::uint8_t reload[4] = {0x45, 0x23, 0x01, 0x00};
            // The Cortex definition's one memory, where its registers live, is the emulator's space 0.
            ASSERT_EQ(emu->MemWrite(0, 0, 0xE000E014, 4, reload), 0u);
            run(target, "GO");
            run(target, "WTS 5s");
            // Called directly, so the test need not wait for the window's timer.
            model.onTimer();
            const int rvr = model.findRow("SYST_RVR");
            EXPECT_EQ(view->cellText(rvr, KivSfr::ColValue).toStdString(), "0x00012345");
            model.select(-1);
            EXPECT_EQ(view->cellColour(rvr, KivSfr::ColValue), 0x0000FFu);

            // Auto refresh registers the window with the target's client in the mode chosen.
            ui::Responder::instance().answerDialog([](QDialog& dialog) {
                ui::findControl<QCheckBox>(&dialog, CAutoRefreshDlg::IDC_ENABLE)->setChecked(true);
                ui::findControl<QRadioButton>(&dialog, CAutoRefreshDlg::IDC_MODE1)->setChecked(true);
                ui::findControl<QLineEdit>(&dialog, CAutoRefreshDlg::IDC_INTERVAL)->setText("0.2");
                ui::findControl<QPushButton>(&dialog, 1)->click();
            });
            view->execute(KivSfr::cmdAutoRefresh);
            AutoRefreshClient* client = target.activation()->autoRefresh.get();
            ASSERT_NE(client, nullptr);
            // The cast gives the pointer the type under which the client keeps its windows, so the
            // same part of the object is compared.
            EXPECT_EQ(client->slotWindow(0), static_cast<AutoRefreshWindow*>(view.get()));
            EXPECT_GE(client->slotTimerRow(0), 0);
            EXPECT_EQ(view->windowTitle(),
                      "Demo:Registers.1 - Auto Refresh (Stop CPU if necessary) : 0.20 sec");
            // The same dialog with its box cleared must take the window out of its slot again.
            ui::Responder::instance().answerDialog([](QDialog& dialog) {
                ui::findControl<QCheckBox>(&dialog, CAutoRefreshDlg::IDC_ENABLE)->setChecked(false);
                ui::findControl<QPushButton>(&dialog, 1)->click();
            });
            view->execute(KivSfr::cmdAutoRefresh);
            EXPECT_EQ(client->slotWindow(0), nullptr);

            // The user's registers over the program's data.
            const std::string loaded = run(target, "loadreg " + userFile);
            // Leaves out the first letter, so that both "Error" and "error" are found.
            EXPECT_EQ(loaded.find("rror"), std::string::npos) << loaded;
            model.onTimer();
            addGroup(*view, " All registers");
            EXPECT_EQ(view->cellText(model.findRow("CH1_ID"), KivSfr::ColValue).toStdString(), hex(id, 4));
            EXPECT_EQ(view->cellText(model.findRow("CH1_FLAGS"), KivSfr::ColValue).toStdString(),
                      hex(flags, 2));
            EXPECT_EQ(view->cellText(model.findRow("STOP_AFTER"), KivSfr::ColValue).toStdString(),
                      hex(stopAfter, 8));

            // Bit 0 cleared in the bit-field editor, read by the command language.
            model.select(model.findRow("CH1_FLAGS"));
            ui::Responder::instance().answerDialog([](QDialog& dialog) {
                // F0 is the first field and one bit wide, so its control is a check box; the click
                // clears the bit that was checked to be set.
                ui::findControl<QCheckBox>(&dialog, CRegEditDlg::IDC_FIELD0)->click();
                ui::findControl<QPushButton>(&dialog, 1)->click();
            });
            view->execute(KivSfr::cmdEdit);
            const std::string shown = run(target, "? channels[1].flags");
            std::istringstream words(shown);
            std::string last;
            // The value is the last word of the answer. Base 0 below reads it whether it is
            // printed as decimal or with 0x.
            for (std::string word; words >> word;)
                last = word;
            EXPECT_EQ(std::strtoul(last.c_str(), nullptr, 0), flags & ~1u) << shown;
            view->model().onUpdateMsg(KivSfrModel::UpdateAll, 0);
            EXPECT_EQ(view->cellText(model.findRow("CH1_FLAGS"), KivSfr::ColValue).toStdString(),
                      hex(flags & ~1u, 2));

            // STOP_AFTER narrowed to 16 bits in the register-definition editor, saved to the user register
            // file chosen next, and shown at its new width.
            const std::string savedFile = work.file("edited.usr");
            model.select(model.findRow("STOP_AFTER"));
            // Tells the client where the editor library lies. The setting is shared by the whole
            // program and is taken back after the edit, so that other tests do not find the
            // library through it.
            KantelleClient::setProgramFolder(KIV_BIN_DIR);
            {
                // Two helpers answer one command: the driver serves the library's dialog and its
                // question, the responder the program's own question for the file. All answers
                // must be in place before cmdEditDefinition runs.
                ModalDriver driver;
                driver.expect("Edit register definition", [](QWidget& dialog) {
                    ui::findControl<QSpinBox>(&dialog, 1030)->setValue(16);
                    ui::findControl<QPushButton>(&dialog, 1)->click();
                });
                driver.answerBox("Register modified", "Differences: size\n\nDo you want to update it",
                                 QMessageBox::Yes);
                ui::Responder::instance().answerDialog([&](QDialog& dialog) {
                    ui::findControl<QComboBox>(&dialog, CUserRegSelect::IDC_NAME)
                        ->setEditText(QString::fromStdString(savedFile));
                    ui::findControl<QPushButton>(&dialog, 1)->click();
                });
                view->execute(KivSfr::cmdEditDefinition);
            }
            KantelleClient::setProgramFolder(nullptr);
            std::ifstream saved(savedFile);
            const std::string savedText((std::istreambuf_iterator<char>(saved)),
                                        std::istreambuf_iterator<char>());
            const std::size_t stopRecord = savedText.find("Name = \"STOP_AFTER\"");
            ASSERT_NE(stopRecord, std::string::npos) << savedText;
            // Both searches start at the register's name. They meet at one position only if the
            // first size after it is 16, so the size of another register cannot pass for it.
            EXPECT_EQ(savedText.find("Size = 16;", stopRecord), savedText.find("Size = ", stopRecord))
                << savedText;
            view->model().onUpdateMsg(KivSfrModel::UpdateDefinition, 0);
            // The address stays the same and the lowest byte comes first, so the narrowed register
            // shows the low half of the value: 0x186A0 would become 0x86A0.
            EXPECT_EQ(view->cellText(model.findRow("STOP_AFTER"), KivSfr::ColValue).toStdString(),
                      hex(stopAfter & 0xFFFF, 4));
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
