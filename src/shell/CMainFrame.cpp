#include "shell/CMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <string_view>
#include <thread>

#include "KivStatus/RunStatePicture.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "core/OrvShMem.h"
#include "platform/ProfileBatch.h"
#include "shell/InstanceCommand.h"
#include "shell/KivAppCommands.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMDIClient.h"
#include "shell/KivModuleView.h"
#include "shell/KivVersion.h"
#include "shell/KivWindowKinds.h"
#include "shell/WindowPlacement.h"
#include "shell/parts/KivToolBarConfigDlg.h"
#include "ui/LockKeys.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/WindowTimers.h"
#include "ui/parts/HotKeyManager.h"
#include "ui/parts/KivTip.h"

namespace {

CMainFrame* theMainFrame = nullptr;

struct MenuItem {
    int id; // 0: separator; -1: sub-menu start; -2: sub-menu end
    const char* text;
};

// The main menu, in order.
const std::pair<const char*, std::vector<MenuItem>> mainMenu[] = {
    {"&File",
     {{32814, "&Load..."},
      {0, nullptr},
      {57600, "&New..."},
      {57601, "&Open..."},
      {57607, "&Print...\tCtrl+P"},
      {57606, "P&rint Setup..."},
      {0, nullptr},
      {57665, "E&xit"}}},
    {"&Edit",
     {{57643, "&Undo\tCtrl+Z"},
      {0, nullptr},
      {57635, "Cu&t\tCtrl+X"},
      {57634, "&Copy\tCtrl+C"},
      {57637, "&Paste\tCtrl+V"}}},
    {"&View",
     {{33011, "Module"},
      {32803, "Stat&us"},
      {32815, "&Source"},
      {32785, "&Memory"},
      {32855, "&Trace"},
      {32839, "&Watch"},
      {32868, "&Locals"},
      {32845, "Ma&pper"},
      {32784, "Compl&ex Events Setup"},
      {32923, "C&all stack"},
      {32924, "Stac&k"},
      {32872, "Symb&ols"},
      {32835, "&Registers/Peripherals"},
      {32861, "Co&deScope"},
      {32996, "Co&de Coverage"},
      {291, "Per&formance Analysis"},
      {32917, "&Virtual IO"},
      {32931, "Multi Control"},
      {32779, "&Command"},
      {0, nullptr},
      {32885, "System Configuration"},
      {32828, "Target Configuration"},
      {32862, "S&ystem Log"},
      {0, nullptr},
      {-1, "Save view"},
      {32806, "Custom1"},
      {32807, "Custom2"},
      {32808, "Custom3"},
      {32809, "Custom4"},
      {-2, nullptr},
      {-1, "Restore view"},
      {32810, "Custom1"},
      {32811, "Custom2"},
      {32812, "Custom3"},
      {32813, "Custom4"},
      {-2, nullptr},
      {0, nullptr},
      {32824, "Tool&bar Configuration"},
      {59393, "Status Bar"}}},
    {"&Debug",
     {{32825, "&Go"},
      {32826, "Sto&p"},
      {32827, "&Reset"},
      {0, nullptr},
      {32818, "&Single Step"},
      {32902, "Step Over"},
      {32903, "Step Out"},
      {32898, "&Line Step"},
      {32899, "Line Step Over"},
      {32900, "Line Step Out"},
      {0, nullptr},
      {33000, "Full logging to Krestovan.log file"}}},
    {"&MultiCPU",
     {{32925, "Multiple Go"},
      {32926, "Multiple Go All"},
      {32927, "Multiple Stop"},
      {32928, "Multiple Stop All"},
      {32929, "Multiple Reset"},
      {32930, "Multiple Reset All"},
      {-1, "Screen Management"},
      {33004, "Open Target Windows on One Side of the Screen"},
      {33005, "Mark Windows with Colored Border"},
      {33006, "Define Border Colors..."},
      {-2, nullptr}}},
    {"&Tools",
     {{-1, "PlugIns"},
      {32972, "Install ..."},
      {32998, "Install All"},
      {32973, "Uninstall All ..."},
      {-2, nullptr},
      {-1, "Macros"},
      {32992, "Edit ..."},
      {-2, nullptr}}},
    {"&Window",
     {{57650, "&Cascade"},
      {57651, "Tile &horizontally"},
      {57652, "Tile &vertically"},
      {57649, "&Arrange Icons"},
      {32904, "&Refresh"}}},
    {"&Help",
     {{32968, "Debugger documentation ..."},
      {32969, "Check for updates ..."},
      {0, nullptr},
      {57664, "&About Krestovan..."}}},
};

// The string table's command texts, "prompt\ntool tip": the status bar shows the prompt while a menu item
// or tool button is hovered, a button shows the tool tip.
const std::map<int, const char*> commandTexts = {
    {32814, "\nLoad"},
    {32825, "\nRun CPU"},
    {32826, "\nStop CPU"},
    {32827, "\nHardware reset the CPU"},
    {32932, "\nSoftware restart of CPU (set initial PC)"},
    {32898, "\nStep into C statement"},
    {32899, "\nStep over C statement"},
    {32900, "\nStep out of C statement"},
    {32901, "\nStep into assembly instruction"},
    {32902, "\nStep over current assembly instruction"},
    {32903, "\nStep out of current assembly call"},
    {32803, "\nStatus window"},
    {32815, "\nCode window"},
    {32785, "\nMemory window"},
    {32855, "\nTrace window"},
    {32839, "\nWatch window"},
    {32868, "\nLocals window"},
    {32845, "Open memory mapper window\nMapper window"},
    {32784, "\nComplex events setup window"},
    {32923, "Open callstack window\nCallstack window"},
    {32924, "\nStack window"},
    {32872, "\nSymbols window"},
    {32835, "\nRegister/peripheral window"},
    {32861, "Open CodeScope window\nCodeScope window"},
    {32996, "\nCodeCoverage window"},
    {291, "\nPerformanceAnalysis window"},
    {32917, "\nVirtual IO window"},
    {32779, "\nCommand window"},
    {32904, "\nRefresh all windows"},
    {57669, "\nHelp"},
    {32931, "\nMulti Control"},
    {32925, "\nMultiple Go"},
    {32927, "\nMultiple Stop"},
    {32929, "\nMultiple Reset"},
    {33011, "Show or hide Module window"},
};

// The status-bar prompts of the commands whose string gives none: the framework's own commands and the
// menu items without a button. A command with neither shows its tool tip as its prompt.
const std::map<int, const char*> menuPrompts = {
    {32814, "Load a program into the current target"},
    {57600, "Create a new macro or test file"},
    {57601, "Open an existing macro, test or text file"},
    {57607, "Print the active window"},
    {57606, "Change the printer and printing options"},
    {57665, "Quit the application, keeping the window layout"},
    {57643, "Undo the last action"},
    {57635, "Cut the selection to the clipboard"},
    {57634, "Copy the selection to the clipboard"},
    {57637, "Insert the clipboard's contents"},
    {32885, "Select and configure the targets"},
    {32828, "Configure the current target"},
    {32862, "Show the system log window"},
    {32806, "Save the window layout as view Custom1"},
    {32807, "Save the window layout as view Custom2"},
    {32808, "Save the window layout as view Custom3"},
    {32809, "Save the window layout as view Custom4"},
    {32810, "Restore the window layout saved as view Custom1"},
    {32811, "Restore the window layout saved as view Custom2"},
    {32812, "Restore the window layout saved as view Custom3"},
    {32813, "Restore the window layout saved as view Custom4"},
    {32824, "Choose the tool bars to show"},
    {59393, "Show or hide the status bar"},
    {32818, "Step into assembly instruction"},
    {33000, "Log every emulator call to the file Krestovan.log"},
    {32926, "Run all targets"},
    {32928, "Stop all targets"},
    {32930, "Reset all targets"},
    {33004, "Open the windows of each target in a stripe of the screen of its own"},
    {33005, "Mark the windows of each target with a border of its colour"},
    {33006, "Choose the border colour of each target"},
    {32972, "Install a plug-in from its definition file"},
    {32998, "Install every plug-in of the plug-in folder"},
    {32973, "Uninstall every plug-in"},
    {32992, "Edit the macro library"},
    {57650, "Arrange the windows so that they overlap"},
    {57651, "Arrange the windows one above the other"},
    {57652, "Arrange the windows side by side"},
    {57649, "Arrange the icons of minimised windows"},
    {32968, "Open the debugger's documentation"},
    {32969, "Look for a newer version of the debugger"},
    {57664, "Show the program's version"},
};

// The status-bar prompts of the main menu's sub-menus, which are no commands and have no string.
const std::map<std::string_view, const char*> subMenuPrompts = {
    {"Save view", "Save the window layout as one of four views"},
    {"Restore view", "Restore a window layout saved as a view"},
    {"Screen Management", "Place and mark the windows of several targets"},
    {"PlugIns", "Install and uninstall plug-ins"},
    {"Macros", "Edit the macro library and run its macros"},
};

// The prompt and tool tip of a command: its string's, with a prompt where the string gives none.
QString commandPromptAndTip(int id) {
    QString texts;
    if (const auto found = commandTexts.find(id); found != commandTexts.end())
        texts = QString::fromUtf8(found->second);
    const qsizetype feed = texts.indexOf('\n');
    if (feed == 0 || texts.isEmpty()) {
        const QString tip = texts.mid(feed + 1);
        const auto prompt = menuPrompts.find(id);
        texts = (prompt != menuPrompts.end() ? QString::fromUtf8(prompt->second) : tip) +
                (tip.isEmpty() ? QString() : "\n" + tip);
    }
    return texts;
}

// The buttons of a bar by command; 0 is a separator.
const std::vector<int>& barButtons(int bar) {
    static const std::vector<int> cpu = {32814, 0, 32825, 32826, 0, 32827, 32932};
    static const std::vector<int> step = {32898, 32899, 32900, 0, 32901, 32902, 32903};
    static const std::vector<int> view = {32803, 32815, 32785, 32855, 32839, 32868, 32845,
                                          32784, 32923, 32924, 32872, 32835, 32861, 32996,
                                          291,   32917, 32779, 0,     32904, 57669};
    static const std::vector<int> multi = {32931, 32925, 32927, 32929};
    static const std::vector<int> none;
    switch (bar) {
    case 146:
        return cpu;
    case 147:
        return step;
    case 186:
        return view;
    case 290:
        return multi;
    default:
        return none;
    }
}

// A menu text as a button shows it: without its key, its "..." and its mnemonic marks.
QString buttonLabel(const QString& text) {
    QString label = text.section('\t', 0, 0);
    label.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < label.size(); ++i)
        if (label[i] == '&')
            label.remove(i, 1);
    return label.trimmed();
}

const char* const runStateTexts[3] = {"Unknown", "Running", "Stopped"};
const int runStateResources[3] = {340, 341, 338};
// The status bar's indicators after its message pane, each shown while its key is on.
const char* const lockIndicators[3] = {"CAP", "NUM", "SCRL"};

// A row's picture at the size of the target bar's picture control.
QPixmap runStateRowPicture(int row, QSize size) {
    return runStatePicture(runStateResources[row])
        .scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

const CMainFrame::BarRow CMainFrame::barTable[5] = {
    {"Macros", 292}, {"Multi", 290}, {"View", 186}, {"Step", 147}, {"Cpu", 146}};

CMainFrame* CMainFrame::instance() {
    return theMainFrame;
}

CMainFrame::CMainFrame() {
    setObjectName("CMainFrame");
    theMainFrame = this;
    monitor_ = std::make_unique<SystemMonitor>(monitorHost_);
    mdiClient_ = new KivMDIClient(this);
    mdiClient_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiClient_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiClient_);
    commands_ = std::make_unique<ui::Commands>(this, *this);
    appCommands_ = std::make_unique<KivAppCommands>(*this);
    buildMenus();
    tip_ = new KivTip;
    if (tip_->create(this, [this](const QPoint& global) { return onMacroToolTip(global); })) {
        // It comes at once, but stays until the mouse leaves: a tip that went after 10 ms would be gone
        // before anyone read it.
        tip_->setDelays(32767, 10, 10);
        tip_->activate(true);
    }
    buttonTips_ = new KivTip;
    buttonTips_->setParent(this);
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        manager->setKindHandler("TOOLCONFIG", [this](const KivViewContext&) {
            showToolBarDialog();
            return 1;
        });
    // An MDI child that becomes active makes the frame follow it at once.
    connect(mdiClient_, &QMdiArea::subWindowActivated, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { onTimer(1); }, Qt::QueuedConnection);
    });
    timers_ = new ui::WindowTimers(this, [this](unsigned id) { onTimer(id); });
    timers_->start(1, 1000);
    created_ = true;
}

CMainFrame::~CMainFrame() {
    created_ = false;
    monitor_->stop();
    if (theMainFrame == this)
        theMainFrame = nullptr;
}

void CMainFrame::buildMenus() {
    for (const auto& [title, items] : mainMenu) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(title));
        QMenu* current = menu;
        for (const MenuItem& item : items) {
            if (item.id == 0) {
                current->addSeparator();
            } else if (item.id == -1) {
                current = menu->addMenu(QString::fromUtf8(item.text));
                if (const auto prompt = subMenuPrompts.find(item.text); prompt != subMenuPrompts.end())
                    current->menuAction()->setStatusTip(QString::fromUtf8(prompt->second));
                commands_->watchMenu(current);
            } else if (item.id == -2) {
                current = menu;
            } else {
                QString text = QString::fromUtf8(item.text);
                QKeySequence shortcut;
                if (const int tab = text.indexOf('\t'); tab >= 0) {
                    shortcut = QKeySequence(text.mid(tab + 1));
                    text = text.left(tab);
                }
                QAction* action = commands_->add(item.id, text, shortcut);
                if (const QString texts = commandPromptAndTip(item.id); !texts.isEmpty())
                    ui::setCommandPrompt(*action, texts);
                current->addAction(action);
            }
        }
        commands_->watchMenu(menu);
    }
    if (QMenu* windows = findSubmenu("&Window"))
        connect(windows, &QMenu::aboutToShow, this, [this, windows] { listOpenWindows(*windows); });
}

void CMainFrame::listOpenWindows(QMenu& menu) {
    for (QAction* item : menu.actions())
        if (item->property("kivOpenWindow").toBool()) {
            menu.removeAction(item);
            item->deleteLater();
        }
    if (mdiClient_ == nullptr)
        return;
    QMdiSubWindow* active = mdiClient_->activeSubWindow();
    int number = 0;
    for (QMdiSubWindow* window : mdiClient_->subWindowList()) {
        if (!window->isVisible() && !window->isMinimized())
            continue;
        if (number == 0)
            menu.addSeparator()->setProperty("kivOpenWindow", true);
        ++number;
        // The first nine are chosen by their number, as a window list is.
        const QString prefix = number < 10 ? "&" + QString::number(number) + " " : QString();
        QAction* item = menu.addAction(prefix + window->windowTitle());
        item->setProperty("kivOpenWindow", true);
        item->setCheckable(true);
        item->setChecked(window == active);
        item->setStatusTip("Activate this window");
        QPointer<QMdiSubWindow> chosen(window);
        connect(item, &QAction::triggered, this, [this, chosen] {
            if (chosen.isNull())
                return;
            if (chosen->isMinimized())
                chosen->showNormal();
            mdiClient_->setActiveSubWindow(chosen);
        });
    }
}

QMenu* CMainFrame::findSubmenu(const QString& text) const {
    for (QAction* action : menuBar()->actions())
        if (action->menu() != nullptr && action->text() == text)
            return action->menu();
    return nullptr;
}

QToolBar* CMainFrame::createToolBar(const BarRow& row) {
    auto* bar = new QToolBar(QString::fromUtf8(row.title), this);
    bar->setObjectName(QString::number(row.id));
    for (const int id : barButtons(row.id)) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        const QString texts = commandPromptAndTip(id);
        QAction* action = commands_->add(id, texts.section('\n', 1));
        ui::setCommandPrompt(*action, texts);
        // The menu item shares the action, and a user's key goes into the item's text: the button keeps
        // the command's name alone.
        action->setIconText(buttonLabel(action->text()));
        action->setProperty("kivTip", action->toolTip());
        bar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    // Where the window is narrower than the bar, its last buttons go on in this bar on the next row
    // instead of hiding behind the extension button. It follows the bar in the layout order and is
    // hidden while empty; it is no bar of its own in the bars' menu.
    auto* rest = new QToolBar(bar->windowTitle(), this);
    rest->setObjectName(bar->objectName() + "+");
    rest->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, rest);
    rest->hide();
    continuations_.push_back({bar, rest});
    connect(bar, &QToolBar::visibilityChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { flowToolBars(); }); });
    return bar;
}

void CMainFrame::showHotKeysInTips() {
    const HotKeyManager& keys = HotKeyManager::instance();
    for (QToolBar* bar : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        for (QAction* action : bar->actions()) {
            const QVariant tip = action->property("kivTip");
            if (!tip.isValid())
                continue;
            QStringList bound;
            for (const std::string& key : keys.keyTexts(static_cast<unsigned>(ui::commandId(action))))
                bound << QString::fromStdString(key);
            action->setToolTip(bound.isEmpty() ? tip.toString()
                                               : tip.toString() + " (" + bound.join(", ") + ")");
        }
}

void CMainFrame::buildTargetBar() {
    targetBar_ = new QToolBar("Target", this);
    targetBar_->setObjectName("3");
    targetBar_->setProperty("kivDialogBar", true);
    auto* panel = new QWidget(targetBar_);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel("Target:", panel));
    targetList_ = new QComboBox(panel);
    targetList_->setObjectName("1268");
    targetList_->setMinimumWidth(120);
    layout->addWidget(targetList_);
    layout->addWidget(new QLabel("Status:", panel));
    statePicture_ = new QLabel(panel);
    statePicture_->setObjectName("1662");
    statePicture_->setFixedSize(16, 16);
    statePicture_->setPixmap(runStateRowPicture(0, statePicture_->size()));
    layout->addWidget(statePicture_);
    stateText_ = new QLineEdit(panel);
    stateText_->setObjectName("1214");
    stateText_->setReadOnly(true);
    stateText_->setMaximumWidth(100);
    layout->addWidget(stateText_);
    logLine_ = new QLineEdit(panel);
    logLine_->setObjectName("1426");
    logLine_->setReadOnly(true);
    layout->addWidget(logLine_, 1);
    targetBar_->addWidget(panel);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, targetBar_);
    targetBar_->show();
    connect(targetList_, &QComboBox::activated, this, [this] { onTargetSelected(); });
}

void CMainFrame::buildBars() {
    if (!barsBuilt_) {
        barsBuilt_ = true;
        QStatusBar* bar = statusBar();
        auto* message = new QLabel(bar);
        message->setObjectName("pane0");
        bar->addWidget(message, 1);
        panes_.push_back(message);
        for (const char* indicator : lockIndicators) {
            auto* pane = new QLabel(bar);
            // An indicator keeps its place when its key is off and its name is not shown.
            pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(indicator) + 8);
            pane->setAlignment(Qt::AlignCenter);
            bar->addPermanentWidget(pane);
            panes_.push_back(pane);
        }
        updateLockIndicators();
        // The keys are read often enough that an indicator follows its key as the user presses it.
        auto* lockTimer = new QTimer(this);
        connect(lockTimer, &QTimer::timeout, this, [this] { updateLockIndicators(); });
        lockTimer->start(250);
        // Row 0 is the macro bar; its buttons come from the macro library.
        toolBars_.push_back(nullptr);
        readMacroEntries();
        buildMacroBar();
        for (int row = 1; row < 5; ++row)
            toolBars_.push_back(createToolBar(barTable[row]));
        auto* palette = new QToolBar("Nyxel", this);
        palette->setObjectName("151");
        addToolBar(Qt::TopToolBarArea, palette);
        palette->hide();
        buildTargetBar();
        showHotKeysInTips();
        commands_->keepCurrentWhenIdle();
        QTimer::singleShot(0, this, [this] { flowToolBars(); });
        return;
    }
    buildMacroBar();
    commands_->keepCurrentWhenIdle();
    QTimer::singleShot(0, this, [this] { flowToolBars(); });
}

void CMainFrame::foldToolBars() {
    // Each layout starts from whole bars, so a window grown again takes the buttons back.
    for (const auto& [bar, rest] : continuations_) {
        const QList<QAction*> moved = rest->actions();
        for (QAction* action : moved) {
            rest->removeAction(action);
            bar->addAction(action);
        }
        rest->hide();
    }
    for (const auto& [bar, rest] : continuations_) {
        if (!bar->isVisible() || bar->isFloating() || toolBarArea(bar) != Qt::TopToolBarArea ||
            bar->sizeHint().width() <= width())
            continue;
        QList<QAction*> actions = bar->actions();
        std::vector<QAction*> tail;
        while (actions.size() > 1 && (bar->sizeHint().width() > width() || actions.back()->isSeparator())) {
            tail.push_back(actions.back());
            bar->removeAction(actions.back());
            actions.removeLast();
        }
        for (auto it = tail.rbegin(); it != tail.rend(); ++it)
            rest->addAction(*it);
        if (toolBarArea(rest) != Qt::TopToolBarArea)
            addToolBar(Qt::TopToolBarArea, rest);
        rest->show();
    }
}

void CMainFrame::timeButtonTips() {
    // Buttons come and go as the bars fold; those with a tip source of their own (the macro bar's) keep
    // its timing.
    for (QToolButton* button : findChildren<QToolButton*>())
        if (button->style() == QApplication::style() && qobject_cast<QToolBar*>(button->parentWidget()))
            buttonTips_->timeTool(button);
}

void CMainFrame::flowToolBars() {
    foldToolBars();
    timeButtonTips();
    std::vector<QToolBar*> bars;
    for (QToolBar* bar : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (bar != targetBar_ && bar->isVisible() && !bar->isFloating() &&
            toolBarArea(bar) == Qt::TopToolBarArea)
            bars.push_back(bar);
    // A bar alone in its row that is still too narrow is as whole as this width allows: moving it again
    // would change nothing.
    const auto cut = [&](const QToolBar* bar) {
        return bar->width() < bar->sizeHint().width() &&
               std::any_of(bars.begin(), bars.end(),
                           [&](const QToolBar* other) { return other != bar && other->y() == bar->y(); });
    };
    if (std::none_of(bars.begin(), bars.end(), cut))
        return;
    // The bars keep their order, row by row and left to right; only where the rows break changes.
    std::sort(bars.begin(), bars.end(), [](const QToolBar* a, const QToolBar* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    int used = 0;
    for (QToolBar* bar : bars) {
        removeToolBarBreak(bar);
        const int need = bar->sizeHint().width();
        if (bar != bars.front() && used + need > width()) {
            insertToolBarBreak(bar);
            used = 0;
        }
        used += need;
    }
}

void CMainFrame::showMaximizedOnScreen() {
    if (!isMaximized())
        if (const QScreen* screen = this->screen())
            setGeometry(screen->availableGeometry());
    showMaximized();
}

void CMainFrame::showToolBarDialog() {
    KivToolBarConfigDlg dialog(this);
    auto barOf = [this](int id) {
        return findChild<QToolBar*>(QString::number(id), Qt::FindDirectChildrenOnly);
    };
    for (int i = 0; i < 5; ++i)
        if (QToolBar* bar = barOf(KivToolBarConfigDlg::rows[i].bar))
            dialog.flags[i] = bar->isVisible() ? 1 : 0;
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    for (int i = 0; i < 5; ++i)
        if (QToolBar* bar = barOf(KivToolBarConfigDlg::rows[i].bar))
            bar->setVisible(dialog.flags[i] != 0);
    QTimer::singleShot(0, this, [this] { flowToolBars(); });
}

void CMainFrame::setStatusText(const QString& text, int pane) {
    if (pane >= 0 && pane < static_cast<int>(panes_.size()))
        panes_[static_cast<std::size_t>(pane)]->setText(text);
    else if (pane == 0)
        statusBar()->showMessage(text);
}

void CMainFrame::updateLockIndicators() {
    // The panes after the message pane, in the order of the indicators; a key whose state the display
    // does not give shows as off.
    const LockKeyStates keys = ui::lockKeyStates().value_or(LockKeyStates{});
    const bool on[] = {keys.capsLock, keys.numLock, keys.scrollLock};
    for (std::size_t i = 0; i < std::size(lockIndicators) && i + 1 < panes_.size(); ++i)
        panes_[i + 1]->setText(on[i] ? lockIndicators[i] : "");
}

void CMainFrame::postLogMessage(const std::string& text) {
    if (!created_ || postLogMsgMsg == 0)
        return;
    {
        std::lock_guard lock(logLineMutex_);
        sharedLogLine_ = text.substr(0, 1000);
    }
    ui::postMessage(this, static_cast<int>(postLogMsgMsg));
}

void CMainFrame::postRebuildTargetList() {
    if (created_ && rebuildTargetListMsg != 0)
        ui::postMessage(this, static_cast<int>(rebuildTargetListMsg));
}

void CMainFrame::postTargetStateUpdate(int code, std::intptr_t argument) {
    if (created_ && updateTargetStateMsg != 0)
        ui::postMessage(this, static_cast<int>(updateTargetStateMsg), static_cast<std::uintptr_t>(code),
                        argument);
}

QMdiSubWindow* CMainFrame::activeFrame() const {
    return mdiClient_ != nullptr ? mdiClient_->activeSubWindow() : nullptr;
}

void CMainFrame::setCurrentTarget(const std::string& name) {
    if (name == currentTarget_)
        return;
    KivShellTargets& directory = kivShellTargets();
    if (!currentTarget_.empty())
        directory.setCurrent(currentTarget_, false);
    currentTarget_ = name;
    KivModuleView::followCurrentTarget(name);
    if (!name.empty()) {
        directory.setCurrent(name, true);
        if (created_)
            postTargetStateUpdate(2, 0);
    }
}

bool CMainFrame::readInstanceCommand(std::string& command,
                                     const std::function<bool(const std::string&)>& run) {
    OrvShMem* block = kivApp().instanceBlock;
    if (block == nullptr)
        return false;
    auto* data = static_cast<char*>(OrvShMem::Lock(block, 1000));
    if (data == nullptr)
        return false;
    const std::size_t size = static_cast<std::size_t>(OrvShMem::Size(block));
    static constexpr char prefix[] = "signal:";
    if (size < 7 || std::memcmp(data, prefix, 7) != 0) {
        OrvShMem::Unlock(block);
        return false;
    }
    // The text was written by another process: it ends at its zero or at the end of the block.
    command.assign(data + 7, strnlen(data + 7, size - 7));
    // Run under the lock, so that the sender, which withdraws a command not taken in time, never
    // withdraws one that runs.
    if (!run || run(command))
        data[0] = '\0';
    OrvShMem::Unlock(block);
    return true;
}

void CMainFrame::onTimer(unsigned id) {
    if (id != 1)
        return;
    QMdiSubWindow* active = activeFrame();
    if (!lastActiveSeen_ || active != lastActiveFrame_) {
        lastActiveSeen_ = true;
        lastActiveFrame_ = active;
        if (active != nullptr && targetList_ != nullptr) {
            const std::string title = active->windowTitle().toStdString();
            if (const std::size_t colon = title.find(':'); colon != std::string::npos) {
                const QString name = QString::fromStdString(title.substr(0, colon));
                const int index = targetList_->findText(name, Qt::MatchFixedString);
                if (index >= 0) {
                    targetList_->setCurrentIndex(index);
                    if (auto target = kivShellTargets().find(name.toStdString()))
                        setCurrentTarget(target->name);
                }
            }
        }
    }

    // A command is taken only when it can run at once: its target is active and its command window
    // waits for a line. One sent while the instance starts, or while the target is busy, waits in the
    // block for its turn; its sender says so when it gives up, instead of a command thrown away.
    std::string command;
    readInstanceCommand(command, [this](const std::string& text) {
        std::size_t i = 0;
        auto skipBlanks = [&] {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
        };
        skipBlanks();
        KivShellTargets& directory = kivShellTargets();
        std::string addressed;
        if (i < text.size() && text[i] == '@') {
            const std::size_t begin = ++i;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            const std::string name = text.substr(begin, i - begin);
            for (const KivShellTarget& target : directory.targets())
                if (target.active && equalNoCase(target.name, name)) {
                    addressed = target.name;
                    break;
                }
        } else {
            addressed = currentTarget_;
        }
        if (addressed.empty() || closing_)
            return false;
        skipBlanks();
        return directory.typeInputWhenWaiting(addressed, text.substr(i));
    });
}

void CMainFrame::onTargetSelected() {
    if (targetList_ == nullptr || targetList_->currentIndex() < 0)
        return;
    if (auto target = kivShellTargets().find(targetList_->currentText().toStdString()))
        setCurrentTarget(target->name);
}

void CMainFrame::rebuildTargetList(const std::string& name) {
    if (targetList_ == nullptr)
        return;
    targetList_->clear();
    std::string candidate;
    for (const KivShellTarget& target : kivShellTargets().targets()) {
        if (!target.active || target.deactivationRequested || target.state == 4)
            continue;
        targetList_->addItem(QString::fromStdString(target.name));
        if (candidate.empty())
            candidate = target.name;
        if (!name.empty() && equalNoCase(target.name, name))
            candidate = target.name;
    }
    if (!candidate.empty()) {
        setCurrentTarget(candidate);
        targetList_->setCurrentIndex(
            targetList_->findText(QString::fromStdString(candidate), Qt::MatchFixedString));
    } else {
        if (!currentTarget_.empty())
            kivShellTargets().setCurrent(currentTarget_, false);
        currentTarget_.clear();
        KivModuleView::followCurrentTarget({});
    }
    updateTargetState(2, 0);
}

int CMainFrame::updateTargetState(int code, std::intptr_t) {
    if (code == 0) {
        buildBars();
        return 0;
    }
    if (code != 1 && code != 2)
        return 0;
    if (targetBar_ == nullptr)
        return 0;
    RunStateShown& shown = runStateShown_;
    if (!equalNoCase(shown.target, currentTarget_))
        shown = RunStateShown{currentTarget_, 0, std::nullopt, -1};
    // Without a target, or one without a CPU layer or in a configuration phase, the state is unknown
    // and has no text.
    int picture = 0;
    std::string text;
    if (!shown.target.empty()) {
        const KivShellRunState state = kivShellTargets().runStateAges(shown.target);
        if (state.hasCpu) {
            if (state.statusAge <= shown.age || shown.status == state.status)
                return 0;
            if (!state.inConfig) {
                shown.age = state.statusAge;
                shown.status = state.status;
                if (std::optional<std::string> answer = kivShellTargets().cpuState(shown.target)) {
                    text = *answer;
                    for (int row = 0; row < 3; ++row)
                        if (equalNoCase(text, runStateTexts[row]))
                            picture = row;
                }
            }
        }
    }
    if (picture != shown.picture) {
        shown.picture = picture;
        statePicture_->setPixmap(runStateRowPicture(picture, statePicture_->size()));
        statePicture_->setToolTip(runStateTexts[picture]);
    }
    stateText_->setText(QString::fromStdString(text == "Unknown" ? "Error" : text));
    return 0;
}

std::intptr_t CMainFrame::onGuiManagerRequest(int code, std::intptr_t argument) {
    KivKey<KivGuiManager> manager{kivGuiManagerGate};
    if (!manager)
        return 0;
    return manager->handleRequest(code, argument);
}

void CMainFrame::watchPrompt(const QString& prompt) {
    promptShown_ = prompt;
    promptSource_ = prompt.isEmpty() ? nullptr : QApplication::widgetAt(QCursor::pos());
    if (promptWatch_ == nullptr) {
        promptWatch_ = new QTimer(this);
        promptWatch_->setInterval(250);
        connect(promptWatch_, &QTimer::timeout, this, [this] { checkPrompt(); });
    }
    if (prompt.isEmpty())
        promptWatch_->stop();
    else
        promptWatch_->start();
}

void CMainFrame::checkPrompt() {
    if (statusBar()->currentMessage() != promptShown_) {
        promptWatch_->stop();
        return;
    }
    // An open menu tells its own item's prompt, by the pointer or by the keys.
    if (QApplication::activePopupWidget() != nullptr)
        return;
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    const bool stillThere = promptSource_ != nullptr && promptSource_->isVisible() && under != nullptr &&
                            (under == promptSource_ || promptSource_->isAncestorOf(under));
    if (stillThere)
        return;
    promptWatch_->stop();
    statusBar()->clearMessage();
}

bool CMainFrame::event(QEvent* event) {
    // The bars know their widths once the frame has laid them out at its new size.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        QTimer::singleShot(0, this, [this] { flowToolBars(); });
    if (event->type() == QEvent::StatusTip) {
        const bool handled = QMainWindow::event(event);
        watchPrompt(static_cast<QStatusTipEvent*>(event)->tip());
        return handled;
    }
    const auto type = static_cast<unsigned>(event->type());
    if (type >= QEvent::User && type != 0) {
        auto* message = static_cast<ui::MessageEvent*>(event);
        if (type == GuiManagerRequest) {
            message->setResult(onGuiManagerRequest(static_cast<int>(message->wParam()), message->lParam()));
            return true;
        }
        if (type == postLogMsgMsg) {
            std::string line;
            {
                std::lock_guard lock(logLineMutex_);
                line = sharedLogLine_;
            }
            if (logLine_ != nullptr)
                logLine_->setText(QString::fromStdString(line));
            message->setResult(0);
            return true;
        }
        if (type == rebuildTargetListMsg) {
            rebuildTargetList();
            message->setResult(0);
            return true;
        }
        if (type == updateTargetStateMsg) {
            message->setResult(updateTargetState(static_cast<int>(message->wParam()), message->lParam()));
            return true;
        }
        if (type == KivRefreshMsg) {
            message->setResult(updateTargetState(2, 0));
            return true;
        }
    }
    return QMainWindow::event(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        // From here on no command handed over is taken, and one left waiting is refused to its sender.
        if (OrvShMem* block = kivApp().instanceBlock)
            closeInstanceBlock(*block);
        // The monitor's pass may be waiting for this thread to handle one of its window requests: the
        // requests go on being handled while the monitor ends.
        std::atomic<bool> stopped = false;
        std::thread stopper([this, &stopped] {
            monitor_->stop();
            stopped = true;
        });
        while (!stopped.load())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        stopper.join();
        WindowPlacement placement = WindowPlacement::of(*this);
        if (placement.showCmd == WindowPlacement::ShowMinimized)
            placement.showCmd = WindowPlacement::ShowNormal;
        kivApp().mainPlacement = placement.toBytes();
        kivApp().mainPlacementValid = true;
        // Each window keeps its own settings as it goes: one write of the profile for all of them.
        platform::ProfileBatch settings(kivApp().profile);
        if (KivKey<KivGuiManager> manager{kivGuiManagerGate}) {
            manager->exitApplication();
            // The save-all step before the frame goes: every window's placement and the layout.
            manager->savePlacements("*");
            manager->saveLayout("*");
        }
        // After the layout, which names the module browser, so that it keeps its width and filters.
        if (QWidget* browser = KivGuiManager::moduleBrowser())
            browser->close();
    }
    event->accept();
}

namespace {

// Edit's Undo, Cut, Copy and Paste act on what the active window shows, so they are the active window's
// own when it has them; the keys of this menu stay the only ones, so no window shares a key with it.
bool isEditCommand(int id) {
    return id == 57643 || id == 57635 || id == 57634 || id == 57637;
}

} // namespace

ui::Commands* CMainFrame::activeViewCommands(int id) const {
    QMdiSubWindow* active = activeFrame();
    QWidget* view = active != nullptr ? active->widget() : nullptr;
    if (view == nullptr)
        return nullptr;
    // The view's own commands before those of a part inside it.
    for (const auto options : {Qt::FindDirectChildrenOnly, Qt::FindChildrenRecursively})
        for (QObject* child : view->findChildren<QObject*>(Qt::FindChildOptions(options)))
            if (auto* commands = dynamic_cast<ui::Commands*>(child);
                commands != nullptr && commands->action(id))
                return commands;
    return nullptr;
}

bool CMainFrame::hotKeyCommand(int id) {
    if (commands_->action(id) != nullptr)
        return commands_->execute(id);
    if (ui::Commands* view = activeViewCommands(id))
        return view->execute(id);
    return false;
}

bool CMainFrame::onCommand(int id) {
    if (isEditCommand(id)) {
        if (ui::Commands* view = activeViewCommands(id))
            return view->execute(id);
    }
    if (id >= 8000 && id <= 8100) {
        runMacro(id);
        return true;
    }
    if (id == 32992) {
        customizeMacros();
        return true;
    }
    return appCommands_->onCommand(id);
}

void CMainFrame::onUpdateCommand(ui::CommandUi& command) {
    if (isEditCommand(command.id())) {
        if (ui::Commands* view = activeViewCommands(command.id())) {
            view->update(command.id());
            command.enable(view->action(command.id())->isEnabled());
            return;
        }
        // Without a window that has them they do nothing, Cut too: offered enabled, it would promise a cut
        // that nothing makes.
        command.enable(false);
        return;
    }
    appCommands_->onUpdateCommand(command);
}
