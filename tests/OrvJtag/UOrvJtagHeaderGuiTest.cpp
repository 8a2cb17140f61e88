// The header and clock pages and the configuration files of the devices page, driven as a user would
// under the offscreen platform, over a chain object on a simulated chain or on none.
#include "ChainBench.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/UOrvJtag/JtagConfigFiles.h"
#include "OrvJtag/UOrvJtag/JtagHeaderRules.h"
#include "OrvJtag/UOrvJtag/JtagTestAdvanced.h"
#include "OrvJtag/UOrvJtag/LoadSaveFormatDlg.h"
#include "OrvJtag/UOrvJtag/PinsSetDlg.h"
#include "OrvJtag/UOrvJtag/PropPageJtagDevices.h"
#include "OrvJtag/UOrvJtag/PropPageJtagHeader.h"
#include "OrvJtag/UOrvJtag/PropPageJtagHeaderSmall.h"
#include "OrvJtag/UOrvJtag/UOrvJtagPropSheet.h"
#include "TempFolder.h"
#include "TextFiles.h"
#include "UOrvJtagGuiSteps.h"

#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using jtagchain::ChainBench;
using platform::MessageRequest;
using ui::Responder;
using namespace jtag_header;

// A chain object whose database holds one configuration with its "JTAG" record; on a simulated chain
// when devices are given.
struct HeaderGuiBench {
    TempFolder folder;
    ChainBench chain;
    OrvJtag jtag;
    IOrvJtagCfg* cfg;
    JtagCfgRecord* record;
    QWidget window;
    // Builds the database and shows the window, but makes no page; the benches derived from it
    // each add their own. Without IR lengths the chain object has no link.
    explicit HeaderGuiBench(const std::vector<int>& irLengths = {}) {
        if (!irLengths.empty()) {
            chain.addDevices(irLengths);
            jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(chain.link.asInterface()));
        }
        cfg = reinterpret_cast<IOrvJtagCfg*>(jtag.AcquireInterface("IOrvJtagCfg"));
        static_cast<OrvJtagCfg*>(cfg)->ParamSet("RootDir", folder.path().c_str());
        record = cfg->AddRecord(cfg->NewConfiguration(-1, nullptr, "Board"), "JTAG", 0);
        record = cfg->GetRecord(cfg->FindConfiguration("Board"), "JTAG", 0);
        // Empties the record, so that a test starts with just the keys it sets itself. The test of
        // the defaults depends on PinDefaults being absent here.
        cfg->RemoveKey(record, "*", -1);
        window.resize(900, 700);
        window.show();
    }
    // The odd fallback cannot be mistaken for a value the tests store, so a missing key shows up
    // as a failed comparison.
    long number(const char* key) { return cfg->GetLong(record, key, -12345, 0); }
};

struct HeaderBench : HeaderGuiBench {
    // A member of the derived bench, so it is deleted before the window in the base; otherwise the
    // window would delete the page as its child and the pointer would do so again.
    std::unique_ptr<PropPageJtagHeader> page;
    // Without withJtag the page gets a null chain object although the bench still has one, which
    // separates "no object" from "an object without a link".
    explicit HeaderBench(const std::vector<int>& irLengths = {}, bool withJtag = true)
        : HeaderGuiBench(irLengths) {
        page = std::make_unique<PropPageJtagHeader>(
            PropPageJtagHeader::Setup{withJtag ? &jtag : nullptr, cfg, record, false}, &window);
        page->resize(860, 660);
        page->show();
    }
    QRadioButton* radio(int id) { return control<QRadioButton>(page.get(), id); }
    // Qt emits activated only for choices made by the user, so the helper emits it after setting
    // the index; the page would otherwise not react to the new header.
    void chooseHeader(int index) {
        auto* header = control<QComboBox>(page.get(), PropPageJtagHeader::IdHeader);
        header->setCurrentIndex(index);
        Q_EMIT header->activated(index);
    }
};

// Four cases on four kinds of record: an empty one that gets the defaults, an edit out of range, a
// record that already names its header, and a page without a chain object.
TEST(UOrvJtagHeaderPage, DefaultsAndTheSeventeenKeys) {
    HeaderBench b;
    b.page->open();
    EXPECT_EQ(b.page->values()[JtagSpeed], 10000) << "a record without PinDefaults takes the defaults";
    EXPECT_EQ(b.page->status(), "Clock: Not tested, TRST/Reset: Not tested");
    EXPECT_TRUE(b.radio(PropPageJtagHeader::ClockRadioIds[4])->isChecked()) << "10MHz (default)";
    EXPECT_EQ(control<QLineEdit>(b.page.get(), PropPageJtagHeader::IdInitDelay)->text(), "200");
    ASSERT_TRUE(b.page->leave());
    // Leaving writes every key, those the user never touched included, so the record is complete
    // from then on.
    for (int k = 0; k < KeyCount; ++k)
        EXPECT_EQ(b.cfg->HasKey(b.record, keyName(static_cast<Key>(k))), 1) << keyName(static_cast<Key>(k));
    // Pin values are stored as hexadecimal text and the speed as decimal text, and both are
    // checked as written rather than as numbers.
    EXPECT_STREQ(b.cfg->GetText(b.record, "XPinFixedValue", "", 0), "0x3E");
    EXPECT_STREQ(b.cfg->GetText(b.record, "JtagSpeed", "", 0), "10000");

    // An edit outside its range keeps the user on the page, and nothing more is written.
    b.cfg->SetLong(b.record, "ResetTime", 100, 0);
    // One more than the largest value allowed, so the check is made at the edge of the range.
    control<QLineEdit>(b.page.get(), PropPageJtagHeader::IdResetTime)->setText("10000");
    expectMessage("Please enter an integer between 0 and 9999.", "");
    EXPECT_FALSE(b.page->leave());
    // The 100 was put into the record by the test itself; the refused 10000 has not replaced it.
    EXPECT_EQ(b.number("ResetTime"), 100);

    // Defaults keep the header of the record.
    HeaderBench ti;
    ti.cfg->SetLong(ti.record, "JtagHeader", 1, 0);
    ti.page->open();
    // The other values come from the defaults for this header and not from those for header 0,
    // which is why XPinReset is 0 here.
    EXPECT_EQ(control<QComboBox>(ti.page.get(), PropPageJtagHeader::IdHeader)->currentText(), "TI 14 pin");
    EXPECT_EQ(ti.page->values()[XPinReset], 0);

    // Without a chain object nothing is written.
    HeaderBench none({}, false);
    none.page->open();
    // There is nothing to save, and that does not keep the user on the page.
    EXPECT_TRUE(none.page->leave());
    EXPECT_EQ(none.cfg->HasKey(none.record, "PinDefaults"), 0);
}

// Switches between two headers and then overrides their default pin functions, checking the radios
// against the values behind them at each step.
TEST(UOrvJtagHeaderPage, HeaderRowsAndRadios) {
    HeaderBench b;
    b.page->open();
    using P = PropPageJtagHeader;
    // "TI 14 pin": EMU0 and EMU1 pulled up, no CPU reset line.
    b.chooseHeader(1);
    EXPECT_EQ(control<QLabel>(b.page.get(), P::IdRowLabel1)->text(), "EMU0");
    // The first index of RowRadioIds is the row and the second the function: 1 is pulled up, 2
    // driven low and 3 the CPU reset.
    EXPECT_TRUE(b.radio(P::RowRadioIds[0][1])->isChecked());
    EXPECT_TRUE(b.radio(P::RowRadioIds[1][1])->isChecked());
    // Both headers used here have two extra pins, so the third row is not shown.
    EXPECT_FALSE(b.radio(P::RowRadioIds[2][0])->isVisible());
    // The box is off and also cleared, so that no CPU reset stays set for a header that has no
    // line for it.
    EXPECT_FALSE(control<QCheckBox>(b.page.get(), P::IdCpuResets)->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(b.page.get(), P::IdCpuResets)->isChecked());
    EXPECT_EQ(b.page->values()[XPinReset], 0);
    EXPECT_FALSE(b.radio(P::IdTrst0)->isEnabled()) << "default functions cannot be changed";

    // "ARM 20 pin": nSRTS is the CPU reset, DBGRQ driven low, TRST by the debugger, TCK pulses low.
    b.chooseHeader(0);
    EXPECT_EQ(control<QLabel>(b.page.get(), P::IdRowLabel1 + 1)->text(), "DBGRQ");
    EXPECT_TRUE(b.radio(P::RowRadioIds[0][3])->isChecked());
    EXPECT_TRUE(b.radio(P::RowRadioIds[1][2])->isChecked());
    EXPECT_TRUE(b.radio(P::IdTrst0)->isChecked());
    EXPECT_TRUE(b.radio(P::IdTckLow)->isChecked());

    // DBGRQ as CPU reset: nSRTS gives it up and is pulled up in the emulator.
    click(b.page.get(), P::IdPinDefaults);
    // Clicking the pin defaults away is what frees the radios; while it was set they were
    // disabled.
    ASSERT_TRUE(b.radio(P::RowRadioIds[1][3])->isEnabled());
    b.radio(P::RowRadioIds[1][3])->click();
    // Bit 0x01 belongs to DBGRQ and bit 4 to nSRTS. Only one line can be the CPU reset, so
    // choosing it for DBGRQ takes it from nSRTS. That pin then has its bit set in the mask,
    // meaning fixed, and in the value, meaning high.
    EXPECT_EQ(b.page->values()[XPinReset], 0x01);
    EXPECT_TRUE(b.radio(P::RowRadioIds[0][1])->isChecked());
    EXPECT_EQ(b.page->values()[XPinFixedMask] & 4, 4);
    EXPECT_EQ(b.page->values()[XPinFixedValue] & 4, 4);

    // The reset boxes keep a click; TRST driven low takes "TRST resets JTAG" away.
    click(b.page.get(), P::IdCpuResets);
    EXPECT_EQ(b.page->values()[TrstMode], 3);
    b.radio(P::IdTrst2)->click();
    // With TRST held low the question whether it resets JTAG no longer arises, so the box is
    // disabled and TrstMode goes from 3 to 2.
    EXPECT_FALSE(control<QCheckBox>(b.page.get(), P::IdTrstResets)->isEnabled());
    EXPECT_EQ(b.page->values()[TrstMode], 2);
    ASSERT_TRUE(b.page->leave());
    EXPECT_EQ(b.number("TrstMode"), 2);
    EXPECT_EQ(b.number("XPinReset"), 1);
}

// Covers the three ways a clock gets into the page: from the record, from a radio button and typed
// into the list.
TEST(UOrvJtagHeaderPage, ClockChoices) {
    HeaderBench b;
    // With PinDefaults present the page takes the values of the record; without it the 7500 below
    // would give way to the default of 10000.
    b.cfg->SetLong(b.record, "PinDefaults", 1, 0);
    b.cfg->SetLong(b.record, "JtagSpeed", 7500, 0);
    b.page->open();
    auto* clock = control<QComboBox>(b.page.get(), PropPageJtagHeader::IdClock);
    EXPECT_EQ(clock->currentText(), "7.5MHz");
    // No radio button stands for 7500 kHz, so none of them is checked and the list stays enabled
    // to show it.
    for (int id : PropPageJtagHeader::ClockRadioIds)
        EXPECT_FALSE(b.radio(id)->isChecked()) << id;
    EXPECT_TRUE(clock->isEnabled());

    b.radio(PropPageJtagHeader::ClockRadioIds[5])->click();
    EXPECT_EQ(b.page->values()[JtagSpeed], 3000);
    // A radio button with a fixed clock settles the speed alone, so the list is disabled until
    // "Other:" is chosen.
    EXPECT_FALSE(clock->isEnabled());

    // A clock typed under "Other:" is kept when the field is left; a text that is no clock is not.
    b.radio(PropPageJtagHeader::IdClockOther)->click();
    ASSERT_TRUE(clock->isEnabled());
    // Typing alone changes nothing; the page reads the text when the field is left, so the test
    // emits editingFinished by hand. "2.5MHz" becomes 2500.
    clock->setEditText("2.5MHz");
    Q_EMIT clock->lineEdit()->editingFinished();
    EXPECT_EQ(b.page->values()[JtagSpeed], 2500);
    EXPECT_EQ(clock->currentText(), "2.5MHz");
    clock->setEditText("fast");
    Q_EMIT clock->lineEdit()->editingFinished();
    // The value and the text both go back to the last good clock, so the field never shows
    // something other than what will be stored.
    EXPECT_EQ(b.page->values()[JtagSpeed], 2500);
    EXPECT_EQ(clock->currentText(), "2.5MHz");
    ASSERT_TRUE(b.page->leave());
    EXPECT_EQ(b.number("JtagSpeed"), 2500);
}

// Shows one set of pins in three places: as text, in the pin dialog and in the picture, with the
// simulated controller telling what really reached the hardware.
TEST(UOrvJtagHeaderPage, PowerUpStateAndPicture) {
    HeaderBench b({4});
    b.page->open();
    // Six pins and all of them high: the four JTAG outputs, then the two extra pins of this
    // header.
    EXPECT_EQ(
        control<QPlainTextEdit>(b.page.get(), PropPageJtagHeader::IdPowerUpText)->toPlainText().toStdString(),
        "TRST:1      TMS:1      TDI:1      TCK:1      nSRTS:1      DBGRQ:1      ");
    // The pin dialog shows the stored state with the header's two extra rows, and is closed as it is.
    Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "PowerUp State");
        // The rows count from 0, so 5 is the sixth and last pin of this header and 6 belongs to a
        // row that must stay hidden.
        EXPECT_TRUE(ui::findControl<QRadioButton>(&d, PinsSetDlg::IdFirstHigh + 5)->isVisible());
        EXPECT_FALSE(ui::findControl<QRadioButton>(&d, PinsSetDlg::IdFirstHigh + 6)->isVisible());
    });
    expectMessage("Do you want to set power-up pins?", "About to set power-up pins", platform::AnswerYes);
    // Accepting the dialog is not enough to send anything; the question queued above comes next,
    // and only Yes sends the state to the controller.
    click(b.page.get(), PropPageJtagHeader::IdEditPins);
    // All bits set, matching the ones in the text above.
    EXPECT_EQ(b.chain.controller.parameter(3), 0xFF);

    // Double clicks on the picture: TDO is only read, TCK toggles on the chain and in the picture.
    auto* view = control<QWidget>(b.page.get(), PropPageJtagHeader::IdPicture);
    const ProbePicture& p = b.page->picture();
    // The coordinates below are taken from the picture, so the test stops here if there is none.
    ASSERT_TRUE(p.drawn);
    // The event goes straight to the picture control. The position is given both within the
    // control and on the screen, as the constructor of QMouseEvent wants it.
    auto doubleClick = [&](int x, int y) {
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(x, y), view->mapToGlobal(QPointF(x, y)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    expectMessage("This is not an output pin.", "");
    // Position 6 in the left column is TDO, an input, so the click brings a box and drives
    // nothing.
    doubleClick(p.leftColumn, p.firstRow + 6 * p.pitch);
    EXPECT_EQ(Responder::instance().pending(), 0u);
    // Bit 0x04 of the pins is TCK. The level before the click is kept because the test checks for
    // a change and not for a certain level.
    int tckBefore = b.chain.controller.pins() & 0x04;
    doubleClick(p.leftColumn, p.firstRow + 4 * p.pitch);
    EXPECT_NE(b.chain.controller.pins() & 0x04, tckBefore);
    // Asked for again after the click, so that the circle is the one for the new level.
    const PictureCircle& tck = b.page->picture().circles[4];
    // The click has inverted the pin: if TCK was high it is low now and drawn white, if it was low
    // it is high now and drawn black.
    EXPECT_EQ(tck.fill, tckBefore ? PictureCircle::White : PictureCircle::Black);
    // One look at what the control shows: the TCK circle is painted as the model says. Its label is drawn
    // across it in whatever font the machine has, so the fill is what most of its inside shows.
    QImage image = view->grab().toImage();
    const QColor fill = tckBefore ? QColor(Qt::white) : QColor(Qt::black);
    int inside = 0, filled = 0;
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
            if (dx * dx + dy * dy <= 25) {
                // The offsets within radius 5 make 81 points, so at least 41 of them must have the
                // fill colour.
                ++inside;
                filled += image.pixelColor(tck.x + dx, tck.y + dy) == fill;
            }
    EXPECT_GT(2 * filled, inside) << filled << " of " << inside << " pixels show the fill";

    b.chooseHeader(6);
    EXPECT_FALSE(b.page->picture().drawn) << "the ETM header has no picture";
}

// Two different reasons for having no access: a page without a chain object, and a page that is
// locked although the chain is linked and working.
TEST(UOrvJtagHeaderPage, NoAccessTexts) {
    HeaderBench b({}, false);
    b.page->open();
    // Each button is paired with its own text; the two tests share one, while setting pins has
    // another.
    expectMessage("No access to JTAG - cannot execute the test", "");
    click(b.page.get(), PropPageJtagHeader::IdTestClock);
    expectMessage("No access to JTAG - cannot execute the test", "");
    click(b.page.get(), PropPageJtagHeader::IdDetect);
    expectMessage("NO access to JTAG - cannot set pins", "");
    click(b.page.get(), PropPageJtagHeader::IdSetPins);
    EXPECT_EQ(Responder::instance().pending(), 0u);

    // The page made by the bench is replaced by one whose last setup value locks it, over the same
    // record and the same linked chain.
    HeaderBench locked({4});
    locked.page = std::make_unique<PropPageJtagHeader>(
        PropPageJtagHeader::Setup{&locked.jtag, locked.cfg, locked.record, true}, &locked.window);
    locked.page->open();
    EXPECT_EQ(locked.page->status(), "No access to JTAG - certain functions/buttons are disabled.");
    EXPECT_FALSE(control<QPushButton>(locked.page.get(), PropPageJtagHeader::IdSetPins)->isEnabled());
    // While a debugging session holds the hardware the power-up state is kept but not sent.
    Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
        ui::findControl<QRadioButton>(&d, PinsSetDlg::IdFirstLow + 1)->click(); // TMS low
    });
    // Accepting the pin dialog leads to two boxes: the question, and after Yes the refusal. The
    // edit is not lost through that refusal.
    expectMessage("Do you want to set power-up pins?", "About to set power-up pins", platform::AnswerYes);
    expectMessage("NO access to JTAG - cannot set pins", "");
    click(locked.page.get(), PropPageJtagHeader::IdEditPins);
    // TMS is pin 1, so setting it low clears bit 0x02: 0xFF becomes 0xFD.
    EXPECT_EQ(locked.page->values()[PinPowerUp], 0xFD);
    // The list of writes is checked and not just the value, so even a write of the same state
    // would be noticed.
    EXPECT_TRUE(locked.chain.controller.parameterWrites().empty());
}

// Runs the clock test on a good chain, then breaks the chain and runs both tests again.
TEST(UOrvJtagHeaderPage, ClockAndResetTestsOnTheChain) {
    HeaderBench b({4, 5});
    b.page->open();
    // No answer is queued for this click: on this page a passed clock test only changes the status
    // line, and an unexpected box would fail the test.
    click(b.page.get(), PropPageJtagHeader::IdTestClock);
    EXPECT_EQ(b.page->status(), "Clock: 10MHz, TRST/Reset: Not tested");
    // Holds TDO at 1, so the pattern sent through the chain cannot come back; the message names
    // the stuck level.
    b.chain.controller.setTdoStuck(1);
    expectMessage("Failed - TDI pattern does not match (TDO pin is always 1)", "JTAG clock test failed");
    click(b.page.get(), PropPageJtagHeader::IdTestClock);
    // A failed test leaves the chosen clock as it was.
    EXPECT_EQ(b.page->values()[JtagSpeed], 10000);
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "TRST/Reset test failed");
        return platform::AnswerOk;
    });
    click(b.page.get(), PropPageJtagHeader::IdDetect);
    EXPECT_EQ(b.page->status(), "Clock: 10MHz, TRST/Reset: test failed");
}

// The reset test on a target that answers, then pins driven directly from the dialog.
TEST(UOrvJtagHeaderPage, ResetTestAndSetPinsNow) {
    HeaderBench b({4});
    // The target holds its reset line high.
    b.chain.controller.setExtraPinInputs(0x04);
    b.page->open();
    // Only a part of the text is compared: the report must mention the TRST pin, and the rest is
    // free to change.
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "TRST/Reset tested OK");
        EXPECT_NE(r.text.find("TRST pin"), std::string::npos) << r.text;
        return platform::AnswerOk;
    });
    click(b.page.get(), PropPageJtagHeader::IdDetect);
    EXPECT_EQ(b.page->status(), "Clock: Not tested, TRST/Reset: tested OK");

    // "Set" drives TRST low at once; the dialog comes back on what was set and is closed.
    Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
        // Row 0 of the dialog is TRST. Unlike the power-up state, the pins set here take effect at
        // once and without a question.
        EXPECT_EQ(d.windowTitle(), "Set Pins");
        ui::findControl<QRadioButton>(&d, PinsSetDlg::IdFirstLow)->click();
    });
    // The dialog is opened a second time after pins were set, so two answers are needed; rejecting
    // this one ends the round.
    Responder::instance().answerDialog(QDialog::Rejected, [](QDialog& d) {
        EXPECT_TRUE(ui::findControl<QRadioButton>(&d, PinsSetDlg::IdFirstLow)->isChecked());
    });
    click(b.page.get(), PropPageJtagHeader::IdSetPins);
    EXPECT_EQ(Responder::instance().pending(), 0u);
    // Bit 0x08 of the pins is TRST, read at the controller, so the change has really gone down the
    // chain.
    EXPECT_EQ(b.chain.controller.pins() & 0x08, 0) << "TRST driven low";
}

// ---- the short page

struct SmallBench : HeaderGuiBench {
    // The holder owns the page; the pointer below is the same object under its own type and must
    // not be deleted.
    std::unique_ptr<QWidget> holder;
    PropPageJtagHeaderSmall* page = nullptr;
    explicit SmallBench(const std::vector<int>& irLengths = {}) : HeaderGuiBench(irLengths) {
        // The page is made by its class name, as a sheet would make it, with the setup in the
        // order chain object, database, record, help document and lock.
        holder.reset(createJtagPage("PropPageJtagHeaderSmall", {&jtag, cfg, record, "", false}, &window));
        page = static_cast<PropPageJtagHeaderSmall*>(holder.get());
        page->show();
    }
};

// Checks which pages can be made by name, how the short page looks without hardware, and what it
// writes on leaving.
TEST(UOrvJtagHeaderSmall, CreatedByNameAndStoresItsOwnIndex) {
    HeaderGuiBench b;
    // The full header page is not made by name, and the result is then null.
    EXPECT_EQ(createJtagPage("PropPageJtagHeader", {}, &b.window), nullptr);
    SmallBench s;
    ASSERT_NE(s.page, nullptr);
    s.cfg->SetLong(s.record, "JtagSpeed", 7500, 0);
    s.page->open();
    EXPECT_EQ(s.page->results(), "No JTAG - cannot test");
    EXPECT_EQ(control<QLineEdit>(s.page, PropPageJtagHeaderSmall::IdStatus)->text(),
              "No access to JTAG - some functions disabled");
    // 7500 kHz has no radio button of its own, so the page chooses "Other" and shows the clock in
    // the list.
    EXPECT_TRUE(control<QRadioButton>(s.page, PropPageJtagHeader::IdClockOther)->isChecked());
    EXPECT_EQ(control<QComboBox>(s.page, PropPageJtagHeaderSmall::IdClock)->currentText(), "7.5MHz");
    auto* header = control<QComboBox>(s.page, PropPageJtagHeaderSmall::IdHeader);
    header->setCurrentIndex(1);
    Q_EMIT header->activated(1);
    // The list of this page is not that of the full header page: index 1 is "ARM 14 pin " here,
    // with a blank at its end, and "TI 14 pin" there. What is stored is the index in this page's
    // own list.
    EXPECT_EQ(header->currentText(), "ARM 14 pin ");
    ASSERT_TRUE(s.page->leave());
    EXPECT_EQ(s.number("JtagHeader"), 1);
    // The clock was not touched and comes out of the page as it went in.
    EXPECT_EQ(s.number("JtagSpeed"), 7500);
}

// Three runs on one page: all ten passes, a run ended by Stop and a run ended by a failure.
TEST(UOrvJtagHeaderSmall, TenPassesAndStop) {
    SmallBench s({4});
    s.page->open();
    EXPECT_EQ(s.page->results(), "Not tested");
    auto* kind = control<QComboBox>(s.page, PropPageJtagHeaderSmall::IdTestKind);
    // Entry 1 of the list stands for ten passes.
    kind->setCurrentIndex(1);
    expectMessage("TESTED CLOCK: 10MHz\n1 device on the JTAG chain", "JTAG clock test PASSED");
    click(s.page, PropPageJtagHeaderSmall::IdTestClock);
    // The click returns while the test is still going; the other passes need the event loop, which
    // the loop below turns by hand.
    EXPECT_TRUE(s.page->isTesting());
    while (s.page->isTesting())
        QCoreApplication::processEvents();
    EXPECT_EQ(s.page->results(), "Pass #10 - OK");
    EXPECT_EQ(Responder::instance().pending(), 0u);

    // A second press stops the test after the pass it is in.
    kind->setCurrentIndex(2);
    // Only the caption is checked, as a test stopped after good passes counts as passed.
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "JTAG clock test PASSED");
        return platform::AnswerOk;
    });
    auto started = std::chrono::steady_clock::now();
    click(s.page, PropPageJtagHeaderSmall::IdTestClock);
    EXPECT_EQ(control<QPushButton>(s.page, PropPageJtagHeaderSmall::IdTestClock)->text(), "Stop");
    QCoreApplication::processEvents();
    // The same button, now labelled "Stop". The pass under way is finished first, so the loop
    // below is still needed.
    click(s.page, PropPageJtagHeaderSmall::IdTestClock);
    while (s.page->isTesting())
        QCoreApplication::processEvents();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(Responder::instance().pending(), 0u);

    // A failure ends the passes at once.
    kind->setCurrentIndex(1);
    s.chain.controller.setTdoStuck(1);
    expectMessage("Failed - TDI pattern does not match (TDO pin is always 1)", "JTAG clock test failed");
    // The box is shown once although ten passes were asked for; the first bad pass ends the run.
    click(s.page, PropPageJtagHeaderSmall::IdTestClock);
    while (s.page->isTesting())
        QCoreApplication::processEvents();
    EXPECT_EQ(s.page->results(), "Test failed in pass #1");
}

// Two situations in which the page starts a test by itself: when Auto is ticked and when it is
// left with a clock that has not been tested.
TEST(UOrvJtagHeaderSmall, LeavingTestsAnUntestedClockAndAutoAsksFirst) {
    SmallBench s({4});
    s.page->open();
    auto* autoBox = control<QCheckBox>(s.page, PropPageJtagHeaderSmall::IdAuto);
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "JTAG Clock Test");
        EXPECT_NE(r.text.find("Do you want to determine JTAG clock frequency now?"), std::string::npos);
        return platform::AnswerNo;
    });
    autoBox->click();
    EXPECT_FALSE(autoBox->isChecked()) << "No clears the box";
    // After No nothing has run, so the result still says that there was no test.
    EXPECT_EQ(s.page->results(), "Not tested");

    // Two answers in order: Yes to the question, then OK to the report of the search.
    Responder::instance().answerMessage(platform::AnswerYes);
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "JTAG clock test PASSED");
        return platform::AnswerOk;
    });
    autoBox->click();
    while (s.page->isTesting())
        QCoreApplication::processEvents();
    EXPECT_EQ(s.page->results(), "Pass #1 - OK") << "one detecting pass";
    EXPECT_EQ(Responder::instance().pending(), 0u);
    // Taking the tick away asks nothing, so no answer is queued for it.
    autoBox->click();
    ASSERT_FALSE(autoBox->isChecked());

    // A clock not tested yet is tested on the way out; a failure asks, and only Yes leaves.
    s.cfg->RemoveKey(s.record, "JtagSpeed", -1);
    s.chain.controller.setTdoStuck(1);
    // Choosing another clock makes it untested again, which brings up the test on leaving. The
    // seventh radio button is 1000 kHz.
    control<QRadioButton>(s.page, PropPageJtagHeader::ClockRadioIds[6])->click();
    // The reason for the failure and the question share one box, so both lines are compared
    // together.
    const std::string asked =
        "Failed - TDI pattern does not match (TDO pin is always 1)\nDo you want to continue?";
    expectMessage(asked, "JTAG test failed", platform::AnswerNo);
    EXPECT_FALSE(s.page->leave());
    // The key was removed above, so its absence proves that the refused departure wrote nothing at
    // all.
    EXPECT_EQ(s.cfg->HasKey(s.record, "JtagSpeed"), 0) << "a page kept writes nothing";
    expectMessage(asked, "JTAG test failed", platform::AnswerYes);
    EXPECT_TRUE(s.page->leave());
    // Yes leaves in spite of the failed test, and the clock is stored although it did not pass.
    EXPECT_EQ(s.number("JtagSpeed"), 1000);
    EXPECT_EQ(Responder::instance().pending(), 0u);
}

// Agrees to everything, so that in the test below only the pages themselves can hold the sheet
// open.
bool wizardNext(int32_t, IOrvJtagCfg*, JtagCfgRecord*, int) {
    return true;
}

// In a sheet with a wizard callback the short page is left with "Next >" for the page after it; the
// sheet stays open until OK on its last page. A page that refuses keeps the sheet where it is.
TEST(UOrvJtagHeaderSmall, WizardSheetStepsToTheNextPage) {
    HeaderGuiBench b;
    UOrvJtagPropSheet sheet("Setup", &b.window);
    // Made without a parent, since it is handed to the sheet right afterwards.
    auto* page = static_cast<PropPageJtagHeaderSmall*>(
        createJtagPage("PropPageJtagHeaderSmall", {&b.jtag, b.cfg, b.record, "", false}, nullptr));
    sheet.addPage(page);
    // Captured by reference by the second page, so the test can change that page's mind while the
    // sheet is open.
    bool refuse = true;
    int opened = 0;
    // The first function runs when the page is opened, the second when it is to be left; returning
    // false there keeps the user on it.
    sheet.addPage(
        new QWidget, [&] { ++opened; }, [&] { return !refuse; });
    sheet.setWizard(5, wizardNext);
    sheet.show();
    // One button serves both purposes: it reads "Next >" while another page follows and "OK" on
    // the last one.
    auto* ok = control<QPushButton>(&sheet, 1);
    EXPECT_EQ(ok->text(), "Next >");
    auto* header = control<QComboBox>(page, PropPageJtagHeaderSmall::IdHeader);
    header->setCurrentIndex(1);
    Q_EMIT header->activated(1);
    ok->click();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.activeIndex(), 1);
    // The second page was opened when it was reached and not when it was added.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(b.number("JtagHeader"), 1) << "the short page was left with its keys written";
    ok->click();
    EXPECT_TRUE(sheet.isVisible());
    // Zero is the result of a dialog that has not been finished, so the refusal did not count as
    // Cancel.
    EXPECT_EQ(sheet.result(), 0);
    refuse = false;
    ok->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The refused OK did not open the page again.
    EXPECT_EQ(opened, 1);
}

// A clock chosen in the advanced dialog must come back to the short page and change its value, its
// list and its radio button together.
TEST(UOrvJtagHeaderSmall, AdvancedOpensTheHeaderPage) {
    SmallBench s;
    s.page->open();
    Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Advanced JTAG configuration");
        // Chooses 1000 kHz; the dialog is then accepted, and that is what carries the value back.
        ui::findControl<QRadioButton>(&d, PropPageJtagHeader::ClockRadioIds[6])->click();
    });
    click(s.page, PropPageJtagHeaderSmall::IdAdvanced);
    EXPECT_EQ(s.page->jtagSpeed(), 1000);
    EXPECT_EQ(control<QComboBox>(s.page, PropPageJtagHeaderSmall::IdClock)->currentText(), "1MHz");
    EXPECT_TRUE(control<QRadioButton>(s.page, PropPageJtagHeader::ClockRadioIds[6])->isChecked());
}

// The advanced test is a dialog and not a run of passes, and it must take over the clock the page
// shows at that moment.
TEST(UOrvJtagHeaderSmall, AdvancedTestOnTheClockShown) {
    SmallBench s({4});
    s.cfg->SetLong(s.record, "JtagSpeed", 7500, 0);
    s.page->open();
    auto* kind = control<QComboBox>(s.page, PropPageJtagHeaderSmall::IdTestKind);
    // Entry 3 opens the dialog; the text is compared as well, so a change in the order of the list
    // stops the test here.
    kind->setCurrentIndex(3);
    ASSERT_EQ(kind->currentText(), "Advanced");
    Responder::instance().answerDialog(QDialog::Rejected, [&](QDialog& d) {
        auto& test = static_cast<JtagTestAdvanced&>(d);
        // The prefix is the clock as the page writes it, with a comma and a blank after it, ready
        // to be put in front of other text.
        EXPECT_EQ(test.prefix, "7.5MHz, ");
        EXPECT_EQ(test.clockKHz, 7500);
        EXPECT_EQ(test.jtag, &s.jtag);
    });
    click(s.page, PropPageJtagHeaderSmall::IdTestClock);
    EXPECT_EQ(Responder::instance().pending(), 0u);
    // Closing the dialog leaves the page idle, with no passes running behind it.
    EXPECT_FALSE(s.page->isTesting());
}

// ---- configuration files of the devices page

struct FilesBench : HeaderGuiBench {
    std::unique_ptr<PropPageJtagDevices> page;
    // The short form is needed for the Load and Save buttons, and the configuration name matches
    // the "Board" that the definition files carry. The page is already opened here, so a test that
    // adds devices later has to open it again.
    FilesBench() {
        PropPageJtagDevices::Setup setup;
        setup.jtag = &jtag;
        setup.cfg = cfg;
        setup.record = record;
        setup.shortForm = true;
        setup.configuration = "Board";
        page = std::make_unique<PropPageJtagDevices>(setup, &window);
        page->show();
        page->open();
    }
    // The format for the next answers: 0 is a definition file, 1 a chain file, 2 an emulation
    // parameter file. It stays in force until format() is called again.
    int chosen = 0;
    void format(int index) { chosen = index; }
    // The format dialog answered with the format set, then the file dialog with the path.
    void answerFile(const std::string& path) {
        // The index is copied when the answer is queued, so a later format() does not change an
        // answer already waiting. The path below is copied too, since the caller often passes a
        // temporary.
        Responder::instance().answerDialog(QDialog::Accepted, [index = chosen](QDialog& d) {
            ui::findControl<QRadioButton>(&d, LoadSaveFormatDlg::IdFirstFormat + index)->setChecked(true);
        });
        Responder::instance().answerDialog(QDialog::Accepted, [path](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(path));
        });
    }
    // Writes to the database only; the page shows the device after its next open().
    void device(const char* name, const char* model) {
        JtagCfgRecord* d = cfg->AddRecord(record, "Device", -1);
        cfg->SetText(d, "Name", name, 0);
        cfg->SetText(d, "Model", model, 0);
        cfg->SetLong(d, "IRLength", 4, 0);
    }
    // Returns the full path, so that it can be passed straight on to answerFile.
    std::string write(const char* name, const std::string& text) {
        writeFile(folder.file(name), text);
        return folder.file(name);
    }
    // Takes the first line of each box, which is the device name, and adds a blank after it: two
    // boxes give "cpu etm ". A blank at the end is therefore part of every expected text.
    std::string boxes() {
        std::string out;
        for (int i = 0; i < page->chainModel().GetCount(); ++i)
            out +=
                page->chainModel().GetBoxText(i).substr(0, page->chainModel().GetBoxText(i).find('\n')) + " ";
        return out;
    }
};

// Goes through a load with a warning, one without, a warning answered with No and a format that
// cannot be imported.
TEST(UOrvJtagConfigFiles, LoadChainFiles) {
    FilesBench b;
    EXPECT_TRUE(control<QPushButton>(b.page.get(), PropPageJtagDevices::IdLoad)->isVisible());
    b.format(1);
    // The line starting with "+" puts etm on the same DAP as cpu, and that is what brings the
    // warning.
    b.answerFile(b.write("dap.cfg", "cpu ARM9\n+ etm ETB\n"));
    expectMessage(
        std::string("WARNING: Configuration with many devices on single DAP is not fully supported yet.\n\n"
                    "Do you want to continue loading the file?\n"),
        "Configuration Loading Warning", platform::AnswerYes);
    click(b.page.get(), PropPageJtagDevices::IdLoad);
    EXPECT_EQ(b.boxes(), "cpu etm ");

    b.answerFile(b.write("bypass.cfg", "x BYPASS\ncpu ARM9\n"));
    click(b.page.get(), PropPageJtagDevices::IdLoad);
    EXPECT_EQ(b.boxes(), "x cpu ");
    // The first device is a bypassed one, so the selection goes to the first that is not, at index
    // 1. The box model and the page must agree on it.
    EXPECT_EQ(b.page->chainModel().GetSelected(), 1);
    EXPECT_EQ(b.page->selectedDevice(), 1);

    // "No" to the warning leaves the chain as it was.
    b.answerFile(b.folder.file("dap.cfg"));
    expectMessage(
        std::string("WARNING: Configuration with many devices on single DAP is not fully supported yet.\n\n"
                    "Do you want to continue loading the file?\n"),
        "Configuration Loading Warning", platform::AnswerNo);
    click(b.page.get(), PropPageJtagDevices::IdLoad);
    // The refused file would have shown "cpu etm ", so the old names prove that the warning came
    // before the change.
    EXPECT_EQ(b.boxes(), "x cpu ");

    b.format(2);
    b.answerFile(b.write("old.par", "x\n"));
    // The file dialog is still shown for this format; the refusal comes only after a file has been
    // chosen.
    expectMessage("Emulation Parameter File import is not implemented yet.", "Configuration Loading Error");
    click(b.page.get(), PropPageJtagDevices::IdLoad);
    EXPECT_EQ(Responder::instance().pending(), 0u);
}

// A definition file replaces whole configurations, so it must be read completely before the old
// ones are given up. After a good load the page has to work on the new record, which the save at
// the end shows.
TEST(UOrvJtagConfigFiles, DefinitionFileLoadKeepsTheDatabaseUntilItIsGood) {
    FilesBench b;
    b.device("mine", "ARM9");
    b.page->open();
    b.format(0);
    // The text breaks off inside the JTAG record, after a title that does match; a loader that
    // replaced things as it read would already have done harm.
    b.answerFile(b.write("broken.td", "Configuration { Title = \"Board\"; JTAG { \n"));
    Responder::instance().answerMessage([](const MessageRequest& r) {
        EXPECT_EQ(r.caption, "Configuration Loading Error");
        return platform::AnswerOk;
    });
    click(b.page.get(), PropPageJtagDevices::IdLoad);
    EXPECT_EQ(b.boxes(), "mine ") << "a failed load leaves the configurations as they were";
    // Looked up again by name instead of using b.record, because a load may have put other records
    // in place of the old ones.
    JtagCfgRecord* again = b.cfg->GetRecord(b.cfg->FindConfiguration("Board"), "JTAG", 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(b.cfg->CountKeys(again, "Device"), 1);

    // The title is the configuration name the page was set up with, so the page can find its chain
    // in the new database.
    b.answerFile(b.write("good.td", "Configuration { Title = \"Board\"; JTAG { JtagSpeed = 500; "
                                    "Device { Name = \"theirs\"; Model = \"ARM11\"; IRLength = 5; } } }\n"));
    click(b.page.get(), PropPageJtagDevices::IdLoad);
    EXPECT_EQ(b.boxes(), "theirs ");
    EXPECT_EQ(Responder::instance().pending(), 0u);

    // What the page now edits is what a save describes and writes.
    Responder::instance().answerMessage([](const MessageRequest& r) {
        // Saving begins with a box that describes the chain; the model in it comes from the loaded
        // file and not from the device added at the start.
        EXPECT_NE(r.text.find("ARM11"), std::string::npos) << r.text;
        return platform::AnswerOk;
    });
    // The format is still 0, so this answer chooses a definition file again, now for saving.
    b.answerFile(b.folder.file("saved.td"));
    expectMessage(b.folder.file("saved.td"), "Configuration Saved");
    click(b.page.get(), PropPageJtagDevices::IdSave);
    // The saved text holds the device name from the loaded file, so the file was written from the
    // new record.
    EXPECT_NE(readFile(b.folder.file("saved.td")).find("theirs"), std::string::npos);
}

// Three saves: one stopped at the warning, one finished with an unknown model, and one in a format
// that cannot be exported.
TEST(UOrvJtagConfigFiles, SaveChainFiles) {
    FilesBench b;
    b.device("cpu", "ARM9");
    // A model no table will know, used for the error box below.
    b.device("odd", "NOSUCHCORE");
    b.page->open();
    b.format(1);
    std::string path = b.folder.file("out.cfg");
    // Each save first shows its description, so one answer for that box has to be queued ahead of
    // the format and the file.
    auto describe = [] { Responder::instance().answerMessage(platform::AnswerOk); };
    describe();
    b.answerFile(path);
    expectMessage(jtag_files::SaveWarning, "Configuration Saving Warning", platform::AnswerNo);
    click(b.page.get(), PropPageJtagDevices::IdSave);
    EXPECT_FALSE(std::filesystem::exists(path)) << "No stops the save";

    describe();
    b.answerFile(path);
    expectMessage(jtag_files::SaveWarning, "Configuration Saving Warning", platform::AnswerYes);
    // The unknown model is reported, but the file is written all the same, with name and model in
    // quotes.
    expectMessage("Unknown device type", "Configuration Saving Error");
    click(b.page.get(), PropPageJtagDevices::IdSave);
    EXPECT_NE(readFile(path).find("\"odd\" \"NOSUCHCORE\""), std::string::npos);

    b.format(2);
    describe();
    b.answerFile(b.folder.file("out.par"));
    expectMessage(jtag_files::SaveWarning, "Configuration Saving Warning", platform::AnswerYes);
    // The warning comes before the refusal, so even this format needs the Yes queued above.
    expectMessage("Emulation Parameter File export is not implemented yet.", "Configuration Saving Error");
    click(b.page.get(), PropPageJtagDevices::IdSave);
    EXPECT_EQ(Responder::instance().pending(), 0u);
}

// Two ways of having nothing to work with: a page without a database, and a database that holds no
// configuration of the user.
TEST(UOrvJtagConfigFiles, NoDatabase) {
    HeaderGuiBench b;
    PropPageJtagDevices::Setup setup;
    setup.shortForm = true;
    PropPageJtagDevices page(setup, &b.window);
    page.open();
    // Load and Save both stop at this box, and no format or file is asked for.
    expectMessage("Cannot load (no database)", "");
    click(&page, PropPageJtagDevices::IdLoad);
    expectMessage("Cannot save (no database)", "");
    click(&page, PropPageJtagDevices::IdSave);
    EXPECT_EQ(Responder::instance().pending(), 0u);

    // A database without user configurations has nothing a definition file could hold.
    OrvJtag empty;
    setup.cfg = reinterpret_cast<IOrvJtagCfg*>(empty.AcquireInterface("IOrvJtagCfg"));
    // The second chain object gets the temporary folder as well, so that its files stay out of the
    // way of other tests.
    static_cast<OrvJtagCfg*>(setup.cfg)->ParamSet("RootDir", b.folder.path().c_str());
    PropPageJtagDevices bare(setup, &b.window);
    bare.open();
    Responder::instance().answerMessage(platform::AnswerOk);
    Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
        // The first format, the definition file, is the one that has nothing to write when there
        // are no configurations.
        ui::findControl<QRadioButton>(&d, LoadSaveFormatDlg::IdFirstFormat)->setChecked(true);
    });
    std::string path = b.folder.file("none.td");
    Responder::instance().answerDialog(QDialog::Accepted, [path](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(path));
    });
    // The message comes after the file has been named, and the check below makes sure that no
    // empty file is left behind.
    expectMessage(jtag_files::NothingToSave, "Configuration Saving Error");
    click(&bare, PropPageJtagDevices::IdSave);
    EXPECT_EQ(Responder::instance().pending(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    empty.ReleaseInterface(setup.cfg);
}

// The More button opens the full header page over the same record, and accepting it writes into
// that record.
TEST(UOrvJtagConfigFiles, MoreOpensTheHeaderPage) {
    FilesBench b;
    b.cfg->SetLong(b.record, "JtagSpeed", 7500, 0);
    // Without this key the header page would show its default clock instead of the 7500 set above.
    b.cfg->SetLong(b.record, "PinDefaults", 1, 0);
    b.page->open();
    Responder::instance().answerDialog(QDialog::Accepted, [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Advanced JTAG configuration");
        auto* clock = ui::findControl<QComboBox>(&d, PropPageJtagHeader::IdClock);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->currentText(), "7.5MHz");
        // Chooses 1000 kHz, a value different from both the record and the default, so the number
        // read afterwards can only come from this click.
        ui::findControl<QRadioButton>(&d, PropPageJtagHeader::ClockRadioIds[6])->click();
    });
    click(b.page.get(), PropPageJtagDevices::IdMore);
    EXPECT_EQ(b.number("JtagSpeed"), 1000);
    EXPECT_EQ(b.number("PinDefaults"), 1);
}

} // namespace
