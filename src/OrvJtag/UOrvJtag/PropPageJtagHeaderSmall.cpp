/*
 * Offers the short form of the JTAG settings: header, clock and a clock test, with a button that
 * opens the full page on the same record. The settings live in speed, headerIndex and speedAuto,
 * which loadKeys() and saveKeys() exchange with the record. A test starts with beginTest() and
 * then calls nextPass() until it reports an end. continueTest() does this from the event loop, so
 * it can be stopped, while runClockTest() does it in a blocking loop for leave(). The test state
 * testRunning belongs to the file, so all instances of the page share it.
 */
#include "PropPageJtagHeaderSmall.h"

#include "JtagClockText.h"
#include "JtagHeaderRules.h"
#include "JtagTestAdvanced.h"
#include "PropPageJtagHeader.h"
#include "UOrvJtagPropSheet.h"
#include "interfaces/IOrvJtagUtil.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <cstring>

using namespace jtag_header;
using platform::MessageButtons;
using platform::MessageIcon;

namespace {

// One clock test of this page at a time: 0 idle, 1 running, -1 stop asked.
int testRunning = 0;

// These texts are also parsed: passesOfTestList() reads the number and looks for "second", and
// onTestClock() looks for "Advanced". Rewording an entry can change which test it runs.
const char* const TestKinds[] = {"One pass", "10 passes", "5 seconds", "Advanced"};

// The steady clock does not jump when the system time is changed. Its starting point is arbitrary,
// so only differences between two calls mean anything.
long seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PropPageJtagHeaderSmall::PropPageJtagHeaderSmall(const Setup& setup, QWidget* parent)
    : QWidget(parent), s(setup) {
    setWindowTitle("JTAG Header and Clock");
    auto* grid = new QGridLayout(this);
    statusLine = new QLineEdit(this);
    statusLine->setReadOnly(true);
    ui::setControlId(statusLine, IdStatus);
    grid->addWidget(statusLine, 0, 0, 1, 4);
    grid->addWidget(new QLabel("Header:", this), 1, 0);
    header = new QComboBox(this);
    for (const char* item : Headers)
        header->addItem(item);
    ui::setControlId(header, IdHeader);
    grid->addWidget(header, 1, 1);
    advanced = new QPushButton("Advanced ...", this);
    ui::setControlId(advanced, IdAdvanced);
    grid->addWidget(advanced, 1, 2);
    autoBox = new QCheckBox("Automatically Determine JTAG Speed", this);
    ui::setControlId(autoBox, IdAuto);
    grid->addWidget(autoBox, 2, 0, 1, 4);
    clockGroup = new QButtonGroup(this);
    for (int i = 0; i < ClockRadioCount; ++i) {
        auto* r = new QRadioButton(ClockRadios[i], this);
        // The ids come from the full page's table, so a clock radio has the same id on both pages.
        ui::setControlId(r, PropPageJtagHeader::ClockRadioIds[i]);
        clockGroup->addButton(r, i);
        grid->addWidget(r, 3 + i / 3, i % 3);
    }
    clock = new QComboBox(this);
    clock->setEditable(true);
    for (const char* item : ClockItems)
        clock->addItem(item);
    ui::setControlId(clock, IdClock);
    grid->addWidget(clock, 5, 3);
    testKind = new QComboBox(this);
    for (const char* item : TestKinds)
        testKind->addItem(item);
    ui::setControlId(testKind, IdTestKind);
    grid->addWidget(testKind, 6, 0);
    testClock = new QPushButton("Test Clock", this);
    ui::setControlId(testClock, IdTestClock);
    grid->addWidget(testClock, 6, 1);
    grid->addWidget(new QLabel("Results:", this), 7, 0);
    resultsLine = new QLineEdit(this);
    resultsLine->setReadOnly(true);
    ui::setControlId(resultsLine, IdResults);
    grid->addWidget(resultsLine, 7, 1, 1, 3);

    connect(header, &QComboBox::activated, this, [this] { refresh(); });
    connect(advanced, &QPushButton::clicked, this, [this] { onAdvanced(); });
    connect(autoBox, &QCheckBox::clicked, this, [this](bool on) { onAuto(on); });
    connect(clockGroup, &QButtonGroup::idClicked, this, [this](int index) { onClockRadio(index); });
    connect(clock, &QComboBox::activated, this, [this] { onClockEdited(); });
    connect(clock->lineEdit(), &QLineEdit::editingFinished, this, [this] { onClockEdited(); });
    connect(testClock, &QPushButton::clicked, this, [this] { onTestClock(); });
}

PropPageJtagHeaderSmall::~PropPageJtagHeaderSmall() {
    // The dialog goes first, while the page it was given is still whole.
    scanTest.reset();
    // A test still stepping from the event loop ends with the page.
    if (testRunning != 0)
        testRunning = 0;
}

bool PropPageJtagHeaderSmall::isTesting() const {
    return testRunning != 0;
}

std::string PropPageJtagHeaderSmall::results() const {
    return resultsLine->text().toStdString();
}

void PropPageJtagHeaderSmall::setResults(const std::string& text) {
    resultsLine->setText(QString::fromStdString(text));
}

void PropPageJtagHeaderSmall::loadKeys() {
    if (!s.cfg || !s.record)
        return;
    speed = static_cast<int>(s.cfg->GetLong(s.record, "JtagSpeed", speed, 0));
    headerIndex = static_cast<int>(s.cfg->GetLong(s.record, "JtagHeader", headerIndex, 0));
    speedAuto = s.cfg->GetLong(s.record, "JtagSpeedAuto", speedAuto ? 1 : 0, 0) != 0;
}

void PropPageJtagHeaderSmall::saveKeys() {
    // Saving also requires the jtag object, whereas loadKeys() asks only for the configuration and
    // the record.
    if (!s.jtag || !s.cfg || !s.record)
        return;
    s.cfg->SetLong(s.record, "JtagSpeed", speed, 0);
    s.cfg->SetLong(s.record, "JtagHeader", headerIndex, 0);
    s.cfg->SetLong(s.record, "JtagSpeedAuto", speedAuto ? 1 : 0, 0);
}

void PropPageJtagHeaderSmall::open() {
    testRunning = 0;
    loadKeys();
    // Marks the clock as untested: the value differs from any real clock, so leave() runs a test
    // unless a pass succeeds before then.
    testedSpeed = -2;
    testKind->setCurrentIndex(0);
    if (!s.noAccess) {
        // Access is assumed to be missing until the chain opens and yields a packet object. If the
        // caller has already set noAccess, the hardware is not tried at all.
        s.noAccess = true;
        if (s.jtag) {
            IOrvJtagAcc* access = s.jtag->JtagOpen();
            if (access && access->GetLow())
                s.noAccess = false;
            if (access)
                s.jtag->JtagClose();
        }
    }
    if (!s.noAccess) {
        setResults("Not tested");
    } else {
        setResults("No JTAG - cannot test");
        testClock->setEnabled(false);
        // A status text from the caller also locks the header and the Advanced button. Without one
        // they stay usable, and a general text is shown.
        if (!s.status.empty()) {
            header->setEnabled(false);
            advanced->setEnabled(false);
        } else {
            s.status = "No access to JTAG - some functions disabled";
        }
    }
    statusLine->setText(QString::fromStdString(s.status));
    // Must come before refresh(), which begins by reading the controls back and would replace the
    // loaded settings with the old control states.
    fillControls();
    refresh();
}

void PropPageJtagHeaderSmall::readControls() {
    headerIndex = header->currentIndex();
    speedAuto = autoBox->isChecked();
    clockRadio = clockGroup->checkedId();
}

void PropPageJtagHeaderSmall::fillControls() {
    header->setCurrentIndex(headerIndex >= 0 && headerIndex < header->count() ? headerIndex : 0);
    autoBox->setChecked(speedAuto);
    if (QAbstractButton* b = clockGroup->button(clockRadio))
        b->setChecked(true);
}

void PropPageJtagHeaderSmall::refresh() {
    readControls();
    bool manual = !speedAuto;
    for (QAbstractButton* b : clockGroup->buttons())
        b->setEnabled(manual);
    // A clock without a radio of its own selects "Other:", and "Other:" once selected stays, even
    // if the clock equals a fixed one.
    if (clockRadio != ClockOther) {
        int match = clockRadioFor(speed);
        clockRadio = match >= 0 ? match : ClockOther;
    }
    // The text is replaced only when it means a different clock, so the user's own spelling of the
    // same clock is left as typed. A negative speed is no clock and is not shown.
    if (speed >= 0 && speed != parseClockText(clock->currentText().toStdString().c_str()))
        clock->setEditText(QString::fromStdString(formatClockText("", speed)));
    headerIndex = header->currentIndex();
    clock->setEnabled(manual && (clockRadio < 0 || clockRadio == ClockOther));
    fillControls();
}

void PropPageJtagHeaderSmall::onClockRadio(int index) {
    int value =
        parseClockText(index == ClockOther ? clock->currentText().toStdString().c_str() : ClockRadios[index]);
    // A text under "Other:" that is no clock keeps the clock there was.
    if (value >= 0)
        speed = value;
    refresh();
}

void PropPageJtagHeaderSmall::onClockEdited() {
    // Stored at once: the next refresh would otherwise show the old clock again.
    int value = parseClockText(clock->currentText().toStdString().c_str());
    if (value >= 0)
        speed = value;
    refresh();
}

void PropPageJtagHeaderSmall::onAuto(bool on) {
    speedAuto = on;
    // Without access the box can still be ticked, but no test is offered.
    if (on && !s.noAccess) {
        int answer = ui::messageBox(
            this, {"This module will try to determine fastest JTAG clock frequency.\n"
                   "This test puts all devices into BYPASS and exercises series of different patterns.\n"
                   "It is intended to find fastest clock for boards where 10MHz is too fast.\n"
                   "This test will not check frequencies higher than 10MHz.\n"
                   "It will also not check Adaptive/RTCK clock (to be used for -S cores).\n\n"
                   "NOTE: This tests tests only stability of JTAG signals.\n"
                   "If your processor runs on slow clocks, you may need to use slower JTAG clock.\n\n"
                   "Do you want to determine JTAG clock frequency now?",
                   "JTAG Clock Test", MessageButtons::YesNo, MessageIcon::Question});
        if (answer == platform::AnswerYes) {
            onTestClock();
        } else {
            // Both the member and the box are reset, because the refresh() below reads the box
            // back into speedAuto.
            speedAuto = false;
            autoBox->setChecked(false);
        }
    }
    refresh();
}

// Gives the test length as one number: positive for passes, negative for seconds, 0 for a single
// pass. "10 passes" gives 10 and "5 seconds" gives -5. "One pass" has no leading digit, so atoi()
// gives 0, and nextPass() ends after one pass for 0 just as for 1.
int PropPageJtagHeaderSmall::passesOfTestList() const {
    if (speedAuto)
        return 0;
    std::string kind = testKind->currentText().toStdString();
    int passes = std::atoi(kind.c_str());
    return kind.find("second") != std::string::npos ? -passes : passes;
}

bool PropPageJtagHeaderSmall::beginTest() {
    // An earlier success no longer counts once a new test starts, so if this one fails, leave()
    // will test again.
    testedSpeed = -1;
    lastResult = -1;
    run = TestRun{passesOfTestList(), 0, seconds()};
    // Acquired only to find out whether a test is possible, and released at once. nextPass()
    // acquires its own for each pass.
    IOrvInterface* util = s.jtag ? s.jtag->AcquireInterface("IOrvJtagUtil") : nullptr;
    if (!util) {
        errorText = "No access to JTAG - cannot execute the test";
        return false;
    }
    s.jtag->ReleaseInterface(util);
    testRunning = 1;
    // While a test runs, the same button stops it; onTestClock() tells the cases apart by
    // testRunning.
    testClock->setText("Stop");
    return true;
}

// Runs one pass and decides whether another follows. beginTest() must have succeeded before, as it
// sets up run and testRunning and makes sure that the jtag object exists.
PropPageJtagHeaderSmall::Step PropPageJtagHeaderSmall::nextPass() {
    int pass = ++run.pass;
    if (speedAuto)
        setResults("Detecting ...");
    else if (pass == 1)
        setResults("Testing ...");
    int value = parseClockText(clock->currentText().toStdString().c_str());
    // Automatic mode is passed as a negative clock: 5000 becomes -5000, and 0, which has no sign,
    // becomes -100.
    if (speedAuto)
        value = value == 0 ? -100 : -value;
    // Taken from the stored record: 0 without a record, 1 with default pin functions. Otherwise
    // bit 3 decides: mask 8 with level 0 gives 2, mask 8 with level 8 gives 1, and so does a mask
    // without that bit.
    int resetFlags = 0;
    if (s.cfg && s.record) {
        long mask = s.cfg->GetLong(s.record, "PinFixedMask", 0, 0);
        long level = s.cfg->GetLong(s.record, "PinFixedValue", 0, 0);
        resetFlags = s.cfg->GetLong(s.record, "PinDefaults", 0, 0) != 0 ? 1
                     : (mask & 8) && !(level & 8)                       ? 2
                                                                        : 1;
    }
    auto* util = reinterpret_cast<IOrvJtagUtil*>(s.jtag->AcquireInterface("IOrvJtagUtil"));
    // A missing interface gets the error code -7, so it takes the same path as a failed test.
    lastResult = util ? util->ClockTest(s.jtag, &value, resetFlags) : -7;
    if (util)
        s.jtag->ReleaseInterface(reinterpret_cast<IOrvInterface*>(util));
    char line[64];
    if (lastResult < 0) {
        std::snprintf(line, sizeof line, "Test failed in pass #%d", pass);
        setResults(line);
        // A failure ends automatic mode. The box is cleared too, since the next refresh() reads it
        // back.
        speedAuto = false;
        autoBox->setChecked(false);
        testRunning = 0;
        testClock->setText("Test Clock");
        errorText = testResultText(lastResult);
        return Step::Failed;
    }
    // ClockTest() may change the value it is given, so the clock it leaves is taken over. Setting
    // testedSpeed to the same value spares leave() a second test.
    speed = value;
    testedSpeed = value;
    std::snprintf(line, sizeof line, "Pass #%d - OK", pass);
    setResults(line);
    // Automatic mode needs a single pass. For 10 passes the counter drops after each one and
    // reaches 1 in the tenth, which ends the test. For 5 seconds begun at second 100 the test ends
    // after the first pass that finishes at 106 or later, as the comparison is strict. A stop
    // request, -1, ends it after the pass in progress.
    bool done = speedAuto || (run.passes < 0 && run.start + -run.passes < seconds()) || run.passes == 0 ||
                run.passes == 1 || testRunning <= 0;
    if (!done) {
        if (run.passes > 0)
            --run.passes;
        return Step::More;
    }
    testRunning = 0;
    testClock->setText("Test Clock");
    return Step::Passed;
}

// Returns an empty text on success and the error text otherwise. The loop does not return to the
// event loop between passes, so the Stop button has no effect during this run.
std::string PropPageJtagHeaderSmall::runClockTest() {
    if (!beginTest())
        return errorText;
    Step step;
    while ((step = nextPass()) == Step::More)
        ;
    return step == Step::Failed ? errorText : "";
}

// One pass at a time from the event loop, so that a second press of Test Clock can stop the test.
void PropPageJtagHeaderSmall::continueTest() {
    // 0 means that the test was ended in the meantime, for example by open(), so the pending step
    // does nothing. A stop request is -1 and still gets through: one more pass runs, and its
    // result is shown.
    if (testRunning == 0)
        return;
    Step step = nextPass();
    if (step == Step::More) {
        // The page is the context of the timer, so Qt drops a pending step if the page is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { continueTest(); });
        return;
    }
    showTestResult(step);
}

void PropPageJtagHeaderSmall::showTestResult(Step step) {
    // Done before the message box opens, so that the page behind it already shows the clock the
    // test left.
    refresh();
    if (step == Step::Failed) {
        ui::messageBox(this, {errorText, "JTAG clock test failed", MessageButtons::Ok, MessageIcon::Error});
        return;
    }
    char line[64];
    // After a successful pass lastResult is the number of devices found; only 1 takes the
    // singular, so 0 reads "0 devices".
    std::snprintf(line, sizeof line,
                  lastResult == 1 ? "%d device on the JTAG chain" : "%d devices on the JTAG chain",
                  lastResult);
    ui::messageBox(this, {formatClockText("TESTED CLOCK: ", speed) + "\n" + line, "JTAG clock test PASSED",
                          MessageButtons::Ok, MessageIcon::Information});
}

void PropPageJtagHeaderSmall::onTestClock() {
    if (testRunning != 0) {
        // Only a request: the running test notices it in nextPass() and cleans up there.
        testRunning = -1;
        return;
    }
    readControls();
    if (testKind->currentText().contains("Advanced")) {
        if (!scanTest)
            scanTest = std::make_unique<JtagTestAdvanced>(this);
        // The dialog is created once and reused, so the clock and the jtag object are handed over
        // again each time it opens.
        scanTest->prefix = clock->currentText().toStdString() + ", ";
        scanTest->clockKHz = parseClockText(clock->currentText().toStdString().c_str());
        scanTest->jtag = s.jtag;
        ui::execModal(*scanTest);
        return;
    }
    if (!beginTest()) {
        showTestResult(Step::Failed);
        return;
    }
    continueTest();
}

void PropPageJtagHeaderSmall::onAdvanced() {
    refresh();
    // Both pages work on the same record. The settings are saved first so that the full page
    // starts from them, and loaded again afterwards to pick up its changes. A clock changed there
    // no longer equals testedSpeed, so leave() will test it.
    saveKeys();
    UOrvJtagPropSheet sheet("Advanced JTAG configuration", this);
    auto* page = new PropPageJtagHeader({s.jtag, s.cfg, s.record, s.noAccess}, &sheet);
    sheet.addPage(page);
    ui::execModal(sheet);
    loadKeys();
    fillControls();
    header->setCurrentIndex(headerIndex >= 0 && headerIndex < header->count() ? headerIndex : 0);
    refresh();
}

bool PropPageJtagHeaderSmall::leave() {
    // The first attempt to leave during a test only asks it to stop and keeps the user here.
    // Leaving works once the test has ended.
    if (testRunning != 0) {
        testRunning = -1;
        return false;
    }
    refresh();
    // A clock that has not passed a test is tested now. After a failure the user may continue, and
    // the clock is then saved all the same; any other answer stays on the page without saving.
    // Without access the test is skipped.
    if (!s.noAccess && testedSpeed != speed) {
        std::string failure = runClockTest();
        if (!failure.empty() &&
            ui::messageBox(this, {failure + "\n" + "Do you want to continue?", "JTAG test failed",
                                  MessageButtons::YesNo, MessageIcon::Error}) != platform::AnswerYes)
            return false;
    }
    saveKeys();
    return true;
}

// Creates a page from its class name. A null or unknown name gives null, so the caller must check
// the result. The page is handed to parent, which deletes it as its Qt child.
QWidget* createJtagPage(const char* className, const PropPageJtagHeaderSmall::Setup& setup, QWidget* parent) {
    struct Entry {
        const char* name;
        QWidget* (*create)(const PropPageJtagHeaderSmall::Setup&, QWidget*);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constant. A further page class needs only another entry.
    static constexpr Entry Classes[] = {
        {"PropPageJtagHeaderSmall",
         [](const PropPageJtagHeaderSmall::Setup& s, QWidget* p) -> QWidget* {
             return new PropPageJtagHeaderSmall(s, p);
         }},
    };
    for (const Entry& entry : Classes) {
        if (className && std::strcmp(className, entry.name) == 0)
            return entry.create(setup, parent);
    }
    return nullptr;
}
