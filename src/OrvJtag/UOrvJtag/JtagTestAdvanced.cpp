/*
 * Shows the scan test's choices in a dialog and drives a ScanRun from the event loop. onTest()
 * turns the controls into settings and pattern words and starts the run; nextPass() then performs
 * one pass and queues itself until the run ends or a stop is requested. endRun() restores the
 * controls and closes the access. The display member links the passes to a timer that limits how
 * often the status changes.
 */
#include "JtagTestAdvanced.h"

#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>

using namespace scan_test;

namespace {

constexpr int DisplayTimerMs = 500;

} // namespace

JtagTestAdvanced::JtagTestAdvanced(QWidget* parent) : QDialog(parent) {
    setWindowTitle("JTAG Scan Tests - Advanced (for experts only)");
    auto* form = new QFormLayout(this);
    // The order is fixed by use elsewhere: control ids count up from IdReset, and onTest() picks
    // the lists by index, with the pattern list at 2.
    const std::array<const std::vector<const char*>*, Lists> items = {
        &ResetItems, &SequenceItems, &PatternItems, &ErrorItems, &RepeatItems, &ScanItems, &BitItems};
    const char* const labels[Lists] = {"Reset:", "Sequence:", "Pattern:", "Errors:", "Repeat:", "", ""};
    for (int i = 0; i < Lists; ++i) {
        auto* list = new QComboBox(this);
        for (const char* item : *items[std::size_t(i)])
            list->addItem(item);
        ui::setControlId(list, IdReset + i);
        form->addRow(labels[i], list);
        lists[std::size_t(i)] = list;
    }
    auto check = [&](const char* label, int id) {
        auto* box = new QCheckBox(label, this);
        ui::setControlId(box, id);
        form->addRow(box);
        return box;
    };
    useTrst = check("Use TRST", IdUseTrst);
    stopOnError = check("Stop on Error", IdStopOnError);
    negate = check("Negate Pattern", IdNegate);
    statusLine = new QLineEdit(this);
    statusLine->setReadOnly(true);
    ui::setControlId(statusLine, IdStatus);
    form->addRow(statusLine);
    auto* buttons = new QHBoxLayout;
    test = new QPushButton("Test", this);
    ui::setControlId(test, IdTest);
    test->setDefault(true);
    defaults = new QPushButton("Defaults", this);
    ui::setControlId(defaults, IdDefaults);
    buttons->addWidget(test);
    buttons->addWidget(defaults);
    form->addRow(buttons);
    connect(test, &QPushButton::clicked, this, [this] { onTest(); });
    connect(defaults, &QPushButton::clicked, this, [this] {
        // Index 0 is the default of each list, so the first items of the lists must stay the
        // default choices.
        chosen.fill(0);
        useTrstOn = stopOnErrorOn = negateOn = false;
        showSettings();
    });
}

JtagTestAdvanced::~JtagTestAdvanced() {
    // Closes the access if the dialog is destroyed during a run. A queued nextPass() has the
    // dialog as its context, so Qt drops it.
    run.finish();
}

std::string JtagTestAdvanced::status() const {
    return statusLine->text().toStdString();
}

void JtagTestAdvanced::setStatus(const std::string& text) {
    statusLine->setText(QString::fromStdString(prefix + text));
}

void JtagTestAdvanced::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event can also arrive during a run, for example when the window is restored; the
    // status and choices must then stay. Otherwise the list choices and negate are kept from the
    // last use, while the other two boxes are cleared.
    if (run.isRunning())
        return;
    closeAfterRun = false;
    setStatus("Not tested");
    useTrstOn = stopOnErrorOn = false;
    showSettings();
    if (!timer)
        timer = startTimer(DisplayTimerMs);
}

void JtagTestAdvanced::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer) {
        QDialog::timerEvent(event);
        return;
    }
    // With display at 0 a pass leaves the status alone. The timer raises it to 1, which lets one
    // pass show its text and drop it back to 0. The value 2 is left alone and shows each pass.
    if (display == 0)
        display = 1;
}

void JtagTestAdvanced::readControls() {
    // A combo box without a selection reports -1, which is raised to 0 to keep the stored index
    // usable.
    for (int i = 0; i < Lists; ++i)
        chosen[std::size_t(i)] = std::max(0, lists[std::size_t(i)]->currentIndex());
    useTrstOn = useTrst->isChecked();
    stopOnErrorOn = stopOnError->isChecked();
    negateOn = negate->isChecked();
}

void JtagTestAdvanced::showSettings() {
    for (int i = 0; i < Lists; ++i)
        lists[std::size_t(i)]->setCurrentIndex(chosen[std::size_t(i)]);
    useTrst->setChecked(useTrstOn);
    stopOnError->setChecked(stopOnErrorOn);
    negate->setChecked(negateOn);
}

// The test button is left out because it serves as "Stop" during a run.
void JtagTestAdvanced::setControlsEnabled(bool enabled) {
    for (QComboBox* list : lists)
        list->setEnabled(enabled);
    for (QWidget* w : std::initializer_list<QWidget*>{useTrst, stopOnError, negate, defaults})
        w->setEnabled(enabled);
}

void JtagTestAdvanced::refuse(const std::string& text) {
    ui::messageBox(this, {text, "", platform::MessageButtons::Ok, platform::MessageIcon::None});
}

void JtagTestAdvanced::onTest() {
    // During a run the same button only requests the stop; the nextPass() already queued sees the
    // request and ends the run.
    if (run.isRunning()) {
        run.stop();
        return;
    }
    readControls();
    auto text = [this](int list) { return lists[std::size_t(list)]->currentText().toStdString(); };
    // The values follow the member order of Choices. List 2 is missing because the pattern is
    // passed by index to patternWords().
    Settings settings =
        readSettings({text(0), text(1), text(3), text(4), text(5), text(6), useTrstOn, stopOnErrorOn});
    if (const char* error = settingsError(settings)) {
        refuse(error);
        return;
    }
    std::vector<std::string> errors;
    std::vector<uint32_t> words = patternWords(PatternItems, chosen[2], negateOn, &errors);
    for (const std::string& error : errors)
        refuse(error);
    // The controls change only after a successful start, so a refusal leaves the dialog ready for
    // another try.
    if (const char* refusal = run.start(jtag, clockKHz, settings, std::move(words))) {
        refuse(refusal);
        return;
    }
    display = settings.showEveryPass ? 2 : 1;
    test->setText("Stop");
    setControlsEnabled(false);
    nextPass();
}

void JtagTestAdvanced::nextPass() {
    if (run.stopRequested()) {
        endRun();
        return;
    }
    if (run.passNumber() == 0) {
        setStatus("Testing ...");
        // The first pass blocks the event loop, so the text is painted at once instead of waiting
        // for it.
        statusLine->repaint();
    }
    const bool more = run.pass();
    if (display != 0) {
        setStatus(run.text());
        if (display == 1)
            display = 0;
    }
    if (!more) {
        endRun();
        return;
    }
    // Back to the event loop between passes: Stop, Cancel and the display timer act there.
    QTimer::singleShot(0, this, [this] { nextPass(); });
}

void JtagTestAdvanced::endRun() {
    // Shows the last result even if the timer limit had held it back. The access is closed before
    // the dialog closes.
    setStatus(run.text());
    test->setText("Test");
    setControlsEnabled(true);
    run.finish();
    if (closeAfterRun) {
        closeAfterRun = false;
        QDialog::reject();
    }
}

void JtagTestAdvanced::reject() {
    if (run.isRunning()) {
        // The run ends after its current pass and closes the access; the dialog closes after it.
        run.stop();
        // Closing now would leave the queued pass running behind a hidden dialog, so endRun() does
        // it later. A repeated call changes nothing more.
        closeAfterRun = true;
        return;
    }
    QDialog::reject();
}
