/*
 * Edits the probe, clock, initialisation and device chain of one JTAG configuration and tries them
 * on the hardware. open finds out whether the hardware can be reached, loads the record and fills
 * the controls; handlers then change the members and end, as a rule, in updateControls, which
 * decides what is enabled. A clock test runs pass by pass, through the event loop from the Test
 * button or in one blocking loop before chain operations. leave tests the clock if needed, checks
 * the devices, saves the settings and may refuse to let the user go.
 */
#include "PropPageJtagDevices.h"

#include "HelpDocument.h"
#include "JtagClockText.h"
#include "JtagDeviceEditDlg.h"
#include "JtagDeviceNaming.h"
#include "JtagDevicesRules.h"
#include "JtagTestAdvanced.h"
#include "TestDevice.h"
#include "UOrvBoxListViewport.h"
#include "interfaces/IOrvJtagUtil.h"
#include "platform/Paths.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <thread>

namespace {

using namespace jtag_devices;
using platform::MessageButtons;
using platform::MessageIcon;

// One clock test at a time in the whole module: 0 idle, 1 running, -1 stop asked.
int testRunning = 0;

// The position in this list is the value stored as JtagHeader and passed to probeHeaderTag, so
// entries must not be reordered.
const char* const Headers[] = {"ARM 20 pin", "TI 14 pin",        "ARM 14 pin", "OCDS1 16 pin",
                               "cTI 20 pin", "ARM-SWD 20/10pin", "ETM 38 pin"};
// These texts are parsed back by parseClockText, so each must begin with something it can read;
// their positions are not stored.
const char* const Clocks[] = {"Adaptive/RTCK",   "30MHz (highest)", "20MHz", "15MHz",
                              "10MHz (default)", "7.5MHz",          "3MHz",  "1MHz",
                              "500KHz",          "250KHz",          "10KHz", "1KHz"};
// startTestButton works from the words and numbers of these texts, so rewording an entry can
// change the test it starts.
const char* const TestKinds[] = {"One pass", "10 passes", "5 seconds", "Advanced"};
// The position is the stored initialisation mode, 0 to 4, and the code below compares it with
// these numbers.
const char* const InitModes[] = {"Standard (without TRST)", "Standard (using TRST)", "Pre-defined (build-in)",
                                 "Custom (from disk file)", "Custom (set of commands)"};

constexpr const char* TestFailedCaption = "JTAG test failed";

// Turns a null result into an empty string, so callers can test for empty alone. n picks one of
// several keys with the same name; the configuration itself must not be null.
std::string text(IOrvJtagCfg* cfg, JtagCfgRecord* record, const char* key, int n = 0) {
    const char* value = cfg->GetText(record, key, "", n);
    return value ? value : "";
}

// Taken from the steady clock, so a change of the system time cannot shorten or lengthen a timed
// test. Only differences between two results mean anything.
long seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class Items>
QComboBox* gridCombo(QWidget* page, QGridLayout* grid, int controlId, const Items& items, int row,
                     int column) {
    auto* control = new QComboBox(page);
    for (const char* item : items)
        control->addItem(item);
    ui::setControlId(control, controlId);
    grid->addWidget(control, row, column);
    return control;
}

QPushButton* gridButton(QWidget* page, QGridLayout* grid, const char* label, int controlId, int row,
                        int column) {
    auto* control = new QPushButton(label, page);
    ui::setControlId(control, controlId);
    grid->addWidget(control, row, column);
    return control;
}

} // namespace

// For Code Composer the page starts with the TI 14 pin header and TRST initialisation and refuses
// SWD. Header and mode are just starting values: loadSettings replaces them if the record has its
// own. The controls must all exist before the two connect calls, which use their pointers.
PropPageJtagDevices::PropPageJtagDevices(const Setup& setup, QWidget* parent)
    : QWidget(parent), s(setup), cfg(setup.cfg) {
    setWindowTitle("JTAG Parameters");
    if (s.codeComposer) {
        jtagHeader = 1;
        initMode = 1;
        swdAllowed = false;
    }
    auto* grid = new QGridLayout(this);
    addProbeRows(grid);
    addInitialisationRows(grid);
    addChainButtons(grid);
    addChainView(grid);
    connectSettings();
    connectChainButtons();
}

void PropPageJtagDevices::addProbeRows(QGridLayout* grid) {
    header = gridCombo(this, grid, IdHeader, Headers, 0, 0);
    more = gridButton(this, grid, "More ...", IdMore, 0, 1);
    clock = gridCombo(this, grid, IdClock, Clocks, 1, 0);
    // Editable, so that a clock outside the list can be typed; the text of the field is what a
    // test pass parses.
    clock->setEditable(true);
    autoBox = new QCheckBox("Auto", this);
    ui::setControlId(autoBox, IdAuto);
    grid->addWidget(autoBox, 1, 1);
    test = gridButton(this, grid, "Test", IdTest, 1, 2);
    testKind = gridCombo(this, grid, IdTestKind, TestKinds, 1, 3);
}

void PropPageJtagDevices::addInitialisationRows(QGridLayout* grid) {
    mode = gridCombo(this, grid, IdInitMode, InitModes, 2, 0);
    choice = new QComboBox(this);
    ui::setControlId(choice, IdInitChoice);
    grid->addWidget(choice, 2, 1, 1, 2);
    fileButton = gridButton(this, grid, "...", IdInitFile, 2, 3);
    help = gridButton(this, grid, "Help ...", IdHelp, 3, 3);
    swd = new QCheckBox("Use SWD CoreSight Port", this);
    ui::setControlId(swd, IdSwd);
    grid->addWidget(swd, 3, 0);
    statusLine = new QLineEdit(this);
    statusLine->setReadOnly(true);
    ui::setControlId(statusLine, IdStatus);
    grid->addWidget(statusLine, 4, 0, 1, 4);
}

void PropPageJtagDevices::addChainButtons(QGridLayout* grid) {
    autodetect = gridButton(this, grid, "Autodetect", IdAutodetect, 5, 3);
    verify = gridButton(this, grid, "Verify", IdVerify, 6, 3);
    edit = gridButton(this, grid, "Edit ...", IdEdit, 7, 3);
    insert = gridButton(this, grid, "Insert At ...", IdInsert, 8, 3);
    append = gridButton(this, grid, "Append ...", IdAppend, 9, 3);
    duplicate = gridButton(this, grid, "Duplicate", IdDuplicate, 10, 3);
    remove = gridButton(this, grid, "Delete", IdDelete, 11, 3);
    // The device test is reached from here only by the code that enables this button; nothing does.
    testDevice = gridButton(this, grid, "Test Device ...", IdTestDevice, 12, 3);
    testDevice->hide();
    testDevice->setEnabled(false);
    loadFile = gridButton(this, grid, "Load ...", IdLoad, 13, 3);
    saveFile = gridButton(this, grid, "Save ...", IdSave, 14, 3);
    // Files are exchanged from the short form only.
    loadFile->setVisible(s.shortForm);
    loadFile->setEnabled(s.shortForm);
    saveFile->setVisible(s.shortForm);
    saveFile->setEnabled(s.shortForm);
}

// The short form has no chain: its buttons are hidden and no view is made.
void PropPageJtagDevices::addChainView(QGridLayout* grid) {
    if (s.shortForm) {
        for (QPushButton* b : {autodetect, verify, edit, insert, append, duplicate, remove})
            b->hide();
    } else {
        view = new UOrvBoxListViewport(model, this);
        ui::setControlId(view, IdChainView);
        view->setMinimumSize(300, 200);
        // The opened row is selected first because onEdit works on the selected device and takes
        // no index.
        view->onOpen = [this](int index) {
            select(index);
            onEdit();
        };
        // Rows 5 to 11 of the first three columns, beside the chain buttons in column 3. The last
        // of these rows takes the spare height.
        grid->addWidget(view, 5, 0, 7, 3);
        grid->setRowStretch(11, 1);
    }
}

// activated and clicked are sent for user actions and not when code sets an index or a check mark,
// so loading and refreshing the controls does not run these handlers.
void PropPageJtagDevices::connectSettings() {
    connect(header, &QComboBox::activated, this, [this] {
        readControls();
        updateControls();
    });
    connect(clock, &QComboBox::activated, this, [this](int index) { onClockChosen(index); });
    connect(clock->lineEdit(), &QLineEdit::editingFinished, this, [this] { onClockEdited(); });
    connect(autoBox, &QCheckBox::clicked, this, [this](bool on) { onAuto(on); });
    connect(test, &QPushButton::clicked, this, [this] { startTestButton(); });
    connect(mode, &QComboBox::activated, this, [this] { fillInitialisation(); });
    connect(choice, &QComboBox::activated, this, [this] { applyInitialisation(); });
    connect(help, &QPushButton::clicked, this, [this] { onHelp(); });
    connect(fileButton, &QPushButton::clicked, this, [this] { chooseInitFile(); });
    connect(swd, &QCheckBox::clicked, this, [this](bool on) { onSwd(on); });
}

void PropPageJtagDevices::connectChainButtons() {
    connect(autodetect, &QPushButton::clicked, this, [this] { onAutodetect(); });
    connect(verify, &QPushButton::clicked, this, [this] { onVerify(); });
    connect(edit, &QPushButton::clicked, this, [this] { onEdit(); });
    connect(insert, &QPushButton::clicked, this, [this] { onInsert(false); });
    connect(append, &QPushButton::clicked, this, [this] { onInsert(true); });
    connect(duplicate, &QPushButton::clicked, this, [this] { onDuplicate(); });
    connect(remove, &QPushButton::clicked, this, [this] { onDelete(); });
    connect(testDevice, &QPushButton::clicked, this,
            [this] { TestDevice::openFor(this, s.jtag, cfg, s.record, selected); });
    connect(more, &QPushButton::clicked, this, [this] { onMore(); });
    connect(loadFile, &QPushButton::clicked, this, [this] { onLoadFile(); });
    connect(saveFile, &QPushButton::clicked, this, [this] { onSaveFile(); });
}

// Defined here, where JtagTestAdvanced is a complete type, which the unique_ptr needs to delete
// the advanced dialog.
PropPageJtagDevices::~PropPageJtagDevices() = default;

bool PropPageJtagDevices::isTesting() const {
    return testRunning != 0;
}

// buttons is 0 for OK, 1 for Yes and No, 2 for Yes, No and Cancel; icon is 0 for error, 1 for
// information, 2 for question. Both index the tables below unchecked. Returns the user's answer.
int PropPageJtagDevices::message(const std::string& textShown, const char* caption, int buttons, int icon) {
    static constexpr MessageButtons Buttons[] = {MessageButtons::Ok, MessageButtons::YesNo,
                                                 MessageButtons::YesNoCancel};
    static constexpr MessageIcon Icons[] = {MessageIcon::Error, MessageIcon::Information,
                                            MessageIcon::Question};
    return ui::messageBox(this, {textShown, caption, Buttons[buttons], Icons[icon]});
}

void PropPageJtagDevices::setStatus(const std::string& textShown) {
    // The text is also kept as a member because updateControls passes it to clockStatus and open
    // checks whether it is empty.
    statusText = textShown;
    statusLine->setText(QString::fromStdString(statusText));
}

void PropPageJtagDevices::open() {
    testRunning = 0;
    // Access counts as missing until proven: the chain must open and also give a low-level object.
    // While the debugger holds the hardware the attempt is skipped, so a locked page has no access
    // either. The chain is closed again at once, as each test opens it for itself.
    noAccess = true;
    if (!s.locked && s.jtag) {
        if (IOrvJtagAcc* access = s.jtag->JtagOpen()) {
            if (access->GetLow() != nullptr)
                noAccess = false;
            s.jtag->JtagClose();
        }
    }
    // Without a configuration from the caller, the chain object is asked for one; this must come
    // before the settings are loaded.
    if (!cfg && s.jtag)
        cfg = reinterpret_cast<IOrvJtagCfg*>(s.jtag->AcquireInterface("IOrvJtagCfg"));
    testKind->setCurrentIndex(0);
    loadSettings();
    // A status left from before is kept. Otherwise the debugging message goes first, so the
    // no-access text does not replace it on a locked page.
    if (s.locked && statusText.empty())
        setStatus(DebuggingActive);
    if (noAccess && statusText.empty())
        setStatus(NoAccess);
    statusLine->setText(QString::fromStdString(statusText));
    fillInitialisation();
    help->setVisible(!s.help.empty());
    // What activation does: the chain from the record and its status.
    fillChain();
    showCountStatus();
    // fillChain has to run before this, since it sets the device count that the status and the
    // enabling of the buttons use.
    select(selected);
    if (view)
        view->relayout();
}

void PropPageJtagDevices::loadSettings() {
    // Each member serves as the default for its own key, so a key missing from the record keeps
    // the value the page already has.
    if (cfg && s.record) {
        jtagSpeed = static_cast<int>(cfg->GetLong(s.record, "JtagSpeed", jtagSpeed, 0));
        jtagHeader = static_cast<int>(cfg->GetLong(s.record, "JtagHeader", jtagHeader, 0));
        initMode = static_cast<int>(cfg->GetLong(s.record, "JtagInitMode", initMode, 0));
        speedAuto = cfg->GetLong(s.record, "JtagSpeedAuto", speedAuto, 0) != 0;
        swdMode = cfg->GetLong(s.record, "SwdMode", swdMode, 0) != 0;
        initTitle = text(cfg, s.record, "JtagInitTitle");
        initFile = text(cfg, s.record, "JtagInitFile");
        initCmd = text(cfg, s.record, "JtagInitCmd");
        selected = static_cast<int>(cfg->GetLong(s.record, "SelectedDevice", 0, 0));
    }
    // An index outside the list shows entry 0. The member still holds the stored number until
    // readControls copies the control back, which open causes through fillInitialisation.
    header->setCurrentIndex(jtagHeader >= 0 && jtagHeader < header->count() ? jtagHeader : 0);
    mode->setCurrentIndex(initMode >= 0 && initMode < mode->count() ? initMode : 0);
    autoBox->setChecked(speedAuto);
    swd->setChecked(swdMode);
    clock->setEditText(QString::fromStdString(formatClockText("", jtagSpeed)));
}

void PropPageJtagDevices::saveSettings() {
    // Read from the list even if there is no record to write to, so the member is right for the
    // rest of leave.
    initMode = mode->currentIndex();
    if (!cfg || !s.record)
        return;
    cfg->SetLong(s.record, "JtagSpeed", jtagSpeed, 0);
    cfg->SetLong(s.record, "JtagHeader", jtagHeader, 0);
    cfg->SetLong(s.record, "JtagInitMode", initMode, 0);
    cfg->SetLong(s.record, "JtagSpeedAuto", speedAuto ? 1 : 0, 0);
    cfg->SetLong(s.record, "SwdMode", swdMode ? 1 : 0, 0);
    // Only modes 2 and 3 have a title to remember; for the others an empty one is stored, so no
    // old title stays in the record.
    initTitle = initMode == 2 || initMode == 3 ? choice->currentText().toStdString() : "";
    cfg->SetText(s.record, "JtagInitTitle", initTitle.c_str(), 0);
    cfg->SetText(s.record, "JtagInitFile", initFile.c_str(), 0);
    cfg->SetText(s.record, "JtagInitCmd", initCmd.c_str(), 0);
}

// The clock is left out here: its text may not be a valid clock, and onClockChosen and
// onClockEdited handle that.
void PropPageJtagDevices::readControls() {
    jtagHeader = header->currentIndex();
    initMode = mode->currentIndex();
    speedAuto = autoBox->isChecked();
    swdMode = swd->isChecked();
}

// Keeps the member and the model's selection equal; the chain operations use the member, while
// leave reads the model.
void PropPageJtagDevices::select(int index) {
    selected = index;
    model.Select(index);
    if (view)
        view->update();
}

// Brings every control into line with the current state, so it must follow any change of mode,
// clock, device count or test state. It also rewrites the clock text, passes the header on and
// refreshes the status.
void PropPageJtagDevices::updateControls() {
    bool busy = testRunning != 0;
    bool access = !noAccess;
    bool free = !busy && cfg && !s.locked;
    bool chainOps = !swdMode && !s.shortForm && !busy && cfg && s.record && !s.locked;
    // Stays enabled during a test, when the same button serves as Stop.
    test->setEnabled(access);
    test->setText(busy ? "Stop" : "Test");
    autodetect->setEnabled(!swdMode && access && !s.shortForm && !busy && !s.locked);
    verify->setEnabled(!swdMode && access && !s.shortForm && !busy && deviceCount > 0);
    for (QPushButton* b : {edit, duplicate, remove})
        b->setEnabled(chainOps && deviceCount > 0);
    insert->setEnabled(chainOps);
    append->setEnabled(chainOps);
    help->setEnabled(!busy && !s.help.empty());
    // While the debugger holds the hardware its clock is not ours to change.
    clock->setEnabled(!s.locked && (access ? !busy && !speedAuto : !busy));
    // Modes 0 and 1 have a single explanatory line, so there is nothing to choose from.
    choice->setEnabled(!swdMode && free && initMode >= 2);
    fileButton->setEnabled(!swdMode && free);
    fileButton->setVisible(!swdMode && initMode == 3);
    header->setEnabled(free);
    swd->setEnabled(free);
    autoBox->setEnabled(free);
    more->setEnabled(!swdMode && free);
    mode->setEnabled(!swdMode && free);
    if (view)
        view->setEnabled(!swdMode && free && !s.shortForm);
    testKind->setEnabled(free && access);

    std::string clockText = clock->currentText().toStdString();
    // The text is replaced only if it stands for another clock than the one set. A list entry with
    // a remark such as (default) therefore keeps its wording as long as its clock matches.
    if (jtagSpeed >= 0 && jtagSpeed != parseClockText(clockText.c_str())) {
        clockText = formatClockText("", jtagSpeed);
        clock->setEditText(QString::fromStdString(clockText));
    }
    jtagHeader = header->currentIndex();
    // The tag set here is what startTestButton gets back by GetTag when it checks the probe for
    // SWD.
    if (s.jtag && s.jtag->InterfaceVersion() > 102)
        s.jtag->SetTag(probeHeaderTag(jtagHeader), nullptr);
    if (access)
        setStatus(clockStatus(clockText, testedSpeed, jtagSpeed, statusText));
}

void PropPageJtagDevices::fillChain() {
    // The qualified name reaches the free function; the plain name would call this method again.
    deviceCount = jtag_devices::fillChain(model, cfg, s.record, swdMode, swdIdentity);
    if (view)
        view->relayout();
}

void PropPageJtagDevices::showCountStatus() {
    // Without access the status keeps its message about that, and an empty count text leaves the
    // status alone. The controls are refreshed in each case.
    if (!s.shortForm && !noAccess) {
        std::string count = countStatus(cfg, s.record, swdMode, deviceCount);
        if (!count.empty())
            setStatus(count);
    }
    updateControls();
}

void PropPageJtagDevices::refillAndSelect(int index) {
    // The index belongs to the new list, so the refill comes first.
    fillChain();
    select(index);
    updateControls();
}

// ---- initialisation

void PropPageJtagDevices::fillInitialisation() {
    readControls();
    // Picking the same mode again must not rebuild the list, which would lose the choice made in
    // it. chooseInitFile sets lastModeShown to -1 to get past this check.
    if (initMode == lastModeShown)
        return;
    lastModeShown = initMode;
    choice->clear();
    if (initMode == 0)
        choice->addItem("Only TMS line will be used (no TRST pulse)");
    else if (initMode == 1)
        choice->addItem("TRST pulse and TMS line will be used");
    else if (initMode == 2 && cfg) {
        JtagCfgRecord* root = cfg->GetRoot();
        JtagCfgRecord* own = cfg->GetRecord(root, "UOrvJtag", 0);
        if (!own)
            own = cfg->AddRecord(root, "UOrvJtag", -1);
        // The old definitions are dropped before the file is loaded, so that loading into a new
        // record does not mix with entries from an earlier time.
        cfg->RemoveKey(own, "PreDefined", -1);
        JtagCfgRecord* predefined = cfg->AddRecord(own, "PreDefined", -1);
        std::string file = platform::joinFolder(s.moduleFolder, "OrvaneJtagInit.def");
        cfg->Load(file.c_str(), predefined);
        std::vector<std::pair<std::string, JtagCfgRecord*>> items;
        for (int i = 0;; ++i) {
            std::string itemText = text(cfg, predefined, "JtagInit", i);
            JtagCfgRecord* item = nullptr;
            // An entry is either a plain text or a record with a title. The first number that
            // gives neither ends the list, so a gap in the numbering hides what follows.
            if (itemText.empty()) {
                item = cfg->GetRecord(predefined, "JtagInit", i);
                itemText = item ? text(cfg, item, "Title") : "";
            }
            if (itemText.empty())
                break;
            items.emplace_back(itemText, item);
            // Further titles of one record become list items of their own, all pointing to that
            // record and so to the same commands.
            for (int t = 1; item && !text(cfg, item, "Title", t).empty(); ++t)
                items.emplace_back(text(cfg, item, "Title", t), item);
        }
        // Sorted by the shown text; entries with equal text are ordered by their record pointers.
        std::stable_sort(items.begin(), items.end());
        // The record pointer travels with the item, and applyInitialisation reads the commands
        // through it. It is null for a plain text entry. The records must stay in the
        // configuration as long as the list shows them.
        for (const auto& [itemText, item] : items)
            choice->addItem(QString::fromStdString(itemText), QVariant::fromValue(static_cast<void*>(item)));
        // A title that is not found gives index -1, and the check below then falls back to the
        // first entry.
        choice->setCurrentIndex(choice->findText(QString::fromStdString(initTitle)));
    } else if (initMode == 3 && !initFile.empty()) {
        choice->addItem(QString::fromStdString(initFile));
        choice->setCurrentIndex(0);
    }
    if (choice->currentIndex() < 0 && choice->count() > 0)
        choice->setCurrentIndex(0);
    updateControls();
    // Choosing a file comes back into this method with initFile set, so the list is no longer
    // empty and the second call goes on to apply it. After Cancel the list stays empty and nothing
    // is applied.
    if (initMode == 3 && choice->count() == 0) {
        chooseInitFile();
        return;
    }
    applyInitialisation();
}

void PropPageJtagDevices::chooseInitFile() {
    QFileDialog dialog(this, QString(), QString(), "JTAG Initialization Files (*.jtg)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("jtg");
    dialog.selectFile(QString::fromStdString(initFile.empty() ? "*.jtg" : initFile));
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    initFile = dialog.selectedFiles().front().toStdString();
    // The mode has not changed, only the file, so the refill has to be forced.
    lastModeShown = -1;
    fillInitialisation();
}

void PropPageJtagDevices::applyInitialisation() {
    if (!s.jtag || !cfg)
        return;
    std::string listText = choice->currentText().toStdString();
    // Mode 2 joins the commands of the chosen record: two commands A and B become "*A|B". An entry
    // without a record gives an empty text, one with a record but no commands just "*".
    if (initMode == 2) {
        initTitle = listText;
        initCmd.clear();
        auto* item = static_cast<JtagCfgRecord*>(choice->currentData().value<void*>());
        if (item) {
            initCmd = "*";
            int n = cfg->CountKeys(item, "Cmd");
            for (int i = 0; i < n; ++i)
                initCmd += (i ? "|" : "") + text(cfg, item, "Cmd", i);
        }
    } else if (initMode == 3 || initMode == 4) {
        initCmd = listText;
        initFile = listText;
    } else {
        initCmd.clear();
    }
    // Also sent when the text is empty, so modes 0 and 1 reach the chain object too.
    s.jtag->ParamSet("JtagInit", initCmd.c_str());
}

// ---- clock, SWD and tests

void PropPageJtagDevices::onAuto(bool on) {
    // Auto stays on only if the user agrees to the detection, or if there is no access and the
    // setting can merely be stored. SWD mode, the answer No and a failing test switch it off
    // again.
    speedAuto = on;
    if (on && swdMode) {
        message("Auto Detection of JTAG clock is not supported in SWD mode", SwdCaption, 0, 1);
        speedAuto = false;
    } else if (on && !noAccess) {
        int answer = message("This module will try to determine fastest JTAG clock frequency.\nThis test "
                             "puts all devices into BYPASS "
                             "and exercises series of different patterns.\nIt is intended to find fastest "
                             "clock for boards where 10MHz "
                             "is too fast.\nFrequencies higher than 10MHz will not be checked and must be "
                             "selected manually.\nIt will "
                             "also not check Adaptive/RTCK clock (to be used for -S cores).\n\nNOTE: This "
                             "test tests only stability "
                             "of JTAG signals.\nIf your processor runs on slow clocks, you may need to use "
                             "slower JTAG clock.\n\nDo "
                             "you want to determine JTAG clock frequency now?",
                             "JTAG Clock Test", 1, 2);
        if (answer == platform::AnswerYes) {
            autoBox->setChecked(true);
            // Zero passes together with speedAuto means detection. The test refreshes the controls
            // itself, hence the direct return.
            runTestButton(0);
            return;
        }
        speedAuto = false;
    }
    autoBox->setChecked(speedAuto);
    updateControls();
}

void PropPageJtagDevices::onClockChosen(int index) {
    int value = parseClockText(clock->itemText(index).toStdString().c_str());
    // A clock of 0 is the adaptive one. In SWD mode it is refused and the text of the clock in
    // force is put back.
    if (value == 0 && swdMode) {
        message("Adaptive clock is not allowed in SWD mode.", SwdCaption, 0, 0);
        clock->setEditText(QString::fromStdString(formatClockText("", jtagSpeed)));
    } else {
        jtagSpeed = value;
    }
    // -2 marks the clock as not tested. As long as testedSpeed differs from jtagSpeed, chain
    // operations and leave run a clock test first.
    if (testedSpeed != jtagSpeed)
        testedSpeed = -2;
    updateControls();
}

void PropPageJtagDevices::onClockEdited() {
    int value = parseClockText(clock->currentText().toStdString().c_str());
    // A text that is no clock keeps the clock that was set.
    if (value >= 0)
        jtagSpeed = value;
    if (testedSpeed != jtagSpeed)
        testedSpeed = -2;
    // This also cleans up an unreadable text: it does not match the clock in force, so
    // updateControls writes that clock back.
    updateControls();
}

void PropPageJtagDevices::onSwd(bool on) {
    // This already takes over the new check mark, so a refusal has to reset both the box and the
    // member.
    readControls();
    if (on) {
        if (const char* refusal = swdRefusal(swdAllowed, s.jtag != nullptr, jtagHeader, jtagSpeed)) {
            swd->setChecked(false);
            swdMode = false;
            message(refusal, SwdCaption, 0, 1);
            return;
        }
        speedAuto = false;
        autoBox->setChecked(false);
    }
    swdMode = on;
    // A clock tested in one mode says nothing about the other. The list is refilled as well, since
    // it shows the SWD identity in one mode and the devices of the record in the other.
    testedSpeed = -2;
    fillChain();
    select(0);
    showCountStatus();
}

// Turns a negative test result into text. Results from -1 to -99 are explained by the open access,
// -100 to -102 have texts of their own, the rest down to -199 share one, and -200 and below have
// no details. The pointer may lead into errorText and is good until that changes.
const char* PropPageJtagDevices::resultText(int result, IOrvJtagAcc* access) {
    if (result >= 0)
        return "OK";
    if (result >= -99) {
        if (!access)
            return "INTERNAL ERROR: Bypass test failed.";
        errorText = access->ErrorText(result, 1);
        return errorText.c_str();
    }
    if (result == -100)
        return "Bypass is not working after test";
    if (result == -101)
        return "TRST kept low";
    if (result == -102)
        return "RESET kept low";
    if (result >= -199)
        return "INTERNAL ERROR: TRST/Reset test failed";
    return "INTERNAL ERROR: Failed - no details";
}

// Runs one pass and returns 0 or more on success, with the speed used kept as both the set and the
// tested clock. In JTAG mode the caller's access is closed and set to null, so the caller must not
// rely on it afterwards.
int PropPageJtagDevices::clockPass(int pass, int passes, IOrvJtagAcc*& access) {
    if (passes == 0 && speedAuto)
        setStatus("Detecting JTAG clock ...");
    else if (pass == 1)
        setStatus("Testing JTAG clock ...");
    int speed = parseClockText(clock->currentText().toStdString().c_str());
    // A negative speed asks for detection, so 10000 goes in as -10000. Zero has no negative, so
    // -100 takes its place. The utility gets the address of the speed, and on success its value is
    // taken as the clock.
    if (passes == 0 && speedAuto)
        speed = speed == 0 ? -100 : -speed;
    int result;
    if (swdMode) {
        unsigned char state[2] = {};
        if (!access)
            return -7;
        access->GetStatus(0x21, state);
        if ((state[0] & 0x80) == 0)
            return -8;
        result = 1;
        // Only the first pass sets the clock and initialises; later passes repeat just the scan
        // path check. A result of 0 is raised to 1, or the check below would be skipped.
        if (pass == 1) {
            access->SetClock(speed);
            access->SetScanOptions(-1);
            result = access->Initialize();
            swdIdentity = static_cast<uint32_t>(access->GetParam(12));
            if (result == 0)
                result = 1;
        }
        if (result > 0) {
            result = access->CheckScanPath();
            // Read again after the check, since this is the identity that fillChain shows when the
            // test ends.
            swdIdentity = static_cast<uint32_t>(access->GetParam(12));
            if (result != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            access->GetStatus(0x21, state);
            // The status has the last word: with its top bit set the pass fails even if the check
            // succeeded.
            if (state[1] & 0x80)
                result = -9;
            else if (result == 0)
                result = 1;
        }
    } else {
        // ClockTest is handed the chain object itself, so the page gives up its own access first.
        // The null keeps finishTest from closing a second time.
        if (access) {
            s.jtag->JtagClose();
            access = nullptr;
        }
        // Modes 2 and up give 0. With PinDefaults set, mode 1 gives 3 and mode 0 gives 1.
        // Otherwise the flag is 2 if bit 8 is set in the fixed mask but clear in the fixed value,
        // so mask 8 with value 0 gives 2, while mask 8 with value 8 gives 1.
        int resetFlags = 1;
        if (initMode >= 2)
            resetFlags = 0;
        else if (cfg && s.record) {
            if (cfg->GetLong(s.record, "PinDefaults", 0, 0) != 0)
                resetFlags = initMode == 1 ? 3 : 1;
            else if ((cfg->GetLong(s.record, "PinFixedMask", 0, 0) & 8) &&
                     !(cfg->GetLong(s.record, "PinFixedValue", 0, 0) & 8))
                resetFlags = 2;
        }
        auto* util = reinterpret_cast<IOrvJtagUtil*>(s.jtag->AcquireInterface("IOrvJtagUtil"));
        result = util ? util->ClockTest(s.jtag, &speed, resetFlags) : -1;
        if (util)
            s.jtag->ReleaseInterface(reinterpret_cast<IOrvInterface*>(util));
    }
    // Kept for continueTest, which shows it as the number of devices on the chain.
    lastResult = result;
    if (result >= 0) {
        jtagSpeed = speed;
        testedSpeed = speed;
        char line[64];
        std::snprintf(line, sizeof line, "Pass #%d - OK", pass);
        setStatus(line);
    }
    return result;
}

void PropPageJtagDevices::finishTest(IOrvJtagAcc* access) {
    // Cleared before the controls are refreshed, so they come back enabled and the button reads
    // Test again.
    testRunning = 0;
    if (access)
        s.jtag->JtagClose();
    if (swdMode) {
        fillChain();
        select(0);
    }
    updateControls();
}

// Prepares a run and returns null, or returns the reason why it cannot start. Every successful
// start must be followed by nextPass until it stops returning More, because that is what closes
// the chain and clears testRunning.
const char* PropPageJtagDevices::beginTest(int passes) {
    // If the test fails, this value stays, so the clock still counts as untested.
    testedSpeed = -1;
    lastResult = -1;
    swdIdentity = 0;
    // Acquired just to learn whether it exists, and released at once; each JTAG pass gets its own.
    IOrvInterface* util = s.jtag ? s.jtag->AcquireInterface("IOrvJtagUtil") : nullptr;
    if (!util)
        return "No access to JTAG - cannot execute the test";
    s.jtag->ReleaseInterface(util);
    testRunning = 1;
    updateControls();
    // The access may be null. An SWD pass then fails with -7, while a JTAG pass does not use it.
    run = TestRun{passes, 0, seconds(), s.jtag->JtagOpen()};
    if (run.access)
        run.access->SetParam(11, swdMode ? 1 : 0);
    return nullptr;
}

PropPageJtagDevices::Step PropPageJtagDevices::nextPass() {
    int pass = ++run.pass;
    int result = clockPass(pass, run.passes, run.access);
    if (result < 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Test failed in pass #%d", pass);
        setStatus(line);
        speedAuto = false;
        autoBox->setChecked(false);
        testRunning = 0;
        updateControls();
        // A JTAG pass has closed the access, but the error text comes from it, so it is opened
        // again. The text must be fetched before finishTest closes it.
        if (!run.access)
            run.access = s.jtag->JtagOpen();
        errorText = resultText(result, run.access);
        finishTest(run.access);
        return Step::Failed;
    }
    int passes = run.passes;
    // Zero passes end after one, 10 end after the tenth, and -5 end after the first pass that
    // finds more than 5 whole seconds gone. Stop is seen here too, after the running pass, and
    // counts as passed since that pass succeeded.
    bool done = passes == 0 || (passes > 0 && pass >= passes) ||
                (passes < 0 && seconds() - run.start > -passes) || testRunning <= 0;
    if (!done)
        return Step::More;
    finishTest(run.access);
    return Step::Passed;
}

// Runs all passes without returning to the event loop, for callers that need the result before
// they go on. Returns null if passed; a failure text lives in errorText until the next one
// replaces it.
const char* PropPageJtagDevices::runClockTest(int passes) {
    if (const char* refusal = beginTest(passes))
        return refusal;
    Step step;
    while ((step = nextPass()) == Step::More)
        ;
    return step == Step::Failed ? errorText.c_str() : nullptr;
}

void PropPageJtagDevices::startTestButton() {
    // The second press just leaves a request, which nextPass finds at the end of the pass under
    // way.
    if (testRunning != 0) {
        testRunning = -1;
        return;
    }
    readControls();
    if (swdMode && s.jtag && s.jtag->GetTag() != 6 && s.jtag->GetTag() != 5) {
        message("Only ARM-SWD and ETM probes support SWD mode.\nChange JTAG Probe.", SwdCaption, 0, 1);
        return;
    }
    std::string kind = testKind->currentText().toStdString();
    if (kind.find("Advanced") != std::string::npos) {
        if (swdMode) {
            message("Advanced Testing not supported in SWD mode", SwdCaption, 0, 1);
            return;
        }
        // Made on first use and then kept, so its settings are still there at the next opening.
        if (!advanced)
            advanced = std::make_unique<JtagTestAdvanced>(this);
        advanced->prefix = clock->currentText().toStdString() + ", ";
        advanced->clockKHz = jtagSpeed;
        advanced->jtag = s.jtag;
        ui::execModal(*advanced);
        return;
    }
    // "10 passes" gives 10. "One pass" has no leading number, so atoi gives 0 and the maximum
    // makes it 1. "5 seconds" gives 5 and is negated to -5, the form that nextPass reads as a time
    // limit.
    int passes = std::max(1, std::atoi(kind.c_str()));
    if (kind.find("second") != std::string::npos)
        passes = -passes;
    runTestButton(passes);
}

void PropPageJtagDevices::runTestButton(int passes) {
    if (const char* refusal = beginTest(passes)) {
        message(refusal, "JTAG clock test failed", 0, 0);
        return;
    }
    continueTest();
}

// One pass at a time from the event loop, so that Stop and the rest of the window stay alive.
void PropPageJtagDevices::continueTest() {
    Step step = nextPass();
    if (step == Step::More) {
        // With the page as context, Qt drops the pending call if the page is destroyed first.
        QTimer::singleShot(0, this, [this] { continueTest(); });
        return;
    }
    updateControls();
    if (step == Step::Failed) {
        message(errorText, "JTAG clock test failed", 0, 0);
        return;
    }
    std::string shown = "TESTED CLOCK: " + formatClockText("", jtagSpeed);
    if (!swdMode) {
        char line[64];
        std::snprintf(line, sizeof line,
                      lastResult == 1 ? "\n%d device on the JTAG chain" : "\n%d devices on the JTAG chain",
                      lastResult);
        shown += line;
    }
    message(shown, "JTAG clock test PASSED", 0, 1);
}

// True means the chain operation may go on. A clock that has passed already is not tested again,
// and without access there is nothing to test.
bool PropPageJtagDevices::clockTestBeforeChain() {
    if (noAccess || testedSpeed == jtagSpeed)
        return true;
    if (const char* failure = runClockTest(1)) {
        message(failure, TestFailedCaption, 0, 0);
        return false;
    }
    return true;
}

void PropPageJtagDevices::onAutodetect() {
    if (!cfg || !s.jtag || !clockTestBeforeChain())
        return;
    setStatus("Detecting JTAG geometry ...");
    // The detection blocks the window, so the new status has to be painted before it starts.
    QCoreApplication::processEvents();
    auto* util = reinterpret_cast<IOrvJtagUtil*>(s.jtag->AcquireInterface("IOrvJtagUtil"));
    int n = util ? util->DetectChain(s.jtag, s.record) : 0;
    // Copied into a string of its own because the utility is released before the text is used.
    std::string error = util && util->LastErrorText() ? util->LastErrorText() : "";
    if (util)
        s.jtag->ReleaseInterface(reinterpret_cast<IOrvInterface*>(util));
    // Refilled after a failure as well, so that the view shows what the record now holds.
    fillChain();
    if (n > 0) {
        showCountStatus();
    } else {
        setStatus(error.empty() ? "JTAG chain autoconfiguration failed." : error);
        message(statusText, "JTAG chain autodetection failed", 0, 0);
    }
    select(0);
    updateControls();
}

void PropPageJtagDevices::onVerify() {
    if (!cfg || !s.jtag) {
        setStatus("Verification not possible");
        return;
    }
    if (!clockTestBeforeChain())
        return;
    setStatus("Verifying ...");
    auto* util = reinterpret_cast<IOrvJtagUtil*>(s.jtag->AcquireInterface("IOrvJtagUtil"));
    int rc = util ? util->VerifyChain(s.jtag, s.record) : 0;
    std::string error = util && util->LastErrorText() ? util->LastErrorText() : "";
    if (rc < 1) {
        setStatus("JTAG chain verification failed.");
        message(error.empty() ? statusText : error, "JTAG scan test failed", 0, 0);
    } else {
        setStatus("Verification completed successfully.");
        // A successful check may still have something to say, which is shown as information.
        if (!error.empty())
            message(error, "JTAG scan test passed", 0, 1);
    }
    if (util)
        s.jtag->ReleaseInterface(reinterpret_cast<IOrvInterface*>(util));
    updateControls();
}

// ---- devices

bool PropPageJtagDevices::runEditor(int index) {
    JtagCfgRecord* device = cfg->GetRecord(s.record, "Device", index);
    JtagDeviceEditDlg dialog(this, [this, index](const std::string& family) {
        return proposeUniqueName(family, deviceNames(cfg, s.record, index));
    });
    dialog.setRecords(cfg, s.record, device);
    // An exception from the dialog counts as Cancel, so onInsert and onDuplicate still remove the
    // record they added.
    try {
        return ui::execModal(dialog) == QDialog::Accepted;
    } catch (...) {
        return false;
    }
}

void PropPageJtagDevices::onEdit() {
    setStatus("");
    if (!cfg || !s.record)
        return;
    if (deviceCount == 0) {
        message(std::string("JTAG chain does not contain any devices to be edited.") +
                    "Press Autodetect to show the JTAG chain devices" +
                    " or Insert to build the JTAG list manually.",
                JtagDeviceEdit::ErrorCaption, 0, 0);
        return;
    }
    // After Cancel the list is left as it is.
    if (runEditor(selected))
        refillAndSelect(selected);
}

void PropPageJtagDevices::onInsert(bool atEnd) {
    setStatus("");
    if (!cfg || !s.record)
        return;
    // Counted before the new record is added, so this is also the index that an appended device
    // gets.
    int count = cfg->CountKeys(s.record, "Device");
    int at = atEnd ? count : selected;
    // The record is added first because the editor works on an existing one. With 3 devices and
    // the second selected, Insert adds at 1, while Append passes -1 and the new device is number
    // 3.
    JtagCfgRecord* device = cfg->AddRecord(s.record, "Device", at < count ? at : -1);
    if (!device) {
        setStatus(JtagDeviceEdit::CannotAdd);
        message(JtagDeviceEdit::CannotAdd, JtagDeviceEdit::ErrorCaption, 0, 0);
        return;
    }
    int index = at <= count && at >= 0 && at < count ? at : count;
    int keep = selected;
    // Cancel takes the new record out again and returns to the device selected before.
    if (!runEditor(index)) {
        cfg->RemoveKey(s.record, "Device", index);
        refillAndSelect(keep);
        return;
    }
    refillAndSelect(index);
}

void PropPageJtagDevices::onDuplicate() {
    setStatus("");
    if (!cfg || !s.record || deviceCount == 0)
        return;
    Duplicate copy = duplicateDevice(cfg, s.record, selected);
    if (copy.index < 0) {
        setStatus(JtagDeviceEdit::CannotAdd);
        message(JtagDeviceEdit::CannotAdd, JtagDeviceEdit::ErrorCaption, 0, 0);
        return;
    }
    // duplicateDevice decides whether the copy has to be edited; if so, Cancel removes it as in
    // onInsert.
    if (copy.needsEditor && !runEditor(copy.index)) {
        cfg->RemoveKey(s.record, "Device", copy.index);
        refillAndSelect(selected);
        return;
    }
    refillAndSelect(copy.index);
}

void PropPageJtagDevices::onDelete() {
    setStatus("");
    if (!cfg || !s.record || deviceCount == 0)
        return;
    if (!cfg->RemoveKey(s.record, "Device", selected))
        return;
    --deviceCount;
    // The selection stays at the same place, now the next device, unless the last one went.
    // Deleting number 2 of 3 leaves a count of 2 and selects 1; an empty chain gives 0.
    int index = selected >= deviceCount ? std::max(0, deviceCount - 1) : selected;
    refillAndSelect(index);
}

void PropPageJtagDevices::onHelp() {
    if (s.help.empty())
        return;
    std::string path = findHelpDocument(s.help, s.moduleFolder);
    std::string error = openHelpDocument(path);
    if (!error.empty())
        message(error, path.c_str(), 0, 0);
}

// ---- leaving

bool PropPageJtagDevices::leave() {
    // False keeps the user on the page, as during a running test, whose later passes still need
    // it.
    if (testRunning != 0)
        return false;
    // An untested clock gets one pass now. The user may go on in spite of a failure.
    if (!noAccess && testedSpeed != jtagSpeed) {
        if (const char* failure = runClockTest(1)) {
            if (message(std::string(failure) + "\nDo you want to continue?", TestFailedCaption, 1, 0) !=
                platform::AnswerYes)
                return false;
        }
        updateControls();
    }
    // The view works on the model directly, so its selection is the one to trust here.
    selected = model.GetSelected();
    bool complete = true;
    if (!swdMode && !s.shortForm && cfg && s.record) {
        int count = cfg->CountKeys(s.record, "Device");
        for (int i = 0; i < count; ++i) {
            JtagCfgRecord* device = cfg->GetRecord(s.record, "Device", i);
            // An IR length below 1 makes a device incomplete. Each one found leads to a question,
            // so the chain can be corrected or left as it is.
            if (cfg->GetNumber(device, "IRLength", 0, 0) >= 1)
                continue;
            char head[512];
            std::snprintf(head, sizeof head, "Device #%d %s: the IR length is not specified.", i,
                          text(cfg, device, "Name").c_str());
            int answer =
                message(std::string(head) + "\n\nDo you want to make a correction?" +
                            "\n    Yes - invoke the device editor" + "\n    No - skip this device test" +
                            "\n    Cancel - skip remaining tests",
                        "Incomplete JTAG device definition", 2, 0);
            if (answer == platform::AnswerYes) {
                if (!runEditor(i))
                    return false;
                refillAndSelect(i);
                // Closing the editor with OK does not prove that a length was entered, so the
                // value is read again.
                if (cfg->GetNumber(device, "IRLength", 0, 0) < 1)
                    complete = false;
            } else if (answer == platform::AnswerNo) {
                complete = false;
            } else {
                complete = false;
                break;
            }
        }
        // The total is written only if every device has a length; otherwise the sum would be
        // wrong.
        if (complete)
            cfg->SetLong(s.record, "TotalIR", totalIr(cfg, s.record, nullptr), 0);
    }
    // Saved before the last checks, so the settings are in the record even if the user then
    // chooses to stay.
    saveSettings();
    // An incomplete chain is not verified, as the user has already been asked about it.
    if (complete && !swdMode && !s.shortForm && !noAccess && deviceCount > 0 && s.jtag) {
        auto* util = reinterpret_cast<IOrvJtagUtil*>(s.jtag->AcquireInterface("IOrvJtagUtil"));
        int rc = util ? util->VerifyChain(s.jtag, s.record) : 0;
        std::string error = util && util->LastErrorText() ? util->LastErrorText() : "";
        if (util)
            s.jtag->ReleaseInterface(reinterpret_cast<IOrvInterface*>(util));
        if (rc < 1 && message((error.empty() ? "JTAG chain verification failed." : error) + "\n\nContinue?",
                              "JTAG scan test failed", 1, 0) != platform::AnswerYes)
            return false;
    }
    // The wizard is optional and has the last say. It comes after the save, so it finds the new
    // settings in the record.
    if (wizard && !wizard(cfg, s.record, selected))
        return false;
    // Emptied only once nothing can stop the leaving, because a page that stays open still needs
    // its list. open fills it again.
    model.RemoveAll();
    return true;
}
