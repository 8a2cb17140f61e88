// The expert scan test, the pin and file format dialogs, the driver page and the device test, driven as a
// user would under the offscreen platform, on a simulated chain.
#include "C6xChainBench.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/UOrvJtag/JtagDeviceTest.h"
#include "OrvJtag/UOrvJtag/JtagTestAdvanced.h"
#include "OrvJtag/UOrvJtag/LoadSaveFormatDlg.h"
#include "OrvJtag/UOrvJtag/PinsSetDlg.h"
#include "OrvJtag/UOrvJtag/PropPageCCSDriver.h"
#include "OrvJtag/UOrvJtag/PropPageJtagDevices.h"
#include "OrvJtag/UOrvJtag/TestDevice.h"

#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using jtagchain::ChainBench;
using platform::MessageRequest;
using ui::Responder;

// A missing control is reported with its id. EXPECT is used because the ASSERT macros return
// without a value and do not fit a function that returns a pointer.
template <class T> T* find(const QWidget* w, int id) {
    T* c = ui::findControl<T>(w, id);
    EXPECT_NE(c, nullptr) << "control " << id;
    return c;
}

// Turns the event loop until the condition holds or ten seconds have passed.
template <class Condition> bool processUntil(Condition done) {
    // The time limit makes a condition that is never met fail the test instead of hanging it. The
    // condition is evaluated once more at the end, and that result is what the caller gets.
    const auto started = std::chrono::steady_clock::now();
    while (!done() && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
        QCoreApplication::processEvents();
    return done();
}

// The device ID differs from the one in the rules tests, so the log of the dialog must show the ID
// of this simulated device.
struct Bench : jtagchain::C6xChainBench {
    Bench(const std::vector<int>& irLengths, uint32_t status = 0x9)
        : C6xChainBench(irLengths, status, 0x1234567F) {}
};

// The Test button opens a modal dialog and its click returns only after the dialog has closed. The
// steps inside the dialog are therefore handed to the Responder before the click.
TEST(UOrvJtagScanTest, FromTheDevicesPageAndCancelledMidRun) {
    Bench b({4, 5, 6});
    QWidget window;
    PropPageJtagDevices::Setup setup;
    setup.jtag = &b.jtag;
    setup.cfg = &b.cfg;
    setup.record = b.record;
    PropPageJtagDevices page(setup, &window);
    window.show();
    page.open();
    auto* kind = find<QComboBox>(&page, PropPageJtagDevices::IdTestKind);
    // findText returns -1 for a text that is not in the list, which clears the selection; the
    // check that follows stops the test in that case.
    kind->setCurrentIndex(kind->findText("Advanced"));
    ASSERT_EQ(kind->currentText(), "Advanced");

    // Declared outside the handler because the second opening of the dialog must show the same
    // clock text in front of its status.
    std::string prefix;
    Responder::instance().answerDialog([&](QDialog& d) {
        auto& dialog = static_cast<JtagTestAdvanced&>(d);
        prefix = find<QComboBox>(&page, PropPageJtagDevices::IdClock)->currentText().toStdString() + ", ";
        EXPECT_EQ(dialog.status(), prefix + "Not tested");
        EXPECT_EQ(dialog.clockKHz, 10000);
        find<QComboBox>(&d, JtagTestAdvanced::IdPattern)->setCurrentIndex(2);
        auto* test = find<QPushButton>(&d, JtagTestAdvanced::IdTest);
        // The click itself runs the first pass, so the status can be checked without turning the
        // event loop.
        test->click();
        EXPECT_TRUE(dialog.isRunning());
        EXPECT_EQ(test->text(), "Stop");
        EXPECT_FALSE(find<QComboBox>(&d, JtagTestAdvanced::IdPattern)->isEnabled());
        EXPECT_EQ(dialog.status(), prefix + "3 devices, Pass #1 - OK") << "the first pass ran at once";
        EXPECT_FALSE(b.chainFree()) << "the run holds the chain";
        // Later passes are run from the event loop. These turns let the run get past pass 1, which
        // the text about previous passes at the end relies on.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // While a run is active, reject() only asks for the end. The dialog stays visible until
        // the event loop has ended the run, so closing is awaited and not expected at once.
        d.reject();
        EXPECT_TRUE(d.isVisible()) << "Cancel waits for the current pass";
        EXPECT_TRUE(processUntil([&] { return !d.isVisible(); }));
        EXPECT_FALSE(dialog.isRunning());
        EXPECT_NE(dialog.status().find(" - OK (all previous passes OK)"), std::string::npos)
            << "the passes went on from the event loop: " << dialog.status();
    });
    find<QPushButton>(&page, PropPageJtagDevices::IdTest)->click();
    // Nothing pending means that the prepared answer was used, so the dialog really opened.
    EXPECT_EQ(Responder::instance().pending(), 0u);
    EXPECT_TRUE(b.chainFree()) << "the access was closed before the dialog";

    // The settings outlive the opening; the check boxes but "Negate Pattern" are cleared on opening.
    Responder::instance().answerDialog(QDialog::Rejected, [&](QDialog& d) {
        EXPECT_EQ(find<QComboBox>(&d, JtagTestAdvanced::IdPattern)->currentIndex(), 2);
        EXPECT_EQ(static_cast<JtagTestAdvanced&>(d).status(), prefix + "Not tested");
    });
    // This is a new opening from the same page. Pattern index 2, chosen in the first one, must
    // still be selected although that dialog was cancelled.
    find<QPushButton>(&page, PropPageJtagDevices::IdTest)->click();
    EXPECT_EQ(Responder::instance().pending(), 0u);
}

// Here the dialog is shown directly and not modally, so the test can click and check in sequence.
// No clock text is passed in, and the status has no prefix.
TEST(UOrvJtagScanTest, StopDefaultsAndRefusals) {
    Bench b({4});
    JtagTestAdvanced dialog(nullptr);
    dialog.jtag = &b.jtag;
    dialog.show();
    EXPECT_EQ(dialog.status(), "Not tested");
    auto* test = find<QPushButton>(&dialog, JtagTestAdvanced::IdTest);
    find<QCheckBox>(&dialog, JtagTestAdvanced::IdNegate)->setChecked(true);
    find<QComboBox>(&dialog, JtagTestAdvanced::IdBits)->setCurrentIndex(2);
    test->click();
    EXPECT_EQ(dialog.status(), "1 device, Pass #1 - OK");
    // The same button starts and stops. Stopping takes effect in the event loop, so the end of the
    // run is awaited before the button text and the chain are checked.
    test->click();
    EXPECT_TRUE(processUntil([&] { return !dialog.isRunning(); }));
    EXPECT_EQ(test->text(), "Test");
    EXPECT_TRUE(dialog.isVisible()) << "Stop leaves the dialog open";
    EXPECT_TRUE(b.chainFree());

    find<QPushButton>(&dialog, JtagTestAdvanced::IdDefaults)->click();
    EXPECT_FALSE(find<QCheckBox>(&dialog, JtagTestAdvanced::IdNegate)->isChecked());
    EXPECT_EQ(find<QComboBox>(&dialog, JtagTestAdvanced::IdBits)->currentIndex(), 0);

    // With the stuck line and Stop on Error, the first pass ends the run within the click, so
    // isRunning() is already false when it returns.
    b.controller.setTdoStuck(1);
    find<QCheckBox>(&dialog, JtagTestAdvanced::IdStopOnError)->setChecked(true);
    test->click();
    EXPECT_FALSE(dialog.isRunning()) << "Stop on Error ended the run at its first pass";
    EXPECT_EQ(dialog.status(), "Pass #1 - FAILED: TDO does not change (always 1)");
    // -1 frees the line again, so the refusal below is not mixed up with a stuck TDO.
    b.controller.setTdoStuck(-1);

    dialog.jtag = nullptr;
    // The refusal is shown in a message box, which needs its answer prepared before the click. The
    // dialog must then be idle, so that reject() closes it at once.
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.text, "No access to JTAG");
        return platform::AnswerOk;
    });
    test->click();
    EXPECT_FALSE(dialog.isRunning());
    EXPECT_EQ(Responder::instance().pending(), 0u);
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

// The bytes are passed by reference and carry over from one dialog to the next: 0xFF and 0x80
// become 0xF7 and 0x83 in the first, and the later ones must leave them so.
TEST(UOrvJtagPinDialogs, PinRowsAndButtons) {
    uint8_t pins = 0xFF, extra = 0x80;
    Responder::instance().answerDialog([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Set JTAG pins");
        // Buttons 1 and 2 accept and reject, whatever their text. The texts follow the flag after
        // the list of lines: "Set" and "Done" when it is true, "Done" and "Cancel" when it is
        // false.
        EXPECT_EQ(find<QPushButton>(&d, 1)->text(), "Set");
        EXPECT_EQ(find<QPushButton>(&d, 2)->text(), "Done");
        EXPECT_TRUE(find<QRadioButton>(&d, PinsSetDlg::IdFirstHigh)->isChecked());
        EXPECT_EQ(find<QLabel>(&d, PinsSetDlg::IdFirstLabel)->text(), "DBGRQ");
        // Row ids count on from the first one, so row 6 is the third extra line. Two lines were
        // passed in, and its buttons and label stay hidden.
        EXPECT_FALSE(find<QRadioButton>(&d, PinsSetDlg::IdFirstLow + 6)->isVisible())
            << "no third extra line";
        EXPECT_FALSE(find<QLabel>(&d, PinsSetDlg::IdFirstLabel + 2)->isVisible());
        // TRST low clears 0x08 and turns 0xFF into 0xF7. The two extra lines set 0x01 and 0x02,
        // and 0x80 becomes 0x83 with its upper bit kept.
        find<QRadioButton>(&d, PinsSetDlg::IdFirstLow)->click();      // TRST
        find<QRadioButton>(&d, PinsSetDlg::IdFirstHigh + 4)->click(); // DBGRQ
        find<QRadioButton>(&d, PinsSetDlg::IdFirstHigh + 5)->click(); // EMU1
        find<QPushButton>(&d, 1)->click();
    });
    EXPECT_TRUE(editJtagPins(nullptr, "Set JTAG pins", pins, extra, {{0x01, "DBGRQ"}, {0x02, "EMU1"}}, true));
    EXPECT_EQ(pins, 0xF7);
    EXPECT_EQ(extra, 0x83);

    Responder::instance().answerDialog([](QDialog& d) {
        EXPECT_EQ(find<QPushButton>(&d, 1)->text(), "Done");
        EXPECT_EQ(find<QPushButton>(&d, 2)->text(), "Cancel");
        EXPECT_FALSE(find<QRadioButton>(&d, PinsSetDlg::IdFirstLow)->isEnabled()) << "locked";
        find<QPushButton>(&d, 1)->click();
    });
    // The last argument locks the rows. Accepting still returns true, and the bytes come back as
    // they went in.
    EXPECT_TRUE(editJtagPins(nullptr, "Power-up state", pins, extra, {{0x01, "EMU0"}}, false, true));
    EXPECT_EQ(pins, 0xF7);
    EXPECT_EQ(extra, 0x83);

    Responder::instance().answerDialog([](QDialog& d) {
        // Setting TRST high would change 0xF7 to 0xFF if it were stored, so the unchanged byte
        // proves that Cancel drops the choice.
        find<QRadioButton>(&d, PinsSetDlg::IdFirstHigh)->click();
        find<QPushButton>(&d, 2)->click();
    });
    EXPECT_FALSE(editJtagPins(nullptr, "Power-up state", pins, extra, {}, false));
    EXPECT_EQ(pins, 0xF7) << "Cancel keeps the bytes";

    Responder::instance().answerDialog([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Select File Format to be Used");
        EXPECT_TRUE(find<QRadioButton>(&d, LoadSaveFormatDlg::IdFirstFormat)->isChecked());
        // The radio buttons follow the order of the formats, so the third one returns index 2. A
        // cancelled dialog returns -1, which cannot be mistaken for an index.
        find<QRadioButton>(&d, LoadSaveFormatDlg::IdFirstFormat + 2)->click();
        EXPECT_EQ(find<QPushButton>(&d, 1)->text(), "Next >");
        find<QPushButton>(&d, 1)->click();
    });
    EXPECT_EQ(chooseFileFormat(nullptr, 0), 2);
    Responder::instance().answerDialog([](QDialog& d) { find<QPushButton>(&d, 2)->click(); });
    EXPECT_EQ(chooseFileFormat(nullptr, 1), -1);
    EXPECT_EQ(LoadSaveFormatDlg::formatFilterText(3), nullptr);
}

TEST(UOrvJtagDriverPage, DefaultsWrittenOnLeaving) {
    Bench b({4});
    PropPageCCSDriver page(&b.jtag, &b.cfg, nullptr);
    page.setRecord(b.record);
    page.open();
    page.show();
    EXPECT_TRUE(find<QRadioButton>(&page, PropPageCCSDriver::IdFast)->isChecked());
    EXPECT_FALSE(find<QCheckBox>(&page, PropPageCCSDriver::IdEnableOptions)->isChecked());
    EXPECT_FALSE(find<QLineEdit>(&page, PropPageCCSDriver::IdOptions)->isEnabled());
    EXPECT_FALSE(find<QCheckBox>(&page, PropPageCCSDriver::IdUseReset)->isVisible());
    // The box is clicked on and off again: the first click must enable the options field, and the
    // second brings back the 0 that is checked after leaving the page.
    find<QCheckBox>(&page, PropPageCCSDriver::IdEnableOptions)->click();
    EXPECT_TRUE(find<QLineEdit>(&page, PropPageCCSDriver::IdOptions)->isEnabled());
    find<QCheckBox>(&page, PropPageCCSDriver::IdEnableOptions)->click();
    // Leaving the page stores the settings, even when they are all defaults. UseReset is stored
    // too, although its box is hidden.
    page.leave();
    JtagCfgRecord* ccs = b.cfg.GetRecord(b.record, "CodeComposer", 0);
    ASSERT_NE(ccs, nullptr);
    for (const char* key : {"AccessMethod", "UseReset", "EnableOptions"})
        EXPECT_EQ(b.cfg.GetLong(ccs, key, -1, 0), 0) << key;
    // The fallback "none" tells a missing key from one that was stored with an empty text.
    EXPECT_STREQ(b.cfg.GetText(ccs, "Options", "none", 0), "");

    JtagCfgRecord* other = b.cfg.AddRecord(b.cfg.GetRoot(), "JTAG", -1);
    PropPageCCSDriver unattached(nullptr, &b.cfg, nullptr);
    unattached.setRecord(other);
    unattached.open();
    // A choice other than the default is made, so there is something to store, and the missing
    // record below is due to the absent chain object.
    find<QRadioButton>(&unattached, PropPageCCSDriver::IdSlow)->setChecked(true);
    unattached.leave();
    EXPECT_EQ(b.cfg.CountKeys(other, "CodeComposer"), 0) << "without a chain object nothing is written";
}

TEST(UOrvJtagDeviceTest, RunTwiceAndRefusals) {
    Bench b({4, 46}, 0x108);
    // Two steps of 100 ns, which the log must show as 200 ns.
    b.c6x->setEmuDelay(1, 2);
    std::string log;
    Responder::instance().answerDialog([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Test Device #1 (IR length=46 bits)");
        // The test list is named by its label.
        const auto labels = d.findChildren<QLabel*>();
        // The label is found through its buddy, which ties it to the list of tests as the user
        // sees it, whatever its position in the dialog.
        const auto named = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) {
            return l->buddy() == find<QComboBox>(&d, TestDevice::IdTests);
        });
        ASSERT_NE(named, labels.end());
        EXPECT_EQ((*named)->text(), "Test:");
        for (int run = 0; run < 2; ++run) {
            // The run stops at this message box until it is answered, so one answer is prepared
            // ahead of each click.
            Responder::instance().answerMessage([](const MessageRequest& r) {
                EXPECT_EQ(r.text, "Power-cycle target now");
                return platform::AnswerOk;
            });
            find<QPushButton>(&d, TestDevice::IdRun)->click();
        }
        EXPECT_TRUE(d.isVisible());
        // The log is copied while the dialog still exists, because Done closes it and the checks
        // come after openFor() has returned.
        log = static_cast<TestDevice&>(d).log();
        find<QPushButton>(&d, TestDevice::IdDone)->click();
    });
    EXPECT_TRUE(TestDevice::openFor(nullptr, &b.jtag, &b.cfg, b.record, 1));
    EXPECT_EQ(Responder::instance().pending(), 0u);
    std::size_t first = log.find("Running: Test for TMS320C621x/C71x devices.\r\n");
    ASSERT_NE(first, std::string::npos);
    // The search starts one character after the first match, so it finds the heading of the second
    // run and shows that the first log was kept.
    EXPECT_NE(log.find("Running: ", first + 1), std::string::npos) << "a second run appends its log";
    EXPECT_NE(log.find("  Timing EMU1 raise = 200 ns\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ID = 0x1234567f\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("** Strap Mode\r\n"), std::string::npos) << log;
    EXPECT_FALSE(b.jtag.IsDeviceOpen(1)) << "the device is closed after the dialog";

    // A refusal shows a message and no dialog. openFor() returns false, and the empty queue proves
    // that the message appeared.
    auto refused = [&](int device, const std::string& text) {
        Responder::instance().answerMessage([=](const MessageRequest& r) {
            EXPECT_EQ(r.text, text);
            EXPECT_EQ(r.caption, "Test Device");
            return platform::AnswerOk;
        });
        EXPECT_FALSE(TestDevice::openFor(nullptr, &b.jtag, &b.cfg, b.record, device));
        EXPECT_EQ(Responder::instance().pending(), 0u);
    };
    refused(0, "Only testing for C6x1x (IR length = 46 bits) is implemented now");
    // With the two devices already there the chain has 102 entries, so device 1, which could be
    // tested before, is now refused for the count.
    for (int i = 0; i < 100; ++i)
        b.cfg.SetLong(b.cfg.AddRecord(b.record, "Device", -1), "IRLength", 46, 0);
    refused(1, "Too many devices in the JTAG chain (at most 100 can be tested)");
}

} // namespace
