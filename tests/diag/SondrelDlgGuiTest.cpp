#include "diag/Sondrel/ConnectionClass.h"
#include "diag/Sondrel/SondrelDlg.h"
#include "ui/DialogControls.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <thread>

using namespace sondrel;

namespace {

TEST(SondrelDlgGui, ShowsItsControlsNotConnectedAndEndsWithDone) {
    CSondrelDlg dialog;
    dialog.setEmulatorKind("HOZ51");
    dialog.show();

    struct Expected {
        int id;
        const char* caption;
        bool enabled;
        bool visible;
    };
    for (const Expected& c :
         {Expected{IDC_Connect, "Connect ...", true, true},
          Expected{IDC_GetInfo, "Get Info ...", false, true},
          Expected{IDC_UpdateFirmware, "Update Firmware ...", false, true},
          Expected{IDC_TestConnection, "Test\nConnection...", false, true},
          Expected{IDC_JtagCmd, "JTAG Cmd ...", false, true},
          Expected{IDC_TestJtag, "Test JTAG ...", false, true},
          Expected{IDC_TestTrace, "Test Trace ...", false, false},
          Expected{IDC_TestHoz51, "Test HOZ51..", false, false}, Expected{IDC_Help, "Help", true, true},
          Expected{IDC_ClearLog, "Clear Log", true, true}, Expected{IDC_SaveLog, "Save Log ...", true, true},
          Expected{IDC_CopyLog, "Copy Log to\nthe Clipboard", true, true},
          Expected{IDC_Done, "Done", true, true}}) {
        auto* button = ui::findControl<QPushButton>(&dialog, c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text().toStdString(), c.caption);
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.id;
        EXPECT_EQ(button->isVisible(), c.visible) << c.id;
    }
    EXPECT_EQ(ui::findControl<QLineEdit>(&dialog, IDC_Status)->text(), "Not connected");
    EXPECT_FALSE(ui::findControl<QComboBox>(&dialog, IDC_TestChoice)->isEnabled());
    EXPECT_EQ(ui::findControl<QComboBox>(&dialog, IDC_TestChoice)->currentText(), "All Tests");
    EXPECT_EQ(dialog.emulatorKind(), "HOZ51");
    EXPECT_EQ(dialog.windowTitle(), "Sondrel 1.00");

    ui::findControl<QPushButton>(&dialog, IDC_Done)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(SondrelDlgGui, LogLinesOfEveryThreadReachTheListInOrder) {
    CSondrelDlg dialog;
    dialog.show();
    auto* list = ui::findControl<QListWidget>(&dialog, IDC_Log);
    dialog.log() << "one\n"
                 << "progress" << std::flush;
    std::thread([&] { dialog.log() << " done\n"; }).join();
    dialog.log() << "three\n";
    // The newest line is shown as soon as the window's thread gets to it.
    EXPECT_TRUE(waitFor([&] { return list->currentRow() == 2; }));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "one");
    EXPECT_EQ(list->item(1)->text(), "progress done");
    EXPECT_EQ(list->item(2)->text(), "three");
}

TEST(SondrelTitle, NamesAnInternalBuildByItsThirdNumber) {
    EXPECT_EQ(sondrelTitle(3, 5, 0, 0), "Sondrel 3.05");
    EXPECT_EQ(sondrelTitle(3, 5, 2, 0), "Sondrel 3.05.02 - INTERNAL");
    EXPECT_EQ(sondrelTitle(3, 5, 0, 1), "Sondrel 3.05.00 - INTERNAL");
}

struct ButtonCase {
    ConnectionClass kind;
    const char* linkName;
    bool strovikProduct;
    bool getInfo, testConnection, jtag;
    const char* testJtagCaption;
};

TEST(SondrelButtonRule, EnablesCommandsByConnectionClass) {
    EXPECT_EQ(connectionClass(false, "Strovik", 3), ConnectionClass::None);
    EXPECT_EQ(connectionClass(true, "STROVIK", 1), ConnectionClass::Strovik);
    EXPECT_EQ(connectionClass(true, "Quark", 1), ConnectionClass::BootMode);
    EXPECT_EQ(connectionClass(true, "QVTnet", 2), ConnectionClass::QvtnetFamily);
    EXPECT_EQ(connectionClass(true, "WEX", 2), ConnectionClass::WexFamily);
    EXPECT_EQ(connectionClass(true, "other", 2), ConnectionClass::None);

    for (const ButtonCase& c : {
             ButtonCase{ConnectionClass::None, "", false, false, false, false, "Test JTAG ..."},
             ButtonCase{ConnectionClass::Strovik, "USB", true, true, true, true, "Test JTAG ..."},
             ButtonCase{ConnectionClass::Strovik, "USB", false, true, true, true, "Test ..."},
             ButtonCase{ConnectionClass::BootMode, "USB", false, true, false, false, "Test JTAG ..."},
             ButtonCase{ConnectionClass::QvtnetFamily, "PPORT", false, true, true, true, "Test JTAG ..."},
             ButtonCase{ConnectionClass::QvtnetFamily, "TCP", false, true, false, true, "Test JTAG ..."},
             ButtonCase{ConnectionClass::WexFamily, "PPORT", false, true, false, false, "Test JTAG ..."},
         }) {
        const ButtonStates s = buttonStates(c.kind, c.linkName, c.strovikProduct);
        EXPECT_EQ(s.getInfo, c.getInfo);
        EXPECT_EQ(s.updateFirmware, c.getInfo);
        EXPECT_EQ(s.testConnection, c.testConnection) << c.linkName;
        EXPECT_EQ(s.testChoice, c.jtag);
        EXPECT_EQ(s.jtagCmd, c.jtag);
        EXPECT_EQ(s.testJtag, c.jtag);
        EXPECT_EQ(std::string(s.testJtagShort ? "Test ..." : "Test JTAG ..."), c.testJtagCaption);
    }
}

} // namespace
