/*
 * Builds the load window, moves settings between its controls and the model, and follows a load to
 * its end. Handlers run on user actions: takeControlValues copies the controls into the model, the
 * model decides, and showSettings and refreshControls put the result back, so whatever the model
 * changed must be shown before the controls are read again. A 300 ms tick fills the file types,
 * polls the flash settings and counts down to the automatic close. The load works on its own
 * thread and reports through the post methods, which queue their work for the window's thread.
 */
#include "KivLoad/KivLoadView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "KivLoad/ProcessSymCache.h"
#include "KivManager/KivTargetUtil.h"
#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "ui/CComboBoxHist.h"
#include "ui/Responder.h"
#include "ui/parts/CPathEditDlg.h"
#include "ui/parts/HotKeyFilter.h"

namespace {

// The auto-close countdown is counted in these ticks: a count of 10 closes the window after about
// 3 seconds.
constexpr int tickMs = 300;
constexpr int closePollMs = 100;
// Added to the bar at each progress report; the bar shows activity, not a share of the work, so
// postProgress wraps it round.
constexpr int progressSteps = 10;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The two images of the source-path tree: a folder searched alone, and one searched with its subfolders.
QIcon pathImage(bool recursive) {
    // Same size as the icon size addSourcePath sets, so the image is not scaled.
    QPixmap image(8, 8);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::darkYellow);
    painter.setBrush(recursive ? QBrush(Qt::darkYellow) : QBrush(Qt::NoBrush));
    painter.drawRect(0, 2, 7, 5);
    return QIcon(image);
}

// "Desc|*.a;*.b|Desc2|*.c||" → the dialog's filters "Desc (*.a *.b)".
QStringList nameFilters(const std::string& filter) {
    QStringList parts = qs(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // An empty pair ends the list: "Desc|*.a||" splits into "Desc", "*.a" and two empty parts,
        // which give one filter. The loop bound drops a last part that has no partner.
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        filters << parts[i].trimmed() + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    }
    return filters;
}

} // namespace

const char* KivLoadView::controlName(KivLoadControl which) {
    // In the order of KivLoadControl, whose value is the index; the assertion below catches a
    // wrong count but not a wrong order.
    static const char* const names[] = {
        "FileName",        "Browse",   "FileType",    "Offset",          "SourceTree",   "SetPath",
        "ForceConversion", "Switches", "FlashEnable", "ErasePolicy",     "FlashOptions", "LoadCode",
        "VerifyCode",      "Symbols",  "HwLines",     "KeepBreakpoints", "SetStartPc",   "OpenModules",
        "LimitRange",      "From",     "To",          "Abort",           "Load",         "Close",
        "AutoClose",       "VioStyle",
    };
    static_assert(std::size(names) == static_cast<std::size_t>(KivLoadControl::Count));
    return names[static_cast<int>(which)];
}

// A control made here enters controls_, which refreshControls walks to enable or disable it. A
// widget created without make, such as the status box, is left out of that.
template <class T> T* KivLoadView::make(KivLoadControl which, T* widget) {
    widget->setObjectName(controlName(which));
    controls_[which] = widget;
    return widget;
}

// Null until the control has been made. connectHandlers casts the result and uses it at once, so
// the constructor must call build first.
QWidget* KivLoadView::control(KivLoadControl which) const {
    auto at = controls_.find(which);
    return at == controls_.end() ? nullptr : at->second;
}

KivLoadView::KivLoadView(std::string profileObject, QWidget* parent)
    : QWidget(parent), profileObject_(std::move(profileObject)) {
    setObjectName("KivLoadView");
    build();
    connectHandlers();
    new HotKeyFilter(this);
}

void KivLoadView::build() {
    auto* layout = new QVBoxLayout(this);
    addFileRows(layout);
    addSourcePath(layout);
    addConverter(layout);
    addTargetRow(layout);
    addOptions(layout);
    addStatus(layout);
    addButtons(layout);
}

// The file, its type and the offset it loads at.
void KivLoadView::addFileRows(QVBoxLayout* layout) {
    using C = KivLoadControl;
    auto* file = new QGridLayout;
    file->addWidget(new QLabel("File Name:"), 0, 0);
    fileName_ = make(C::FileName, new QComboBox);
    fileName_->setEditable(true);
    // Typed names do not enter the list by themselves; it shows the model's history, put there by
    // fillHistory.
    fileName_->setInsertPolicy(QComboBox::NoInsert);
    ui::offerCompletions(*fileName_);
    file->addWidget(fileName_, 0, 1, 1, 3);
    file->addWidget(make(C::Browse, new QPushButton("Browse...")), 0, 4);
    file->addWidget(new QLabel("File Type:"), 1, 0);
    fileType_ = make(C::FileType, new QComboBox);
    file->addWidget(fileType_, 1, 1);
    offsetLabel_ = new QLabel("Offset:");
    offsetLabel_->setObjectName("OffsetLabel");
    file->addWidget(offsetLabel_, 1, 2);
    offset_ = make(C::Offset, new QLineEdit);
    file->addWidget(offset_, 1, 3);
    file->setColumnStretch(1, 1);
    file->setColumnStretch(3, 1);
    // The widgets get this window as their parent only here, when their layout joins the window's.
    layout->addLayout(file);
}

// The folders the source files are looked for in.
void KivLoadView::addSourcePath(QVBoxLayout* layout) {
    using C = KivLoadControl;
    auto* path = new QGridLayout;
    path->addWidget(new QLabel("Source Path:"), 0, 0, Qt::AlignTop);
    sourceTree_ = make(C::SourceTree, new QTreeWidget);
    sourceTree_->setHeaderHidden(true);
    sourceTree_->setRootIsDecorated(false);
    sourceTree_->setIconSize(QSize(8, 8));
    path->addWidget(sourceTree_, 0, 1);
    path->addWidget(make(C::SetPath, new QPushButton("Set Path...")), 0, 2, Qt::AlignTop);
    path->setColumnStretch(1, 1);
    // The one row with a stretch factor, so extra height goes to the tree.
    layout->addLayout(path, 1);
}

void KivLoadView::addConverter(QVBoxLayout* layout) {
    using C = KivLoadControl;
    auto* converter = new QGroupBox("Format Converter (Filverto) Control");
    auto* converterLayout = new QGridLayout(converter);
    force_ = make(C::ForceConversion, new QCheckBox("Force File Conversion Before Loading"));
    converterLayout->addWidget(force_, 0, 0, 1, 2);
    converterLayout->addWidget(new QLabel("Filverto Switches (Optional):"), 1, 0);
    switches_ = make(C::ConverterSwitches, new QLineEdit);
    converterLayout->addWidget(switches_, 1, 1);
    layout->addWidget(converter);
}

// Virtual I/O and flash side by side: what the target does with the program.
void KivLoadView::addTargetRow(QVBoxLayout* layout) {
    using C = KivLoadControl;
    auto* targetRow = new QHBoxLayout;
    auto* vio = new QGroupBox("Virtual IO Handling");
    auto* vioLayout = new QGridLayout(vio);
    vioLayout->addWidget(new QLabel("Style:"), 0, 0);
    style_ = make(C::VioStyle, new QComboBox);
    vioLayout->addWidget(style_, 0, 1);
    vioStatus_ = new QPlainTextEdit;
    vioStatus_->setObjectName("VioStatus");
    vioStatus_->setReadOnly(true);
    vioStatus_->setMaximumHeight(60);
    vioLayout->addWidget(vioStatus_, 1, 0, 1, 2);
    targetRow->addWidget(vio, 1);
    auto* flash = new QGroupBox("Load to Flash");
    auto* flashLayout = new QGridLayout(flash);
    flashEnable_ = make(C::FlashEnable, new QCheckBox("Enable"));
    flashLayout->addWidget(flashEnable_, 0, 0, 1, 2);
    flashLayout->addWidget(new QLabel("Erase Policy:"), 1, 0);
    policy_ = make(C::ErasePolicy, new QComboBox);
    flashLayout->addWidget(policy_, 1, 1);
    flashLayout->addWidget(new QLabel("Options:"), 2, 0);
    flashOptions_ = make(C::FlashOptions, new QLineEdit);
    // The options hold fewer than 256 characters; a longer text would be refused.
    flashOptions_->setMaxLength(255);
    flashLayout->addWidget(flashOptions_, 2, 1);
    targetRow->addWidget(flash, 1);
    layout->addLayout(targetRow);
}

void KivLoadView::addOptions(QVBoxLayout* layout) {
    using C = KivLoadControl;
    auto* options = new QGroupBox("Options");
    auto* optionsLayout = new QGridLayout(options);
    loadCode_ = make(C::LoadCode, new QCheckBox("Load Code"));
    verifyCode_ = make(C::VerifyCode, new QCheckBox("Verify Code"));
    symbols_ = make(C::Symbols, new QCheckBox("Symbols"));
    hwLines_ = make(C::HwLines, new QCheckBox("HW Lines"));
    keepBreakpoints_ = make(C::KeepBreakpoints, new QCheckBox("Keep Breakpoints"));
    setStartPc_ = make(C::SetStartPc, new QCheckBox("Initialize CPU, Set PC"));
    openModules_ = make(C::OpenModules, new QCheckBox("Open Modules"));
    int column = 0;
    for (QCheckBox* box : {loadCode_, verifyCode_, symbols_, hwLines_})
        optionsLayout->addWidget(box, 0, column++);
    column = 0;
    for (QCheckBox* box : {keepBreakpoints_, setStartPc_, openModules_})
        optionsLayout->addWidget(box, 1, column++);
    limitRange_ = make(C::LimitRange, new QCheckBox("Limit Load/Verify Range"));
    optionsLayout->addWidget(limitRange_, 2, 0);
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel("From:"));
    from_ = make(C::From, new QLineEdit);
    range->addWidget(from_);
    range->addWidget(new QLabel("To:"));
    to_ = make(C::To, new QLineEdit);
    range->addWidget(to_);
    optionsLayout->addLayout(range, 2, 1, 1, 3);
    layout->addWidget(options);
}

void KivLoadView::addStatus(QVBoxLayout* layout) {
    auto* statusBox = new QGroupBox("Status");
    auto* statusLayout = new QVBoxLayout(statusBox);
    status_ = new QLineEdit;
    status_->setObjectName("Status");
    status_->setReadOnly(true);
    statusLayout->addWidget(status_);
    progress_ = new QProgressBar;
    progress_->setObjectName("Progress");
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    statusLayout->addWidget(progress_);
    layout->addWidget(statusBox);
}

void KivLoadView::addButtons(QVBoxLayout* layout) {
    using C = KivLoadControl;
    auto* buttons = new QHBoxLayout;
    autoCloseBox_ = make(C::AutoClose, new QCheckBox("Auto-Close after Load/Verify"));
    buttons->addWidget(autoCloseBox_);
    buttons->addStretch(1);
    abort_ = make(C::Abort, new QPushButton("Abort"));
    load_ = make(C::Load, new QPushButton("Load"));
    close_ = make(C::Close, new QPushButton("Close"));
    for (QPushButton* button : {abort_, load_, close_})
        buttons->addWidget(button);
    layout->addLayout(buttons);
}

// clicked, activated and textEdited come from the user and not from setChecked, setCurrentIndex or
// setText, so showSettings can fill the controls without running these handlers. With toggled or
// textChanged it would call back into them.
void KivLoadView::connectHandlers() {
    connect(load_, &QPushButton::clicked, this, [this] { onLoad(); });
    connect(abort_, &QPushButton::clicked, this, [this] { onAbort(); });
    connect(close_, &QPushButton::clicked, this, [this] { onCloseButton(); });
    connect(static_cast<QPushButton*>(control(KivLoadControl::Browse)), &QPushButton::clicked, this,
            [this] { onBrowse(); });
    connect(static_cast<QPushButton*>(control(KivLoadControl::SetPath)), &QPushButton::clicked, this,
            [this] { onSetPath(); });
    connect(loadCode_, &QCheckBox::clicked, this, [this] { onLoadCodeClicked(); });
    // Verify Code shares the handler but switches nothing else.
    for (QCheckBox* box : {verifyCode_, symbols_, hwLines_, keepBreakpoints_, setStartPc_, openModules_,
                           limitRange_, force_, autoCloseBox_})
        connect(box, &QCheckBox::clicked, this, [this] { clearStatus(); });
    connect(fileType_, &QComboBox::activated, this, [this] { clearStatus(); });
    connect(fileName_, &QComboBox::activated, this, [this](int index) { onFileNameChosen(index); });
    // The line edit exists only because addFileRows made the box editable.
    connect(fileName_->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { onFileNameTyped(text); });
    connect(style_, &QComboBox::activated, this, [this](int index) { onStyleChosen(index); });
    connect(flashEnable_, &QCheckBox::clicked, this, [this] { onFlashEnableClicked(); });
    connect(policy_, &QComboBox::activated, this, [this](int index) { onPolicyChosen(index); });
    // Only noted here; the next tick passes the text on, so letters typed within one tick reach
    // the flash access together.
    connect(flashOptions_, &QLineEdit::textEdited, this, [this] { optionsEdited_ = true; });
}

KivLoadView::~KivLoadView() {
    if (thread_.running())
        run_.stop = KivLoadRunState::Closing;
    // The worker uses this window and its run state, so it must end before they go.
    waitForWorker();
    // A window that was never displayed has read no profile, and saving it would replace the
    // stored settings with defaults.
    if (shown_) {
        takeControlValues();
        model_.updateHistory();
        KivKey<KivConfig> config{kivConfigGate};
        model_.writeProfile(config.get(), profileObject_);
        target_.writeBack(windowTarget().flash());
    }
}

// Until this has run, the gates are unconnected and the converter has no symbol cache, so a load
// cannot convert its file.
void KivLoadView::bindTarget(KivTarget* target) {
    servers.connect(target);
    servers.setFlash(windowServers_.loadFlash());
    servers.setConverter(ObjectFileConverter(getSymCache()));
}

// --- Showing and taking settings -------------------------------------------------------------------

void KivLoadView::takeControlValues() {
    KivLoadSettings& s = model_.settings;
    s.fileName = fileName_->currentText().toStdString();
    // The type list is empty until the first tick and its index is then -1; the kind read from the
    // profile must survive until the list is there.
    if (fileType_->currentIndex() >= 0)
        s.fileKind = fileType_->currentIndex();
    s.offsetText = offset_->text().toStdString();
    s.forceConversion = force_->isChecked();
    s.converterSwitches = switches_->text().toStdString();
    s.loadCode = loadCode_->isChecked();
    s.verifyCode = verifyCode_->isChecked();
    s.loadSymbols = symbols_->isChecked();
    s.hardwareLines = hwLines_->isChecked();
    s.keepBreakpoints = keepBreakpoints_->isChecked();
    s.setStartPc = setStartPc_->isChecked();
    s.openModules = openModules_->isChecked();
    s.limitRange = limitRange_->isChecked();
    s.fromText = from_->text().toStdString();
    s.toText = to_->text().toStdString();
    s.autoClose = autoCloseBox_->isChecked();
    // Of the flash fields only the Enable box is taken here; the options go through tick and the
    // policy through onPolicyChosen.
    target_.flashEnable = flashEnable_->isChecked();
}

void KivLoadView::showSettings() {
    const KivLoadSettings& s = model_.settings;
    const QSignalBlocker blockName(fileName_);
    fileName_->setEditText(qs(s.fileName));
    // Before the list is filled its count is 0; a kind beyond the list leaves the selection alone.
    if (s.fileKind < fileType_->count())
        fileType_->setCurrentIndex(s.fileKind);
    offset_->setText(qs(s.offsetText));
    force_->setChecked(s.forceConversion);
    switches_->setText(qs(s.converterSwitches));
    loadCode_->setChecked(s.loadCode);
    verifyCode_->setChecked(s.verifyCode);
    symbols_->setChecked(s.loadSymbols);
    hwLines_->setChecked(s.hardwareLines);
    keepBreakpoints_->setChecked(s.keepBreakpoints);
    setStartPc_->setChecked(s.setStartPc);
    openModules_->setChecked(s.openModules);
    limitRange_->setChecked(s.limitRange);
    from_->setText(qs(s.fromText));
    to_->setText(qs(s.toText));
    autoCloseBox_->setChecked(s.autoClose);
    showTargetSettings();
}

void KivLoadView::showTargetSettings() {
    flashEnable_->setChecked(target_.flashEnable);
    // Text typed since the last tick is not yet in target_, and writing the old options over it
    // would lose the typing.
    if (!optionsEdited_)
        flashOptions_->setText(qs(target_.flashOptions));
    const QSignalBlocker blockPolicy(policy_);
    if (policy_->count() != static_cast<int>(target_.policies.size())) {
        policy_->clear();
        for (const KivLoadTargetSettings::Policy& policy : target_.policies)
            policy_->addItem(qs(policy.name), policy.policy);
    }
    // An index of -1, when no policy was accepted, shows an empty box.
    policy_->setCurrentIndex(target_.policyIndex);
    const QSignalBlocker blockStyle(style_);
    if (style_->count() != static_cast<int>(target_.styles.size())) {
        style_->clear();
        for (const std::string& name : target_.styles)
            style_->addItem(qs(name));
    }
    style_->setCurrentIndex(target_.styleIndex);
    // The status arrives with CR LF line ends; the box breaks lines at LF.
    vioStatus_->setPlainText(qs(target_.vioStatus).remove('\r'));
}

void KivLoadView::refreshControls() {
    const bool busy = run_.busy;
    const KivLoadControlState state = model_.controls(
        busy, windowTarget().drmSupports(KivLoadViewModel::hardwareLinesFeature), target_.vioAvailable);
    for (const auto& [which, widget] : controls_)
        widget->setEnabled(state.isEnabled(which));
    // The two flash fields also need the Enable box ticked. They are in controls_ too, so this
    // must follow the loop, which would otherwise overwrite it.
    const bool flashEditable = !busy && flashEnable_->isChecked();
    flashOptions_->setEnabled(flashEditable);
    policy_->setEnabled(flashEditable);
    hwLines_->setVisible(state.hwLinesVisible);
    offsetLabel_->setText(qs(state.offsetLabel));
    setStartPc_->setText(qs(state.setStartPcText));
    load_->setText(qs(state.loadText));
}

// This also reads the controls into the model, so a caller that has changed the settings must show
// them first, or the old control values overwrite them.
void KivLoadView::clearStatus() {
    statusText_.clear();
    status_->clear();
    takeControlValues();
    refreshControls();
}

// Writes to a widget, so it must run on the window's thread; the worker goes through postStatus.
void KivLoadView::setStatus(const std::string& text) {
    statusText_ = text;
    status_->setText(qs(text));
}

void KivLoadView::messageBox(const std::string& text, const std::string& caption, Icon icon) {
    // Any icon other than Error gives a box without one.
    platform::MessageRequest request{text, caption, platform::MessageButtons::Ok,
                                     icon == Icon::Error ? platform::MessageIcon::Error
                                                         : platform::MessageIcon::None};
    ui::messageBox(this, request);
}

void KivLoadView::fillSourceTree() {
    // The tree owns the rows created with it as parent, and clear deletes them.
    sourceTree_->clear();
    for (const KivSourcePathItem& item : KivLoadViewModel::sourcePathItems(model_.settings.sourcePath)) {
        auto* row = new QTreeWidgetItem(sourceTree_, QStringList(qs(item.text)));
        row->setIcon(0, pathImage(item.recursive));
        row->setData(0, Qt::UserRole, item.recursive);
    }
}

void KivLoadView::fillHistory() {
    const QSignalBlocker block(fileName_);
    // Clearing and refilling the box also changes its edit text, so what stood there is kept and
    // put back at the end.
    const QString text = fileName_->currentText();
    fileName_->clear();
    for (const std::string& entry : model_.history)
        fileName_->addItem(qs(entry));
    fileName_->setEditText(text);
}

// --- Life cycle ---------------------------------------------------------------------------------------

void KivLoadView::initialDisplay() {
    // Both showEvent and fillErasePolicyCombo call this, in either order. Only the first call may
    // read the profile: a second would discard the user's changes and start another timer.
    if (shown_)
        return;
    shown_ = true;
    {
        // The block releases the configuration key before the controls are filled.
        KivKey<KivConfig> config{kivConfigGate};
        model_.readProfile(config.get(), profileObject_);
    }
    // Nothing has been asked of the target's flash yet; fillErasePolicyCombo fills these fields
    // through setUp.
    target_.flashEnable = false;
    target_.flashOptions.clear();
    target_.policies.clear();
    target_.policyIndex = -1;
    fillHistory();
    // The settings are shown before the status is cleared, because clearStatus reads the controls
    // and they must hold the profile's values by then.
    showSettings();
    clearStatus();
    fillSourceTree();
    timerId_ = startTimer(tickMs);
}

void KivLoadView::showEvent(QShowEvent* event) {
    // Done at the first showing only, and expandedTo never shrinks the frame, so a size the user
    // chooses later stays.
    if (!fitted_) {
        fitted_ = true;
        // The frame fits the form: a smaller one would lay the controls over each other.
        for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* frame = qobject_cast<QMdiSubWindow*>(up)) {
                frame->resize(frame->size().expandedTo(frame->minimumSizeHint()));
                break;
            }
        }
    }
    initialDisplay();
    QWidget::showEvent(event);
}

void KivLoadView::fillErasePolicyCombo() {
    initialDisplay();
    IKivLoadWindowTarget& target = windowTarget();
    const bool present = target.present();
    // An absent target counts as having neither object: setUp then leaves the single style
    // "Disabled" and the text that VIO is not available.
    target_.setUp(present ? target.vio() : nullptr, present ? target.flash() : nullptr);
    // The Enable box must show the new state before the next two calls, which both read it:
    // refreshControls for the flash fields, takeControlValues to copy it back into target_.
    showTargetSettings();
    refreshControls();
    takeControlValues();
    showSettings();
}

void KivLoadView::showVioStatus(bool select) {
    target_.showVioStatus(windowTarget().vio(), select);
    showTargetSettings();
}

void KivLoadView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_)
        tick();
    else
        QWidget::timerEvent(event);
}

void KivLoadView::tick() {
    IKivLoadWindowTarget& target = windowTarget();
    // Until the type list is filled, the kind from the profile cannot be selected, so the settings
    // are shown again afterwards. Without a target the list gets no custom kinds.
    if (!model_.kindListFilled) {
        KivKey<KivConfig> config{kivConfigGate};
        model_.fillKinds(target.present() ? target.customKinds() : std::vector<KivCustomFileKind>{},
                         config.get(), profileObject_);
        const QSignalBlocker block(fileType_);
        fileType_->clear();
        for (const std::string& name : model_.kindNames())
            fileType_->addItem(qs(name));
        // A window that never loaded shows the program the target has loaded (by the LOAD command), so
        // that Load loads it again.
        if (model_.settings.fileName.empty() && target.present())
            model_.settings.fileName = target.loadedProgram();
        showSettings();
        clearStatus();
    }
    std::optional<std::string> edited;
    // The edit is handed over once. With the flag dropped, showSettings may write the options box
    // again, and a tick without a new edit reads the options the access holds.
    if (optionsEdited_)
        edited = flashOptions_->text().toStdString();
    optionsEdited_ = false;
    // Read before flashTick, which replaces the refusal when there is an edit. An accepted text
    // can then clear an old refusal from the status, while other edits leave the status alone.
    const bool refusalShown = !target_.flashRefusal.empty();
    if (target_.flashTick(target.present() ? target.flash() : nullptr, edited)) {
        showSettings();
        clearStatus();
    }
    // A map the flash programmer refuses is said while it stands in the box.
    if (edited && !target_.flashRefusal.empty())
        setStatus(target_.flashRefusal);
    else if (edited && refusalShown)
        clearStatus();
    // Each tick takes one off, and the step from 1 to 0 closes the window: 3 becomes 2, 1, then 0
    // on the third tick, after about 900 ms. The new value is stored before the close, since
    // waiting for the worker there can run further ticks.
    if (const int countdown = run_.autoCloseCountdown; countdown > 0) {
        run_.autoCloseCountdown = countdown - 1;
        if (countdown == 1)
            onCloseButton();
    }
}

bool KivLoadView::event(QEvent* event) {
    // 0 is also the type number of QEvent::None, so a refresh number of 0 is ruled out before the
    // comparison.
    if (KivRefreshMsg != 0 && event->type() == static_cast<QEvent::Type>(KivRefreshMsg)) {
        onRefresh();
        return true;
    }
    return QWidget::event(event);
}

void KivLoadView::onRefresh() {
    IKivLoadWindowTarget& target = windowTarget();
    if (!target.present())
        return;
    // The status is asked for only when the age has grown; without an age there is nothing to
    // compare and the window stays as it is.
    if (const std::optional<std::uint32_t> age = target.stateAge(KivLoadTargetSettings::vioStateMask)) {
        target_.refresh(target.vio(), *age);
        showTargetSettings();
    }
}

// --- Handlers -----------------------------------------------------------------------------------------

void KivLoadView::onLoadCodeClicked() {
    // takeControlValues already stores the clicked state, so the old one is put back for
    // setLoadCode to see a real change, for example from false to true.
    const bool was = model_.settings.loadCode;
    takeControlValues();
    const bool now = model_.settings.loadCode;
    model_.settings.loadCode = was;
    model_.setLoadCode(now);
    // The model may have changed this option as well; the box must show it before clearStatus
    // reads the box back.
    hwLines_->setChecked(model_.settings.hardwareLines);
    clearStatus();
}

void KivLoadView::onFileNameChosen(int index) {
    takeControlValues();
    if (model_.fileNameChosen(fileName_->itemText(index).toStdString()))
        fillSourceTree();
    // Cleared directly, because clearStatus would read the controls once more, over whatever the
    // model has just set.
    statusText_.clear();
    status_->clear();
}

void KivLoadView::onFileNameTyped(const QString& text) {
    takeControlValues();
    if (model_.fileNameTyped(text.toStdString()))
        fillSourceTree();
    statusText_.clear();
    status_->clear();
}

void KivLoadView::onStyleChosen(int index) {
    IKivLoadVio* vio = windowTarget().present() ? windowTarget().vio() : nullptr;
    if (vio == nullptr)
        return;
    // After a failure styleIndex still names the former style, and showing the settings puts the
    // box back to it.
    if (const std::optional<std::string> error = target_.selectStyle(index, vio))
        messageBox(*error, "Error", Icon::Error);
    showTargetSettings();
}

void KivLoadView::onFlashEnableClicked() {
    takeControlValues();
    IKivLoadFlashSettings* flash = windowTarget().present() ? windowTarget().flash() : nullptr;
    target_.flashEnableClicked(flashEnable_->isChecked(), flash);
    // Set directly, as no refreshControls follows; the fields keep its rule that Enable must be
    // ticked.
    flashOptions_->setEnabled(target_.flashEnable);
    policy_->setEnabled(target_.flashEnable);
}

// The index is the box's row, in the same order as target_.policies; policySelected finds the
// policy number from it.
void KivLoadView::onPolicyChosen(int index) {
    IKivLoadFlashSettings* flash = windowTarget().present() ? windowTarget().flash() : nullptr;
    target_.policySelected(index, flash);
}

void KivLoadView::onLoad() {
    // A second load would share run_ and the one worker thread, so a click during a load does
    // nothing.
    if (run_.busy)
        return;
    takeControlValues();
    // The request lives for this call only. A worker started through startWorker is given the
    // window, the run state and the target instead, which outlast it.
    KivLoadRequest(model_.settings, run_, *this, requestTarget()).onLoad();
}

void KivLoadView::onBrowse() {
    takeControlValues();
    IKivLoadWindowTarget& target = windowTarget();
    const KivLoadSettings& s = model_.settings;
    std::optional<std::string> defExt;
    // Custom kinds come first in the list: with 2 of them, kinds 0 and 1 index customKinds, and
    // kind 2 passes no default extension.
    if (s.fileKind < s.customKinds && target.present())
        defExt = model_.customKinds[s.fileKind].defExt;
    const KivBrowseSetup setup =
        model_.browseSetup(defExt, getExeFolder(), target.present() ? target.selectedTarget() : std::nullopt);
    QFileDialog dialog(this, "Open");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = nameFilters(setup.filter);
    dialog.setNameFilters(filters);
    // The setup counts filters from 1: 1 selects the first, and 0 or a number past the end leaves
    // the dialog's own choice.
    if (setup.filterIndex >= 1 && setup.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[setup.filterIndex - 1]);
    if (!setup.defaultExt.empty())
        dialog.setDefaultSuffix(qs(setup.defaultExt));
    const std::string folder = KivLoadViewModel::folderOf(setup.initialName);
    if (!folder.empty())
        dialog.setDirectory(qs(folder));
    dialog.selectFile(qs(setup.initialName));
    // Cancelling leaves the model with just the control values taken at the start.
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    if (model_.browsed(dialog.selectedFiles().front().toStdString()))
        fillSourceTree();
    fillHistory();
    fileName_->setCurrentIndex(model_.updateHistory());
    showSettings();
}

void KivLoadView::onSetPath() {
    takeControlValues();
    CPathEditDlg editor(this);
    editor.pathList = model_.settings.sourcePath;
    editor.prepare();
    // The editor works on its own pathList, so cancelling leaves the settings alone.
    if (ui::execModal(editor) != QDialog::Accepted)
        return;
    model_.settings.sourcePath = editor.pathList;
    fillSourceTree();
    // The new path goes to the target at once, without waiting for a load.
    requestTarget().setSourcePath(model_.settings.sourcePath);
}

void KivLoadView::onAbort() {
    // This only asks, and the window stays busy until the worker has ended. Between loads nothing
    // is set, so no stop request is left waiting for the next one.
    if (run_.busy)
        run_.stop = KivLoadRunState::StopAsked;
}

void KivLoadView::onCloseButton() {
    // Inside an MDI area the frame is closed, as closing this widget alone would leave an empty
    // frame behind. The frame closes its widget first, so closeEvent still runs and can refuse.
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(up)) {
            frame->close();
            return;
        }
    }
    close();
}

void KivLoadView::closeEvent(QCloseEvent* event) {
    // A second close while waiting for the worker (a click, the auto-close tick) waits for nothing new.
    if (closing_) {
        event->ignore();
        return;
    }
    closing_ = true;
    // Set only for a running worker, which puts it back when it is done; with none running, the
    // value would stay and meet the next load.
    if (thread_.running())
        run_.stop = KivLoadRunState::Closing;
    waitForWorker();
    closing_ = false;
    QWidget::closeEvent(event);
}

// --- The worker ---------------------------------------------------------------------------------------

void KivLoadView::waitForWorker() {
    // The worker posts its updates, so the window keeps handling events while it waits for the end.
    while (thread_.running()) {
        // Handles events for up to 100 ms, so queued status and progress still appear; the short
        // sleep keeps the loop from taking a whole processor.
        QCoreApplication::processEvents(QEventLoop::AllEvents, closePollMs);
        QThread::msleep(5);
    }
    // The worker's run is over, so this returns almost at once. busy is cleared after it because
    // the queued call of postIdle may not have run yet.
    thread_.join();
    run_.busy = false;
}

void KivLoadView::startWorker() {
    // The thread works on a copy of the settings: the window's may change while the load runs. The request
    // starts no load while one runs, so the thread is free here.
    thread_.start(model_.settings, run_, *this, workerTarget());
}

// Called by the worker on its own thread, where widgets must not be touched; the queued call sets
// the text on the window's thread. The text is captured by value, since the caller's string may be
// gone by then.
void KivLoadView::postStatus(const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { setStatus(text); }, Qt::QueuedConnection);
}

void KivLoadView::postProgress(bool reset) {
    QMetaObject::invokeMethod(
        this,
        [this, reset] {
            // The bar is read inside the queued call because it belongs to the window's thread.
            // From 0, ten reports reach 100 and the next, at 110, starts again at 0; reset goes to
            // 0 directly.
            const int next = progress_->value() + progressSteps;
            progress_->setValue(reset || next > progress_->maximum() ? 0 : next);
        },
        Qt::QueuedConnection);
}

// Queued, so the worker goes on without waiting for the user to close the box.
void KivLoadView::postFlashLog(const std::string& text) {
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            ui::messageBox(this, platform::MessageRequest{text, "Flash programming error",
                                                          platform::MessageButtons::Ok,
                                                          platform::MessageIcon::Error});
        },
        Qt::QueuedConnection);
}

// Queued calls arrive in the order they were posted, so the controls are released only after the
// worker's earlier reports have been delivered.
void KivLoadView::postIdle() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            run_.busy = false;
            // A window that is closing leaves its controls as they are.
            if (run_.stop != KivLoadRunState::Closing)
                refreshControls();
        },
        Qt::QueuedConnection);
}
