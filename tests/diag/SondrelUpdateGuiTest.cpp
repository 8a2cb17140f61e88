// Get Info and Update Firmware from the main dialog's buttons: the report in the log list, the manifest
// chosen in the Open dialog, the outcome box, and the update sequence's timer.

#include "diag/Sondrel/SondrelDlg.h"

#include "FlashImageWriter.h"
#include "UpdateBench.h"
#include "WaitFor.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace sondrel;

namespace {

// Puts the dialog into the state it has after connecting, without pressing Connect. The dialog
// keeps pointers into the bench, so a test declares the bench first, which makes it the last to be
// destroyed.
void plugIn(CSondrelDlg& dialog, updatebench::Bench& bench) {
    DiagContext& diag = dialog.diag();
    diag.broker = &bench.broker;
    diag.connect = &bench.connect;
    diag.linkObject = static_cast<IOrvCom*>(&bench.link);
    // Pauses in the commands return at once, so the tests don't sit through them.
    diag.wait = [](int) {};
    // Connect enables the commands once a link is open.
    for (int id : {IDC_GetInfo, IDC_UpdateFirmware})
        ui::findControl<QPushButton>(&dialog, id)->setEnabled(true);
}

// Gives the log list as one text, flushed first so that lines still held back are included. Each
// line ends in a newline, which lets a search span several lines.
std::string logText(CSondrelDlg& dialog) {
    dialog.log().flush();
    std::string text;
    for (const std::string& line : dialog.log().lines())
        text += line + "\n";
    return text;
}

TEST(SondrelUpdateGui, GetInfoWritesItsReportIntoTheLog) {
    updatebench::Bench bench;
    bench.connect.emulator = "QVTnet";
    bench.connect.firmware = 0x2A;
    bench.connect.serial = 1234;
    CSondrelDlg dialog;
    plugIn(dialog, bench);
    dialog.show();
    ui::findControl<QPushButton>(&dialog, IDC_GetInfo)->click();
    const std::string text = logText(dialog);
    // The serial number is printed in decimal and the firmware version in hexadecimal without a
    // prefix: 0x2A appears as "2a".
    EXPECT_NE(text.find("Emulator: Not connected\n\n  Serial number: 1234\n  Firmware version: 2a\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("END OF Get info"), std::string::npos);
}

TEST(SondrelUpdateGui, UpdateFirmwareFromTheChosenManifest) {
    updatebench::Bench bench;
    flashtest::writeFile(bench.folder.file("main.bin"),
                         flashtest::imageFile(flashtest::Bytes(256, 0x21), {1, 3}));
    const std::string manifest =
        bench.file("Strovik-USB.upg", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=main.bin\nEEPROM=usb.img\n");
    CSondrelDlg dialog;
    plugIn(dialog, bench);
    dialog.show();

    // Both answers have to be in place before the click, because click() runs the whole command,
    // with its Open dialog and its outcome box, before it returns.
    auto& responder = ui::Responder::instance();
    responder.answerDialog(QDialog::Accepted, [&](QDialog& files) {
        // The cast to a reference throws if some other dialog opens here, which fails the test.
        auto& chooser = dynamic_cast<QFileDialog&>(files);
        EXPECT_TRUE(chooser.nameFilters().contains("UPG Files (*.upg)"));
        chooser.selectFile(QString::fromStdString(manifest));
    });
    std::string outcome;
    responder.answerMessage([&](const platform::MessageRequest& box) {
        outcome = box.text;
        return int(platform::AnswerOk);
    });
    ui::findControl<QPushButton>(&dialog, IDC_UpdateFirmware)->click();
    // The responder is a single instance shared by the tests, so both answers must have been used
    // up and none left for a later box.
    EXPECT_EQ(responder.pending(), 0u);
    EXPECT_EQ(outcome.rfind("Emulator updated successfully.", 0), 0u) << logText(dialog);
    // The first byte of flash is the payload's 0x21: the header that the image file puts before
    // the payload is not programmed.
    EXPECT_EQ(bench.controller->flash()[0], 0x21);
    // A finished update drops the link and disables its button, undoing what plugIn set up.
    EXPECT_EQ(dialog.diag().linkObject, nullptr);
    EXPECT_FALSE(ui::findControl<QPushButton>(&dialog, IDC_UpdateFirmware)->isEnabled());
    EXPECT_NE(logText(dialog).find("Programmed OK"), std::string::npos);
}

// Runs the sequence with nothing to offer, so no answer is queued for a box. The number 98765
// given to the device comes back as the serial at the end, which shows that the Get Info step read
// this device.
TEST(SondrelUpdateGui, TheSequenceRunsOnTimerZeroAndStops) {
    updatebench::Bench bench;
    sim::TessmarkImage unidentified;
    unidentified.idNumber = 98765; // nothing to offer
    bench.broker.tessmark.setDevice(unidentified);
    CSondrelDlg dialog;
    plugIn(dialog, bench);
    dialog.show();
    dialog.startUpdateSequence();
    // Get Info, the check, and the stop: three ticks of half a second.
    EXPECT_TRUE(dialog.updateSequence().timerActive());
    // The ticks arrive only while events are served, so the test waits for the timer to stop
    // before it looks at the results.
    EXPECT_TRUE(waitFor([&] { return !dialog.updateSequence().timerActive(); }, 10000));
    // Step 101 is where the sequence rests once it is over, here with nothing offered and in the
    // next test after a No.
    EXPECT_EQ(dialog.updateSequence().step(), 101);
    EXPECT_NE(logText(dialog).find("END OF Get info"), std::string::npos);
    EXPECT_EQ(dialog.settings().firmwareLevel, 14);
    EXPECT_EQ(dialog.diag().eepromSerial, 98765u);
}

// Goes through the real Connect button instead of plugIn: the dialog gets the broker as its host,
// and the connect module hands out the bench's link as the one it found. Firmware level 5 is what
// makes the offer appear.
TEST(SondrelUpdateGui, ConnectingToAnOutdatedStrovikOverUsbOffersTheUpdate) {
    updatebench::Bench bench;
    bench.connect.firmware = 5;
    bench.connect.found = static_cast<IOrvCom*>(&bench.link);
    bench.broker.connectModule = &bench.connect;
    CSondrelDlg dialog;
    dialog.connection().useHost(&bench.broker);
    dialog.diag().wait = [](int) {};
    dialog.show();

    std::vector<platform::MessageRequest> boxes;
    auto& responder = ui::Responder::instance();
    // Queued before the click but used only later, when a timer tick shows the offer. The boxes
    // are kept so that their number and wording can be checked afterwards.
    responder.answerMessage([&](const platform::MessageRequest& box) {
        boxes.push_back(box);
        return int(platform::AnswerNo);
    });
    ui::findControl<QPushButton>(&dialog, IDC_Connect)->click();
    // The casts follow the same path through IOrvCom as the link given to the module, so that the
    // same base of the object is compared.
    EXPECT_EQ(dialog.diag().linkObject, static_cast<IOrvInterface*>(static_cast<IOrvCom*>(&bench.link)));
    EXPECT_TRUE(dialog.updateSequence().timerActive());
    // Connecting only starts the timer. No tick has been served yet when click() returns, so the
    // step is still 0.
    EXPECT_EQ(dialog.updateSequence().step(), 0);

    // Get Info learns the level, the next tick offers the update, No ends the sequence.
    EXPECT_TRUE(waitFor([&] { return !dialog.updateSequence().timerActive(); }, 10000));
    EXPECT_EQ(dialog.settings().firmwareLevel, 5);
    // Stops the test here unless exactly one box came, since the lines below index the first.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Strovik Firmware Update");
    EXPECT_EQ(boxes[0].text.rfind("The Strovik emulator firmware is outdated.", 0), 0u) << boxes[0].text;
    EXPECT_EQ(dialog.updateSequence().step(), 101);
    EXPECT_EQ(responder.pending(), 0u);
}

} // namespace
