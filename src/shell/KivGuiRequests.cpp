// The GUI manager's requests: senders on any thread, and their handling on the GUI thread.

#include <chrono>
#include <strings.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"
#include "shell/CMainFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivFormFrame.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMDIClient.h"
#include "shell/WindowPlacement.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

namespace {

// Set while a request 18 runs, on whichever thread; sendGuiRequest18 drops a second one in the
// meantime.
std::atomic<bool> reconfigureBusy{false};

// Guards both sinks below. The accessors do not lock, so a caller must hold this while it uses the
// reference they return.
std::mutex seamMutex;
std::function<void(int)>& plugInSink() {
    static std::function<void(int)> sink;
    return sink;
}
std::function<std::string(const std::string&, const std::string&)>& setupSink() {
    static std::function<std::string(const std::string&, const std::string&)> sink;
    return sink;
}

// The message box of request 24: posted, so its texts wait here until the GUI thread shows them; a
// non-empty message marks a box as pending.
struct PendingBox {
    // Guards the three texts, which are written and read as one set.
    std::mutex mutex;
    std::string caption, message, buttons;
};
PendingBox& pendingBox() {
    static PendingBox box;
    return box;
}

constexpr int progressTextId = 1336;

// A command without a case of its own simply shows the window.
void applyShowCommand(QWidget* window, int command) {
    switch (command) {
    case ShowHide:
        window->hide();
        break;
    case ShowMinimized:
    case ShowMinimize:
        window->showMinimized();
        break;
    case ShowMaximized:
        window->showMaximized();
        break;
    case ShowNormal:
    case ShowRestore:
        window->showNormal();
        break;
    default:
        window->show();
        break;
    }
}

// Inside an MDI area the subwindow has to be made the active one; any other window is only raised
// among its siblings.
void bringToTop(QWidget* window) {
    if (auto* child = qobject_cast<QMdiSubWindow*>(window); child != nullptr && child->mdiArea() != nullptr)
        child->mdiArea()->setActiveSubWindow(child);
    else
        window->raise();
}

// A subwindow's content is its widget(), whatever other children it may have. Other windows give
// their first direct child widget, or null when they have none.
QWidget* firstChild(QWidget* window) {
    if (auto* child = qobject_cast<QMdiSubWindow*>(window))
        return child->widget();
    return window->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

// Delivers a message to the frame and then to its content, since either may be the one that
// handles it. A message number of 0 means the message was not registered, and nothing is sent.
void sendBoth(QWidget* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == 0)
        return;
    ui::sendMessage(window, static_cast<int>(message), wParam, lParam);
    if (QWidget* child = firstChild(window))
        ui::sendMessage(child, static_cast<int>(message), wParam, lParam);
}

} // namespace

// Replaces the sink under the lock; an empty function disconnects it. A call that already copied
// the previous sink may still run it once after this returns.
void KivGuiManager::setPlugInEventSink(std::function<void(int)> sink) {
    std::lock_guard lock(seamMutex);
    plugInSink() = std::move(sink);
}

void KivGuiManager::setSetupCommandSink(
    std::function<std::string(const std::string&, const std::string&)> sink) {
    std::lock_guard lock(seamMutex);
    setupSink() = std::move(sink);
}

// Hands the request to the main frame and returns the handler's answer. Callers pass the address
// of a request on their own stack and read it afterwards, which works only because this returns
// after the handler is done. The answer is 0 when there is no main frame or the message is not
// registered.
std::intptr_t KivGuiManager::send(int code, std::intptr_t argument) {
    CMainFrame* main = CMainFrame::instance();
    if (main == nullptr || GuiManagerRequest == 0)
        return 0;
    return ui::sendMessage(main, static_cast<int>(GuiManagerRequest), static_cast<std::uintptr_t>(code),
                           argument);
}

// Returns before the request is handled, so the argument must be a plain value and never the
// address of something local to the sender.
void KivGuiManager::post(int code, std::intptr_t argument) {
    if (CMainFrame* main = CMainFrame::instance(); main != nullptr && GuiManagerRequest != 0)
        ui::postMessage(main, static_cast<int>(GuiManagerRequest), static_cast<std::uintptr_t>(code),
                        argument);
}

// The answer is the number of frames collected for closing; toolbars that match are hidden and not
// counted. With destroy the frames are gone on return, without it their closing is only queued.
int KivGuiManager::closeWindows(const std::string& pattern, bool destroy) {
    KivGuiRequest request;
    request.pattern = pattern;
    request.destroy = destroy;
    return static_cast<int>(send(GuiCloseWindows, reinterpret_cast<std::intptr_t>(&request)));
}

// Leaves the request's pattern at its initial value, so it goes by the flags alone: toolbars and
// system windows stay, the other frames are destroyed at once.
int KivGuiManager::closeWindowsForView() {
    KivGuiRequest request;
    request.destroy = true;
    request.keepSystemWindows = true;
    return static_cast<int>(send(GuiCloseWindows, reinterpret_cast<std::intptr_t>(&request)));
}

// A size of 0 by 0 does not shrink a window; answerSetPos leaves its size alone and treats the
// request as a mark on frames that can carry one.
int KivGuiManager::setWindowPos(const std::string& pattern, int x, int y, int cx, int cy, unsigned flags) {
    KivGuiRequest request;
    request.pattern = pattern;
    request.x = x;
    request.y = y;
    request.cx = cx;
    request.cy = cy;
    request.positionFlags = flags | PosNoZOrder;
    return static_cast<int>(send(GuiSetWindowPos, reinterpret_cast<std::intptr_t>(&request)));
}

int KivGuiManager::showWindows(const std::string& pattern, int showCommand, bool activate) {
    KivGuiRequest request;
    request.pattern = pattern;
    request.argument = showCommand;
    request.activate = activate;
    return static_cast<int>(send(GuiShowWindows, reinterpret_cast<std::intptr_t>(&request)));
}

int KivGuiManager::showByTargetState(const std::string& pattern, std::intptr_t argument) {
    KivGuiRequest request;
    request.pattern = pattern;
    request.argument = argument;
    return static_cast<int>(send(GuiShowByTargetState, reinterpret_cast<std::intptr_t>(&request)));
}

// The frame pointer itself is the argument here, not a KivGuiRequest.
int KivGuiManager::requestActivate(QWidget* frame) {
    return static_cast<int>(send(GuiActivate, reinterpret_cast<std::intptr_t>(frame)));
}

// Lets one refresh run at a time. A call that could not wait without blocking the running refresh
// returns 0 at once, and other threads queue up behind it. The lock is held only around the flag
// and not during the refresh, so nested calls can look at the flag.
int KivGuiManager::refreshWindows(const std::string& pattern, std::intptr_t argument) {
    {
        std::unique_lock lock(refreshMutex_);
        const CMainFrame* main = CMainFrame::instance();
        // Without a main frame the caller counts as the GUI thread, so it never waits.
        const bool onGuiThread = main == nullptr || main->thread() == QThread::currentThread();
        // The running refresh needs the GUI thread to answer it, and a thread that refreshes again
        // from inside its own refresh would wait for itself. Both leave instead of waiting.
        if (refreshing_ && (onGuiThread || refresher_ == std::this_thread::get_id()))
            return 0;
        // The wait looks at the end of the application now and then: the running refresh then returns
        // without the windows.
        while (refreshing_)
            if (refreshEnded_.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout &&
                ending_.load())
                return 0;
        // Still under the lock that saw the flag clear, so two waiting threads cannot both start.
        refreshing_ = true;
        refresher_ = std::this_thread::get_id();
    }
    int answer = 0;
    if (!ending_.load()) {
        KivGuiRequest request;
        request.pattern = pattern;
        request.argument = argument;
        answer = static_cast<int>(send(GuiRefresh, reinterpret_cast<std::intptr_t>(&request)));
    }
    // Posted even when the pattern walk was skipped, and whatever the pattern was; the module
    // browser is reached here separately from that walk.
    if (QWidget* browser = moduleBrowser(); browser != nullptr && KivRefreshMsg != 0)
        ui::postMessage(browser, static_cast<int>(KivRefreshMsg));
    {
        std::lock_guard lock(refreshMutex_);
        refreshing_ = false;
        refresher_ = {};
    }
    // Wakes all the waiting threads; the first to get the lock sets the flag again and the others
    // go on waiting.
    refreshEnded_.notify_all();
    return answer;
}

int KivGuiManager::savePlacements(const std::string& pattern) {
    KivGuiRequest request;
    request.pattern = pattern;
    return static_cast<int>(send(GuiSavePlacements, reinterpret_cast<std::intptr_t>(&request)));
}

// Sets the ending flag first, so threads waiting in refreshWindows give up at their next timeout.
// The exit command is queued on the main frame's thread, which lets any thread call this and
// return before the exit begins.
int KivGuiManager::exitApplication() {
    ending_.store(true);
    if (CMainFrame* main = CMainFrame::instance())
        QMetaObject::invokeMethod(
            main, [main] { main->onCommand(57665); }, Qt::QueuedConnection);
    return 1;
}

int KivGuiManager::postGuiFocus(const std::string& pattern, std::uintptr_t wParam, std::intptr_t lParam,
                                QWidget* leaveOut) {
    KivGuiRequest request;
    request.pattern = pattern;
    // Only the low 16 bits travel: 0x12345 arrives as 0x2345.
    request.focusWParam = wParam & 0xFFFF;
    // At full width: an address from 0x80000000 up stays positive, as the windows read it back.
    request.focusLParam = lParam;
    request.leaveOut = leaveOut;
    return static_cast<int>(send(GuiPostFocus, reinterpret_cast<std::intptr_t>(&request)));
}

// Passes a bare pointer into the caller's string; it stays valid because send() returns only after
// the label has its text.
int KivGuiManager::showProgress(const std::string& text) {
    return static_cast<int>(send(GuiShowProgress, reinterpret_cast<std::intptr_t>(text.c_str())));
}

int KivGuiManager::closeProgress() {
    return static_cast<int>(send(GuiCloseProgress, 0));
}

// The event code travels inside the message itself, so nothing has to outlive this call.
int KivGuiManager::postGuiRequest20(int eventCode) {
    post(GuiPlugInEvent, eventCode);
    return 0;
}

// The command text travels in the pattern field, and onSetupCommand writes the sink's reply into
// setupError before send() returns. With no sink or no main frame nothing writes it, and the
// caller gets the field's initial value.
int KivGuiManager::sendGuiRequest21(const std::string& target, const std::string& text, std::string* error) {
    KivGuiRequest request;
    request.pattern = text;
    request.setupTarget = target;
    send(GuiSetupCommand, reinterpret_cast<std::intptr_t>(&request));
    if (error != nullptr)
        *error = request.setupError;
    return 0;
}

int KivGuiManager::sendGuiRequest18(const std::string& pattern) {
    // The exchange tests and sets in one step, so of two threads arriving together one goes on.
    // The other request is dropped, not queued, and its caller gets the same 0.
    if (reconfigureBusy.exchange(true))
        return 0;
    KivGuiRequest request;
    request.pattern = pattern;
    send(GuiReconfigure, reinterpret_cast<std::intptr_t>(&request));
    reconfigureBusy.store(false);
    return 0;
}

int KivGuiManager::sendGuiRequest23(int message, std::uintptr_t wParam, std::intptr_t lParam,
                                    const std::string& pattern) {
    KivGuiRequest request;
    request.pattern = pattern;
    request.message = message;
    request.messageWParam = wParam & 0xFFFF;
    // Senders hand the address of their own data here (the register pair of a refreshing write), so it
    // keeps the width of a pointer instead of the 32 bits of the message record.
    request.messageLParam = lParam;
    return static_cast<int>(send(GuiSendMessage, reinterpret_cast<std::intptr_t>(&request)));
}

// Holds one box at a time: while a message is pending or on screen, further ones are dropped. An
// empty message is refused because it would leave the box looking free. The answer is 0 either
// way, so a caller cannot tell whether its text will be shown.
int KivGuiManager::postGuiRequest24(const std::string& caption, const std::string& message,
                                    const std::string& buttons, int) {
    PendingBox& box = pendingBox();
    std::lock_guard lock(box.mutex);
    if (!box.message.empty() || message.empty() || CMainFrame::instance() == nullptr)
        return 0;
    box.message = message;
    box.caption = caption;
    box.buttons = buttons;
    post(GuiMessageBox, 0);
    return 0;
}

// Does nothing for a target that is unknown or not active. A target named "A" gets "A:Command.1",
// started with "/init" and then the macro if there is one, and "A:Vio" with "-hide".
void KivGuiManager::prepareTargetMacro(const std::string& target, const std::string& macro) {
    const std::optional<KivShellTarget> found = kivShellTargets().find(target);
    if (!found || !found->active)
        return;
    std::vector<std::string> startup{"/init"};
    if (!macro.empty())
        startup.push_back(macro);
    openNamed(found->name + ":Command.1", startup);
    openNamed(found->name + ":Vio", {"-hide"});
}

// Walks the windows until an answer returns false. The result is 1 in every case, even with no
// match, so handlers that need an outcome read it from the request. Call it only under
// handleRequest, which sets the code that selects the answer.
int KivGuiManager::notifyAllWindows(KivGuiRequest& request) {
    if (CMainFrame::instance() == nullptr)
        return 1;
    for (QWidget* window : patternWindows())
        if (!windowRequestProc(window, request))
            break;
    return 1;
}

namespace {

// One window of a pattern request's walk, as its answers need it.
struct PatternVisit {
    // Either child or bar is set, as windowRequestProc passes over other windows. The name refers
    // to a local string there, so a visit must not be kept beyond the call.
    QWidget* window;
    KivMdiChild* child;
    QToolBar* bar;
    const std::string& name;
    KivGuiRequest& request;
};

// Each answer returns false to stop the walk.
bool answerClose(PatternVisit& visit) {
    QWidget* window = visit.window;
    QToolBar* bar = visit.bar;
    const std::string& name = visit.name;
    KivGuiRequest& request = visit.request;
    // With keepSystemWindows set, toolbars are left alone as well as the named system windows.
    if (request.keepSystemWindows && (bar != nullptr || KivFormFrame::isSystemWindow(name)))
        return true;
    // Frames are only collected, because destroying them here would pull windows out from under
    // the walk that is visiting them. The list stops at 200; further matches stay open and are not
    // counted.
    if (bar != nullptr)
        bar->hide();
    else if (request.closeList.size() < 200)
        request.closeList.push_back(window);
    return true;
}

bool answerSetPos(PatternVisit& visit) {
    QWidget* window = visit.window;
    KivGuiRequest& request = visit.request;
    // Marks the frame with bit 0, which makes the size step below skip it, now and in later
    // requests.
    if (request.cx == 0 && request.cy == 0)
        if (auto* fixed = dynamic_cast<KivFormFrameX*>(window))
            fixed->setFlags(fixed->flags() | 1);
    if ((request.positionFlags & PosNoMove) == 0)
        window->move(request.x, request.y);
    // One zero is still a size: 300 by 0 is applied, 0 by 0 is not.
    if ((request.positionFlags & PosNoSize) == 0 && (request.cx != 0 || request.cy != 0)) {
        auto* fixed = dynamic_cast<KivFormFrameX*>(window);
        if (fixed == nullptr || (fixed->flags() & 1) == 0)
            window->resize(request.cx, request.cy);
    }
    return true;
}

// Stops at the first match, so with several matching windows the walk order decides. Without a
// match, found keeps the value the opener gave it.
bool answerFind(PatternVisit& visit) {
    if (visit.request.open != nullptr)
        visit.request.open->found = visit.window;
    return false;
}

bool answerShow(PatternVisit& visit) {
    QWidget* window = visit.window;
    KivGuiRequest& request = visit.request;
    // Only ShowRestore takes the hidden mark off a form. The other commands leave it, and
    // answerSaveLayout goes on leaving such a form out.
    if (request.argument == ShowRestore)
        if (auto* form = dynamic_cast<KivFormFrame*>(window))
            form->setHiddenFrame(false);
    applyShowCommand(window, static_cast<int>(request.argument));
    if (request.activate)
        bringToTop(window);
    else
        window->raise();
    return true;
}

// The request's argument reaches the windows as lParam; wParam is 0.
bool answerRefresh(PatternVisit& visit) {
    sendBoth(visit.window, KivRefreshMsg, 0, visit.request.argument);
    return true;
}

bool answerSavePlacement(PatternVisit& visit) {
    KivMdiChild* child = visit.child;
    const std::string& name = visit.name;
    if (child != nullptr) {
        WindowPlacement placement = WindowPlacement::of(*child);
        // The edges come from placedRect() and replace those that WindowPlacement::of read. Right
        // and bottom are exclusive, unlike QRect::right(): left 10 and width 100 store right as
        // 110.
        const QRect normal = child->placedRect();
        placement.left = normal.left();
        placement.top = normal.top();
        placement.right = normal.left() + normal.width();
        placement.bottom = normal.top() + normal.height();
        // Each window opens the configuration for itself and holds it just for the one write; when
        // it cannot be had, the placement is not saved.
        if (KivKey<KivConfig> config{kivConfigGate}) {
            const auto bytes = placement.toBytes();
            config->writeBytes(1, name.c_str(), "Placement", bytes.data(), WindowPlacement::recordSize);
        }
    }
    return true;
}

// Writes the matching windows as numbered entries. The counter lives in the request, so numbering
// runs on through one walk and starts again with a new request.
bool answerSaveLayout(PatternVisit& visit) {
    QWidget* window = visit.window;
    const std::string& name = visit.name;
    KivGuiRequest& request = visit.request;
    KivKey<KivConfig> config{kivConfigGate};
    // The first visit writes the module browser as Window0, so the next window saved becomes
    // Window1. Without a browser the first window saved takes Window0 itself.
    if (request.layoutCounter == 0 && KivGuiManager::moduleBrowser() != nullptr) {
        if (config)
            config->writeString(1, "Open", "Window0", "Module");
        ++request.layoutCounter;
    }
    // Returning before the counter moves keeps the numbers free of gaps.
    if (auto* form = dynamic_cast<KivFormFrame*>(window); form != nullptr && form->isHiddenFrame())
        return true;
    // The system configuration sheet is a question of the moment, not part of a layout.
    if (strncasecmp(name.c_str(), "SYSOPTIONS", 10) == 0)
        return true;
    if (config) {
        const std::string key = "Window" + std::to_string(request.layoutCounter);
        config->writeString(1, "Open", key.c_str(), name);
    }
    // Counts even when the configuration could not be opened, so the browser entry is not tried
    // again on each later window.
    ++request.layoutCounter;
    return true;
}

// In manager state 5 each matching window is shown. In another state a window stays only if its
// name begins with that of a keepVisible row, and the rest are hidden. A row with a null name ends
// the table.
bool answerShowByState(PatternVisit& visit) {
    QWidget* window = visit.window;
    const std::string& name = visit.name;
    bool show = kivShellTargets().managerState() == 5;
    for (const WindowKindRow* row = windowKindTable; !show && row->name != nullptr; ++row)
        if (row->keepVisible && beginsNoCase(name, row->name))
            show = true;
    if (show)
        window->showNormal();
    else
        window->hide();
    return true;
}

bool answerPostFocus(PatternVisit& visit) {
    QWidget* window = visit.window;
    KivGuiRequest& request = visit.request;
    QWidget* first = firstChild(window);
    if (window != request.leaveOut && first != request.leaveOut && GuiFocus != 0) {
        // Posted, so the walk goes on without waiting for the windows to react; both values are
        // copied into the message and the request may be gone by the time it arrives.
        ui::postMessage(window, static_cast<int>(GuiFocus), request.focusWParam, request.focusLParam);
        if (first != nullptr)
            ui::postMessage(first, static_cast<int>(GuiFocus), request.focusWParam, request.focusLParam);
    }
    return true;
}

bool answerReconfigure(PatternVisit& visit) {
    sendBoth(visit.window, KivReconfigureMsg, 0, 0);
    return true;
}

bool answerSendMessage(PatternVisit& visit) {
    KivGuiRequest& request = visit.request;
    sendBoth(visit.window, static_cast<unsigned>(request.message), request.messageWParam,
             request.messageLParam);
    return true;
}

struct PatternAnswer {
    int code;
    bool (*answer)(PatternVisit& visit);
};

// A new pattern request needs a row here and another in handleRequest. Without this one the walk
// passes each window by and nothing happens.
const PatternAnswer patternAnswers[] = {
    {GuiCloseWindows, answerClose},      {GuiSetWindowPos, answerSetPos},
    {GuiFindWindow, answerFind},         {GuiShowWindows, answerShow},
    {GuiRefresh, answerRefresh},         {GuiSavePlacements, answerSavePlacement},
    {GuiSaveLayout, answerSaveLayout},   {GuiShowByTargetState, answerShowByState},
    {GuiPostFocus, answerPostFocus},     {GuiReconfigure, answerReconfigure},
    {GuiSendMessage, answerSendMessage},
};

} // namespace

// False stops the walk.
bool KivGuiManager::windowRequestProc(QWidget* window, KivGuiRequest& request) {
    // Only MDI children and toolbars take part in pattern requests; others are passed over and the
    // walk goes on.
    auto* child = dynamic_cast<KivMdiChild*>(window);
    auto* bar = qobject_cast<QToolBar*>(window);
    if (child == nullptr && bar == nullptr)
        return true;
    const std::string name = windowName(window);
    if (!windowNameMatches(name, request.pattern))
        return true;
    PatternVisit visit{window, child, bar, name, request};
    // The code comes from currentCode_ and not from the request, which is why handleRequest must
    // keep it right across nested requests.
    for (const PatternAnswer& answer : patternAnswers)
        if (answer.code == currentCode_)
            return answer.answer(visit);
    return true;
}

// Entry point for both sent and posted requests. It picks the handler by code; an unknown code
// gives 0.
std::intptr_t KivGuiManager::handleRequest(int code, std::intptr_t argument) {
    struct Handler {
        int code;
        std::intptr_t (KivGuiManager::*handle)(std::intptr_t argument);
    };
    static const Handler handlers[] = {
        {GuiOpenWindow, &KivGuiManager::onOpenWindow},
        {GuiCloseWindows, &KivGuiManager::onCloseWindows},
        {GuiSetWindowPos, &KivGuiManager::onPatternRequest},
        {GuiShowWindows, &KivGuiManager::onPatternRequest},
        {GuiSavePlacements, &KivGuiManager::onPatternRequest},
        {GuiShowByTargetState, &KivGuiManager::onPatternRequest},
        {GuiPostFocus, &KivGuiManager::onPatternRequest},
        {GuiReconfigure, &KivGuiManager::onPatternRequest},
        {GuiSendMessage, &KivGuiManager::onPatternRequest},
        {GuiSaveLayout, &KivGuiManager::onPatternRequest},
        {GuiFindWindow, &KivGuiManager::onFindWindow},
        {GuiActivate, &KivGuiManager::onActivate},
        {GuiRefresh, &KivGuiManager::onRefresh},
        {GuiShowProgress, &KivGuiManager::onShowProgress},
        {GuiCloseProgress, &KivGuiManager::onCloseProgress},
        {GuiRestoreBarState, &KivGuiManager::onRestoreBarState},
        {GuiQuit, &KivGuiManager::onQuit},
        {GuiPlugInEvent, &KivGuiManager::onPlugInEvent},
        {GuiSetupCommand, &KivGuiManager::onSetupCommand},
        {GuiMessageBox, &KivGuiManager::onMessageBox},
    };
    const int previousCode = currentCode_;
    currentCode_ = code;
    // A handler can send messages to windows that make requests of their own and come back in
    // here. Restoring the outer code on each way out lets the outer walk go on with its own answer
    // for the remaining windows.
    struct Restore {
        int& code;
        int previous;
        ~Restore() { code = previous; }
    } restore{currentCode_, previousCode};

    for (const Handler& handler : handlers)
        if (handler.code == code)
            return (this->*handler.handle)(argument);
    return 0;
}

namespace {

// The request of a pattern request; a null argument reads as "*".
KivGuiRequest& patternRequest(std::intptr_t argument, KivGuiRequest& everything) {
    return argument != 0 ? *reinterpret_cast<KivGuiRequest*>(argument) : everything;
}

} // namespace

std::intptr_t KivGuiManager::onOpenWindow(std::intptr_t argument) {
    return argument != 0 ? openWindow(reinterpret_cast<OpenRequest*>(argument)) : 0;
}

std::intptr_t KivGuiManager::onCloseWindows(std::intptr_t argument) {
    KivGuiRequest everything;
    KivGuiRequest& request = patternRequest(argument, everything);
    // A request may be used again, so leftovers of an earlier walk must not be closed or counted.
    request.closeList.clear();
    notifyAllWindows(request);
    // The number of windows closed, so that a command can say when none matched.
    const auto closed = static_cast<int>(request.closeList.size());
    for (QWidget* window : request.closeList) {
        if (request.destroy) {
            if (auto* child = dynamic_cast<KivMdiChild*>(window))
                child->destroyFrame();
            else
                delete window;
        } else {
            // Queued, so the window closes from the event loop after this request. Qt discards the
            // call if the window is destroyed first.
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        }
    }
    request.closeList.clear();
    // The flags go back to their defaults, so using the request again closes gently unless destroy
    // is set anew.
    request.destroy = false;
    request.keepSystemWindows = false;
    return closed;
}

std::intptr_t KivGuiManager::onPatternRequest(std::intptr_t argument) {
    KivGuiRequest everything;
    return notifyAllWindows(patternRequest(argument, everything));
}

// The outcome is in open->found, as the answer is 1 with or without a match. An empty name
// searches for "*" and so finds the first window of the walk.
std::intptr_t KivGuiManager::onFindWindow(std::intptr_t argument) {
    auto* open = reinterpret_cast<OpenRequest*>(argument);
    KivGuiRequest request;
    request.open = open;
    request.pattern = open != nullptr && !open->name.empty() ? open->name : "*";
    return notifyAllWindows(request);
}

std::intptr_t KivGuiManager::onActivate(std::intptr_t argument) {
    return activateWindow(reinterpret_cast<QWidget*>(argument));
}

std::intptr_t KivGuiManager::onRefresh(std::intptr_t argument) {
    KivGuiRequest everything;
    KivGuiRequest& request = patternRequest(argument, everything);
    CMainFrame* main = CMainFrame::instance();
    // The main frame is not part of the pattern walk, so a refresh of everything tells it here,
    // ahead of the windows. A narrower pattern leaves it out.
    if (request.pattern == "*" && main != nullptr && KivRefreshMsg != 0)
        ui::sendMessage(main, static_cast<int>(KivRefreshMsg));
    return notifyAllWindows(request);
}

std::intptr_t KivGuiManager::onShowProgress(std::intptr_t argument) {
    const QString text = argument != 0 ? QString::fromUtf8(reinterpret_cast<const char*>(argument)) : "*";
    // The dialog is built by the first call and kept; later calls only change the label, found
    // again by its object name. It has no parent, so onCloseProgress has to delete it.
    if (!progress_) {
        progress_ = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
        progress_->setWindowTitle("Krestovan");
        auto* label = new QLabel(progress_);
        label->setObjectName(QString::number(progressTextId));
        label->setMinimumWidth(300);
        auto* layout = new QVBoxLayout(progress_);
        layout->addWidget(label);
        progress_->show();
    }
    if (auto* label = progress_->findChild<QLabel*>(QString::number(progressTextId))) {
        label->setText(text);
        label->show();
    }
    return 0;
}

std::intptr_t KivGuiManager::onCloseProgress(std::intptr_t) {
    if (progress_)
        delete progress_.data();
    return 0;
}

std::intptr_t KivGuiManager::onRestoreBarState(std::intptr_t argument) {
    const char* section = argument != 0 ? reinterpret_cast<const char*>(argument) : "*";
    CMainFrame* main = CMainFrame::instance();
    KivKey<KivConfig> config{kivConfigGate};
    std::int32_t magic = 0;
    // The stored state is used only when the saved Magic value reads 1005; a missing or different
    // value leaves the bars as they are.
    if (config && config->readInt(0, "Magic", "Toolbar", magic) && magic == 1005 && main != nullptr &&
        kivApp().profile != nullptr) {
        const std::string state = kivApp().profile->getString(section, "State", "");
        if (!state.empty()) {
            main->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
            // The stored rows may hold a bar's continuation as it was at another width.
            QTimer::singleShot(0, main, [main] { main->flowToolBars(); });
        }
    }
    return 0;
}

std::intptr_t KivGuiManager::onQuit(std::intptr_t argument) {
    // Set before the event loop is told to stop, so waiting refreshes notice the end.
    ending_.store(true);
    QCoreApplication::exit(static_cast<int>(argument));
    return 0;
}

std::intptr_t KivGuiManager::onPlugInEvent(std::intptr_t argument) {
    std::function<void(int)> sink;
    {
        // Copied under the lock and called after it is released, so a sink may take its time or
        // set a sink itself without deadlocking.
        std::lock_guard lock(seamMutex);
        sink = plugInSink();
    }
    if (sink)
        sink(static_cast<int>(argument));
    return 0;
}

std::intptr_t KivGuiManager::onSetupCommand(std::intptr_t argument) {
    KivGuiRequest everything;
    KivGuiRequest& request = patternRequest(argument, everything);
    std::function<std::string(const std::string&, const std::string&)> sink;
    {
        std::lock_guard lock(seamMutex);
        sink = setupSink();
    }
    // Without an argument the reply would land in a local request that nobody reads, so the sink
    // is not called.
    if (sink && argument != 0)
        request.setupError = sink(request.setupTarget, request.pattern);
    return 0;
}

std::intptr_t KivGuiManager::onMessageBox(std::intptr_t) {
    CMainFrame* main = CMainFrame::instance();
    if (main == nullptr)
        return 0;
    PendingBox& box = pendingBox();
    std::string caption, message, buttons;
    {
        // The texts are copied and the lock released before the box opens. Held during the box, it
        // would block each thread that calls postGuiRequest24 until the user answers.
        std::lock_guard lock(box.mutex);
        caption = box.caption;
        message = box.message;
        buttons = box.buttons;
    }
    std::string_view text = message;
    // Cuts off a leading part between two @ signs and the blanks after it: "@7@ Disk full" shows
    // "Disk full". With no second @ the text becomes empty.
    if (!text.empty() && text[0] == '@') {
        const std::size_t close = text.find('@', 1);
        text = close == std::string_view::npos ? std::string_view() : text.substr(close + 1);
        while (!text.empty() && (text[0] == ' ' || text[0] == '\t'))
            text.remove_prefix(1);
    }
    platform::MessageRequest request{std::string(text), caption, platform::MessageButtons::Ok,
                                     platform::MessageIcon::Warning};
    // "Yes|No" in any case gives a question with two buttons. The other values show a single OK;
    // an empty one or "OK" keeps the warning icon, anything else gets the error icon.
    if (equalNoCase(buttons, "Yes|No")) {
        request.buttons = platform::MessageButtons::YesNo;
        request.icon = platform::MessageIcon::Question;
    } else if (!buttons.empty() && !equalNoCase(buttons, "OK")) {
        request.icon = platform::MessageIcon::Error;
    }
    ui::messageBox(main, request);
    std::lock_guard lock(box.mutex);
    // Cleared only after the user has answered, which is what makes postGuiRequest24 drop messages
    // while the box is up.
    box.message.clear();
    return 0;
}
