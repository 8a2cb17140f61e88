/*
 * Shows a panel model as a Qt widget: a painted background with one child window per control.
 * Commands from the context menu and the palette meet in onCommand, which checks the panel's
 * state, changes the model or its settings, and then calls refreshControls to bring the child
 * windows back in line. Drops, timer ticks and the refresh message take the same path of model
 * first, windows second. The model reaches back through callbacks set in the constructor and
 * cleared in the destructor. Windows are matched to controls by the model's address, so a window
 * has to go before its model does.
 */
#include "Nyxel/IPPanelView.h"

#include "KivManager/KivManager.h"
#include "Nyxel/IPControl.h"
#include "Nyxel/IPPainterDc.h"
#include "Nyxel/IPPanelConfigDlg.h"
#include "Nyxel/IPToolBar.h"
#include "Nyxel/PanelDrawing.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "ui/Clipboard.h"
#include "ui/Colour.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QTimerEvent>
#include <QToolBar>
#include <algorithm>

namespace {

constexpr const char* toolFormatName = "KivPanelTool";

void tell(QWidget* owner, const std::string& text, const std::string& title) {
    ui::messageBox(owner, {text, title, platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

} // namespace

QString IPPanelView::toolFormat() {
    return ui::registerClipboardFormat(toolFormatName).mimeType;
}

PanelSize IPPanelView::systemIconSize() {
    const int side = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    return {side, side};
}

// The number is written low byte first whatever the host's byte order, and dropData puts it
// together the same way: kind 6 travels as 06 00 00 00. The caller takes over the returned object.
QMimeData* IPPanelView::kindData(std::int32_t kind) {
    auto* data = new QMimeData;
    const auto word = static_cast<std::uint32_t>(kind);
    const char bytes[4] = {static_cast<char>(word), static_cast<char>(word >> 8),
                           static_cast<char>(word >> 16), static_cast<char>(word >> 24)};
    data->setData(toolFormat(), QByteArray(bytes, 4));
    return data;
}

// The callbacks are installed before the first refresh, which builds windows for controls the
// document already holds. Three of them capture this view and have to be cleared before it dies;
// the beep captures nothing.
IPPanelView::IPPanelView(std::unique_ptr<IPPanelDoc> document, QWidget* parent)
    : QWidget(parent), document_(std::move(document)) {
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    IPPanelModel& model = document_->model();
    model.showMessage = [this](const IPPanelModel::Message& message) {
        tell(this, message.text, message.title);
    };
    model.beep = [] { QApplication::beep(); };
    model.repaint = [this] { refreshControls(); };
    // A running timer is killed before a new one starts, so a changed period replaces the old
    // timer and never adds a second. An id of 0 means that no timer runs. Qt takes the period in
    // milliseconds.
    model.setUpdateTimer = [this](bool on, std::uint32_t period) {
        if (timerId_ != 0)
            killTimer(timerId_);
        timerId_ = on ? startTimer(static_cast<int>(period)) : 0;
    };
    refreshControls();
    attachPalette();
}

// Looks in the top-level windows for a direct child tool bar whose object name is the bar's
// number, "151", and stops at the first. Construction, showing and focus all call this, so the
// buttons follow the panel used last. Without such a bar nothing happens.
void IPPanelView::attachPalette() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* bar =
                top->findChild<QToolBar*>(QString::number(IPToolBar::barId), Qt::FindDirectChildrenOnly)) {
            IPToolBar::of(*bar).setPanel(this);
            bar->show();
            return;
        }
}

void IPPanelView::showEvent(QShowEvent* event) {
    attachPalette();
    QWidget::showEvent(event);
}

void IPPanelView::focusInEvent(QFocusEvent* event) {
    attachPalette();
    QWidget::focusInEvent(event);
}

// Deleting the windows here is needed because of the order of destruction: document_ goes right
// after this body, while QWidget deletes leftover children only later, when their models would be
// gone. The callbacks are cleared first so that the model cannot call into a half-destroyed view.
IPPanelView::~IPPanelView() {
    IPPanelModel& model = document_->model();
    model.showMessage = nullptr;
    model.repaint = nullptr;
    model.setUpdateTimer = nullptr;
    // The windows go before the models they show.
    for (IPControl* control : controlWindows())
        delete control;
}

// The result is a separate list, so the destructor can delete windows while walking it. A control
// that has no window yet is left out.
std::vector<IPControl*> IPPanelView::controlWindows() const {
    std::vector<IPControl*> windows;
    for (const auto& control : document_->model().controls)
        if (IPControl* window = windowOf(control.get()))
            windows.push_back(window);
    return windows;
}

// Compares addresses, not contents, so two controls with equal settings are still told apart. The
// result is null for a control without a window.
IPControl* IPPanelView::windowOf(const IPControlModel* control) const {
    for (IPControl* window : findChildren<IPControl*>(Qt::FindDirectChildrenOnly))
        if (&window->model() == control)
            return window;
    return nullptr;
}

// Works in two passes. The first deletes windows whose model has left the panel; findChildren
// returns its own list, so deleting inside the loop is fine. The second syncs the remaining
// windows and creates the missing ones. With windows for A and B and a panel now holding A and C,
// B's window is deleted, A's is synced and C gets a new one.
void IPPanelView::refreshControls() {
    const auto& controls = document_->model().controls;
    for (IPControl* window : findChildren<IPControl*>(Qt::FindDirectChildrenOnly)) {
        const bool kept = std::any_of(controls.begin(), controls.end(),
                                      [&](const auto& control) { return control.get() == &window->model(); });
        if (!kept)
            delete window;
    }
    for (const auto& control : controls) {
        if (IPControl* window = windowOf(control.get()))
            window->syncFromModel();
        else
            createControlWindow(*control, *this);
    }
    update();
}

// Run, Test and the kind buttons need the design state, which means neither running nor testing.
// Stop is the exact opposite, and Update needs a running panel, so it stays off during a test.
// Other ids are enabled in every state, configuration included, because configurePanel stops the
// panel itself.
bool IPPanelView::isCommandEnabled(int id) const {
    const IPPanelModel& model = document_->model();
    const bool design = !model.isRunning() && !model.isTesting();
    switch (id) {
    case cmdRun:
    case cmdTest:
        return design;
    case cmdStop:
        return !design;
    case cmdUpdate:
        return model.isRunning();
    default:
        for (int button : kindButtons)
            if (button == id)
                return design;
        return true;
    }
}

bool IPPanelView::isCommandChecked(int id) const {
    const IPPanelSettings& settings = document_->model().settings;
    switch (id) {
    case cmdUseBitmap:
        return settings.useBitmap;
    case cmdScaleBitmap:
        return settings.scaleBitmap;
    case cmdGrid:
        // The grid has no flag of its own: a horizontal spacing of 1 stands for off.
        return settings.gridCx != 1;
    default:
        return false;
    }
}

// The state is checked again here because a menu's enabled flags are fixed when it is built and
// the panel may have changed since.
void IPPanelView::onCommand(int id) {
    if (!isCommandEnabled(id))
        return;
    IPPanelModel& model = document_->model();
    switch (id) {
    case cmdRun:
        run();
        break;
    case cmdStop:
        model.stop();
        break;
    case cmdTest:
        model.test();
        break;
    case cmdUpdate:
        model.updatePanel(true);
        break;
    case cmdConfigure:
        configurePanel();
        break;
    case cmdBackgroundColor:
        chooseBackgroundColor();
        break;
    case cmdSelectBitmap:
        selectBackgroundBitmap();
        break;
    case cmdUseBitmap:
        model.settings.useBitmap = !model.settings.useBitmap;
        model.modified = true;
        break;
    case cmdScaleBitmap:
        model.settings.scaleBitmap = !model.settings.scaleBitmap;
        model.modified = true;
        break;
    case cmdGrid:
        model.toggleGrid();
        break;
    case cmdCopy:
        copySelected(false);
        break;
    case cmdCut:
        copySelected(true);
        break;
    case cmdSave:
        saveDocument(document_->path().empty());
        break;
    case cmdSaveAs:
        saveDocument(true);
        break;
    default:
        // Only kinds 8 and 9 are placed by command, at the point where the context menu was last
        // opened: id 245 creates kind 8 there. Kinds 0 to 7 come in as drags, and their ids do
        // nothing here.
        for (int kind = 8; kind < 10; ++kind)
            if (kindButtons[kind] == id)
                model.dropKind(kind, menuPoint_.x(), menuPoint_.y());
        break;
    }
    // Several commands write the settings directly without asking for a repaint, so the view is
    // refreshed after every command that got this far. The palette is updated too, since the
    // command may have come from the menu.
    refreshControls();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* bar =
                top->findChild<QToolBar*>(QString::number(IPToolBar::barId), Qt::FindDirectChildrenOnly))
            IPToolBar::of(*bar).updateStates();
}

// The key is held until the model's run returns, because the manager is used throughout that call.
// Without a manager the command does nothing.
void IPPanelView::run() {
    KivKey<KivManager> manager(kivManagerGate);
    if (!manager)
        return;
    document_->model().run(*manager);
}

void IPPanelView::configurePanel() {
    IPPanelModel& model = document_->model();
    // The panel is stopped before its settings are edited and stays stopped even when the dialog
    // is cancelled.
    model.stop();
    std::vector<IPActiveTarget> targets;
    // The key lives only inside this if, so it is gone before the modal dialog opens and is not
    // held while the user thinks. Without a manager the dialog still opens, with an empty target
    // list.
    if (KivKey<KivManager> manager{kivManagerGate})
        targets = IPPanelConfigDlg::activeTargets(*manager);
    IPPanelConfigDlg dialog(model.settings, targets, this);
    if (ui::execModal(dialog) == QDialog::Accepted)
        model.modified = true;
}

void IPPanelView::chooseBackgroundColor() {
    IPPanelModel& model = document_->model();
    QColorDialog picker(ui::toQColor(model.settings.backgroundColor), this);
    if (ui::execModal(picker) != QDialog::Accepted)
        return;
    model.settings.backgroundColor = ui::fromQColor(picker.selectedColor());
    model.modified = true;
}

void IPPanelView::selectBackgroundBitmap() {
    QFileDialog chooser(this, "Select background bitmap");
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setDefaultSuffix("BMP");
    chooser.setNameFilters({"Bitmap files (*.bmp)", "All files (*)"});
    if (ui::execModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    const std::string path = chooser.selectedFiles().front().toStdString();
    // The picture is loaded before any setting changes, so after an unreadable file the stored
    // path and the use flag are as before. A successful choice also switches the bitmap on.
    if (!document_->loadBackground(path)) {
        tell(this, "Cannot read the bitmap " + path, "Select background bitmap");
        return;
    }
    IPPanelModel& model = document_->model();
    model.settings.backgroundBitmapPath = path;
    model.settings.useBitmap = true;
    model.modified = true;
}

// When several controls are selected, the first in panel order is taken; null means none is.
IPControlModel* IPPanelView::selectedControl() const {
    for (const auto& control : document_->model().controls)
        if (control->selected)
            return control.get();
    return nullptr;
}

// Copies first and removes afterwards. The inner block ends the clipboard session before a cut
// touches the panel, and false means that nothing was selected or the clipboard failed.
bool IPPanelView::copySelected(bool cut) {
    IPControlModel* control = selectedControl();
    if (control == nullptr)
        return false;
    {
        ui::ClipboardSession board;
        if (!board) {
            tell(this, "Cannot open the Clipboard", "Copy");
            return false;
        }
        board->empty();
        // A control whose bytes did not reach the clipboard stays in the panel, even on Cut.
        if (!board->setData(toolFormat().toStdString(), document_->model().copyControl(*control))) {
            tell(this, "Unable to set Clipboard data", "Copy");
            return false;
        }
    }
    if (cut) {
        // The window refers to the model, so it is deleted first. The pointer returned by
        // takeControl is dropped at once, which destroys the control.
        delete windowOf(control);
        document_->model().takeControl(control);
    }
    return true;
}

// Asks for a path when told to or when the document has none yet. Cancelling the dialog returns
// without saving and without a message.
void IPPanelView::saveDocument(bool choosePath) {
    std::string path = document_->path();
    if (choosePath || path.empty()) {
        QFileDialog chooser(this, "Save Nyxel panel");
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setDefaultSuffix("pnl");
        chooser.setNameFilter("Nyxel panel files (*.pnl)");
        if (ui::execModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
            return;
        path = chooser.selectedFiles().front().toStdString();
    }
    std::string error;
    if (!document_->save(path, error))
        tell(this, error, "Nyxel Panel");
}

// The palette format is tried before text, so data carrying both creates the control kind. Fewer
// than four bytes are refused. The result is true only when the model created a control.
bool IPPanelView::dropData(const QMimeData& dropped, QPoint at) {
    IPPanelModel& model = document_->model();
    if (!model.acceptsDrop())
        return false;
    IPControlModel* created = nullptr;
    if (dropped.hasFormat(toolFormat())) {
        const QByteArray bytes = dropped.data(toolFormat());
        if (bytes.size() < 4)
            return false;
        const auto byte = [&](int i) {
            // The step through unsigned char prevents sign extension: where char is signed, a byte
            // FF would otherwise widen to FFFFFFFF and overwrite the higher bytes of the kind.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
        };
        const auto kind = static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
        created = model.dropKind(kind, at.x(), at.y());
    } else if (dropped.hasText()) {
        created = model.dropText(dropped.text().toStdString(), at.x(), at.y());
    }
    refreshControls();
    return created != nullptr;
}

// Ignoring the enter event keeps Qt from delivering the later moves and the drop to this view, so
// a running or testing panel refuses a drag at its edge.
void IPPanelView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDrops()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

void IPPanelView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptsDrops())
        event->acceptProposedAction();
    else
        event->ignore();
}

void IPPanelView::dropEvent(QDropEvent* event) {
    if (dropData(*event->mimeData(), event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Remembers the point for the Log and Plot entries, then builds a new menu whose enabled and
// checked states are read from the panel at this moment. The view is the menu's parent, so a menu
// that nobody deletes goes with the view.
QMenu* IPPanelView::contextMenuAt(QPoint at) {
    menuPoint_ = at;
    auto* menu = new QMenu(this);
    const auto add = [&](int id, const char* text, bool checkable = false) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setEnabled(isCommandEnabled(id));
        action->setCheckable(checkable);
        action->setChecked(checkable && isCommandChecked(id));
        connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
    };
    add(cmdRun, "Run");
    add(cmdStop, "Stop");
    add(cmdTest, "Test");
    add(cmdUpdate, "Update panel");
    menu->addSeparator();
    add(kindButtons[8], "Log");
    add(kindButtons[9], "Plot");
    menu->addSeparator();
    add(cmdConfigure, "Panel configuration...");
    add(cmdBackgroundColor, "Background color...");
    add(cmdSelectBitmap, "Select background bitmap...");
    add(cmdUseBitmap, "Use bitmap as a background", true);
    add(cmdScaleBitmap, "Scale background bitmap", true);
    add(cmdGrid, "Grid", true);
    menu->addSeparator();
    add(cmdSave, "Save panel");
    add(cmdSaveAs, "Save panel as...");
    return menu;
}

void IPPanelView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenuAt(event->pos());
    // popup returns while the menu is still open, so the menu has to delete itself on closing;
    // otherwise each right click would leave one behind until the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Paints only the background, since the controls are child windows that draw themselves. A null
// picture is passed when the document has none.
void IPPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    IPPainterDc dc(painter);
    const IPPanelModel& model = document_->model();
    const auto& picture = document_->background();
    drawPanelBackground(dc, model.settings, picture ? &*picture : nullptr, {0, 0, width(), height()},
                        !model.isRunning() && !model.isTesting());
}

void IPPanelView::timerEvent(QTimerEvent* event) {
    // Timers other than the update timer belong to QWidget and are passed on.
    if (event->timerId() != timerId_ || timerId_ == 0) {
        QWidget::timerEvent(event);
        return;
    }
    document_->model().updatePanel(true);
    refreshControls();
}

bool IPPanelView::event(QEvent* event) {
    // The message number is a run-time value, and 0 would equal Qt's type for no event, so it is
    // ruled out first. The windows are synced after the model's refresh, and a sender that used a
    // MessageEvent gets 0 as its answer.
    if (KivRefreshMsg != 0 && event->type() == static_cast<QEvent::Type>(KivRefreshMsg)) {
        document_->model().refresh();
        refreshControls();
        if (auto* message = dynamic_cast<ui::MessageEvent*>(event))
            message->setResult(0);
        return true;
    }
    return QWidget::event(event);
}
