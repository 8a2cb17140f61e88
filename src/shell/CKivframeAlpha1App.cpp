#include "shell/CKivframeAlpha1App.h"

#include "KivTrace/coverage/CvrProgress.h"
#include "shell/KivCallStackWindow.h"
#include "shell/KivCodeScopeWindow.h"
#include "shell/KivCodeWindows.h"
#include "shell/KivCoverageWindow.h"
#include "shell/KivEventsWindow.h"
#include "shell/KivGateView.h"
#include "shell/KivMemoryWindows.h"
#include "shell/KivModuleView.h"
#include "shell/KivPanelWindows.h"
#include "shell/KivPerfAnlWindow.h"
#include "shell/KivPlugInWindows.h"
#include "shell/KivRegisterWindows.h"
#include "shell/KivSetupWindows.h"
#include "shell/KivStatusWindows.h"
#include "shell/KivSystemConfigWindow.h"
#include "shell/KivTargetError.h"
#include "shell/KivTraceWindow.h"
#include "shell/KivWatchWindows.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "KivCode/KivCodeView.h"
#include "KivDb/KivDbLog.h"
#include "KivManager/KivLinkLog.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetUtil.h"
#include "KivTerm/KivTerm2View.h"
#include "KivTerm/KivTermNull.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "KivTrace/KivTraceView.h"
#include "KivView/KivMemory2View.h"
#include "KivView/KivSfr.h"
#include "KivView/KivWatchView.h"
#include "core/DefManager.h"
#include "core/KivCommandLine.h"
#include "core/KivConfig.h"
#include "core/KivGateManager.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "core/KivSysLog.h"
#include "core/KivframeDebug.h"
#include "core/OrvMultiApp.h"
#include "core/OrvShMem.h"
#include "core/TimerService.h"
#include "platform/MessageSink.h"
#include "platform/NamedObject.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/ProfileBatch.h"
#include "platform/SystemNotice.h"
#include "platform/Time.h"
#include "shell/CMainFrame.h"
#include "shell/InstanceCommand.h"
#include "shell/KivAppCommands.h"
#include "shell/KivAppValues.h"
#include "shell/KivGoodbyeDlg.h"
#include "shell/KivGuiManager.h"
#include "shell/KivGuiRequestServer.h"
#include "shell/KivShellHost.h"
#include "shell/KivShellOpen.h"
#include "shell/KivVersion.h"
#include "shell/TargetSpec.h"
#include "shell/WindowPlacement.h"
#include "ui/Accelerators.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/parts/ColorScheme.h"
#include "ui/parts/HotKeyManager.h"
#include "ui/parts/SourceColours.h"

namespace {

CKivframeAlpha1App* theApp = nullptr;

constexpr int instanceBlockSize = 2048;
// How long a second start waits for the running instance's block before it gives up its command.
constexpr int signalLockMs = 5000;

const std::uint32_t targetColours[6] = {0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFF00, 0xFF0000, 0x00FFFF};

int showBox(const std::string& text, const std::string& caption, platform::MessageButtons buttons,
            platform::MessageIcon icon) {
    return ui::messageBox(CMainFrame::instance(), {text, caption, buttons, icon});
}

// A program-log line for a reporter that names its own place.
void logAt(int level, const std::string& message, const char* place, int line) {
    KivframeDebug* log = KivframeDebug::instance();
    if (log != nullptr && log->enabled(level))
        log->log(level, message, place != nullptr ? place : "", line);
}

void writeLog(KivGate<KivOStream>& gate, const std::string& text) {
    if (KivKey<KivOStream> stream{gate}) {
        *stream << text;
        stream->flush();
    }
}

// The timer service's one timer: a window-layer timer on the GUI thread.
void installTimerServiceDriver() {
    static QTimer* timer = nullptr;
    if (timer == nullptr) {
        timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [] { timerServiceTick(); });
    }
    TimerServiceDriver driver;
    driver.startTimer = [](std::uint32_t periodMs) { timer->start(static_cast<int>(periodMs)); };
    driver.stopTimer = [] { timer->stop(); };
    driver.tickCount = [] { return static_cast<std::uint32_t>(platform::monotonicMicroseconds() / 1000); };
    timerServiceSetDriver(std::move(driver));
}

} // namespace

CKivframeAlpha1App::CKivframeAlpha1App() {
    theApp = this;
    KivGateManager::setLocking(true);
}

CKivframeAlpha1App::~CKivframeAlpha1App() {
    // Its report goes to the system log, which goes with the application.
    KivLinkLog::instance().setFailure(nullptr);
    delete helloSplash_.data();
    delete goodbyeSplash_.data();
    if (ownsMultiApp_) {
        delete orvMultiApp;
        orvMultiApp = nullptr;
    }
    if (instanceBlock_ != nullptr) {
        if (kivApp().instanceBlock == instanceBlock_)
            kivApp().instanceBlock = nullptr;
        closeInstanceBlock(*instanceBlock_);
        OrvShMem::Close(instanceBlock_);
    }
    KivGateManager::setLocking(false);
    if (theApp == this)
        theApp = nullptr;
}

CKivframeAlpha1App* CKivframeAlpha1App::getTheApp() {
    return theApp;
}

const std::string& CKivframeAlpha1App::getStartFolder() {
    return kivApp().startFolder;
}

CKivframeAlpha1App::Hooks& CKivframeAlpha1App::hooks() {
    static Hooks installed;
    return installed;
}

void CKivframeAlpha1App::registerColours() {
    for (const auto& [name, colour] : sourceColourItems)
        ColorScheme::instance().registerColor(name, colour);
    for (int i = 0; i < 6; ++i)
        ColorScheme::instance().registerColor(("MultiTarget/Target" + std::to_string(i + 1)).c_str(),
                                              targetColours[i]);
}

const std::string& CKivframeAlpha1App::profilePath() const {
    static const std::string none;
    return profile_ ? profile_->path() : none;
}

std::string CKivframeAlpha1App::logBaseName() const {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string stem = error ? std::string() : self.stem().string();
    return stem.empty() ? "Krestovan" : stem;
}

bool CKivframeAlpha1App::incompatibleProfile() {
    const std::string mainDcr = profile_->getString("GLOBAL", "Global.MainDCR", "");
    const long version = profile_->getInt("GLOBAL", "Global.Version", 0);
    if (!mainDcr.empty() && version >= 1 && version <= 199) {
        const std::string text = "Your Krestovan configuration file:\n\n    " + profile_->path() + "\n\n" +
                                 "is not compatible with this version of Krestovan debugger.\n" +
                                 "You will need to re-create all targets you are using.\n" + "\n" +
                                 "Do you want to continue?";
        if (showBox(text, "INI file incompatibility detected", platform::MessageButtons::YesNo,
                    platform::MessageIcon::Warning) != platform::AnswerYes)
            return true;
        profile_->removeFile();
        profile_->writeString("GLOBAL", "Global.MainDCR", mainDcr);
        profile_->writeString("GLOBAL", "Global.Version", std::to_string(profileVersion));
    } else if (version != profileVersion) {
        profile_->writeString("GLOBAL", "Global.Version", std::to_string(profileVersion));
    }
    return false;
}

// A line of the profile that the reader passes over may hold what the user meant to set (a section
// header behind other text, a key without "="): each is named, so a start without its targets says why.
void CKivframeAlpha1App::reportUnreadProfileLines() {
    const std::vector<platform::Profile::UnreadLine> unread = profile_->unreadLines();
    constexpr std::size_t shown = 5;
    for (std::size_t i = 0; i < unread.size() && i < shown; ++i) {
        std::string text = unread[i].text.substr(0, 80);
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                c = '?';
        const std::string line = profile_->path() + "(" + std::to_string(unread[i].number) +
                                 "): not a section, key or comment - not read: " + text;
        sysLog_->write(line);
        std::fprintf(stderr, "Krestovan: %s\n", line.c_str());
    }
    if (unread.size() > shown) {
        const std::string line =
            profile_->path() + ": " + std::to_string(unread.size() - shown) + " more lines not read";
        sysLog_->write(line);
        std::fprintf(stderr, "Krestovan: %s\n", line.c_str());
    }
}

namespace {

// Steps of start-up that need nothing of the application object.

void installMessageSinks() {
    registerKivMessages(
        [](std::string_view name) { return static_cast<unsigned>(ui::registerMessage(name)); },
        [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
    platform::setMessageSink([](const platform::MessageRequest& request) {
        return ui::messageBox(CMainFrame::instance(), request);
    });
}

// The profile and the logs are kept in the folder that was current at the start.
std::string inStartFolder(const std::string& name) {
    std::string folder = kivApp().startFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name;
}

// Every kind of window the GUI manager opens by name.
void registerWindows(KivGuiManager& manager) {
    registerGateWindows(manager);
    registerTargetErrorWindow(manager);
    registerMemoryWindows(manager);
    registerRegisterWindows(manager);
    registerWatchWindows(manager);
    registerStatusWindows(manager);
    registerCodeWindows(manager);
    registerCallStackWindow(manager);
    registerSystemConfigWindow(manager);
    registerTraceWindow(manager);
    registerEventsWindow(manager);
    registerCoverageWindow(manager);
    registerPerfAnlWindow(manager);
    registerModuleBrowser(manager);
    registerCodeScopeWindow(manager);
    registerSetupWindows(manager);
    registerPanelWindows(manager);
    installPlugInHost(manager);
}

void readStatusAndProbeSwitches(const std::vector<std::string>& arguments) {
    if (findSwitch(arguments, "nostatus"))
        kivApp().statusPolling = 0;
    kivApp().probeRequested = findSwitch(arguments, "probe").has_value();
    KivTargetOrvEmu::setProbeRequested(kivApp().probeRequested);
    KivTargetOrvEmu::setChainShared(kivApp().multiTarget);
}

// The communication log mode; "none" and "boot" act for one start only.
void chooseCommLogMode(const std::vector<std::string>& arguments) {
    kivApp().commLogMode = 1;
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::string mode;
        config->readString(0, "Commlog", "Mode", mode);
        for (char& c : mode)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (mode == "none") {
            kivApp().commLogMode = 0;
            config->writeString(0, "Commlog", "Mode", "-none");
        } else if (mode == "all") {
            kivApp().commLogMode = 3;
        } else if (mode == "boot") {
            kivApp().commLogMode = 3;
            config->writeString(0, "Commlog", "Mode", "-boot");
        }
    }
    if (kivApp().commLogMode == 1) {
        if (findSwitch(arguments, "nolog"))
            kivApp().commLogMode = 0;
        else if (findSwitch(arguments, "commlog"))
            kivApp().commLogMode = 3;
    }
}

void chooseView(const std::vector<std::string>& arguments) {
    if (auto view = findSwitch(arguments, "view"); view && !view->empty())
        if (KivKey<KivConfig> config{kivConfigGate})
            config->setSection(view->c_str());
}

void startTimerService() {
    installTimerServiceDriver();
    timerServiceInit(10);
    timerServiceSetBusyHook(nullptr, nullptr, nullptr);
    timerServiceStart();
}

void connectStatusPane() {
    // A menu's command line goes to the target's window-less terminal, where no window shows what the
    // command answers: the status bar's message pane shows its first line instead.
    KivTermNull::setAnswerSink([](const std::string& answer) {
        CMainFrame* frame = CMainFrame::instance();
        if (frame == nullptr)
            return;
        const QString line = QString::fromStdString(KivTermNull::firstAnswerLine(answer));
        QMetaObject::invokeMethod(
            frame, [frame, line] { frame->setStatusText(line, 0); }, Qt::QueuedConnection);
    });
    // A long coverage read by a command run outside the coverage window says how far it got in the same
    // pane, and the pane is cleared when it ends.
    auto statusLine = [](const QString& line) {
        if (CMainFrame* frame = CMainFrame::instance())
            QMetaObject::invokeMethod(
                frame, [frame, line] { frame->setStatusText(line, 0); }, Qt::QueuedConnection);
    };
    CvrProgress::instance().setStatusDisplay(
        [statusLine](const std::string& text) { statusLine(QString::fromStdString(text)); },
        [statusLine] { statusLine(QString()); });
}

} // namespace

// Each step uses what the steps before it made: the order is the start-up's own.
bool CKivframeAlpha1App::initInstance(const std::vector<std::string>& arguments) {
    started_ = true;
    installMessageSinks();
    const std::optional<std::string> signal = findSwitch(arguments, "signal");
    const std::optional<std::string> target = findSwitch(arguments, "target");
    if (!chooseConfiguration(arguments, target) || !createInstanceBlock(signal, target))
        return false;
    createInstanceCoordination();
    if (!openProfile(arguments))
        return false;
    createLogs();
    showHelloSplash(arguments);
    createServers();
    openBootLog(arguments);
    readStatusAndProbeSwitches(arguments);
    registerColours();
    ColorScheme::instance().load();
    chooseCommLogMode(arguments);
    openCommLog();
    createMainFrame();
    placeMainWindow();
    readWindowSettings();
    loadHotKeys();
    buildMainFrameBars();
    openSystemLogAndStoreStartupMacro(arguments);
    mainFrame_->rebuildTargetList();
    chooseView(arguments);
    startTimerService();
    mainFrame_->systemMonitor().start();
    kivApp().mainPlacement = WindowPlacement::of(*mainFrame_).toBytes();
    kivApp().mainPlacementValid = true;
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        manager->restoreBarState();
    return true;
}

// The configuration, from a target specification for a multi-target start.
bool CKivframeAlpha1App::chooseConfiguration(const std::vector<std::string>& arguments,
                                             const std::optional<std::string>& target) {
    if (auto config = findSwitch(arguments, "config"); config && !config->empty())
        configName_ = *config;
    if (!target)
        return true;
    const TargetSpecResult parsed = parseTargetSpec(*target, platform::programFolder());
    if (!parsed.ok) {
        showBox(parsed.text, parsed.error, platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    configName_ = parsed.text;
    kivApp().multiTarget = true;
    return true;
}

// One instance per configuration; a second start may leave a command for the first. False when the start
// ends here.
bool CKivframeAlpha1App::createInstanceBlock(const std::optional<std::string>& signal,
                                             const std::optional<std::string>& target) {
    const std::string blockName = "Krestovan-" + configName_;
    if (OrvShMem* block = OrvShMem::Open(blockName.c_str(), instanceBlockSize)) {
        std::memset(OrvShMem::Data(block), 0, instanceBlockSize);
        OrvShMem::Unlock(block);
        kivApp().instanceBlock = block;
        instanceBlock_ = block;
        if (!signal)
            return true;
        std::fprintf(stderr, "Krestovan: no instance of configuration %s runs: the command was not sent\n",
                     configName_.c_str());
        return false; // nobody was running to receive it
    }
    if (signal) {
        signalRunningInstance(blockName, *signal);
    } else if (const std::string problem =
                   platform::namedObjectFolderProblem(platform::chosenNamedObjectFolder());
               !problem.empty()) {
        // No instance block can be made at all: saying another instance runs would send the user
        // looking for one.
        showBox("Krestovan keeps its instance block in the folder of named objects (KIV_NAMED_OBJECTS).\n\n" +
                    problem + ".",
                "Krestovan cannot use its named-object folder", platform::MessageButtons::Ok,
                platform::MessageIcon::Error);
    } else {
        refuseSecondInstance(target);
    }
    return false;
}

void CKivframeAlpha1App::signalRunningInstance(const std::string& blockName, const std::string& command) {
    OrvShMem* running = OrvShMem::Open(blockName.c_str(), -1);
    if (running == nullptr) {
        std::fprintf(stderr,
                     "Krestovan: the running instance's block cannot be opened: the command was not sent\n");
        return;
    }
    InstanceCommandTiming timing;
    timing.lockMs = signalLockMs;
    // The command is typed into a terminal, whose line takes no more (with its zero and the line end the
    // terminal adds).
    const std::string problem =
        sendInstanceCommand(*running, command, KivTermStreamBuf::lineSize - 2, timing);
    OrvShMem::Close(running);
    if (problem.empty())
        startExitCode_ = 0;
    else
        std::fprintf(stderr, "Krestovan: %s\n", problem.c_str());
}

void CKivframeAlpha1App::refuseSecondInstance(const std::optional<std::string>& target) {
    std::string text;
    if (kivApp().multiTarget)
        text = "Krestovan with /target=" + *target + " switch is already running.\n" + "\n" +
               "Use different /target switch.";
    else if (configName_ != "Krestovan")
        text = "Krestovan with /config=" + configName_ + " switch is already running.\n" + "\n" +
               "Use different /config switch.";
    else
        text = "Use /config=name switch to specify unique configuration.";
    showBox(text, "Krestovan is already running", platform::MessageButtons::Ok, platform::MessageIcon::Error);
}

void CKivframeAlpha1App::createInstanceCoordination() {
    if (kivApp().multiTarget && orvMultiApp == nullptr) {
        orvMultiApp = new OrvMultiApp(1);
        ownsMultiApp_ = true;
    }
}

// The profile in the current folder, checked for its version.
bool CKivframeAlpha1App::openProfile(const std::vector<std::string>& arguments) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    kivApp().startFolder = error ? std::string() : current.string();
    // Targets look for their files there after the current folder, which macros may change.
    setStartFolder(kivApp().startFolder);
    profile_ = std::make_unique<platform::Profile>(inStartFolder(configName_ + ".ini"));
    kivApp().profile = profile_.get();
    // A profile that is a folder, a FIFO or a device can be neither read nor written: said for what it
    // is, rather than read as empty or waited on.
    if (const std::string problem = profile_->problem(); !problem.empty()) {
        showBox(profile_->path() + ": " + problem + ".", "Krestovan cannot use its configuration file",
                platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return false;
    }
    if (findSwitch(arguments, "configdelete"))
        profile_->removeFile();
    return !incompatibleProfile();
}

// The system log and the program log.
void CKivframeAlpha1App::createLogs() {
    sysLog_ = std::make_unique<KivSysLog>();
    kivApp().sysLog = sysLog_.get();
    // What the platform's services say of their own (a settings file that is not one) the user reads here.
    platform::setNoticeSink([](const std::string& text) {
        if (KivSysLog* log = kivApp().sysLog)
            log->write(text);
    });
    // What they said before the log was there (a profile that could not be written at once).
    for (const std::string& text : platform::unloggedNotices())
        sysLog_->write(text);
    // A profile in a folder the user cannot write is said now, not at the end when its settings are lost.
    profile_->announceIfNotKept();
    programLog_ = std::make_unique<KivframeDebug>();
    KivframeDebug::setInstance(programLog_.get());
    reportUnreadProfileLines();
    // The definition files and the symbol database report into the program log, plain messages at
    // level 2; the place given is the reporter's own.
    DefManager::program().setLogSink([](const char* source, const std::string& message) {
        logAt(KivframeDebug::Plain, message, source, 0);
    });
    setKivDbLogSink([](int level, const char* message, const char* file, int line) {
        logAt(level, message != nullptr ? message : "", file, line);
    });
}

// A later switch overrides an earlier one.
void CKivframeAlpha1App::showHelloSplash(const std::vector<std::string>& arguments) {
    if (findSwitch(arguments, "nohello"))
        noHello_ = 1;
    if (findSwitch(arguments, "hello"))
        noHello_ = 0;
    if (findSwitch(arguments, "nogoodbye"))
        noGoodbye_ = 1;
    if (findSwitch(arguments, "goodbye"))
        noGoodbye_ = 0;
    if (!noHello_) {
        helloSplash_ = new KivGoodbyeDlg(KivGoodbyeDlg::Hello, 500);
        helloSplash_->show();
    }
}

// The process-wide servers and their gates.
void CKivframeAlpha1App::createServers() {
    if (hooks().createTargetManager)
        hooks().createTargetManager();
    guiManager_ = std::make_unique<KivGuiManager>("KivGuiManager");
    kivGuiManagerGate.connect(guiManager_.get());
    guiRequests_ = std::make_unique<KivGuiRequestServer>(*guiManager_);
    kivGuiRequestsGate.connect(guiRequests_.get());
    registerWindows(*guiManager_);
    config_ = std::make_unique<KivConfig>("KivConfig", "GLOBAL", *profile_);
    kivConfigGate.connect(config_.get());
    programLog_->setLogWindowOpener([] {
        if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
            manager->openNamed("Log.1");
    });
}

void CKivframeAlpha1App::openBootLog(const std::vector<std::string>& arguments) {
    if (findSwitch(arguments, "bootlog") &&
        programLog_->openBootFile(inStartFolder(logBaseName() + "-boot.log")))
        writeLog(programLog_->bootGate(), "Boot log started on " + platform::timeStamp() + "\n");
}

void CKivframeAlpha1App::openCommLog() {
    if (kivApp().commLogMode == 3 && programLog_->openCommFile(inStartFolder(logBaseName() + ".log"))) {
        writeLog(programLog_->commGate(), "Comm log started on " + platform::timeStamp() + "\n");
        writeLog(programLog_->commGate(), "Krestovan version: " + versionText() + "\n");
    }
    // Targets log their links as the start asked.
    KivLinkLog::instance().setLevel(kivApp().commLogMode);
    // A link log that cannot be written keeps its text for the next flush; the system log says why the
    // file is missing.
    KivLinkLog::instance().setFailure([log = sysLog_.get()](const std::string& file) {
        log->write("Cannot write the link log " + file + " - its text is kept for the next try");
    });
}

// The main frame, and the command shells' way to it and to the rest of the program.
void CKivframeAlpha1App::createMainFrame() {
    mainFrame_ = std::make_unique<CMainFrame>();
    setShellHost(std::make_shared<KivShellHost>());
    sysLog_->setMainWindowLine([](const std::string& line) {
        if (CMainFrame* frame = CMainFrame::instance())
            frame->postLogMessage(line);
    });
    connectStatusPane();
}

// The main window's placement, or maximised.
void CKivframeAlpha1App::placeMainWindow() {
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::uint8_t bytes[WindowPlacement::recordSize];
        WindowPlacement placement;
        if (config->readBytes(0, "Krestovan", "Placement", bytes, WindowPlacement::recordSize) &&
            placement.fromBytes(bytes)) {
            placement.applyTo(*mainFrame_);
            if (placement.showCmd == WindowPlacement::ShowNormal)
                mainFrame_->show();
            return;
        }
    }
    mainFrame_->showMaximizedOnScreen();
}

// The screen options of a multi-target start and the name of the hot-key set.
void CKivframeAlpha1App::readWindowSettings() {
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::int32_t value = 0;
        kivApp().splitWindows = config->readInt(0, "Multi", "Split", value) ? value : 0;
        kivApp().markBorders = config->readInt(0, "Multi", "MarkBorder", value) ? value : 1;
        std::string keys;
        if (config->readString(0, "Options", "Keys", keys) && !keys.empty())
            keysName_ = keys;
    }
}

void CKivframeAlpha1App::loadHotKeys() {
    HotKeyManager& hotKeys = HotKeyManager::instance();
    CMainFrame* frame = mainFrame_.get();
    hotKeys.setMainMenu(frame->menuBar());
    hotKeys.setMenus([frame] { return std::vector<QWidget*>{frame->menuBar()}; });
    hotKeys.setMenuResources({&KivWatchView::menuResource(), &KivSfr::menuResource(),
                              &KivTerm2View::menuResource(), &KivCodeView::menuResource(),
                              &KivMemory2View::menuResource(), &KivTraceView::menuResource()});
    // Each load hands over a table of its own: no key of the set before stays live.
    hotKeys.setAcceleratorSink([frame](const std::vector<HotKeyManager::Accelerator>& table) {
        ui::setAccelerators(frame, table, [frame](int id) { return frame->hotKeyCommand(id); });
        frame->showHotKeysInTips();
    });
    std::string keysError;
    hotKeys.loadDefinitions(keysName_.c_str(), nullptr, &keysError);
}

void CKivframeAlpha1App::buildMainFrameBars() {
    mainFrame_->setWindowTitle(QString::fromStdString("Krestovan " + versionText()));
    mainFrame_->buildBars();
    mainFrame_->appCommands().addDocumentationEntries(shellProgramFolder());
    // The frame takes its shown size and lays out its bars now, so that windows opened next are laid
    // out in the MDI client's real size.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (QLayout* layout = mainFrame_->layout())
        layout->activate();
    mainFrame_->repaint();
}

// The system log window, the start-up macro and the command log mode.
void CKivframeAlpha1App::openSystemLogAndStoreStartupMacro(const std::vector<std::string>& arguments) {
    {
        KivKey<KivGuiManager> manager{kivGuiManagerGate};
        KivKey<KivConfig> config{kivConfigGate};
        if (manager && config) {
            if (!findSwitch(arguments, "nosyslog"))
                manager->openNamed("SYSLOG");
            kivApp().startupMacro = fileArgument(arguments);
            config->writeString(0, "Startup", "Macro", *kivApp().startupMacro);
            reportStartProblems(arguments);
            std::int32_t mode = 0;
            kivApp().cmdLogMode = config->readInt(0, "CmdLog", "Mode", mode) ? mode : 0;
        }
    }
    // With a command-log mode, targets log every emulator call.
    KivTargetOrvEmu::setCommandLogMode(kivApp().cmdLogMode);
}

void CKivframeAlpha1App::reportStartProblems(const std::vector<std::string>& arguments) {
    // A mistyped switch or a start-up macro that is not there would otherwise pass unseen.
    for (const std::string& unknown : unknownSwitches(arguments))
        sysLog_->write("Unknown command line switch " + unknown);
    // An installed or shared program folder: the symbol cache and the logs kept beside the program go to
    // the user's own folder instead.
    bool perUser = false;
    const std::string writable = platform::writableProgramFolder(&perUser);
    if (perUser)
        sysLog_->write("The program folder " + platform::programFolder() +
                       " is not writable - the symbol cache and logs go to " + writable);
}

int CKivframeAlpha1App::exitInstance() {
    if (!started_)
        return startExitCode_;
    const bool running = mainFrame_ != nullptr;
    // Windows, targets and the program each keep their settings as they go: one write of the profile
    // for all of them.
    platform::ProfileBatch settings(profile_.get());
    // The frame is gone before the application ends, as its windows are; the shells no longer reach it.
    setShellHost(nullptr);
    KivTermNull::setAnswerSink({});
    CvrProgress::instance().setStatusDisplay(nullptr, nullptr);
    KivLinkLog::instance().setFailure(nullptr);
    mainFrame_.reset();

    if (running) {
        timerServiceExit();
        ColorScheme::instance().save();
    }
    if (running && !noGoodbye_) {
        goodbyeSplash_ = new KivGoodbyeDlg(KivGoodbyeDlg::Goodbye, 500);
        goodbyeSplash_->show();
    }
    if (running) {
        if (KivKey<KivConfig> config{kivConfigGate}) {
            config->writeInt(0, "Global", "ConfigNotEmpty", 1);
            if (kivApp().mainPlacementValid)
                config->writeBytes(0, "Krestovan", "Placement", kivApp().mainPlacement.data(),
                                   WindowPlacement::recordSize);
            const std::string& keys = HotKeyManager::instance().getName();
            config->writeString(0, "Options", "Keys", keys.empty() ? keysName_ : keys);
            config->writeInt(0, "CmdLog", "Mode", kivApp().cmdLogMode);
            config->writeInt(0, "Multi", "Split", kivApp().splitWindows);
            config->writeInt(0, "Multi", "MarkBorder", kivApp().markBorders);
        }
    }
    if (programLog_) {
        if (programLog_->bootGate().connectedServer() != nullptr) {
            writeLog(programLog_->bootGate(), "Boot log closed on " + platform::timeStamp() + ".\n");
            programLog_->closeBootFile();
        }
        if (programLog_->commGate().connectedServer() != nullptr) {
            writeLog(programLog_->commGate(), "Comm log closed on " + platform::timeStamp() + ".\n");
            programLog_->closeCommFile();
        }
    }
    if (hooks().deleteTargetManager)
        hooks().deleteTargetManager();
    if (hooks().uninstallPlugIns)
        hooks().uninstallPlugIns();
    // Nothing that loads definitions or opens a database is left; the log they wrote to goes below.
    DefManager::program().setLogSink({});
    setKivDbLogSink({});
    kivGuiRequestsGate.disconnect();
    guiRequests_.reset();
    guiManager_.reset();
    config_.reset();
    platform::setNoticeSink({});
    kivApp().sysLog = nullptr;
    sysLog_.reset();
    KivframeDebug::setInstance(nullptr);
    programLog_.reset();
    kivApp().profile = nullptr;
    kivApp().startupMacro.reset();
    if (hooks().releaseModuleBroker)
        hooks().releaseModuleBroker();
    platform::setMessageSink({});
    return 0;
}
