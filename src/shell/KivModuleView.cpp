/*
 * Lists the modules of one target by name and turns a choice in the list into a source window.
 * Targets are reached through targetLookup(), which lends a pointer for the length of a callback;
 * refill() has model_ read the symbols there and then rebuilds the list widget from the model's
 * rows. Settings pass through withStore(), which lends the store in the same way. A new panel
 * needs setTarget() before initialise(), because initialise() already fills the list. Once
 * closePanel() has set closing_, later refills return at once and the object waits for its
 * deferred deletion.
 */
#include "shell/KivModuleView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "KivCommand/KivComboBoxHist.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivSym/KivSymBase.h"
#include "core/KivConfig.h"
#include "core/KivGate.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "shell/CMainFrame.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMDIClient.h"
#include "ui/DialogControls.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/parts/HotKeyFilter.h"

namespace {

constexpr const char* placementObject = "Mod.Placement";
// Within this many pixels of the right edge the panel is sized rather than used.
constexpr int sizingBorder = 5;

// The key on the manager's gate is held until use returns, so the pointer must not be kept beyond
// the callback. use also runs when there is no manager, with null, and callers rely on being
// called either way.
void lookUpInManager(const std::string& name, const std::function<void(KivTarget*)>& use) {
    KivKey<KivManager> targets{kivManagerGate};
    use(targets ? targets->findTarget(name) : nullptr);
}

// The function-local static is built on first use, so it does not depend on the order in which
// other statics start. It is returned by reference because setTargetLookup() assigns to it.
KivModuleView::TargetLookup& targetLookup() {
    static KivModuleView::TargetLookup lookup = lookUpInManager;
    return lookup;
}

// Null when no browser is registered and also when the registered object is of another class.
KivModuleView* openPanel() {
    return dynamic_cast<KivModuleView*>(KivGuiManager::moduleBrowser());
}

// The symbol server of a target under a shared key, so that a load in progress is waited for.
class SymbolSource : public KivModuleList::Source {
public:
    explicit SymbolSource(KivSymBase* symbols) : gate_("KivModuleView-kivSym") { gate_.connect(symbols); }
    ~SymbolSource() { gate_.disconnect(); }
    // Asks just for the age, so refresh() can decide without reading the modules. Without a key
    // the age is 0.
    std::uint32_t age() override {
        KivKey<KivSymBase> symbols{gate_};
        return symbols ? symbols->getAge() : 0;
    }
    KivModuleSnapshot modules() override {
        KivKey<KivSymBase> symbols{gate_};
        return symbols ? readModules(*symbols) : KivModuleSnapshot{};
    }

private:
    KivGate<KivSymBase> gate_;
};

} // namespace

void KivModuleView::setTargetLookup(TargetLookup lookup) {
    targetLookup() = lookup ? std::move(lookup) : lookUpInManager;
}

KivModuleView::KivModuleView(QWidget* parent) : QDialog(parent) {
    // A child inside the main frame, not a window of its own (a dialog's constructor makes it one).
    setWindowFlags(Qt::Widget);
    setObjectName("KivModuleView");
    auto* layout = new QGridLayout(this);
    // The right margin is 4 + 5 = 9 pixels, so no child covers the sizing strip and mouse events
    // there reach the panel itself.
    layout->setContentsMargins(4, 4, 4 + sizingBorder, 4);
    mode_ = new QComboBox(this);
    ui::setControlId(mode_, IDC_MODE);
    // The row index goes to model_.refill() as the mode number, so the order of these texts must
    // agree with the modes of KivModuleList.
    mode_->addItems({"Filename Only", "Unique Path", "Full Path", "Folder Tree"});
    mode2_ = new QComboBox(this);
    ui::setControlId(mode2_, IDC_MODE2);
    mode2_->addItems({"Only Modules", "Also Functions"});
    list_ = new QListWidget(this);
    ui::setControlId(list_, IDC_LIST);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    filter_ = new KivComboBoxHist(this);
    ui::setControlId(filter_, IDC_FILTER);
    filter_->setEditable(true);
    filter2_ = new KivComboBoxHist(this);
    ui::setControlId(filter2_, IDC_FILTER2);
    filter2_->setEditable(true);
    count_ = new QLineEdit(this);
    ui::setControlId(count_, IDC_COUNT);
    count_->setReadOnly(true);
    auto* count2 = new QLineEdit(this);
    ui::setControlId(count2, IDC_COUNT2);
    count2->setReadOnly(true);
    auto* label2 = new QLabel(QStringLiteral("FFilter"), this);
    // The second mode and filter have no function; they are kept for their stored history.
    for (QWidget* unused : std::initializer_list<QWidget*>{mode2_, filter2_, count2, label2}) {
        unused->setEnabled(false);
        unused->hide();
    }
    layout->addWidget(mode_, 0, 0, 1, 3);
    layout->addWidget(list_, 1, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("Filter:"), this), 2, 0);
    layout->addWidget(filter_, 2, 1);
    layout->addWidget(count_, 2, 2);
    count_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8);
    // Without tracking, move events come only while a button is down, and the cursor would not
    // change when the pointer merely passes over the border.
    setMouseTracking(true);

    connect(filter_, &QComboBox::editTextChanged, this, [this] { refill(); });
    auto selectionChanged = [this] {
        if (filter_->currentIndex() >= 0)
            filter_->setEditText(filter_->currentText());
        // Still needed beside the editTextChanged connection: a mode change, or picking the text
        // already shown, leaves the text as it was and sends no such signal.
        refill();
    };
    connect(filter_, qOverload<int>(&QComboBox::activated), this, selectionChanged);
    connect(mode_, qOverload<int>(&QComboBox::currentIndexChanged), this, selectionChanged);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { showSelectionName(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        showSelectionName();
        openModule();
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        const int row = item != nullptr ? list_->row(item) : -1;
        // The pressed row is made current first, because the Open command works on the current
        // item and not on the row given to buildMenu().
        if (row >= 0)
            list_->setCurrentRow(row);
        // The menu is a child of the panel but is deleted here, at the end of the handler. The
        // chosen action belongs to it, so its command number has to be read before then.
        std::unique_ptr<QMenu> menu(buildMenu(row));
        if (QAction* chosen = CMainFrame::menuTracker()(*menu))
            runMenuCommand(chosen->data().toInt());
    });
    // The main window's hot keys first, wherever the focus is on the panel.
    new HotKeyFilter(this);
}

KivModuleView::~KivModuleView() {
    // closePanel() has usually cleared the registration long before the deferred deletion runs,
    // and a new panel may be registered by now. The comparison keeps this destructor from removing
    // that one.
    if (KivGuiManager::moduleBrowser() == this)
        KivGuiManager::setModuleBrowser(nullptr);
}

// use runs even when there is no store, with null. The boxes lose their storage again on the way
// out, so loading, saving and clearing a history belong inside use.
void KivModuleView::withStore(const std::function<void(KivConfig*)>& use) {
    // The boxes hold the store only for the call, so a store that goes meanwhile is never reached.
    KivKey<KivConfig> config{kivConfigGate};
    filter_->setStorage(config.get(), 0, "Mod.Filter");
    filter2_->setStorage(config.get(), 0, "Mod.Filter2");
    use(config.get());
    filter_->setStorage(nullptr, 0, "Mod.Filter");
    filter2_->setStorage(nullptr, 0, "Mod.Filter2");
}

void KivModuleView::initialise() {
    // Row 3 is "Folder Tree". As it is the last one, removing it leaves the mode numbers 0 to 2 of
    // the others unchanged.
    mode_->removeItem(3);
    mode_->setCurrentIndex(0);
    mode2_->setCurrentIndex(0);
    int width = sizeHint().width();
    withStore([&](KivConfig* store) {
        filter_->loadHistory();
        filter2_->loadHistory();
        model_.loadRecent(store);
        // A missing, zero or negative stored value leaves the width from the size hint in force.
        if (store != nullptr)
            if (std::int32_t stored = 0; store->readInt(0, placementObject, "", stored) && stored > 0)
                width = stored;
    });
    // The first listing is to be unfiltered, whatever loading the histories left in the boxes.
    filter_->setEditText({});
    filter2_->setEditText({});
    setPanelWidth(width);
    // Called outright, since clearing a text that was already empty sends no signal and would
    // leave the list unfilled.
    refill();
}

// The width is raised to the minimum size hint, and the bar is one pixel wider than the panel:
// with a minimum of 120, a request for 40 gives 120 and a bar of 121. Under an MDI client the
// client places the panel; under another parent the panel resizes itself.
void KivModuleView::setPanelWidth(int width) {
    width = std::max(width, minimumSizeHint().width());
    barWidth_ = width + 1;
    if (auto* client = dynamic_cast<KivMDIClient*>(parentWidget()))
        client->setLeftPanel(this, barWidth_);
    else
        resize(width, height());
}

// The same name again does nothing, so an empty name closes the panel only if it had a target
// before.
void KivModuleView::setTarget(const std::string& target, bool notify) {
    if (target == panelTarget_)
        return;
    panelTarget_ = target;
    if (target.empty()) {
        closePanel();
        return;
    }
    // Posted rather than called, so the refill runs from the event loop after the caller has
    // finished changing the target.
    if (notify && KivRefreshMsg != 0)
        ui::postMessage(this, static_cast<int>(KivRefreshMsg));
}

void KivModuleView::followCurrentTarget(const std::string& target) {
    if (KivModuleView* panel = openPanel())
        panel->setTarget(target, true);
}

bool KivModuleView::event(QEvent* event) {
    if (KivRefreshMsg != 0 && event->type() == static_cast<QEvent::Type>(KivRefreshMsg)) {
        refresh();
        return true;
    }
    return QDialog::event(event);
}

void KivModuleView::refresh() {
    // Stays false when the target or its symbol server is missing, so that refill() runs and the
    // old modules do not stay listed.
    bool current = false;
    targetLookup()(panelTarget_, [&](KivTarget* target) {
        auto* symbols = target != nullptr ? dynamic_cast<KivSymBase*>(target->parts().symServer) : nullptr;
        if (symbols != nullptr) {
            SymbolSource source(symbols);
            current = model_.isCurrent(panelTarget_, source.age());
        }
    });
    if (!current)
        refill();
}

void KivModuleView::refill() {
    if (closing_)
        return;
    const std::string filter = filter_->currentText().toStdString();
    const int mode = mode_->currentIndex();
    targetLookup()(panelTarget_, [&](KivTarget* target) {
        auto* symbols = target != nullptr ? dynamic_cast<KivSymBase*>(target->parts().symServer) : nullptr;
        if (symbols == nullptr) {
            // The model still gets the name of a target that exists without a usable symbol
            // server, but an empty name when the target was not found.
            model_.refill(target != nullptr ? panelTarget_ : std::string(), nullptr, filter, mode);
            return;
        }
        SymbolSource source(symbols);
        model_.refill(panelTarget_, &source, filter, mode);
    });
    // The widget is rebuilt from the model after the lookup has returned, so the target manager's
    // key is not held during this work.
    list_->clear();
    for (const KivModuleList::Row& row : model_.rows()) {
        auto* item = new QListWidgetItem(QString::fromStdString(row.text), list_);
        // The item keeps an index into entries(), not its row number. If a filter leaves just
        // entry 7, row 0 carries 7, and selectedName() finds the name with that.
        item->setData(Qt::UserRole, row.entry);
    }
    count_->setText(QString::fromStdString(model_.countText()));
    // The ends of long paths are what tells them apart.
    if (mode != KivModuleList::FileNameOnly)
        list_->horizontalScrollBar()->setValue(list_->horizontalScrollBar()->maximum());
}

std::string KivModuleView::selectedName() const {
    QListWidgetItem* item = list_->currentItem();
    if (item == nullptr)
        return {};
    const int entry = item->data(Qt::UserRole).toInt();
    // A negative index names no module. The upper bound matters because refill() changes the model
    // before it clears the list, so an old item can briefly point past the new entries.
    if (entry < 0 || std::size_t(entry) >= model_.entries().size())
        return {};
    return model_.entries()[std::size_t(entry)].name;
}

// Without a name the status text is left as it was, which covers the row change sent when the list
// is emptied.
void KivModuleView::showSelectionName() {
    const std::string name = selectedName();
    if (CMainFrame* frame = CMainFrame::instance(); frame != nullptr && !name.empty())
        frame->setStatusText(QString::fromStdString(name), 0);
}

void KivModuleView::openModule(const std::string& requested) {
    // The copy matters: requested may refer to an element of the model's recent list, which
    // addRecent() is about to change.
    const std::string name = requested.empty() ? selectedName() : requested;
    if (name.empty())
        return;
    model_.addRecent(name);
    // The filter histories are saved when a module is opened, not at each keystroke. This happens
    // before the window is tried, so a module that cannot be shown is remembered too.
    withStore([&](KivConfig* store) {
        filter_->saveHistory(true);
        filter2_->saveHistory(true);
        model_.saveRecent(store);
    });
    // Starts as true so that a target that has gone ends the call without an error message.
    bool shown = true;
    targetLookup()(panelTarget_, [&](KivTarget* target) {
        if (target == nullptr)
            return;
        SourceViewList& views = target->sourceViews();
        // A source view that already holds the module is reused; the manager is asked for a new
        // window only when none does.
        if (views.findView(name) >= 0) {
            shown = views.showLine(name, -1, true);
            return;
        }
        // The user asked for the module here: its new window comes up on top, as one the menus open
        // does, rather than behind the window that was active, as a window a command opens stays.
        KivKey<KivGuiManager> gui{kivGuiManagerGate};
        // For a target called "cpu0" the window name is "cpu0:source". Without a GUI manager, or
        // with a result of 0, the message below appears.
        shown = gui && gui->openNamed(target->name() + ":source", {"-new", "-file", name, "-1"}) != 0;
    });
    // The message box waits for the user, so it is shown after the lookup has returned and let go
    // of the target manager.
    if (!shown)
        ui::messageBox(
            this, {name, "Cannot view module", platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

QMenu* KivModuleView::buildMenu(int item) {
    auto* menu = new QMenu(this);
    auto add = [](QMenu* into, const QString& text, int command) {
        QAction* action = into->addAction(text);
        action->setData(command);
        return action;
    };
    // Without an item the entry does nothing, but it is not greyed.
    QAction* open = add(menu, QStringLiteral("Open"), KivModuleList::cmdOpen);
    if (item < 0)
        open->setData(0);
    QMenu* recent = menu->addMenu(QStringLiteral("Open Recent"));
    const auto& names = model_.recentModules();
    // Each entry carries its position as a command number. The position is checked against the
    // list again in runMenuCommand() before it is used.
    for (std::size_t n = 0; n < names.size(); ++n)
        add(recent, QString::fromStdString(names[n]), KivModuleList::recentCommand(int(n)));
    recent->setEnabled(!names.empty());
    menu->addSeparator();
    QMenu* clear = menu->addMenu(QStringLiteral("Clear History"));
    add(clear, QStringLiteral("Recent Files"), KivModuleList::cmdClearRecent);
    add(clear, QStringLiteral("Filters"), KivModuleList::cmdClearFilters);
    add(clear, QStringLiteral("Both"), KivModuleList::cmdClearBoth);
    return menu;
}

void KivModuleView::runMenuCommand(int command) {
    const KivModuleList::MenuAction action = KivModuleList::decodeMenuCommand(command);
    if (action.openSelection)
        openModule();
    if (action.openRecent && std::size_t(*action.openRecent) < model_.recentModules().size())
        openModule(model_.recentModules()[std::size_t(*action.openRecent)]);
    // Clearing both takes the store once. The recent list is saved after it is emptied, so the
    // stored copy is emptied with it.
    if (action.clearRecent || action.clearFilters)
        withStore([&](KivConfig* store) {
            if (action.clearRecent) {
                model_.clearRecent();
                model_.saveRecent(store);
            }
            if (action.clearFilters) {
                filter_->clearHistory();
                filter2_->clearHistory();
            }
        });
}

void KivModuleView::reject() {
    // Escape belongs to the windows beside the panel; only closing the panel ends it.
    if (closing_)
        QDialog::reject();
}

void KivModuleView::closePanel() {
    if (closing_)
        return;
    // Set before the histories are unloaded, since a change of the filter text there would signal
    // refill().
    closing_ = true;
    panelTarget_.clear();
    withStore([&](KivConfig* store) {
        filter_->unloadHistory();
        filter2_->unloadHistory();
        if (store != nullptr)
            store->writeInt(0, placementObject, "", width());
    });
    // Unregistered now rather than in the destructor, so a request for the browser before the
    // deletion makes a new panel instead of focusing this hidden one.
    if (KivGuiManager::moduleBrowser() == this)
        KivGuiManager::setModuleBrowser(nullptr);
    if (auto* client = dynamic_cast<KivMDIClient*>(parentWidget()))
        client->setLeftPanel(nullptr, 0);
    hide();
    // Deferred because the call can come from the panel's own close event, which still uses the
    // object after this returns.
    deleteLater();
}

void KivModuleView::closeEvent(QCloseEvent* event) {
    closePanel();
    event->accept();
}

void KivModuleView::mousePressEvent(QMouseEvent* event) {
    // With a width of 300, a left press at x from 295 on starts sizing; other presses go to the
    // dialog.
    sizing_ = event->button() == Qt::LeftButton && event->position().x() >= width() - sizingBorder;
    if (!sizing_)
        QDialog::mousePressEvent(event);
}

void KivModuleView::mouseMoveEvent(QMouseEvent* event) {
    const bool onBorder = event->position().x() >= width() - sizingBorder;
    // The sizing flag is tested too, since during a drag the pointer can leave the strip and
    // should keep its shape.
    setCursor(sizing_ || onBorder ? Qt::SizeHorCursor : Qt::ArrowCursor);
    // The pointer's x is measured from the panel's left edge, so it is the new width as it stands;
    // setPanelWidth() applies the minimum.
    if (sizing_)
        setPanelWidth(int(event->position().x()));
    else
        QDialog::mouseMoveEvent(event);
}

void KivModuleView::mouseReleaseEvent(QMouseEvent* event) {
    sizing_ = false;
    QDialog::mouseReleaseEvent(event);
}

void registerModuleBrowser(KivGuiManager& manager) {
    // A result of 1 means the panel is there, focused or new; 0 means it could not be made for
    // want of a main frame, an MDI client or a target.
    manager.setKindHandler("MODULE", [](const KivViewContext& context) -> int {
        if (KivModuleView* panel = openPanel()) {
            panel->setFocus();
            return 1;
        }
        CMainFrame* frame = CMainFrame::instance();
        if (frame == nullptr || frame->getMDIClient() == nullptr || !context.target)
            return 0;
        auto* panel = new KivModuleView(frame->getMDIClient());
        // No notification is asked for, because initialise() does the first fill itself and a
        // posted refresh would only follow it.
        panel->setTarget(context.target->name, false);
        panel->initialise();
        panel->show();
        KivGuiManager::setModuleBrowser(panel);
        return 1;
    });
}
