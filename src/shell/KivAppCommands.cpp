/*
 * Turns command numbers into actions and decides which menu items are enabled or ticked. Fixed
 * tables tie the numbers to terminal lines, window kinds and handlers; onCommand tries the target
 * commands, then views and documents, then the frame's handlers, and the first group that knows
 * the number ends the search. The update side keeps its answers in caches_ by command number, each
 * good for one target and one age. Saving and restoring a view select the same profile section, do
 * their work inside it and reset it at the end. docEntries_ links the Help menu's numbers to the
 * files and pages they open.
 */
#include "shell/KivAppCommands.h"
#include "core/KivPlugInServ.h"

#include <QFileDialog>
#include <QImage>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>
#include <filesystem>

#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "shell/CAboutDlg.h"
#include "shell/CMainFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"
#include "shell/KivLoggingMenu.h"
#include "shell/KivMDIClient.h"
#include "shell/KivShellOpen.h"
#include "shell/WindowPlacement.h"
#include "ui/Dib.h"
#include "ui/KeepsSettings.h"
#include "ui/Responder.h"
#include "ui/WaitCursor.h"
#include "ui/parts/ColorScheme.h"

namespace {

// The windows' own settings (a register list, watch expressions) go where the profile's current section
// says, as each window writes them when it goes.
void storeWindowSettings(KivMDIClient* client) {
    // Without a client there are no windows whose settings could be stored.
    if (client == nullptr)
        return;
    for (QMdiSubWindow* child : client->subWindowList()) {
        QWidget* view = child->widget();
        if (view == nullptr)
            continue;
        // findChildren gives descendants only, so the view itself is put in front of them; a view
        // that keeps settings of its own would otherwise be passed over.
        QList<QWidget*> parts = view->findChildren<QWidget*>();
        parts.prepend(view);
        // The cast picks out the widgets that also implement KeepsSettings; for the others it
        // gives null and they are skipped.
        for (QWidget* part : parts)
            if (auto* keeps = dynamic_cast<ui::KeepsSettings*>(part))
                keeps->storeSettings();
    }
}

// Command lines that menu commands hand to the current target's window-less terminal.
const std::map<int, const char*>& queuedLines() {
    // Several numbers may send the same line, as 32818 and 32901 both send SS. The map serves two
    // readers: runTargetCommand takes the line from it, and onUpdateCommand uses its keys to tell
    // which numbers belong to the application.
    static const std::map<int, const char*> lines = {
        {32904, "REFRESH"},   {32825, "GO"},     {32826, "STOP"},       {32827, "RESET"},
        {32818, "SS"},        {32901, "SS"},     {32902, "FS"},         {32903, "SOUT"},
        {32898, "LS"},        {32899, "FLS"},    {32820, "FLS"},        {32900, "FSOUT"},
        {32932, "RESTART"},   {32925, "mgo"},    {32926, "mgo all"},    {32927, "mstop"},
        {32928, "mstop all"}, {32929, "mreset"}, {32930, "mreset all"},
    };
    return lines;
}

// Windows of the current target.
const std::map<int, const char*>& targetWindowKinds() {
    // The kind becomes the part after the colon in the window's name, so 32785 with target "A"
    // opens "A:MEMORY". A number left out here opens no target window, even if availabilityKinds
    // lists it.
    static const std::map<int, const char*> kinds = {
        {32814, "LOAD"},      {32914, "LOADMEM"},      {32915, "SAVEMEM"},   {32785, "MEMORY"},
        {32801, "MEMORY"},    {32803, "STATUS"},       {32802, "TTY"},       {32861, "CODESCOPE"},
        {32815, "SOURCE"},    {32816, "SOURCE"},       {32868, "LOCALS"},    {32845, "MAPPER"},
        {32784, "SETUP"},     {32840, "SYM"},          {32872, "SYMBOLS"},   {32855, "TRACE"},
        {32839, "WATCH"},     {32828, "CONFIGTARGET"}, {32835, "REGISTERS"}, {32917, "VIO"},
        {32923, "CALLSTACK"}, {32924, "STACK"},        {32919, "BREAK"},     {291, "PERFORMANCEANALYSIS"},
        {32996, "COVERAGE"},  {32779, "COMMAND"},
    };
    return kinds;
}

// The window-kind commands that are enabled only where the kind can be opened, and the kind they ask for.
const std::map<int, const char*>& availabilityKinds() {
    // A number found in targetWindowKinds but not here, such as 32914, gets no availability check:
    // onUpdateCommand claims it and leaves its enabled state alone.
    static const std::map<int, const char*> kinds = {
        {32861, "CODESCOPE"},
        {32868, "LOCALS"},
        {32845, "MAPPER"},
        {32785, "MEMORY"},
        {32801, "MEMORY"},
        {32835, "SFR"},
        {32803, "STATUS"},
        {32872, "SYMBOLS"},
        {32855, "TRACE"},
        {32839, "WATCH"},
        {32815, "SOURCE"},
        {32816, "SOURCE"},
        {32917, "VIO"},
        {32923, "CALLSTACK"},
        {32924, "STACK"},
        {32784, "SETUP"},
        {32779, "COMMAND"},
        {32802, "TTY"},
        {291, "PERFORMANCEANALYSIS"},
        {32996, "COVERAGE"},
    };
    return kinds;
}

// Windows without a target.
const std::map<int, const char*>& namedWindows() {
    // These names go to the GUI manager as they stand, without the "target:" prefix.
    static const std::map<int, const char*> names = {
        {32782, "LOG"},        {32776, "GATE"},      {32794, "SERVER"}, {32783, "LIST"},
        {32824, "TOOLCONFIG"}, {32884, "DEBUG"},     {32862, "SYSLOG"}, {32817, "TEXTLIST"},
        {32885, "SYSOPTIONS"}, {32931, "MULTICTRL"},
    };
    return names;
}

// One processor family: its name is both the folder looked for under the program folder and the
// text shown in the menu.
struct Family {
    const char* name;
    const char* page; // null: no web page
};
// The order here is the order of the menu entries, and it decides which families lose theirs when
// maxDocEntries is reached.
const Family families[] = {{"Tricore", "prodTri.htm"}, {"ARM", "armfork.htm"},  {"C166", "c166.htm"},
                           {"TriPCP", nullptr},        {"2xLP", nullptr},       {"WEX186", "prod05.htm"},
                           {"TMS320", "tmsfork.htm"},  {"C2xx", "tmsfork.htm"}, {"C5x", "tmsfork.htm"},
                           {"C54x", "tmsfork.htm"},    {"C3x", "tmsfork.htm"},  {"Z8", "prod10.htm"}};
// Caps the Help entries at numbers 6000 to 6019, which lies inside the range 6000 to 6100 that
// runViewOrDocument accepts. The table could ask for 22: twelve documents and ten web pages. With
// every family installed, C3x takes the last two places and Z8 gets none.
constexpr int maxDocEntries = 20;

// Bit 0x2 of the status decides between the commands for a running target and those for a stopped
// one.
bool running(const KivShellRunState& s) {
    return (s.status & 0x2) != 0;
}
bool canGo(const KivShellRunState& s) {
    return s.hasCpu && !running(s);
}
// A running target can be stopped only while bit 0x80 is clear: status 0x02 allows it, 0x82 does
// not.
bool canStop(const KivShellRunState& s) {
    return s.hasCpu && running(s) && (s.status & 0x80) == 0;
}
// Reset needs only a CPU, so unlike go and stop it is offered whether the target runs or not.
bool canReset(const KivShellRunState& s) {
    return s.hasCpu;
}
// Goes through canGo, so the target must have a CPU and be stopped before the symbol server and
// start address count. The two predicates below are built the same way.
bool canRestart(const KivShellRunState& s) {
    return s.hasSymbolServer && canGo(s) && s.hasStartPc;
}
bool canStepOut(const KivShellRunState& s) {
    return s.hasSymbolServer && canGo(s) && s.hasCallerFrame;
}
bool canLineStep(const KivShellRunState& s) {
    return s.hasSymbolServer && canGo(s) && s.hasSymbolRows;
}

// "Name (*.x)|*.x|..." as Qt's filter list.
QStringList filterList(const char* filters) {
    // The text alternates between names and patterns, so every second part is taken; Qt reads the
    // pattern from the brackets in the name. The closing "||" leaves empty parts that the check
    // drops: fileFilters splits into ten parts and yields four filters.
    QStringList parts = QString::fromUtf8(filters).split('|');
    QStringList result;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            result << parts[i];
    return result;
}

// The position of a filter in this list is its index in filterExtensions, so both must be changed
// together, along with the bound of 4 in openFile.
const char* const fileFilters =
    "Macro files (*.mac)|*.mac|Test files (*.tst)|*.tst|Text files (*.txt)|*.txt|All Files (*.*)|*.*||";
const char* const filterExtensions[] = {".mac", ".tst", ".txt", "."};

} // namespace

// Joins the current target and the kind with a colon, the form in which the GUI manager gets the
// names of target windows. The result is the manager's own, or 0 when the manager, the frame or
// the target is absent.
int openTargetWindow(const std::string& kind, const std::vector<std::string>& argv) {
    CMainFrame* frame = CMainFrame::instance();
    KivKey<KivGuiManager> manager{kivGuiManagerGate};
    if (!manager || frame == nullptr || frame->getCurrentTarget().empty())
        return 0;
    return manager->openNamed(frame->getCurrentTarget() + ":" + kind, argv);
}

// Builds the name as openTargetWindow does, so that the question and the later opening are about
// the same target.
int isTargetWindowAvailable(const std::string& kind) {
    CMainFrame* frame = CMainFrame::instance();
    KivKey<KivGuiManager> manager{kivGuiManagerGate};
    if (!manager || frame == nullptr || frame->getCurrentTarget().empty())
        return 0;
    return manager->isWindowAvailable(frame->getCurrentTarget() + ":" + kind);
}

// The VIO detection comes before the request is posted, so it has been asked for by the time the
// windows hear of the change. The mask clears the top bit to keep the posted number from being
// negative: 0x80000200 is sent as 0x200.
void notifyStateChange(const std::string& target, std::uint32_t flags) {
    if ((flags & 0x200) != 0)
        kivShellTargets().redetectVio(target);
    KivGuiManager::postGuiRequest20(static_cast<int>(flags & 0x7FFFFFFFu));
}

// Answers from the cache while the target is the same and its age has not grown; only otherwise is
// the full run state fetched and the predicate run. An answer stored at age 5 serves until age 6
// arrives. Every predicate used for one id must be the same, since the cache knows only the id.
bool KivAppCommands::cached(int id, std::uint32_t age, bool (*compute)(const KivShellRunState&)) {
    const std::string& target = frame_.getCurrentTarget();
    // The first use of an id creates an entry whose valid flag is false, which forces a
    // computation even when the age is 0.
    Cache& cache = caches_[id];
    // A different target's answer says nothing about this one, whatever the ages.
    if (!cache.valid || cache.target != target || age > cache.age) {
        cache.target = target;
        cache.age = age;
        cache.valid = true;
        cache.answer = compute(kivShellTargets().runState(target));
    }
    return cache.answer;
}

// Works like cached but follows stateAge and asks the GUI manager instead of a predicate. Both
// share caches_, which holds because no id is served by the two of them; an id used in both would
// mix their answers and ages.
bool KivAppCommands::windowKindAvailable(int id, const char* kind) {
    const std::string& target = frame_.getCurrentTarget();
    const std::uint32_t age = kivShellTargets().runStateAges(target).stateAge;
    Cache& cache = caches_[id];
    if (!cache.valid || cache.target != target || age > cache.age) {
        cache.target = target;
        cache.age = age;
        cache.valid = true;
        cache.answer = isTargetWindowAvailable(kind) == 1;
    }
    return cache.answer;
}

// Enabled by the start-up switch alone, or by at least two active targets without it.
bool KivAppCommands::multiTargetEnabled() const {
    if (kivApp().multiTarget)
        return true;
    int active = 0;
    for (const KivShellTarget& target : kivShellTargets().targets())
        if (target.active)
            ++active;
    return active >= 2;
}

// Numbers named in the switch are settled first, so a number that is also in a table, such as
// 32825, gets its run-control rule. Next come the logging commands, then the window kinds with an
// availability check.
bool KivAppCommands::onUpdateCommand(ui::CommandUi& command) {
    const int id = command.id();
    const std::string& target = frame_.getCurrentTarget();
    // The flag tells whether the predicate looks at symbols; if so, the later of the status and
    // symbol ages is compared with the cache. Without a target the command is disabled and the
    // cache is left untouched.
    auto runControl = [&](bool (*compute)(const KivShellRunState&), bool symbols) {
        if (target.empty()) {
            command.enable(false);
            return;
        }
        // Only a grown age asks for the whole state, whose caller frame is read from the target.
        const KivShellRunState state = kivShellTargets().runStateAges(target);
        const std::uint32_t age = symbols ? std::max(state.statusAge, state.symbolAge) : state.statusAge;
        command.enable(cached(id, age, compute));
    };
    switch (id) {
    case 32972: // plug-ins: Install ..., Install All
    case 32998:
        command.enable(true);
        return true;
    case 32973: // Uninstall All ...
        command.enable(KivPlugInServ::getCount() > 0);
        return true;
    case 32825:
    case 32818:
    case 32820:
    case 32901:
    case 32902:
        runControl(canGo, false);
        return true;
    case 32826:
        runControl(canStop, false);
        return true;
    case 32827:
        runControl(canReset, false);
        return true;
    case 32932:
        runControl(canRestart, true);
        return true;
    case 32903:
    case 32900:
        runControl(canStepOut, true);
        return true;
    case 32898:
    case 32899:
        runControl(canLineStep, true);
        return true;
    case 33011:
        // The tick shows whether the module browser is open, because the command toggles it:
        // runTargetCommand closes an open one and opens it otherwise.
        command.enable(!target.empty());
        command.setCheck(KivGuiManager::moduleBrowser() != nullptr);
        return true;
    case 32828:
    case 32782:
        command.enable(!target.empty());
        return true;
    case 32931:
    case 32925:
    case 32926:
    case 32927:
    case 32928:
    case 32929:
    case 32930:
    case 33006:
        command.enable(multiTargetEnabled());
        return true;
    case 33004:
        command.enable(multiTargetEnabled());
        command.setCheck(kivApp().splitWindows.load() != 0);
        return true;
    case 33005:
        command.enable(multiTargetEnabled());
        command.setCheck(kivApp().markBorders.load() != 0);
        return true;
    case 59393:
        command.setCheck(frame_.statusBar()->isVisible());
        return true;
    default:
        break;
    }
    if (updateLoggingCommand(command, target))
        return true;
    // The empty-target test stands first, so that no cache entry is made and the GUI manager is
    // not asked while there is no target.
    if (const auto kind = availabilityKinds().find(id); kind != availabilityKinds().end()) {
        command.enable(!target.empty() && windowKindAvailable(id, kind->second));
        return true;
    }
    // Reached by numbers that need no rule of their own. They are claimed as the application's,
    // but their enabled state is not touched.
    return queuedLines().count(id) != 0 || targetWindowKinds().count(id) != 0 ||
           namedWindows().count(id) != 0;
}

bool KivAppCommands::onCommand(int id) {
    // A copy, so the command keeps the target it began with even if the frame's current target
    // changes while it runs.
    const std::string target = frame_.getCurrentTarget();
    if (runTargetCommand(id, target))
        return true;
    if (runViewOrDocument(id))
        return true;
    return runFrameCommand(id);
}

// Returns true for a number it knows even when nothing could be done, for instance without a
// current target, so the search in onCommand does not go on.
bool KivAppCommands::runTargetCommand(int id, const std::string& target) {
    if (const auto line = queuedLines().find(id); line != queuedLines().end()) {
        // A line the terminal refuses (its previous line not yet read) is dropped.
        if (!target.empty())
            kivShellTargets().queueCommand(target, line->second);
        return true;
    }
    if (runLoggingCommand(id, target))
        return true;
    if (id == 33011) {
        if (QWidget* browser = KivGuiManager::moduleBrowser())
            browser->close();
        else
            openTargetWindow("MODULE");
        return true;
    }
    // The command brings the target's command window forward, back from minimised too, the one its
    // start-up ran in and the user types into: a second press while it is active would otherwise open a
    // second, empty one beside it.
    if (id == 32779) {
        // Must come before the lookup in targetWindowKinds, which also lists 32779 but with the
        // bare kind COMMAND; the ".1" names the particular window.
        openTargetWindow("COMMAND.1");
        return true;
    }
    if (const auto kind = targetWindowKinds().find(id); kind != targetWindowKinds().end()) {
        openTargetWindow(kind->second);
        return true;
    }
    if (const auto name = namedWindows().find(id); name != namedWindows().end()) {
        if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
            manager->openNamed(name->second);
        return true;
    }
    return false;
}

// The number carries the index: 32806 saves view 0 and 32809 view 3, and 32810 to 32813 restore
// the same four.
bool KivAppCommands::runViewOrDocument(int id) {
    if (id >= 32806 && id <= 32809) {
        saveView(id - 32806);
        return true;
    }
    if (id >= 32810 && id <= 32813) {
        restoreView(id - 32810);
        return true;
    }
    if (id >= 6000 && id <= 6100) {
        const std::size_t entry = static_cast<std::size_t>(id - 6000);
        // The range is wider than the entries that exist. With three entries, 6002 opens the last
        // one, while 6003 is accepted and does nothing.
        if (entry < docEntries_.size())
            shellOpenFile(docEntries_[entry], false, &frame_);
        return true;
    }
    return false;
}

bool KivAppCommands::runFrameCommand(int id) {
    const auto handler = frameCommands().find(id);
    if (handler == frameCommands().end())
        return false;
    handler->second(*this);
    return true;
}

// The lambdas capture nothing, so they convert to plain function pointers, and the object to work
// on is passed in. That lets one table, built on first use, serve every instance.
const std::map<int, KivAppCommands::FrameCommand>& KivAppCommands::frameCommands() {
    static const std::map<int, FrameCommand> commands{
        {32972, [](KivAppCommands& c) { c.installPlugIn(); }},
        {32998,
         [](KivAppCommands& c) {
             c.openSysLog();
             KivPlugInServ::install(nullptr);
         }},
        {32973, [](KivAppCommands& c) { c.uninstallPlugIns(); }},
        // Exit
        {57665,
         [](KivAppCommands& c) {
             // Queued, so the close runs from the event loop after this command has returned, not
             // in the middle of the menu's call.
             QMetaObject::invokeMethod(&c.frame_, &QWidget::close, Qt::QueuedConnection);
         }},
        {57650, [](KivAppCommands& c) { c.frame_.getMDIClient()->cascadeSubWindows(); }},
        {57651, [](KivAppCommands& c) { c.tile(true); }},
        {57652, [](KivAppCommands& c) { c.tile(false); }},
        {59393,
         [](KivAppCommands& c) { c.frame_.statusBar()->setVisible(!c.frame_.statusBar()->isVisible()); }},
        {57664,
         [](KivAppCommands& c) {
             CAboutDlg about(&c.frame_);
             ui::execModal(about);
         }},
        {57607, [](KivAppCommands& c) { c.printActiveWindow(); }},
        {57601, [](KivAppCommands& c) { c.openFile(false); }},
        {57600, [](KivAppCommands& c) { c.openFile(true); }},
        {32968,
         [](KivAppCommands& c) { shellOpenFile(shellProgramFolder() + "/docs/docs.htm", false, &c.frame_); }},
        {32969,
         [](KivAppCommands& c) {
             shellOpenFile(std::string(makerWebAddress) + "support.htm", false, &c.frame_);
         }},
        {33004, [](KivAppCommands&) { kivApp().splitWindows = kivApp().splitWindows.load() != 0 ? 0 : 1; }},
        {33005,
         [](KivAppCommands& c) {
             kivApp().markBorders = kivApp().markBorders.load() != 0 ? 0 : 1;
             c.repaintFrames();
         }},
        {33006,
         [](KivAppCommands& c) {
             // Accepting the colours also switches the borders on, since changed border colours
             // would not show with them off. Cancelling leaves both the setting and the frames as
             // they were.
             if (ColorScheme::instance().editGroup("MultiTarget")) {
                 kivApp().markBorders = 1;
                 c.repaintFrames();
             }
         }},
    };
    return commands;
}

void KivAppCommands::uninstallPlugIns() {
    if (ui::messageBox(&frame_, {"Are you going to uninstall all plugins?", "Krestovan",
                                 platform::MessageButtons::YesNo, platform::MessageIcon::Question}) ==
        platform::AnswerYes) {
        openSysLog();
        KivPlugInServ::uninstall(-1);
    }
}

void KivAppCommands::repaintFrames() {
    for (QMdiSubWindow* child : frame_.getMDIClient()->subWindowList())
        child->update();
}

// Only visible windows that are not minimised are counted and placed, so hidden ones leave no
// gaps.
void KivAppCommands::tile(bool horizontally) {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* child : frame_.getMDIClient()->subWindowList())
        if (child->isVisible() && !child->isMinimized())
            windows << child;
    if (windows.isEmpty())
        return;
    const QRect area = frame_.getMDIClient()->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    // Each start is computed from the full size, so rounding does not add up. Three windows in a
    // height of 800 start at 0, 266 and 533 and are 266 high, which leaves one row free at the
    // bottom.
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* child = windows[i];
        // Restored before it is placed, because restoring brings back the window's former geometry
        // and would undo a place set earlier.
        if (child->isMaximized())
            child->showNormal();
        // Tiled horizontally, the windows lie one above the other, each as wide as the client area.
        if (horizontally)
            child->setGeometry(0, area.height() * i / n, area.width(), area.height() / n);
        else
            child->setGeometry(area.width() * i / n, 0, area.width() / n, area.height());
    }
}

void KivAppCommands::openSysLog() {
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        manager->openNamed("SYSLOG");
}

void KivAppCommands::installPlugIn() {
    std::string lastFile;
    if (KivKey<KivConfig> config{kivConfigGate})
        config->readString(0, "PlugIn", "LastFile", lastFile);
    // On first use there is no remembered file; the pattern stands in for one and supplies the
    // folder to start in.
    if (lastFile.empty())
        lastFile = shellProgramFolder() + "/Plugin/*.def";

    QFileDialog dialog(&frame_, "Install plug-in");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter("PlugIn definition files (*.def)");
    dialog.setDefaultSuffix("def");
    dialog.setFileMode(QFileDialog::ExistingFile);
    const std::filesystem::path initial(lastFile);
    dialog.setDirectory(QString::fromStdString(initial.parent_path().string()));
    // A name with an asterisk is the default pattern, not a file, so only its folder is used and
    // nothing is preselected.
    if (initial.filename().string().find('*') == std::string::npos)
        dialog.selectFile(QString::fromStdString(initial.filename().string()));
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;

    const std::string chosen = dialog.selectedFiles().front().toStdString();
    openSysLog();
    // The chosen file is remembered only when it installed.
    if (KivPlugInServ::installFromDef(chosen.c_str(), false) == 1) {
        if (KivKey<KivConfig> config{kivConfigGate})
            config->writeString(0, "PlugIn", "LastFile", chosen);
    }
}

void KivAppCommands::openFile(bool create) {
    QFileDialog dialog(&frame_, create ? "New" : "Open");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filterList(fileFilters));
    dialog.setFileMode(create ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    std::string path = dialog.selectedFiles().front().toStdString();
    // A new file named without an extension takes that of the chosen filter: "test" under the
    // Macro filter becomes "test.mac". A name that has an extension is kept whatever the filter,
    // and opening an existing file never changes the name.
    if (create && std::filesystem::path(path).extension().empty()) {
        const int filter = static_cast<int>(filterList(fileFilters).indexOf(dialog.selectedNameFilter()));
        if (filter >= 0 && filter < 4)
            path += filterExtensions[filter];
    }
    shellOpenFile(path, create, &frame_);
}

// Both keys are needed and are checked before the section is changed, so the early return leaves
// no section selected. Index 0 is stored as "Custom1".
void KivAppCommands::saveView(int index) {
    KivKey<KivGuiManager> manager{kivGuiManagerGate};
    KivKey<KivConfig> config{kivConfigGate};
    if (!manager || !config)
        return;
    const std::string label = "Custom" + std::to_string(index + 1);
    // From here to the reset at the end, what the manager and the windows store belongs to this
    // view. Leaving the section selected would send later settings into the view as well.
    config->setSection(label.c_str());
    manager->saveLayout("*");
    manager->savePlacements("*");
    storeWindowSettings(frame_.getMDIClient());
    // The frame's placement is kept twice: in the process-wide values and, under the view's own
    // label, in the profile, where restoreView looks for it.
    const auto bytes = WindowPlacement::of(frame_).toBytes();
    kivApp().mainPlacement = bytes;
    kivApp().mainPlacementValid = true;
    config->writeBytes(1, label.c_str(), "Placement", bytes.data(), WindowPlacement::recordSize);
    config->setSection(nullptr);
}

// The order matters: close the old windows, select the view's section, place the windows that
// stayed, place the frame, then let the manager bring back windows and bars, and reset the section
// last.
void KivAppCommands::restoreView(int index) {
    KivKey<KivGuiManager> manager{kivGuiManagerGate};
    KivKey<KivConfig> config{kivConfigGate};
    if (!manager || !config)
        return;
    const std::string label = "Custom" + std::to_string(index + 1);
    KivMDIClient* client = frame_.getMDIClient();
    // Where the user types before the view comes, and goes on typing after it.
    const QPointer<QMdiSubWindow> typing = client != nullptr ? client->activeSubWindow() : nullptr;
    // The windows that cannot be closed would each ask to be minimised instead, and a close that waits
    // for the event loop would take away the windows the view has just opened again.
    manager->closeWindowsForView();
    config->setSection(label.c_str());
    std::uint8_t bytes[WindowPlacement::recordSize];
    // Those windows stay open and take the places the view keeps for them, as the ones it opens again do.
    if (client != nullptr)
        for (QMdiSubWindow* kept : client->subWindowList()) {
            WindowPlacement stored;
            const std::string name = KivGuiManager::windowName(kept);
            // A window without a stored record, or with one that fromBytes refuses, stays where it
            // is.
            if (config->readBytes(1, name.c_str(), "Placement", bytes, WindowPlacement::recordSize) &&
                stored.fromBytes(bytes))
                stored.applyTo(*kept);
        }
    WindowPlacement placement;
    if (config->readBytes(1, label.c_str(), "Placement", bytes, WindowPlacement::recordSize) &&
        placement.fromBytes(bytes)) {
        // The record is copied only after fromBytes has accepted it; mainPlacement must have room
        // for recordSize bytes.
        std::copy(std::begin(bytes), std::end(bytes), kivApp().mainPlacement.begin());
        placement.applyTo(frame_);
    } else {
        // A view that was never saved, or whose record is refused, gives a maximised frame.
        frame_.showMaximizedOnScreen();
    }
    manager->restoreWindows();
    manager->restoreBarState();
    config->setSection(nullptr);
    // The window that takes the keys stands in front of the windows the view brought back.
    if (!typing.isNull() && typing->isVisible() && !typing->isMinimized()) {
        typing->raise();
        client->setActiveSubWindow(typing);
    }
}

// Entries go in front of the item that follows the anchor, and that item stays fixed, so they
// appear in the order they are added. Without the anchor command or the Help menu nothing is
// added.
void KivAppCommands::addDocumentationEntries(const std::string& programFolder) {
    QAction* anchor = frame_.commands().action(32968);
    QMenu* help = frame_.findSubmenu("&Help");
    if (anchor == nullptr || help == nullptr)
        return;
    const QList<QAction*> items = help->actions();
    const qsizetype at = items.indexOf(anchor);
    // Null when the anchor is the last item or not in this menu; insertAction then appends at the
    // end.
    QAction* before = at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
    auto addEntry = [&](const std::string& text, const std::string& entry) {
        if (static_cast<int>(docEntries_.size()) >= maxDocEntries)
            return;
        // The number is taken before the entry is stored, so number 6000 + n always means
        // docEntries_[n]. Removing or reordering entries later would make menu items open the
        // wrong document.
        const int id = 6000 + static_cast<int>(docEntries_.size());
        docEntries_.push_back(entry);
        help->insertAction(before, frame_.commands().add(id, QString::fromStdString(text)));
    };
    std::error_code error;
    for (const Family& family : families) {
        const std::string docs = programFolder + "/" + family.name + "/docs/docs.htm";
        // The overload with an error code does not throw, so a folder that cannot be examined
        // counts as a family that is not installed.
        if (!std::filesystem::exists(docs, error))
            continue;
        addEntry(std::string(family.name) + " specific documentation  ...", docs);
        if (family.page != nullptr)
            addEntry("Browse " + std::string(family.name) + " WWW page ...",
                     std::string(makerWebAddress) + family.page);
    }
}

void KivAppCommands::printActiveWindow() {
    QMdiSubWindow* child = frame_.activeFrame();
    KivMDIClient* client = frame_.getMDIClient();
    if (child == nullptr || client == nullptr)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName("Krestovan." + child->windowTitle().left(128));
    // Without a printer the picture goes to a PDF file, which the print dialog lets the user name.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        QString name = printer.docName();
        // A title may contain a path, whose slashes would be read as folders: "Krestovan.src/a" is
        // written as "Krestovan.src_a.pdf".
        name.replace('/', '_');
        printer.setOutputFileName(
            QString::fromStdString(kivApp().startFolder.empty() ? std::string(".") : kivApp().startFolder) +
            "/" + name + ".pdf");
    }
    QPrintDialog dialog(&printer, &frame_);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;

    ui::WaitCursor wait;
    // The part of the window that the MDI client shows, in the window's own coordinates.
    const QRect visible = QRect(client->viewport()->mapTo(&frame_, QPoint(0, 0)), client->viewport()->size());
    const QRect windowRect = QRect(child->mapTo(&frame_, QPoint(0, 0)), child->size());
    // Both rectangles are in the frame's coordinates until the final shift. With a client area of
    // 800 by 600 at (0, 50) and a window of 400 by 300 at (-20, 100), the overlap starts at (0,
    // 100) and becomes 380 by 300 at (20, 0) in the window.
    const QRect area = visible.intersected(windowRect).translated(-windowRect.topLeft());
    const QImage picture = child->grab(area).toImage();
    if (picture.isNull()) {
        ui::messageBox(&frame_, {"CreateCompatibleBitmap failed!", "Krestovan", platform::MessageButtons::Ok,
                                 platform::MessageIcon::Error});
        return;
    }
    // The picture keeps its size on paper and is reduced uniformly when the page is smaller; every print
    // device here can scale a picture.
    const double screenX = child->logicalDpiX();
    const double screenY = child->logicalDpiY();
    // Pixels become printer dots by way of inches: 960 pixels at 96 dpi are 10 inches, or 6000
    // dots at 600 dpi.
    double width = picture.width() * printer.logicalDpiX() / screenX;
    double height = picture.height() * printer.logicalDpiY() / screenY;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    if (width > page.width() || height > page.height()) {
        // The smaller ratio is used for both sides, so the picture fits and keeps its shape. A
        // picture of 6000 by 3000 dots on a page of 4800 by 6000 is scaled by 0.8 to 4800 by 2400.
        const double scale = std::min(page.width() / width, page.height() / height);
        width *= scale;
        height *= scale;
    }
    // Centres the picture on the printable area; the lower limit of 0 keeps rounding from moving
    // it off the edge.
    const double left = std::max(0.0, (page.width() - width) / 2);
    const double top = std::max(0.0, (page.height() - height) / 2);
    const auto failed = [this](const char* text) {
        ui::messageBox(&frame_,
                       {text, "Krestovan", platform::MessageButtons::Ok, platform::MessageIcon::Error});
    };
    // Converted before the page is begun: a picture that cannot be converted prints no empty page.
    const ui::Dib dib = ui::makeDibFromBitmap(picture, ui::DibRgb, 0);
    if (!dib) {
        failed("The window's picture could not be converted for printing.");
        return;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        failed("DIB->printerDC StretchBlt failed!");
        return;
    }
    // Scaled with smoothing, as a halftone stretch does.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool drawn = ui::drawDibStretched(painter, static_cast<int>(left), static_cast<int>(top),
                                            static_cast<int>(width), static_cast<int>(height), dib.get(), 0,
                                            0, picture.width(), picture.height(), ui::RopSrcCopy);
    // Ended before the result is examined, so the print job is not held open while a message box
    // waits for the user.
    painter.end();
    if (!drawn)
        failed("DIB->printerDC StretchBlt failed!");
}
