// Opening a window of a kind on the GUI thread: the frame and view from the kind's template, or the work
// of a kind that is a command of the user interface, then the frame's placement.

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "KivView/KivSfr.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivSysLog.h"
#include "shell/CMainFrame.h"
#include "shell/ExtMDIFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivFormFrame.h"
#include "shell/KivFrameFit.h"
#include "shell/KivGuiManager.h"
#include "shell/KivLoadWindows.h"
#include "shell/KivLoggingMenu.h"
#include "shell/KivMDIClient.h"
#include "shell/KivShellOpen.h"
#include "shell/KivTerminalViews.h"
#include "shell/KivTextView.h"
#include "shell/WindowPlacement.h"
#include "ui/GuiThread.h"
#include "ui/parts/KivListView.h"
#include "ui/parts/KivTextListView.h"

namespace {

// The diagnostic form of the "DEBUG" window; its menu controls the emulator call log.
QWidget* createDebugView(KivViewContext&) {
    auto* view = new QWidget;
    view->setObjectName("KivDebugView");
    auto* layout = new QVBoxLayout(view);
    if (CMainFrame* main = CMainFrame::instance()) {
        auto* bar = new QMenuBar(view);
        bar->addMenu(createLoggingMenu(main->commands(), bar));
        layout->setMenuBar(bar);
    }
    layout->addWidget(new QLabel("Please use Logging menu to control logging", view));
    return view;
}

// The "LIST" window: the list with a menu of its own for the commands that add a column.
QWidget* createListView(KivViewContext&) {
    auto* view = new QWidget;
    view->setObjectName("KivListWindow");
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new KivListView(view);
    auto* bar = new QMenuBar(view);
    QMenu* menu = bar->addMenu(QStringLiteral("&Test"));
    for (int id : {KivListView::cmdTest1, KivListView::cmdTest2, KivListView::cmdTest3})
        menu->addAction(list->commands().action(id));
    layout->setMenuBar(bar);
    layout->addWidget(list);
    return view;
}

// A window opened or shown by a command or by the program comes forward without taking the keyboard from
// where the user types: keys meant for the command window would otherwise go to that window (a memory
// window writes them to the target). The window that had the focus gets it back once the other one has
// shown, also after the events its showing posted, and stays the active window; the window the command
// named is then raised, where the user sees it, over every window but the one that takes the keys.
class KeepFocus {
public:
    KeepFocus(bool keep, QMdiArea* client) {
        if (!keep)
            return;
        focus_ = QApplication::focusWidget();
        if (client != nullptr) {
            client_ = client;
            active_ = client->activeSubWindow();
        }
    }
    ~KeepFocus() {
        if (focus_.isNull() && active_.isNull())
            return;
        give(client_, active_, focus_, forward_);
        QTimer::singleShot(0, [client = client_, active = active_, focus = focus_, forward = forward_] {
            give(client, active, focus, forward);
        });
    }
    KeepFocus(const KeepFocus&) = delete;
    KeepFocus& operator=(const KeepFocus&) = delete;

    void bringForward(QWidget* window) { forward_ = window; }

private:
    static void give(const QPointer<QMdiArea>& client, const QPointer<QMdiSubWindow>& active,
                     const QPointer<QWidget>& focus, const QPointer<QWidget>& forward) {
        // A window the command minimised or hid is the user's choice; nothing is given back to it.
        if (!client.isNull() && !active.isNull() && active->isVisible() && !active->isMinimized() &&
            client->activeSubWindow() != active) {
            // The area maximises the window it activates while the one before is maximised: a window
            // the command maximised would take the command window with it.
            const bool kept = client->testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
            client->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
            client->setActiveSubWindow(active);
            client->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, kept);
        }
        if (!focus.isNull() && focus->isVisible() && QApplication::focusWidget() != focus)
            focus->setFocus(Qt::OtherFocusReason);
        if (!forward.isNull() && forward != active.data() && forward->isVisible()) {
            forward->raise();
            // The window that takes the keys stays in sight: one the command brought over it (a
            // maximised one covers it whole) goes behind it again, where the user still sees it.
            if (!active.isNull() && active->isVisible() && !active->isMinimized() &&
                forward->geometry().intersects(active->geometry()))
                active->raise();
        }
    }

    QPointer<QMdiArea> client_;
    QPointer<QMdiSubWindow> active_;
    QPointer<QWidget> focus_;
    QPointer<QWidget> forward_;
};

// The view context of a request, before its target is looked up.
KivViewContext describeRequest(const OpenRequest& request) {
    KivViewContext context;
    context.name = splitWindowName(request.name);
    context.kind = context.name.kind;
    context.title = windowTitle(request.name);
    context.argv = request.argv;
    context.byCommand = request.byCommand;
    return context;
}

// The 80186 tool bars, each shown once.
void showToolBars186(CMainFrame& main) {
    for (const CMainFrame::BarRow& row :
         {CMainFrame::BarRow{"Cpu", 146}, CMainFrame::BarRow{"Step", 147}, CMainFrame::BarRow{"View", 186},
          CMainFrame::BarRow{"Multi", 290}}) {
        // The main frame made each bar with its buttons at its start: asking again shows it, where a
        // new bar would be an empty copy of it each time.
        if (auto* shown = main.findChild<QToolBar*>(QString::number(row.id), Qt::FindDirectChildrenOnly)) {
            shown->show();
            continue;
        }
        auto* bar = new QToolBar(QString::fromUtf8(row.title), &main);
        bar->setObjectName(QString::number(row.id));
        main.addToolBar(Qt::TopToolBarArea, bar);
        bar->show();
    }
}

// The text view of the two log kinds, null for any other kind.
QWidget* logView(const KivViewContext& context) {
    const std::string& kind = context.kind;
    QWidget* view = nullptr;
    if (kind == "SYSLOG" || kind == "LOG") {
        auto* text = new KivTextView(context.title);
        view = text;
        if (kind == "SYSLOG") {
            if (KivSysLog* sysLog = kivApp().sysLog)
                sysLog->connectWindow(&text->stream());
            // The system log stands in a third of the client; its lines (paths, module and target
            // messages) are read whole, so they wrap rather than run on out of sight.
            text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        }
    }
    return view;
}

// The view in its frame, under the window's title and the view's own caption where it has one.
void fillFrame(KivViewContext& context, const std::shared_ptr<KivDocTemplate>& entry, KivMdiChild* frame,
               QWidget* view) {
    if (view == nullptr)
        view = entry->createView ? entry->createView(context) : nullptr;
    if (view == nullptr)
        view = new KivPlaceholderView(context.kind, entry->viewClass);
    frame->setWidget(view);
    frame->setWindowTitle(QString::fromStdString(context.title));
    // The caption the user reads, where the view has one: the name the window is found by stays.
    if (const QVariant caption = view->property(KivGuiManager::viewCaptionProperty); caption.isValid()) {
        frame->setProperty(KivGuiManager::windowNameProperty, QString::fromStdString(context.title));
        frame->setWindowTitle(caption.toString());
    }
}

// Where a new window goes: its stored placement, else the frame's own with the kind's default layout
// to follow.
struct NewPlacement {
    WindowPlacement placement;
    const char* layout = nullptr;
    bool stored = false;
};

NewPlacement newPlacement(const std::string& title, const WindowKindRow* row, KivMdiChild& frame) {
    NewPlacement chosen;
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::uint8_t bytes[WindowPlacement::recordSize];
        chosen.stored =
            config->readBytes(1, title.c_str(), "Placement", bytes, WindowPlacement::recordSize) &&
            chosen.placement.fromBytes(bytes);
    }
    if (!chosen.stored) {
        chosen.layout = row != nullptr ? row->layout : nullptr;
        chosen.placement = WindowPlacement::of(frame);
    }
    return chosen;
}

// Shows the placed frame, or hides it when the request says "-hide"; true when hidden.
bool showPlaced(const KivViewContext& context, KivMdiChild* frame, const WindowPlacement& placement) {
    const bool hideIt = !context.argv.empty() && equalNoCase(context.argv.front(), "-hide");
    if (hideIt) {
        frame->hide();
        if (auto* form = dynamic_cast<KivFormFrame*>(frame))
            form->setHiddenFrame(true);
    } else {
        if (placement.showCmd == WindowPlacement::ShowNormal)
            frame->show();
        frame->update();
    }
    return hideIt;
}

} // namespace

void KivGuiManager::installBuiltInViews() {
    templates_["DEBUG"]->createView = createDebugView;
    templates_["LIST"]->createView = createListView;
    templates_["TEXTLIST"]->createView = [](KivViewContext&) -> QWidget* { return new KivTextListView; };
    templates_["COMMAND"]->createView = createTerminalView;
    templates_["LOAD"]->createView = createLoadView;
    templates_["SYMBOLS"]->createView = createSymbolBrowser;
}

KivMdiChild* KivGuiManager::createFrame(KivFrameClass frameClass) {
    switch (frameClass) {
    case KivFrameClass::FormFrameX:
        return new KivFormFrameX;
    case KivFrameClass::BaseFrame:
    case KivFrameClass::PerfAnlFrame:
        return new KivBaseFrame;
    case KivFrameClass::ExtMDI:
        return new ExtMDIFrame;
    case KivFrameClass::FormFrame:
    case KivFrameClass::TraceFrame:
        break;
    }
    return new KivFormFrame;
}

void KivGuiManager::placeNewFrame(const std::string& kind, KivMdiChild* frame) {
    CMainFrame* main = CMainFrame::instance();
    if (main == nullptr || main->getMDIClient() == nullptr)
        return;
    KivMDIClient* client = main->getMDIClient();
    const QSize area = client->viewport()->size();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    if (equalNoCase(kind, "SYSLOG")) {
        frame->setGeometry(10, 10, 400, 200);
        frame->update();
        return;
    }
    // A new window would otherwise stand where the frame happened to be, taken modulo the client, which
    // can leave most of it beyond the client's right or bottom edge. It goes on a cascade right of the
    // command column instead, as large as its content asks; a window with a default layout then moves
    // there, one with a stored placement takes that.
    const QSize least = leastFrameSize(*frame);
    const QRect room = frameFit::cascadeRoom(area, least.width());
    QSize size = frameFit::cascadeSize(frame->sizeHint().expandedTo(QSize(400, 200)), least, room);
    // A register window starts at the width its columns are measured for, not at a share of the room.
    if (const auto* registers = dynamic_cast<const KivSfr*>(frame->widget())) {
        const int border = frame->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, frame);
        size.setWidth(
            std::max(std::min(registers->initialWidth() + 2 * border, room.width()), least.width()));
    }
    std::vector<QPoint> taken;
    for (QMdiSubWindow* other : client->subWindowList())
        if (other != frame && other->isVisible() && !other->isMinimized())
            taken.push_back(other->geometry().topLeft());
    const int step = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame) +
                     frame->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, frame);
    frame->setGeometry(QRect(frameFit::cascadeSlot(size, room, step, taken), size));
    frame->update();
}

void KivGuiManager::fitToForm(KivMdiChild* frame) {
    QWidget* view = frame->widget();
    // A form places its controls at fixed points, as its template gives them, and asks for no size of
    // its own: its size is the extent of its controls with the margin they keep at its left and top.
    QSize form = view->sizeHint();
    if (const QRect controls = view->childrenRect(); !controls.isEmpty())
        form = form.expandedTo(QSize(controls.right() + 1 + std::max(controls.left(), 0),
                                     controls.bottom() + 1 + std::max(controls.top(), 0)));
    if (!form.isValid()) {
        frame->adjustSize();
        return;
    }
    if (frame->layout() != nullptr)
        frame->layout()->activate();
    frame->resize(form + (frame->size() - view->size()));
}

QSize KivGuiManager::leastFrameSize(const QMdiSubWindow& frame) {
    QSize least = frame.minimumSizeHint().expandedTo(frame.minimumSize());
    if (const QWidget* view = frame.widget()) {
        // However little a view asks for, a window shows a few lines of text, so that it never shrinks to
        // its caption.
        const int border = frame.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &frame);
        const int caption = frame.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &frame);
        const QFontMetrics metrics(view->font());
        const QSize content(24 * metrics.averageCharWidth(), 4 * metrics.lineSpacing());
        least = least.expandedTo(content + QSize(2 * border, caption + border));
    }
    return least;
}

void KivGuiManager::keepReadable(KivMdiChild* frame) {
    CMainFrame* main = CMainFrame::instance();
    if (main == nullptr || main->getMDIClient() == nullptr || frame->isMinimized() || frame->isMaximized())
        return;
    const QSize area = main->getMDIClient()->viewport()->size();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const QRect fitted = frameFit::keepInside(frame->geometry(), leastFrameSize(*frame), area);
    if (fitted != frame->geometry()) {
        frame->setGeometry(fitted);
        frame->update();
    }
}

void KivGuiManager::fitToTargetStripe(const std::optional<KivShellTarget>& target, QRect& normal) {
    CMainFrame* main = CMainFrame::instance();
    if (!target || kivApp().splitWindows.load() == 0 || main == nullptr)
        return;
    int active = 0;
    int position = -1;
    for (const KivShellTarget& each : kivShellTargets().targets()) {
        if (!each.active)
            continue;
        if (equalNoCase(each.name, target->name))
            position = active;
        ++active;
    }
    if (active < 2 || position < 0)
        return;
    const int clientWidth = main->getMDIClient() ? main->getMDIClient()->viewport()->width() : main->width();
    const int stripe = clientWidth / active;
    const int stripeLeft = position * stripe;
    const int stripeRight = stripeLeft + stripe;
    int left = normal.left();
    int right = normal.left() + normal.width();
    if (left < stripeLeft) {
        right += stripeLeft - left;
        left = stripeLeft;
    } else if (left > stripeRight) {
        right = stripeRight;
        left = stripeLeft;
    }
    if (right > stripeRight || right < stripeLeft)
        right = stripeRight;
    if (left >= right) {
        left = stripeLeft;
        right = stripeRight;
    }
    normal.setLeft(left);
    normal.setRight(right - 1);
}

void KivGuiManager::defaultLayout(KivMdiChild* frame, const char* layout) {
    CMainFrame* main = CMainFrame::instance();
    if (main == nullptr || main->getMDIClient() == nullptr || layout == nullptr)
        return;
    const QSize client = main->getMDIClient()->viewport()->size();
    const int cw = client.width();
    const int ch = client.height();
    QRect rect = frame->geometry();
    int w = rect.width();
    int h = rect.height();
    if (const int x = layoutValue('x', layout, cw); x > 0)
        w = x;
    if (const int y = layoutValue('y', layout, ch); y > 0)
        h = y;
    int left = rect.left();
    int top = rect.top();
    if (const int l = layoutValue('l', layout, cw); l >= 0)
        left = l;
    if (const int t = layoutValue('t', layout, ch); t >= 0)
        top = t;
    if (layoutValue('r', layout, cw) >= 0)
        left = cw - 1 - w;
    if (layoutValue('b', layout, ch) >= 0)
        top = ch - 1 - h;
    frame->setGeometry(left, top, w, h);
    frame->update();
}

int KivGuiManager::openWindow(OpenRequest* request) {
    if (ending_.load() || request == nullptr)
        return 0;
    CMainFrame* main = CMainFrame::instance();
    KivMDIClient* client = main != nullptr ? main->getMDIClient() : nullptr;

    KivViewContext context = describeRequest(*request);
    KeepFocus keepFocus(request->byCommand, client);
    if (context.name.hasTarget)
        context.target = kivShellTargets().find(context.name.target);
    const std::string& kind = context.kind;

    // An 80186 target's setup window shows the target's own hardware-event setup document, a module
    // target's is its bus events window; each status window is its family's own form.
    std::shared_ptr<KivDocTemplate> entry = findTemplate(kind);
    if (!entry && context.target)
        if (const std::string form = familyForm(kind, context.target->family); !form.empty())
            entry = findTemplate(form);
    // A kind the target cannot show opens nothing, however it was asked for.
    if (refusedForTarget(kind, context.target))
        return 1;

    KindHandler handler;
    {
        std::lock_guard lock(catalogueMutex_);
        if (auto at = kindHandlers_.find(kind); at != kindHandlers_.end())
            handler = at->second;
    }
    if (handler)
        return handler(context);

    if (kind == "EDIT") {
        // The file goes to the program the desktop edits it with; the line and column a code window
        // adds are not passed on, as that program takes no position.
        if (!context.argv.empty() && !context.argv[0].empty())
            shellOpenFile(context.argv[0], true, main);
        return 1;
    }

    if (main != nullptr && kind == "TOOLS186") {
        showToolBars186(*main);
        return 1;
    }
    QWidget* view = logView(context);
    // A kind without template and without work of its own creates nothing; a window command asks
    // hasWindowKind beforehand to tell the user so.
    if (view == nullptr && !entry)
        return 1;

    KivMdiChild* frame = nullptr;
    if (entry && entry->createFrame)
        frame = entry->createFrame(context);
    if (frame == nullptr)
        frame = createFrame(entry ? entry->frameClass : KivFrameClass::FormFrame);
    context.frame = frame;
    fillFrame(context, entry, frame, view);
    keepFocus.bringForward(frame);
    // The area makes a window it shows the active one unless told not to.
    if (request->byCommand)
        frame->setAttribute(Qt::WA_ShowWithoutActivating);
    if (client != nullptr)
        client->addSubWindow(frame);
    placeNewFrame(kind, frame);
    placeOpened(context, frame, client != nullptr);
    return 1;
}

void KivGuiManager::placeOpened(const KivViewContext& context, KivMdiChild* frame, bool inClient) {
    // Placement: the stored one, else the kind's default layout afterwards.
    const WindowKindRow* row = kindRow(context.kind);
    NewPlacement chosen = newPlacement(context.title, row, *frame);
    WindowPlacement& placement = chosen.placement;
    const char* layout = chosen.layout;
    QRect normal(placement.left, placement.top, placement.right - placement.left,
                 placement.bottom - placement.top);
    fitToTargetStripe(context.target, normal);
    placement.left = normal.left();
    placement.right = normal.left() + normal.width();
    placement.applyTo(*frame);

    const bool hideIt = showPlaced(context, frame, placement);
    if (row != nullptr && row->fitToForm && frame->widget() != nullptr)
        fitToForm(frame);
    frame->update();

    const bool laidOut = layout != nullptr && context.name.instance < 2 && inClient;
    if (laidOut)
        defaultLayout(frame, layout);
    // The layout's shares of the client and a form's own size can both leave a window too small for its
    // content or partly beyond the client; a stored placement is the user's own and stays as it was.
    if (!chosen.stored && !hideIt)
        keepReadable(frame);
    if (laidOut) {
        frame->laidOutBy(layout);
        fitContent(frame);
    }
}

void KivGuiManager::fitContent(KivMdiChild* frame) {
    CMainFrame* main = CMainFrame::instance();
    const char* layout = frame != nullptr ? frame->standingLayout() : nullptr;
    const auto* registers = layout != nullptr ? dynamic_cast<const KivSfr*>(frame->widget()) : nullptr;
    if (registers == nullptr || main == nullptr || main->getMDIClient() == nullptr)
        return;
    // The layout's shares of a small area show the register window's list cut (its addresses and
    // attribute lists, its last rows): it grows into the free room beside it as far as its rows and
    // columns ask, covering no other window.
    KivMDIClient* client = main->getMDIClient();
    std::vector<QRect> others;
    for (QMdiSubWindow* other : client->subWindowList())
        if (other != frame && other->isVisible() && !other->isMinimized())
            others.push_back(other->geometry());
    const QSize wanted = registers->contentSize() + (frame->size() - frame->widget()->size());
    const QRect grown = frameFit::growInto(frame->geometry(), wanted, client->viewport()->size(), others);
    if (grown == frame->geometry())
        return;
    frame->setGeometry(grown);
    frame->laidOutBy(layout);
}

int KivGuiManager::showOpen(const std::string& pattern, bool byCommand, int showCommand) {
    if (!byCommand)
        return showWindows(pattern, showCommand);
    return ui::sendToGui([&] {
        CMainFrame* main = CMainFrame::instance();
        KeepFocus keepFocus(true, main != nullptr ? main->getMDIClient() : nullptr);
        keepFocus.bringForward(findWindow(pattern));
        return showWindows(pattern, showCommand, false);
    });
}

void KivGuiManager::followArea(QRect was) {
    CMainFrame* main = CMainFrame::instance();
    if (main == nullptr || main->getMDIClient() == nullptr)
        return;
    const QRect now(QPoint(0, 0), main->getMDIClient()->viewport()->size());
    for (QMdiSubWindow* each : main->getMDIClient()->subWindowList()) {
        auto* frame = dynamic_cast<KivMdiChild*>(each);
        if (frame == nullptr || !frame->isVisible())
            continue;
        if (const char* layout = frame->standingLayout()) {
            defaultLayout(frame, layout);
            keepReadable(frame);
            frame->laidOutBy(layout);
            fitContent(frame);
        } else if (!frame->isMinimized() && !frame->isMaximized() &&
                   (frame->squeezed() ||
                    (was.contains(frame->geometry()) && !now.contains(frame->geometry())))) {
            // A window the user saw whole stays whole when the area narrows: moved in, and shrunk only
            // as far as its least size. One placed past the edge stays where it was put. As the area
            // grows again it goes back towards where it was placed, and there it stays.
            const QRect placed = frame->placedRect();
            frame->fitToArea(frameFit::keepInside(placed, leastFrameSize(*frame), now.size()), placed);
        }
    }
}
