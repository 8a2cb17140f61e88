#pragma once
// The one component that creates, finds and arranges the program's MDI windows. Windows are addressed by
// name (target, kind and instance number, see KivWindowKinds.h), never by pointer. Any thread may call
// the operations; window work runs on the GUI thread, where the main frame hands each request to
// handleRequest().
//
// Later parts of the program give a window kind its real view with setViewFactory(); kinds that are
// commands of the user interface rather than windows (configuration sheets, the module browser, plug-in
// windows) get a handler with setKindHandler().

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/KivServer.h"
#include "shell/KivShellTargets.h"
#include "shell/KivWindowKinds.h"

class CMainFrame;
class KivConfig;
class KivMdiChild;
class QMdiSubWindow;
#include <QDialog>

// Request codes of GuiManagerRequest.
enum KivGuiRequestCode : int {
    GuiOpenWindow = 1,
    GuiCloseWindows = 2,
    GuiSetWindowPos = 4,
    GuiFindWindow = 7,
    GuiShowWindows = 8,
    GuiActivate = 9,
    GuiRefresh = 10,
    GuiSavePlacements = 11,
    GuiSaveLayout = 12,
    GuiShowProgress = 13,
    GuiCloseProgress = 14,
    GuiShowByTargetState = 15,
    GuiPostFocus = 16,
    GuiRestoreBarState = 17,
    GuiReconfigure = 18,
    GuiQuit = 19,
    GuiPlugInEvent = 20,
    GuiSetupCommand = 21,
    GuiSendMessage = 23,
    GuiMessageBox = 24,
};

struct OpenRequest {
    std::string name;
    std::vector<std::string> argv;
    bool byCommand = false;
    QWidget* found = nullptr; // filled by a find request: the first matching window
};

// The values of one request. Each sender fills its own record and the request carries its address, so
// that senders on several threads never overwrite each other's values.
struct KivGuiRequest {
    std::string pattern = "*";
    std::intptr_t argument = 0; // show command, refresh argument
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned positionFlags = 0;
    bool destroy = false;
    bool keepSystemWindows = false; // request 2: the command windows, the system log and the tool bars stay
    bool activate = true;           // request 8: the shown windows become the active one
    std::uintptr_t focusWParam = 0;
    std::intptr_t focusLParam = 0;
    QWidget* leaveOut = nullptr;
    int message = 0;
    std::uintptr_t messageWParam = 0;
    std::intptr_t messageLParam = 0;
    int layoutCounter = 0;           // request 12: the next "Window" index
    std::vector<QWidget*> closeList; // request 2
    OpenRequest* open = nullptr;     // request 7
    std::string setupTarget;         // request 21
    std::string setupError;          // request 21: why the setup refused it, empty when done
};

// Flags of setWindowPos.
enum : unsigned { PosNoSize = 0x1, PosNoMove = 0x2, PosNoZOrder = 0x4 };
// Show commands of showWindows.
enum : int {
    ShowHide = 0,
    ShowNormal = 1,
    ShowMinimized = 2,
    ShowMaximized = 3,
    ShowShow = 5,
    ShowMinimize = 6,
    ShowRestore = 9
};

enum class KivFrameClass { FormFrame, FormFrameX, BaseFrame, ExtMDI, TraceFrame, PerfAnlFrame };

// What a view factory is given.
struct KivViewContext {
    std::string kind;  // as requested, upper case
    std::string title; // the window's name as it shows it
    KivWindowName name;
    std::optional<KivShellTarget> target;
    std::vector<std::string> argv;
    KivMdiChild* frame = nullptr;
    // Asked for by a command or by the program rather than by the user's hand: nobody may be there to
    // answer a dialog, so the window opens none of its own.
    bool byCommand = false;
};
using KivViewFactory = std::function<QWidget*(KivViewContext& context)>;
// Makes the child frame of a kind whose frame is a class of its own; null: the frame of the kind's class.
using KivFrameFactory = std::function<KivMdiChild*(KivViewContext& context)>;

struct KivDocTemplate {
    int resourceId = 0;
    std::string documentClass;
    KivFrameClass frameClass = KivFrameClass::FormFrame;
    std::string viewClass;
    KivViewFactory createView; // null: a placeholder view until the kind's view is built
    KivFrameFactory createFrame;
};

class KivGuiManager : public KivServer {
public:
    explicit KivGuiManager(std::string_view name = "KivGuiManager");
    ~KivGuiManager();

    // --- The kind catalogue --------------------------------------------------------------------------
    // The template of the kind (any case) or null; aliases share their template.
    std::shared_ptr<KivDocTemplate> findTemplate(std::string_view kind) const;
    std::vector<std::string> templateNames() const;
    // Gives every name of the kind's template the view; false when the kind has no template.
    bool setViewFactory(std::string_view kind, KivViewFactory factory);
    bool setFrameFactory(std::string_view kind, KivFrameFactory factory);
    using KindHandler = std::function<int(const KivViewContext& context)>;
    // Handles a kind that is a command of the user interface; its answer is openWindow's.
    void setKindHandler(std::string_view kind, KindHandler handler);
    // Whether a target offers what the kind's view needs beyond its type's capabilities (asked on any
    // thread); a kind refused for a target is unavailable there as a missing capability makes it.
    using KindAvailability = std::function<bool(const KivShellTarget& target)>;
    void setKindAvailability(std::string_view kind, KindAvailability available);
    // The form a kind without a template of its own opens on a target of the family; empty when none.
    static std::string familyForm(const std::string& kind, const std::string& family);
    // The family whose form the template is; empty for a template every family opens.
    static std::string formFamily(const std::string& kind);

    // --- Name-based operations (any thread) ----------------------------------------------------------
    int openWindow(OpenRequest* request); // GUI thread only
    int notifyAllWindows(KivGuiRequest& request);
    int activateWindow(QWidget* frame);
    int isWindowAvailable(const std::string& name);
    int openNamed(const std::string& name, std::vector<std::string> argv = {}, bool byCommand = false);
    // Why openNamed refuses the name, in the words a window command prints; empty when it does not.
    std::string windowRefusal(const std::string& name);
    // Whether openWindow has a template or work of its own for the name's kind, on the name's target (the
    // current one for a kind that needs a target); openWindow answers 1 for a kind it has none for.
    bool hasWindowKind(const std::string& name) const;
    // The name of the open window that `title` means, found as openNamed finds it: the title itself (a
    // pattern, or a window's exact name), else, for a name without an instance, its first window; and for
    // a kind that needs a target named without one, the current target's. Empty when none is open.
    std::string openWindowName(const std::string& title);
    int closeWindows(const std::string& pattern, bool destroy = false);
    // Brings up the open windows of the pattern as openNamed does for a name that is open already, or
    // shows them with another show command (WINTOP, WINMAX ...); asked for by a command, the window comes
    // forward but the keyboard stays where the user types.
    int showOpen(const std::string& pattern, bool byCommand, int showCommand = ShowRestore);
    // Clears the window area for a saved view: every window goes at once but the command windows and the
    // system log, which cannot be closed and are reused by the view; the tool bars stay for the view's bar
    // state to arrange.
    int closeWindowsForView();
    int setWindowPos(const std::string& pattern, int x, int y, int cx, int cy, unsigned flags);
    // Shows the matching windows with the command and brings them to the top; without activating them the
    // active window keeps the keyboard.
    int showWindows(const std::string& pattern, int showCommand, bool activate = true);
    int showByTargetState(const std::string& pattern, std::intptr_t argument = 0);
    int requestActivate(QWidget* frame);
    int refreshWindows(const std::string& pattern, std::intptr_t argument = 0);
    int savePlacements(const std::string& pattern);
    // Stores the open windows as the layout. Saving every window ("*"), the stored windows of a target whose
    // windows this run has not restored yet (a start asked to end before it got there, a target not active)
    // are kept before them while the target may exist: a layout is stored whole or not changed.
    int saveLayout(const std::string& pattern);
    int restoreWindows(const std::string& targetName = {});
    int exitApplication();
    int postGuiFocus(const std::string& pattern, std::uintptr_t wParam, std::intptr_t lParam,
                     QWidget* leaveOut);
    int showProgress(const std::string& text);
    int closeProgress();
    QWidget* findWindow(const std::string& pattern);
    // Tiles the document windows that are not minimised: one above the other (horizontal) or side by
    // side, each as wide (or as high) as the MDI client. 0 without a main window.
    int tileWindows(bool horizontal);
    // The titles of the document windows from the top of the stacking order down; nothing without a
    // main window.
    std::optional<std::vector<std::string>> childWindowTitles();
    int restoreBarState();
    void prepareTargetMacro(const std::string& target, const std::string& macro);

    static int postGuiRequest20(int eventCode);
    // Answers 0; `error` (may be null) gets why the setup refused the request, empty when it was done.
    static int sendGuiRequest21(const std::string& target, const std::string& text,
                                std::string* error = nullptr);
    static int sendGuiRequest18(const std::string& pattern);
    static int sendGuiRequest23(int message, std::uintptr_t wParam, std::intptr_t lParam,
                                const std::string& pattern);
    static int postGuiRequest24(const std::string& caption, const std::string& message,
                                const std::string& buttons, int number = 0);

    // GUI thread: the main frame's handler of GuiManagerRequest. For the pattern requests the argument is
    // a KivGuiRequest; for 1 and 7 an OpenRequest; for 9 the frame; for 13 and 17 a text; for 19 the exit
    // code; for 20 the event code; 24 takes none.
    std::intptr_t handleRequest(int code, std::intptr_t argument);

    bool ending() const { return ending_.load(); }
    bool restoring() const { return restoreDepth_.load() > 0; }
    QDialog* progressBox() const { return progress_; }

    // --- Seams to parts that come later -------------------------------------------------------------
    // The plug-in host's event broadcast (request 20).
    static void setPlugInEventSink(std::function<void(int eventCode)> sink);
    // The setup document of a target (request 21): the target and the command text; answers why the
    // setup refused it, empty when it was done.
    static void
    setSetupCommandSink(std::function<std::string(const std::string& target, const std::string& text)> sink);
    // The module browser window, when it exists.
    static void setModuleBrowser(QWidget* browser);
    static QWidget* moduleBrowser();

    // The windows that take part in pattern requests, in the order they are visited: the MDI children
    // from the top of the stacking order down, then the tool bars.
    static std::vector<QWidget*> patternWindows();
    // The window's name: its caption up to the first blank, unless its caption is a text of its own
    // (the view asked for one), when the name is kept apart.
    static std::string windowName(const QWidget* window);
    // A view that sets this property to a text has its frame show that text as its caption.
    static constexpr const char* viewCaptionProperty = "kivCaption";
    static constexpr const char* windowNameProperty = "kivWindowName";
    // Lays the windows that still stand where their kind's default layout put them out again in the window
    // area as it is now: shares of a room that has since grown or shrunk (a panel opened beside the
    // windows) would leave them overlapping the windows opened after, or short of the room. The other
    // windows that lay inside the area as it was before (in the area's coordinates now) are kept inside it.
    void followArea(QRect was);
    // A register window that still stands at its kind's default place grows into the free room beside it
    // until it shows its rows and columns whole.
    void fitContent(KivMdiChild* frame);

private:
    // The handlers of the requests handleRequest answers, each given the request's argument.
    std::intptr_t onOpenWindow(std::intptr_t argument);
    std::intptr_t onCloseWindows(std::intptr_t argument);
    // The requests that every window of the pattern answers in windowRequestProc.
    std::intptr_t onPatternRequest(std::intptr_t argument);
    std::intptr_t onFindWindow(std::intptr_t argument);
    std::intptr_t onActivate(std::intptr_t argument);
    std::intptr_t onRefresh(std::intptr_t argument);
    std::intptr_t onShowProgress(std::intptr_t argument);
    std::intptr_t onCloseProgress(std::intptr_t argument);
    std::intptr_t onRestoreBarState(std::intptr_t argument);
    std::intptr_t onQuit(std::intptr_t argument);
    std::intptr_t onPlugInEvent(std::intptr_t argument);
    std::intptr_t onSetupCommand(std::intptr_t argument);
    std::intptr_t onMessageBox(std::intptr_t argument);

    void addTemplate(const char* kind, int resource, const char* document, KivFrameClass frame,
                     const char* view);
    void addAlias(const char* alias, const char* kind);
    // The kind table's row of a kind; a kind the table names by one of its aliases (SFR as "registers",
    // MEMORY2 as "memory") has the alias's row, so it needs a target and takes its place as that does.
    const WindowKindRow* kindRow(std::string_view kind) const;
    void installBuiltInViews();
    bool windowRequestProc(QWidget* window, KivGuiRequest& request);
    // The steps of openNamed, on the request they narrow down.
    struct NamedOpen;
    void readNamedRequest(NamedOpen& open, const std::string& name);
    int openRequested(const NamedOpen& open, const std::string& windowName);
    std::optional<int> openByKindRow(NamedOpen& open, const WindowKindRow& row);
    bool showOpenInstance(const NamedOpen& open);
    int openNextInstance(const NamedOpen& open);
    static std::intptr_t send(int code, std::intptr_t argument);
    static void post(int code, std::intptr_t argument);
    KivMdiChild* createFrame(KivFrameClass frameClass);
    bool editTemplate(std::string_view kind, const std::function<void(KivDocTemplate&)>& edit);
    void placeNewFrame(const std::string& kind, KivMdiChild* frame);
    // A new frame's placement: stored or the frame's own, kept to the target's stripe, then shown or
    // hidden, fitted and laid out.
    void placeOpened(const KivViewContext& context, KivMdiChild* frame, bool inClient);
    void fitToTargetStripe(const std::optional<KivShellTarget>& target, QRect& normal);
    void defaultLayout(KivMdiChild* frame, const char* layout);
    // Resizes the frame of a form view to the form's size, growing or shrinking.
    void fitToForm(KivMdiChild* frame);
    // The least size at which the frame shows its content: its own least size, and a few lines of text.
    static QSize leastFrameSize(const QMdiSubWindow& frame);
    // Moves and grows a frame opened without a stored placement into the client at that least size.
    void keepReadable(KivMdiChild* frame);
    QWidget* createNamedView(KivViewContext& context, bool& handled, int& answer);
    bool refusedForTarget(const std::string& kind, const std::optional<KivShellTarget>& target) const;
    // The stored layout's windows that saveLayout keeps, in their stored order.
    std::vector<std::string> unrestoredWindows(const KivConfig& config) const;

    mutable std::mutex catalogueMutex_;
    std::map<std::string, std::shared_ptr<KivDocTemplate>> templates_;
    std::multimap<std::string, std::string> aliasesOf_; // a kind's aliases, upper case
    std::map<std::string, KindHandler> kindHandlers_;
    std::map<std::string, KindAvailability> availability_;
    QPointer<QDialog> progress_;
    int currentCode_ = 0;

    std::atomic<bool> ending_{false};
    std::atomic<int> restoreDepth_{0};
    // The targets (lower case) whose stored windows this run has opened, and whether a restore of every
    // window has; under restoredMutex_.
    mutable std::mutex restoredMutex_;
    std::set<std::string> restoredTargets_;
    bool allRestored_ = false;
    // One refresh of the windows at a time. A thread other than the GUI's that asks while another one
    // refreshes waits for it and then refreshes itself, so that it returns once the windows have read
    // what it asked for; the GUI thread, which the running refresh waits on, and a refresh started again
    // from within the refresh are refused.
    std::mutex refreshMutex_;
    std::condition_variable refreshEnded_;
    bool refreshing_ = false;
    std::thread::id refresher_;
};
