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

bool CKivframeAlpha1App::initInstance(const std::vector<std::string>& arguments) {
    started_ = true;
    registerKivMessages(
        [](std::string_view name) { return static_cast<unsigned>(ui::registerMessage(name)); },
        [](std::string_view name) { return ui::registerClipboardFormat(name).id; });
    platform::setMessageSink([](const platform::MessageRequest& request) {
        return ui::messageBox(CMainFrame::instance(), request);
    });

    // 1-2: the configuration, from a target specification for a multi-target start.
    const std::optional<std::string> signal = findSwitch(arguments, "signal");
    if (auto config = findSwitch(arguments, "config"); config && !config->empty())
        configName_ = *config;
    const std::optional<std::string> target = findSwitch(arguments, "target");
    if (target) {
        const TargetSpecResult parsed = parseTargetSpec(*target, platform::programFolder());
        if (!parsed.ok) {
            showBox(parsed.text, parsed.error, platform::MessageButtons::Ok, platform::MessageIcon::Error);
            return false;
        }
        configName_ = parsed.text;
        kivApp().multiTarget = true;
    }

    // 3: one instance per configuration; a second start may leave a command for the first.
    const std::string blockName = "Krestovan-" + configName_;
    if (OrvShMem* block = OrvShMem::Open(blockName.c_str(), instanceBlockSize)) {
        std::memset(OrvShMem::Data(block), 0, instanceBlockSize);
        OrvShMem::Unlock(block);
        kivApp().instanceBlock = block;
        instanceBlock_ = block;
        if (signal) {
            std::fprintf(stderr,
                         "Krestovan: no instance of configuration %s runs: the command was not sent\n",
                         configName_.c_str());
            return false; // nobody was running to receive it
        }
    } else if (signal) {
        if (OrvShMem* running = OrvShMem::Open(blockName.c_str(), -1)) {
            InstanceCommandTiming timing;
            timing.lockMs = signalLockMs;
            // The command is typed into a terminal, whose line takes no more (with its zero and the
            // line end the terminal adds).
            const std::string problem =
                sendInstanceCommand(*running, *signal, KivTermStreamBuf::lineSize - 2, timing);
            OrvShMem::Close(running);
            if (problem.empty())
                startExitCode_ = 0;
            else
                std::fprintf(stderr, "Krestovan: %s\n", problem.c_str());
        } else {
            std::fprintf(
                stderr,
                "Krestovan: the running instance's block cannot be opened: the command was not sent\n");
        }
        return false;
    } else if (const std::string problem =
                   platform::namedObjectFolderProblem(platform::chosenNamedObjectFolder());
               !problem.empty()) {
        // No instance block can be made at all: saying another instance runs would send the user
        // looking for one.
        showBox("Krestovan keeps its instance block in the folder of named objects (KIV_NAMED_OBJECTS).\n\n" +
                    problem + ".",
                "Krestovan cannot use its named-object folder", platform::MessageButtons::Ok,
                platform::MessageIcon::Error);
        return false;
    } else {
        std::string text;
        if (kivApp().multiTarget)
            text = "Krestovan with /target=" + *target + " switch is already running.\n" + "\n" +
                   "Use different /target switch.";
        else if (configName_ != "Krestovan")
            text = "Krestovan with /config=" + configName_ + " switch is already running.\n" + "\n" +
                   "Use different /config switch.";
        else
            text = "Use /config=name switch to specify unique configuration.";
        showBox(text, "Krestovan is already running", platform::MessageButtons::Ok,
                platform::MessageIcon::Error);
        return false;
    }

    // 4: instance coordination of a multi-target start.
    if (kivApp().multiTarget && orvMultiApp == nullptr) {
        orvMultiApp = new OrvMultiApp(1);
        ownsMultiApp_ = true;
    }

    // 5-7: the profile in the current folder, checked for its version.
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    kivApp().startFolder = error ? std::string() : current.string();
    // Targets look for their files there after the current folder, which macros may change.
    setStartFolder(kivApp().startFolder);
    std::string folder = kivApp().startFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    profile_ = std::make_unique<platform::Profile>(folder + configName_ + ".ini");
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
    if (incompatibleProfile())
        return false;

    // 8: the system log and the program log.
    sysLog_ = std::make_unique<KivSysLog>();
    kivApp().sysLog = sysLog_.get();
    // What the platform's services say of their own (a settings file that is not one) the user reads here.
    platform::setNoticeSink([](const std::string& text) {
        if (KivSysLog* log = kivApp().sysLog)
            log->write(text);
    });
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

    // 9: the splash windows; a later switch overrides an earlier one.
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

    // 11: the process-wide servers and their gates.
    if (hooks().createTargetManager)
        hooks().createTargetManager();
    guiManager_ = std::make_unique<KivGuiManager>("KivGuiManager");
    kivGuiManagerGate.connect(guiManager_.get());
    guiRequests_ = std::make_unique<KivGuiRequestServer>(*guiManager_);
    kivGuiRequestsGate.connect(guiRequests_.get());
    registerGateWindows(*guiManager_);
    registerTargetErrorWindow(*guiManager_);
    registerMemoryWindows(*guiManager_);
    registerRegisterWindows(*guiManager_);
    registerWatchWindows(*guiManager_);
    registerStatusWindows(*guiManager_);
    registerCodeWindows(*guiManager_);
    registerCallStackWindow(*guiManager_);
    registerSystemConfigWindow(*guiManager_);
    registerTraceWindow(*guiManager_);
    registerEventsWindow(*guiManager_);
    registerCoverageWindow(*guiManager_);
    registerPerfAnlWindow(*guiManager_);
    registerModuleBrowser(*guiManager_);
    registerCodeScopeWindow(*guiManager_);
    registerSetupWindows(*guiManager_);
    registerPanelWindows(*guiManager_);
    installPlugInHost(*guiManager_);
    config_ = std::make_unique<KivConfig>("KivConfig", "GLOBAL", *profile_);
    kivConfigGate.connect(config_.get());
    programLog_->setLogWindowOpener([] {
        if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
            manager->openNamed("Log.1");
    });

    // 12: the boot log.
    const std::string base = logBaseName();
    if (findSwitch(arguments, "bootlog") && programLog_->openBootFile(folder + base + "-boot.log"))
        writeLog(programLog_->bootGate(), "Boot log started on " + platform::timeStamp() + "\n");

    // 13
    if (findSwitch(arguments, "nostatus"))
        kivApp().statusPolling = 0;
    kivApp().probeRequested = findSwitch(arguments, "probe").has_value();
    KivTargetOrvEmu::setProbeRequested(kivApp().probeRequested);
    KivTargetOrvEmu::setChainShared(kivApp().multiTarget);

    // 14: the colours of the source views and of the targets.
    registerColours();
    ColorScheme::instance().load();

    // 15: the communication log mode; "none" and "boot" act for one start only.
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
    if (kivApp().commLogMode == 3 && programLog_->openCommFile(folder + base + ".log")) {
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

    // 16: the main frame, and the command shells' way to it and to the rest of the program.
    mainFrame_ = std::make_unique<CMainFrame>();
    setShellHost(std::make_shared<KivShellHost>());
    sysLog_->setMainWindowLine([](const std::string& line) {
        if (CMainFrame* frame = CMainFrame::instance())
            frame->postLogMessage(line);
    });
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

    // 19: the main window's placement, or maximised.
    bool placed = false;
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::uint8_t bytes[WindowPlacement::recordSize];
        WindowPlacement placement;
        if (config->readBytes(0, "Krestovan", "Placement", bytes, WindowPlacement::recordSize) &&
            placement.fromBytes(bytes)) {
            placement.applyTo(*mainFrame_);
            if (placement.showCmd == WindowPlacement::ShowNormal)
                mainFrame_->show();
            placed = true;
        }
    }
    if (!placed)
        mainFrame_->showMaximizedOnScreen();

    // 20
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::int32_t value = 0;
        kivApp().splitWindows = config->readInt(0, "Multi", "Split", value) ? value : 0;
        kivApp().markBorders = config->readInt(0, "Multi", "MarkBorder", value) ? value : 1;
        std::string keys;
        if (config->readString(0, "Options", "Keys", keys) && !keys.empty())
            keysName_ = keys;
    }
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

    // 21
    mainFrame_->setWindowTitle(QString::fromStdString("Krestovan " + versionText()));
    mainFrame_->buildBars();
    mainFrame_->appCommands().addDocumentationEntries(shellProgramFolder());
    // The frame takes its shown size and lays out its bars now, so that windows opened next are laid
    // out in the MDI client's real size.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (QLayout* layout = mainFrame_->layout())
        layout->activate();
    mainFrame_->repaint();

    // 22: the system log window, the start-up macro and the command log mode.
    {
        KivKey<KivGuiManager> manager{kivGuiManagerGate};
        KivKey<KivConfig> config{kivConfigGate};
        if (manager && config) {
            if (!findSwitch(arguments, "nosyslog"))
                manager->openNamed("SYSLOG");
            config->writeString(0, "Startup", "Macro", fileArgument(arguments));
            // A mistyped switch or a start-up macro that is not there would otherwise pass unseen.
            for (const std::string& unknown : unknownSwitches(arguments))
                sysLog_->write("Unknown command line switch " + unknown);
            // An installed or shared program folder: the symbol cache and the logs kept beside the
            // program go to the user's own folder instead.
            bool perUser = false;
            const std::string writable = platform::writableProgramFolder(&perUser);
            if (perUser)
                sysLog_->write("The program folder " + platform::programFolder() +
                               " is not writable - the symbol cache and logs go to " + writable);
            std::int32_t mode = 0;
            kivApp().cmdLogMode = config->readInt(0, "CmdLog", "Mode", mode) ? mode : 0;
        }
        // With a command-log mode, targets log every emulator call.
        KivTargetOrvEmu::setCommandLogMode(kivApp().cmdLogMode);
    }

    // 23-24
    mainFrame_->rebuildTargetList();
    if (auto view = findSwitch(arguments, "view"); view && !view->empty())
        if (KivKey<KivConfig> config{kivConfigGate})
            config->setSection(view->c_str());

    // 25-26
    installTimerServiceDriver();
    timerServiceInit(10);
    timerServiceSetBusyHook(nullptr, nullptr, nullptr);
    timerServiceStart();
    mainFrame_->systemMonitor().start();

    // 27-28
    kivApp().mainPlacement = WindowPlacement::of(*mainFrame_).toBytes();
    kivApp().mainPlacementValid = true;
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        manager->restoreBarState();
    return true;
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
        timerServiceStop();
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
    if (hooks().releaseModuleBroker)
        hooks().releaseModuleBroker();
    platform::setMessageSink({});
    return 0;
}
