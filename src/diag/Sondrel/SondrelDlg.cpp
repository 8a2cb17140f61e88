/*
 * Runs the main window: builds its controls, opens and drops the one connection to the emulator,
 * and hands the commands to functions outside the class. The log stream over the list widget is
 * shared by Connect, the link test, the JTAG command entry, the test clients and the diagnostic
 * context. initDialog loads the test clients and makes the first Connect, which may start a timer
 * that steps the update sequence. diag_ carries the pointers and callbacks through which Get Info
 * and Update Firmware reach the window. Three flags order Connect against Done, and onOK releases
 * everything in a fixed order.
 */
#include "diag/Sondrel/SondrelDlg.h"

#include "diag/Sondrel/CIdentificationDlg.h"
#include "diag/Sondrel/CTestSelectionDlg.h"
#include "diag/Sondrel/ConnectionClass.h"
#include "diag/Sondrel/FirmwareUpdate.h"
#include "diag/Sondrel/GetInfo.h"
#include "diag/Sondrel/ListWidgetLogView.h"
#include "diag/Sondrel/LogCommands.h"
#include "diag/Sondrel/ModeSwitch.h"
#include "diag/Sondrel/SondrelStart.h"
#include "diag/Sondrel/WindowRect.h"
#include "diag/Sondrel/WindowRectOnScreen.h"
#include "diag/test_interface/TestDllClient.h"
#include "interfaces/IOrvConnect.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/UserFiles.h"
#include "ui/Clipboard.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace sondrel {

namespace {

// The macro must expand to four numbers separated by commas; the constructor passes them to
// sondrelTitle in this order.
constexpr int kFileVersion[4] = {SONDREL_FILE_VERSION};

// The dialog owns the button, the column only places it. The control id is what later lookups go
// by, both those in buildControls and those through findControl, so it must be unique in the
// dialog.
QPushButton* addButton(QWidget* dialog, QVBoxLayout* column, int id, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), dialog);
    ui::setControlId(button, id);
    column->addWidget(button);
    return button;
}

} // namespace

std::string sondrelTitle(int a, int b, int c, int d) {
    char title[64];
    // Only a version whose last two numbers are both zero gets the short title: 3, 7, 0, 0 gives
    // "Sondrel 3.07". With 3, 7, 0, 5 the title is "Sondrel 3.07.00 - INTERNAL": the fourth number
    // selects the long form but is not shown.
    if (c == 0 && d == 0)
        std::snprintf(title, sizeof title, "Sondrel %d.%02d", a, b);
    else
        std::snprintf(title, sizeof title, "Sondrel %d.%02d.%02d - INTERNAL", a, b, c);
    return title;
}

namespace {

// A bit, not a level: options 4 and 5 both open the program log, while 1, which a bare "/log"
// gives, does not.
constexpr int kProgramLogOption = 4;
constexpr const char* kRectSection = "SondrelMain";
constexpr const char* kProgramLogName = "SondrelAll.log";

// The local time as asctime writes it, with its newline.
std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // asctime_r needs room for at least 26 characters.
    char text[64];
    return asctime_r(&local, text);
}

} // namespace

// The order of the steps matters: buildControls makes the list that the log view wraps, the log
// must exist before openProgramLog reports into it and before buildDiagContext stores its address,
// and updateButtons looks up controls that must already be there.
CSondrelDlg::CSondrelDlg(int logOption, const std::string& programFolder, QWidget* parent)
    : QDialog(parent), programFolder_(programFolder),
      commandEntry_(std::make_unique<CommandEntry>(programFolder)) {
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    buildControls();
    logView_ = std::make_unique<ListWidgetLogView>(logList_);
    log_ = std::make_unique<ListBoxLogStream>(logView_.get(), kMaxLogLines);
    if (logOption & kProgramLogOption)
        openProgramLog();
    buildDiagContext();
    setWindowTitle(QString::fromStdString(
        sondrelTitle(kFileVersion[0], kFileVersion[1], kFileVersion[2], kFileVersion[3])));
    updateButtons();
    if (!programFolder.empty())
        profilePath_ = sondrelProfilePath(programFolder);
    // An empty path also tells the destructor to store no rectangle.
    if (profilePath_.empty())
        return;
    // Without a kept rectangle the window stays at the size buildControls worked out from the
    // font.
    if (std::optional<WindowRect> rect = readWindowRect(platform::Profile(profilePath_), kRectSection))
        placeWindow(*this, *rect);
}

CSondrelDlg::~CSondrelDlg() {
    // Kept however the dialog ended, Done, the close box or Escape.
    if (!profilePath_.empty()) {
        platform::Profile profile(profilePath_);
        writeWindowRect(profile, kRectSection, storedRectOf(*this));
    }
    // The log stream holds a plain pointer to the program log as its mirror, and programLog_,
    // declared later, would be destroyed before it. Dropping the stream here keeps it from
    // outliving its mirror and leaves the closing line as the last thing written.
    log_.reset();
    if (programLog_)
        *programLog_ << "\n\n **************** " << kProgramLogName << " - closed " << localTimeText()
                     << "\n\n";
}

void CSondrelDlg::openProgramLog() {
    // A log goes through to a device or to a FIFO that a program reads, and never waits for one.
    std::string path = platform::joinFolder(programFolder_, kProgramLogName);
    // The file stays local until it is open, so a set programLog_ means a usable log; the
    // destructor relies on this when it writes the closing line.
    auto file = std::make_unique<std::ofstream>();
    std::string why;
    bool open =
        platform::openFileForWriting(*file, path, std::ios::app, platform::OtherFiles::writeThrough, &why);
    // An installed program folder takes no new file: the log goes to the user's own folder, as the
    // debugger's logs beside the program do.
    bool perUser = false;
    // Asked only after the first attempt failed. If perUser stays false there is no second place
    // to try, and the first failure is the one reported.
    const std::string folder = open ? std::string() : platform::writableFolder(programFolder_, &perUser);
    if (!open && perUser) {
        path = platform::joinFolder(folder, kProgramLogName);
        open = platform::openFileForWriting(*file, path, std::ios::app, platform::OtherFiles::writeThrough,
                                            &why);
    }
    if (!open) {
        const std::string line = "Cannot write the program log " + path + ": " + why;
        *log_ << line << "\n" << std::flush;
        // Also sent to the console, because the dialog may not be showing yet: this runs from the
        // constructor.
        std::fprintf(stderr, "Sondrel: %s\n", line.c_str());
        return;
    }
    // Written out at once: the log shows that this run started even if it ends before its first line.
    *file << "\n\n **************** " << kProgramLogName << " - started " << localTimeText() << "\n\n"
          << std::flush;
    programLog_ = std::move(file);
    // Set after the start line, so that line comes first in the file. The note about the user's
    // own folder below is written after this and so reaches the file as well as the list.
    log_->setMirror(programLog_.get());
    if (perUser)
        *log_ << "The program folder " << programFolder_ << " cannot be written - " << kProgramLogName
              << " is kept in " << folder << "\n"
              << std::flush;
}

void CSondrelDlg::buildControls() {
    auto* grid = new QGridLayout(this);

    // Left: the status line above the log list, both stretching with the dialog.
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(QStringLiteral("Emulator: "), this));
    auto* status = new QLineEdit(QStringLiteral("Not connected"), this);
    status->setReadOnly(true);
    ui::setControlId(status, IDC_Status);
    statusRow->addWidget(status, 1);
    grid->addLayout(statusRow, 0, 0);

    logList_ = new QListWidget(this);
    logList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui::setControlId(logList_, IDC_Log);
    grid->addWidget(logList_, 1, 0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // Right: the commands, the two boxes and Help held at the top, the log commands and Done at the
    // bottom, in one column, so that however small the dialog is made the two groups never overlap.
    auto* column = new QVBoxLayout;
    addButton(this, column, IDC_Connect, "Connect ...");
    addButton(this, column, IDC_GetInfo, "Get Info ...");
    addButton(this, column, IDC_UpdateFirmware, "Update Firmware ...");
    addButton(this, column, IDC_TestConnection, "Test\nConnection...");
    addButton(this, column, IDC_JtagCmd, "JTAG Cmd ...");
    addButton(this, column, IDC_TestJtag, "Test JTAG ...");
    // These two are never shown, but the HOZ51 button must exist: updateButtons and
    // createTestClient look it up and use the result without testing for null.
    for (auto [id, caption] : {std::pair{IDC_TestTrace, "Test Trace ..."}, {IDC_TestHoz51, "Test HOZ51.."}}) {
        QPushButton* hidden = addButton(this, column, id, caption);
        hidden->setEnabled(false);
        hidden->setVisible(false);
    }
    auto* kind = new QComboBox(this);
    kind->addItems({QStringLiteral("Strovik"), QStringLiteral("HOZ51")});
    ui::setControlId(kind, IDC_EmulatorKind);
    column->addWidget(kind);
    auto* choice = new QComboBox(this);
    choice->addItems({QStringLiteral("All Tests"), QStringLiteral("Selection")});
    ui::setControlId(choice, IDC_TestChoice);
    column->addWidget(choice);
    addButton(this, column, IDC_Help, "Help");
    column->addStretch(1);
    addButton(this, column, IDC_ClearLog, "Clear Log");
    addButton(this, column, IDC_SaveLog, "Save Log ...");
    addButton(this, column, IDC_CopyLog, "Copy Log to\nthe Clipboard");
    QPushButton* done = addButton(this, column, IDC_Done, "Done");
    // Enter presses Done unless another button has the focus.
    done->setDefault(true);
    // The column spans both grid rows, so it stands beside the status line and the log list alike.
    grid->addLayout(column, 0, 1, 2, 1);

    // The first size, before a rectangle was kept: the dialog's 524 by 316 dialog units in this font.
    const QFontMetrics metrics(font());
    // A horizontal dialog unit is a quarter of the average character width, a vertical one an
    // eighth of the character height. With characters 8 wide and 16 high this gives 1048 by 632
    // pixels. Multiplying before dividing keeps the integer rounding small.
    resize(QSize(524 * metrics.averageCharWidth() / 4, 316 * metrics.height() / 8)
               .expandedTo(minimumSizeHint()));

    connect(done, &QPushButton::clicked, this, [this] { onOK(); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_Connect)), &QPushButton::clicked, this,
            [this] { onConnect(); });
    // The button asks for the performance test too; the update sequence calls the same method
    // without it.
    connect(findChild<QPushButton*>(ui::controlName(IDC_TestConnection)), &QPushButton::clicked, this,
            [this] { onTestConnection(true); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_TestJtag)), &QPushButton::clicked, this,
            [this] { onTestJtag(); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_JtagCmd)), &QPushButton::clicked, this,
            [this] { onJtagCmd(); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_ClearLog)), &QPushButton::clicked, this,
            [this] { onClearLog(); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_SaveLog)), &QPushButton::clicked, this,
            [this] { onSaveLog(); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_CopyLog)), &QPushButton::clicked, this,
            [this] { onCopyLog(); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_Help)), &QPushButton::clicked, this,
            [this] { onHelp(); });
    // F1 anywhere in the dialog asks for the same help.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            [this] { onHelp(); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_GetInfo)), &QPushButton::clicked, this,
            [this] { onGetInfo(); });
    connect(findChild<QPushButton*>(ui::controlName(IDC_UpdateFirmware)), &QPushButton::clicked, this,
            [this] { onUpdateFirmware(); });
}

void CSondrelDlg::setEmulatorKind(const std::string& kind) {
    auto* box = ui::findControl<QComboBox>(this, IDC_EmulatorKind);
    const int index = box->findText(QString::fromStdString(kind));
    // findText gives -1 for a name that is not an entry, matching case as well, so "WEX" or
    // "strovik" leaves the box as it was.
    if (index >= 0)
        box->setCurrentIndex(index);
}

std::string CSondrelDlg::emulatorKind() const {
    return ui::findControl<QComboBox>(this, IDC_EmulatorKind)->currentText().toStdString();
}

// The connection alone decides which commands are open, so this must run after each change of its
// state: onConnect calls it at the end, and linkClosed when a command has given the link back. It
// also replaces the enabling that createTestClient did for the two test buttons.
void CSondrelDlg::updateButtons() {
    const ButtonStates states = connection_.buttonStates();
    auto enable = [this](int id, bool on) { ui::findControl<QWidget>(this, id)->setEnabled(on); };
    enable(IDC_GetInfo, states.getInfo);
    enable(IDC_UpdateFirmware, states.updateFirmware);
    enable(IDC_TestConnection, states.testConnection);
    enable(IDC_TestChoice, states.testChoice);
    enable(IDC_JtagCmd, states.jtagCmd);
    enable(IDC_TestJtag, states.testJtag);
    // No command of this program uses the HOZ51 test library's client, loaded or not.
    enable(IDC_TestHoz51, false);
    ui::findControl<QPushButton>(this, IDC_TestJtag)
        ->setText(states.testJtagShort ? QStringLiteral("Test ...") : QStringLiteral("Test JTAG ..."));
}

void CSondrelDlg::onClearLog() {
    log_->clear();
}

void CSondrelDlg::onSaveLog() {
    QFileDialog chooser(this);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the extension of the files offered.
    chooser.setDefaultSuffix(QStringLiteral("log"));
    chooser.setNameFilter(QStringLiteral("Log Files (*.log)"));
    chooser.selectFile(QStringLiteral("Sondrel.log"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog asks before replacing a file; a new file may be chosen, which is the usual case.
    if (ui::execModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    const std::string path = chooser.selectedFiles().front().toStdString();
    const std::string status = ui::findControl<QLineEdit>(this, IDC_Status)->text().toStdString();
    // Written whole through a file beside it: a FIFO would freeze the dialog until someone reads it, a
    // device is no log file, and a failed write leaves a file that was there as it was.
    std::string reason;
    if (!platform::replaceFileContent(path, savedLogText(status, log_->lines()), 0666, &reason))
        showMessage("Cannot write the log file " + path + ": " + reason, platform::MessageIcon::Error);
}

void CSondrelDlg::onCopyLog() {
    ui::ClipboardSession board;
    // Opening, emptying and setting can each fail and have their own message. The call to empty
    // below is an action that reports success, not a question whether the clipboard is empty.
    if (!board) {
        showMessage("Cannot open the Clipboard", platform::MessageIcon::None);
        return;
    }
    if (!board->empty()) {
        showMessage("Cannot empty the Clipboard", platform::MessageIcon::None);
        return;
    }
    if (!board->setText(clipboardLogText(log_->lines())))
        showMessage("Unable to set Clipboard data", platform::MessageIcon::None);
}

void CSondrelDlg::onHelp() {
    if (!openHelpFile())
        showMessage("Cannot find Sondrel.pdf file", platform::MessageIcon::Error);
}

void CSondrelDlg::showMessage(const std::string& text, platform::MessageIcon icon) {
    platform::MessageRequest request;
    request.text = text;
    request.caption = "Sondrel";
    request.icon = icon;
    ui::messageBox(this, request);
}

void CSondrelDlg::createTestClient(std::unique_ptr<TestDllClient>& slot, const char* library, int button) {
    // A client whose library did not load is dropped at once, so a slot that is not null always
    // stands for a loaded library. Other methods test just the pointer.
    slot = std::make_unique<TestDllClient>(library, nullptr);
    if (!slot->IsLoaded())
        slot.reset();
    ui::findControl<QWidget>(this, button)->setEnabled(slot != nullptr);
}

void CSondrelDlg::initDialog() {
    // The clients are made before onConnect because that attaches the new connection to them.
    // updateButtons runs in between, so the buttons are right even if Connect returns early with
    // an error.
    createTestClient(jtagTestClient_, "Scantrial", IDC_TestJtag);
    createTestClient(hoz51TestClient_, "HOZ51Test", IDC_TestHoz51);
    updateButtons();
    onConnect();
}

void CSondrelDlg::onConnect() {
    // Done gave everything back; a connection started after it would never be released.
    if (done_ || connecting_)
        return;
    commandEntry_->close();
    // This call and the next return an empty text on success. On an error the method leaves before
    // disconnect, so the status line and the log still show what was there before.
    if (std::string error = connection_.initHost(programFolder_); !error.empty()) {
        showMessage(error, platform::MessageIcon::None);
        return;
    }
    if (std::string error = connection_.createConnectModule(); !error.empty()) {
        showMessage(error, platform::MessageIcon::None);
        return;
    }
    // A sequence of the earlier connection must not run on into the new one.
    stopUpdateSequence();
    connection_.disconnect();
    // Taken up twice: here, so that diag_ does not keep the link just given up while the search
    // runs, and again after connect, to pick up the new one.
    diag_.useConnection(connection_);
    ui::findControl<QComboBox>(this, IDC_TestChoice)->setCurrentIndex(0);
    ui::findControl<QLineEdit>(this, IDC_Status)->setText(QStringLiteral("Connecting ..."));
    log_->clear();
    // Paints at once instead of waiting for the event loop, so the emptied list is seen before the
    // search begins.
    logList_->repaint();

    connecting_ = true;
    connection_.connect(log_.get(), static_cast<QWidget*>(this));
    connecting_ = false;
    // Done was asked for during the search. connecting_ must be false by now, or onOK would merely
    // note the request again and the dialog would stay open.
    if (doneWhenConnected_) {
        onOK();
        return;
    }
    if (connection_.connected()) {
        log_->addListLine(connection_.connectLine());
        ui::findControl<QLineEdit>(this, IDC_Status)
            ->setText(QString::fromStdString(connection_.connectionText()));
    } else {
        ui::findControl<QLineEdit>(this, IDC_Status)->setText(QStringLiteral("Not connected"));
    }
    diag_.useConnection(connection_);
    // Each new connection must be attached again, as the clients still have the objects of the one
    // before. Nothing happens for a client that is null or when the search found no emulator.
    attachTestLinks(jtagTestClient_.get());
    attachTestLinks(hoz51TestClient_.get());
    updateButtons();
    if (connection_.startsUpdateSequence())
        startUpdateSequence();
}

bool CSondrelDlg::onTestConnection(bool withPerformance) {
    TestConnectionChoice choice;
    choice.withPerformance = withPerformance;
    // Index 1 is "Selection", the second entry added in buildControls; reordering the entries
    // there would change the meaning here. onConnect sets the box back to index 0, "All Tests".
    choice.selection = ui::findControl<QComboBox>(this, IDC_TestChoice)->currentIndex() == 1;
    choice.selectTests = [this](IOrvTest& test) {
        CTestSelectionDlg selection(&test, profilePath_, this);
        ui::execModal(selection);
    };
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function that does the work. The result is what the update sequence goes by when it calls
    // this method as its link test.
    const bool passed = sondrel::onTestConnection(connection_, log_.get(), choice);
    log_->flush();
    return passed;
}

void CSondrelDlg::onTestJtag() {
    sondrel::onTestJtag(connection_);
}

void CSondrelDlg::onJtagCmd() {
    // The client may be null here, when the JTAG test library did not load.
    commandEntry_->open(jtagTestClient_.get(), connection_, log_.get());
}

void CSondrelDlg::attachTestLinks(TestDllClient* client) {
    if (!client || !connection_.connected())
        return;
    client->LinkAttach("Connect", connection_.connectModule());
    client->LinkAttach("ComLink", connection_.connectResult());
    client->SetOutput(log_.get(), 100);
}

void CSondrelDlg::onOK() {
    if (done_)
        return;
    if (connecting_) {
        // Only a request from outside gets here while the module asks: its question is answered with
        // Cancel, so that Connect ends; the search itself is left to end on its own.
        doneWhenConnected_ = true;
        // The dialog can itself be the active modal widget, and rejecting it would close the
        // window while Connect still uses the module. Hence the test against this.
        if (auto* asking = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            asking && asking != this)
            asking->reject();
        return;
    }
    // Set before anything is released, so that events arriving during the release can neither run
    // it a second time nor start a new Connect.
    done_ = true;
    // The timer stops first, so that no step of the sequence begins on a connection that is being
    // taken down.
    stopUpdateSequence();
    commandEntry_->unload();
    log_->flush();
    connection_.disconnect();
    // The stream stays until the dialog goes, so that nothing still holding it can write into freed
    // memory; from here on nobody is given it.
    if (connection_.connectModule())
        connection_.connectModule()->SetLogStream(nullptr);
    // attachTestLinks gave these clients the connection module and the log, so they lose their
    // output and are destroyed before releaseConnectModule below.
    for (std::unique_ptr<TestDllClient>* client : {&jtagTestClient_, &hoz51TestClient_}) {
        if (*client)
            (*client)->SetOutput(nullptr, 0);
        client->reset();
    }
    connection_.releaseConnectModule();
    accept();
}

void CSondrelDlg::closeEvent(QCloseEvent* event) {
    // The close box ends the dialog as Done does, not as Escape does.
    event->ignore();
    // While a search runs this only notes the request, so the window stays open until Connect
    // returns and finishes the job.
    onOK();
}

// Get Info, Update Firmware and the update sequence: the work is done without windows; the dialog
// answers with its own boxes and dialogs.
void CSondrelDlg::buildDiagContext() {
    // Plain pointers, not copies: log_ must exist before this runs, and a later setSettings is
    // seen by the commands because it assigns into the same settings_ object.
    diag_.log = log_.get();
    diag_.settings = &settings_;
    diag_.parentWindow = this;
    diag_.message = [this](const platform::MessageRequest& request) { return ui::messageBox(this, request); };
    diag_.chooseManifest = [this](const std::string& initialName) -> std::optional<std::string> {
        QFileDialog chooser(this);
        chooser.setAcceptMode(QFileDialog::AcceptOpen);
        chooser.setFileMode(QFileDialog::ExistingFile);
        chooser.setDefaultSuffix(QStringLiteral("upg"));
        chooser.setNameFilters({QStringLiteral("UPG Files (*.upg)"), QStringLiteral("All files (*)")});
        chooser.selectFile(QString::fromStdString(platform::toHostPath(initialName)));
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        // Cancel gives no value, which is different from an empty name.
        if (ui::execModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
            return std::nullopt;
        return chooser.selectedFiles().front().toStdString();
    };
    diag_.askProduction = [this]() -> std::optional<std::string> {
        // The level is read when the question is asked, so a level set after construction counts.
        CIdentificationDlg identification(settings_.internalLevel, {}, this);
        if (ui::execModal(identification) != QDialog::Accepted)
            return std::nullopt;
        return identification.prn();
    };
    diag_.readModuleVersion = [this](IOrvCom* link, std::ostream* log, unsigned model,
                                     std::uint16_t& version) {
        return readModuleVersion(link, log, static_cast<std::uint16_t>(model), version,
                                 diag_.legacyClock ? *diag_.legacyClock : LegacyClock::system());
    };
    diag_.setModuleMode = [this](IOrvCom* link, int mode,
                                 std::uint8_t* version) -> std::optional<std::string> {
        std::string failure = setModuleMode(link, mode, version,
                                            diag_.legacyClock ? *diag_.legacyClock : LegacyClock::system());
        // setModuleMode reports success as an empty text, while the context expects no value for
        // success, so the one is turned into the other here.
        if (failure.empty())
            return std::nullopt;
        return failure;
    };
    diag_.showState = [this] { repaint(); };
    // Called when the diagnostic work has closed the link itself: the connection has to learn of
    // it before the buttons are worked out from its state.
    diag_.linkClosed = [this] {
        connection_.linkGivenBack();
        updateButtons();
    };
    UpdateSequence::Steps steps;
    steps.getInfo = [this] { onGetInfo(); };
    sequenceLinkTest_ = [this] { return onTestConnection(false); };
    // Reads the member at each call, so a test given to setSequenceLinkTest later takes effect. An
    // empty one counts as failed; calling it would throw.
    steps.testConnection = [this] { return sequenceLinkTest_ && sequenceLinkTest_(); };
    steps.updateFirmware = [this] { onUpdateFirmware(); };
    steps.stopTimer = [this] { updateTimer_.stop(); };
    updateSequence_ = std::make_unique<UpdateSequence>(diag_, std::move(steps));
}

// The internal level is held in settings_ and in the connection, and both setters must keep the
// two equal. The log option has no effect here: the constructor has already decided about the
// program log. The kind box is not changed either; setEmulatorKind does that.
void CSondrelDlg::setSettings(const SondrelSettings& settings) {
    settings_ = settings;
    connection_.setInternalLevel(settings.internalLevel);
}

void CSondrelDlg::setInternalLevel(int level) {
    settings_.internalLevel = level;
    connection_.setInternalLevel(level);
}

void CSondrelDlg::onGetInfo() {
    // The text goes over just as the status line shows it, including "Not connected".
    sondrel::onGetInfo(diag_, ui::findControl<QLineEdit>(this, IDC_Status)->text().toStdString());
}

void CSondrelDlg::onUpdateFirmware() {
    sondrel::onUpdateFirmware(diag_);
}

void CSondrelDlg::startUpdateSequence() {
    // Put back to its start before the timer runs, so the first tick does not go on from where an
    // earlier sequence stopped.
    updateSequence_->restart();
    updateTimer_.start(500, this);
}

void CSondrelDlg::timerEvent(QTimerEvent* event) {
    // Ticks of other timers of this object belong to the base class. The 0 is the sequence's own
    // timer number, not the id Qt gave.
    if (event->timerId() == updateTimer_.timerId())
        updateSequence_->onTimer(0);
    QDialog::timerEvent(event);
}

} // namespace sondrel
