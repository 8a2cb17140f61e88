/*
 * Builds the form of the emulator page and copies values between its controls and config_, which
 * converts them and talks to the module. The handlers for the probe, the SWD box and the two line
 * lists work in one round: fromControls(), a correction rule, then toControls() to show what the
 * rule changed. The flag filling_ marks changes made by the code, so that the list handlers do not
 * take them for the user's. onInitDialog() loads the values and has to come before onSetActive(),
 * which fetches the probe's clocks and the labels.
 */
#include "ArmOrvEmuConfigPage.h"

#include "PageControls.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using setup_page::control;
using setup_page::q;

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

// With `editable` false the user can only pick one of `items`; with true they are suggestions and
// other text may be typed.
QComboBox* list(QWidget* parent, int id, const QStringList& items, bool editable) {
    auto* combo = control<QComboBox>(parent, id);
    combo->addItems(items);
    combo->setEditable(editable);
    return combo;
}

// A drop-down list shows a text only when it is one of its items; an editable one shows any text.
void setText(QComboBox* combo, const std::string& text) {
    if (combo->isEditable()) {
        combo->setEditText(q(text));
        return;
    }
    // MatchFixedString ignores case, so "high" selects "High". A text that is not in the list
    // gives -1, which leaves nothing selected, and fromControls() then reads an empty text.
    combo->setCurrentIndex(combo->findText(q(text), Qt::MatchFixedString));
}

// Label and field change together, so a form row is not left half visible.
void showLine(QLabel* label, QWidget* list, bool shown, const std::string& text) {
    label->setText(q(text));
    label->setVisible(shown);
    label->setEnabled(shown);
    list->setVisible(shown);
    list->setEnabled(shown);
}

} // namespace

// The callback holds `this`; as a member, config_ cannot outlive the page it points to.
ArmOrvEmuConfigPage::ArmOrvEmuConfigPage(QWidget* parent)
    : QWidget(parent), config_([this](const platform::MessageRequest& r) { return message(r); }) {
    setWindowTitle(QString::fromUtf8(Title));
    auto* layout = new QVBoxLayout(this);

    auto* semihostingGroup = new QGroupBox(QStringLiteral("Semihosting"), this);
    auto* semihostingForm = new QFormLayout(semihostingGroup);
    semihosting_ = control<QCheckBox>(semihostingGroup, IDC_SEMIHOSTING);
    semihosting_->setText(QStringLiteral("Enable Semihosting"));
    semihostingForm->addRow(semihosting_);
    topOfMemory_ = control<QLineEdit>(semihostingGroup, IDC_TOP_OF_MEMORY);
    semihostingForm->addRow(QStringLiteral("Top of Memory"), topOfMemory_);
    cmdline_ = control<QLineEdit>(semihostingGroup, IDC_COMMAND_LINE);
    semihostingForm->addRow(QStringLiteral("Command Line"), cmdline_);
    layout->addWidget(semihostingGroup);

    auto* jtagGroup = new QGroupBox(QStringLiteral("JTAG/SWD"), this);
    auto* jtagForm = new QFormLayout(jtagGroup);
    // These choices stand until onSetActive() replaces them with the clocks the probe can make.
    clock_ = list(jtagGroup, IDC_CLOCK,
                  {"Adaptive", "30MHz", "20MHz", "15MHz", "10MHz", "3.75MHz", "1MHz", "100kHz"}, true);
    jtagForm->addRow(QStringLiteral("Clock"), clock_);
    bypass_ = control<QCheckBox>(jtagGroup, IDC_BYPASS_TEST);
    bypass_->setText(QStringLiteral("Frequent JTAG/SWD Test"));
    jtagForm->addRow(bypass_);
    swd_ = control<QCheckBox>(jtagGroup, IDC_SWD);
    swd_->setText(QStringLiteral("Use SWD CoreSight Port"));
    jtagForm->addRow(swd_);
    layout->addWidget(jtagGroup);

    auto* probeGroup = new QGroupBox(QStringLiteral("Probe"), this);
    auto* probeForm = new QFormLayout(probeGroup);
    probe_ = list(probeGroup, IDC_PROBE, {"ARM", "TI", "cTI", "ETM", "ARM-SWD"}, false);
    probeForm->addRow(QStringLiteral("Model"), probe_);
    trstLabel_ = control<QLabel>(probeGroup, IDC_TRST_LABEL);
    trstLabel_->setText(QStringLiteral("nTRST"));
    trst_ = list(probeGroup, IDC_TRST, {"Reset JTAG", "High", "Low"}, false);
    probeForm->addRow(trstLabel_, trst_);
    resetLabel_ = control<QLabel>(probeGroup, IDC_RESET_LABEL);
    resetLabel_->setText(QStringLiteral("nSRST"));
    // The correction rules can also put "Controlled" into the two line lists.
    reset_ = list(probeGroup, IDC_RESET, {"Reset CPU", "High", "Low", "Controlled"}, false);
    probeForm->addRow(resetLabel_, reset_);
    dbgrqLabel_ = control<QLabel>(probeGroup, IDC_DBGRQ_LABEL);
    dbgrqLabel_->setText(QStringLiteral("DBGRQ"));
    dbgrq_ = list(probeGroup, IDC_DBGRQ, {"Reset CPU", "High", "Low", "Controlled"}, false);
    probeForm->addRow(dbgrqLabel_, dbgrq_);
    auto* seePdf = control<QPushButton>(probeGroup, IDC_SEE_PDF);
    seePdf->setText(QStringLiteral("See PDF ..."));
    probeForm->addRow(seePdf);
    layout->addWidget(probeGroup);

    auto* emulationGroup = new QGroupBox(QStringLiteral("Emulation"), this);
    auto* emulationForm = new QFormLayout(emulationGroup);
    memSpeed_ = list(emulationGroup, IDC_MEMORY_SPEED, {"Fast", "Slow"}, true);
    emulationForm->addRow(QStringLiteral("Memory Access Speed"), memSpeed_);
    sleep_ = control<QLineEdit>(emulationGroup, IDC_SLEEP);
    emulationForm->addRow(QStringLiteral("Sleep After CPU Reset (ms)"), sleep_);
    resetDuration_ = control<QLineEdit>(emulationGroup, IDC_RESET_DURATION);
    emulationForm->addRow(QStringLiteral("CPU Reset Duration [ms]"), resetDuration_);
    addressLabel_ = control<QLabel>(emulationGroup, IDC_ADDRESS_LABEL);
    addressLabel_->setText(QStringLiteral("Scratch Memory Address"));
    address_ = control<QLineEdit>(emulationGroup, IDC_ADDRESS);
    emulationForm->addRow(addressLabel_, address_);
    vectorsLabel_ = control<QLabel>(emulationGroup, IDC_VECTORS_LABEL);
    vectorsLabel_->setText(QStringLiteral("Vector Changes in Run-time"));
    vectors_ = list(emulationGroup, IDC_VECTORS,
                    {"Watch Low Vectors", "Watch High Vectors", "Do Not Watch Vectors"}, true);
    emulationForm->addRow(vectorsLabel_, vectors_);
    layout->addWidget(emulationGroup);

    // Connected last: filling a list selects its first item, and a handler running then would read
    // controls that do not exist yet. The boxes use clicked, which setChecked() does not raise, so
    // their handlers need no check of filling_; currentIndexChanged also comes from changes made
    // by code, so the list handlers do.
    connect(semihosting_, &QCheckBox::clicked, this, [this] { onSemihostingClicked(); });
    connect(swd_, &QCheckBox::clicked, this, [this] { onSwdClicked(); });
    connect(seePdf, &QPushButton::clicked, this, [this] { onSeePdf(); });
    connect(probe_, &QComboBox::currentIndexChanged, this, [this] { onProbeChanged(); });
    connect(dbgrq_, &QComboBox::currentIndexChanged, this, [this] { onDebugRequestChanged(); });
    connect(reset_, &QComboBox::currentIndexChanged, this, [this] { onResetLineChanged(); });
}

// Makes the page the parent of the boxes that config_ asks for.
int ArmOrvEmuConfigPage::message(const platform::MessageRequest& request) {
    return ui::messageBox(this, request);
}

// Without filling_, the first list set here would start its handler, and fromControls() would
// overwrite config_ with controls that are only partly filled.
void ArmOrvEmuConfigPage::toControls() {
    filling_ = true;
    const ArmOrvEmuConfig& c = config_;
    semihosting_->setChecked(c.semihosting != 0);
    topOfMemory_->setText(q(c.topOfMemory));
    cmdline_->setText(q(c.cmdline));
    clock_->setEditText(q(c.probe.clock));
    bypass_->setChecked(c.bypassTest != 0);
    setText(probe_, c.probe.lines.probe);
    setText(trst_, c.probe.lines.trst);
    setText(reset_, c.probe.lines.reset);
    setText(dbgrq_, c.probe.lines.dbgrq);
    // load() does not set the label, so it is still empty when onInitDialog() comes here first.
    resetLabel_->setText(q(c.probe.resetLabel.empty() ? "nSRST" : c.probe.resetLabel));
    showLine(dbgrqLabel_, dbgrq_, c.probe.dbgrqShown, c.probe.dbgrqLabel);
    trst_->setEnabled(true);
    memSpeed_->setEditText(q(c.memSpeed));
    sleep_->setText(q(c.sleep));
    resetDuration_->setText(q(c.resetDuration));
    address_->setText(q(c.address));
    vectors_->setEditText(q(c.vectors));
    swd_->setChecked(c.probe.swd);
    swd_->setEnabled(c.swdAvailable);
    // The flag is a plain bool and does not nest: a caller that sets it itself must be done with
    // its own filling before it calls this method.
    filling_ = false;
}

// Takes over only what the user can edit. The processor, the labels and dbgrqShown belong to
// config_ and stay as they are.
void ArmOrvEmuConfigPage::fromControls() {
    ArmOrvEmuConfig& c = config_;
    c.semihosting = semihosting_->isChecked() ? 1 : 0;
    c.topOfMemory = s(topOfMemory_->text());
    c.cmdline = s(cmdline_->text());
    c.probe.clock = s(clock_->currentText());
    c.bypassTest = bypass_->isChecked() ? 1 : 0;
    // The order has to be that of the ProbeLines members: probe, trst, reset, dbgrq. All four are
    // strings, so a swap would still compile.
    c.probe.lines = {s(probe_->currentText()), s(trst_->currentText()), s(reset_->currentText()),
                     s(dbgrq_->currentText())};
    c.memSpeed = s(memSpeed_->currentText());
    c.sleep = s(sleep_->text());
    c.resetDuration = s(resetDuration_->text());
    c.address = s(address_->text());
    c.vectors = s(vectors_->currentText());
    c.probe.swd = swd_->isChecked();
}

// Reads the box and not config_, so a handler that may untick the box has to call this afterwards.
void ArmOrvEmuConfigPage::enableSemihostingEdits() {
    cmdline_->setEnabled(semihosting_->isChecked());
    topOfMemory_->setEnabled(semihosting_->isChecked());
}

// Without a module the page stays as the constructor built it.
void ArmOrvEmuConfigPage::onInitDialog() {
    if (!config_.module())
        return;
    config_.load();
    toControls();
    // Known only after load(), which reads the processor. It decides which parameter the address
    // field stands for, matching addressParam().
    const bool xscale = config_.xscale();
    addressLabel_->setText(xscale ? QStringLiteral("Debug Handler Address")
                                  : QStringLiteral("Scratch Memory Address"));
    addressLabel_->setVisible(true);
    addressLabel_->setEnabled(true);
    // Vector watching is read and written only for XScale, so the row is hidden for other
    // processors.
    showLine(vectorsLabel_, vectors_, xscale, xscale ? "Vector Changes in Run-time" : "");
}

void ArmOrvEmuConfigPage::onSetActive() {
    config_.activate();
    // With no list from the probe, the choices already in the control stay.
    if (config_.module() && !config_.clockList.entries.empty() && config_.clockSelection >= 0) {
        filling_ = true;
        clock_->clear();
        for (const std::string& entry : config_.clockList.entries)
            clock_->addItem(q(entry));
        clock_->setCurrentIndex(config_.clockSelection);
        filling_ = false;
        // The selected entry can differ from the stored clock text, for instance when that text is
        // not in the list and the first entry is taken. Reading it back keeps toControls() below
        // from putting the old text in again.
        config_.probe.clock = s(clock_->currentText());
    }
    enableSemihostingEdits();
    toControls();
}

// leave() checks config_, so the controls are read first. Its corrections are shown even when the
// result is false and the user has to stay.
bool ArmOrvEmuConfigPage::onKillActive() {
    fromControls();
    enableSemihostingEdits();
    const bool complete = config_.leave();
    toControls();
    return complete;
}

bool ArmOrvEmuConfigPage::onApply() {
    fromControls();
    const bool applied = config_.apply();
    // Also needed after a failure: apply() may have taken over an adjusted address or cleared the
    // top of memory.
    toControls();
    return applied;
}

void ArmOrvEmuConfigPage::onCancel() {
    config_.cancel();
}

void ArmOrvEmuConfigPage::onProbeChanged() {
    if (filling_)
        return;
    // Saved before fromControls() overwrites it; otherwise old and new would compare equal and the
    // new probe's defaults would never be set.
    const std::string before = config_.probe.lines.probe;
    fromControls();
    if (config_.probeChanged(before))
        toControls();
}

void ArmOrvEmuConfigPage::onSemihostingClicked() {
    fromControls();
    // The flag ends at 0 when the user unticked the box or the module refused the tick; in the
    // second case this takes the tick out again.
    if (!config_.semihostingClicked(semihosting_->isChecked()))
        toControls();
    enableSemihostingEdits();
}

// The result is not needed: checkProbe() has already shown any message, and the corrected values
// are shown in both cases.
void ArmOrvEmuConfigPage::onSwdClicked() {
    fromControls();
    config_.swdClicked();
    toControls();
}

// The rule gets all the lines, so all are shown again. Setting the lists in toControls() raises
// this signal once more, and the check of filling_ ends that round.
void ArmOrvEmuConfigPage::onDebugRequestChanged() {
    if (filling_)
        return;
    fromControls();
    ArmEmuTexts::debugRequestChanged(config_.probe.lines);
    toControls();
}

// The same round as for the debug-request list, with the rule for the reset line.
void ArmOrvEmuConfigPage::onResetLineChanged() {
    if (filling_)
        return;
    fromControls();
    ArmEmuTexts::resetLineChanged(config_.probe.lines);
    toControls();
}

void ArmOrvEmuConfigPage::onSeePdf() {
    // Without an opener from the sheet the button does nothing.
    if (opener_)
        opener_(ProbesDocument);
}
