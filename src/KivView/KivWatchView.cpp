/*
 * Shows a KivWatchModel as a flat four-column list and turns mouse, keys, menu commands and drops
 * into calls on it. The model holds the entries; the view is its host and hears back through
 * rowInserted, rowRemoved, rowChanged and selectionChanged, so item n of the list has to stay
 * entry n of the model. Title and gates are set first, then start() loads the stored entries and
 * begins the refresh timer. A drag within the window runs through startDrag and dropEvent, which
 * share dragSourceIndex_ and dropResultIndex_.
 */
#include "KivView/KivWatchView.h"

#include "KivView/KivWatchSettings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "KivExpr/KivExpansionRangeDialog.h"
#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTarget.h"
#include "core/KivMessages.h"
#include "ui/Colour.h"
#include "ui/Dc.h"
#include "ui/KivDropSource.h"
#include "ui/KivWaitDialog.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/parts/HotKeyManager.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

constexpr unsigned timerRefresh = 1;
constexpr int entryDialog = 166;

// The view formats the menu sets, for the selected row and for all rows.
struct FormatCommand {
    int selected;
    int all;
    std::int32_t format;
};
constexpr FormatCommand formatCommands[] = {
    {KivWatchView::cmdTypeDependent, KivWatchView::cmdAllTypeDependent, watchFormat::TypeDependent},
    {KivWatchView::cmdBin, KivWatchView::cmdAllBin, watchFormat::Binary},
    {KivWatchView::cmdHex, KivWatchView::cmdAllHex, watchFormat::Hexadecimal},
    {KivWatchView::cmdDecimal, KivWatchView::cmdAllDecimal, watchFormat::Decimal},
};

// Null for an id outside the table. onCommand and onUpdateCommand use the result unchecked, which
// holds because their case labels name just ids from the table; a new format needs a table row as
// well as its labels.
const FormatCommand* formatCommand(int id) {
    for (const FormatCommand& command : formatCommands)
        if (command.selected == id || command.all == id)
            return &command;
    return nullptr;
}

// The fifteen row images: arrays, structures, pointers (two kinds) each collapsed and expanded, then a
// function, a value and anything else, with a spare after each of the last three.
std::vector<QPixmap> makeImages() {
    struct Look {
        char letter;
        std::uint32_t colour;
        int state; // 0 no box, 1 collapsed, 2 expanded
    };
    // The position in this table is the number model_.image() returns, so the order is fixed by
    // the model. In the first eight, an even index is the collapsed look and the next odd one the
    // expanded look.
    const Look looks[15] = {{'A', 0x806000, 1}, {'A', 0x806000, 2}, {'S', 0x008000, 1}, {'S', 0x008000, 2},
                            {'P', 0x000080, 1}, {'P', 0x000080, 2}, {'R', 0x800080, 1}, {'R', 0x800080, 2},
                            {'F', 0x404040, 0}, {'F', 0x404040, 0}, {'V', 0x000000, 0}, {'V', 0x000000, 0},
                            {'?', 0x7F7F7F, 0}, {'?', 0x7F7F7F, 0}, {'?', 0x7F7F7F, 0}};
    std::vector<QPixmap> images;
    for (const Look& look : looks) {
        QPixmap image(16, 16);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ui::toQColor(look.colour));
        painter.drawText(QRect(7, 0, 9, 16), Qt::AlignCenter, QString(QChar(look.letter)));
        if (look.state != 0) {
            painter.setPen(Qt::black);
            painter.drawRect(0, 4, 6, 6);
            painter.drawLine(2, 7, 4, 7);
            // The box already holds a horizontal stroke, a minus for an expanded entry; the
            // vertical stroke turns it into a plus for a collapsed one.
            if (look.state == 1)
                painter.drawLine(3, 6, 3, 8);
        }
        images.push_back(image);
    }
    return images;
}

} // namespace

// Built once and kept for the process. "Watch" has to stay the first top-level menu, because
// contextMenuEvent opens the submenu of the first action. The key names after the tabs are texts
// for the user; the keys themselves are handled in keyPressEvent.
const ui::MenuResource& KivWatchView::menuResource() {
    static const ui::MenuResource resource = {{"Watch",
                                               {{cmdAdd, "&Add"},
                                                {"&Format",
                                                 {{cmdTypeDependent, "&Type dependent"},
                                                  {cmdAllTypeDependent, "All type dependent"},
                                                  {},
                                                  {cmdDecimal, "&Decimal"},
                                                  {cmdHex, "&Hex"},
                                                  {cmdBin, "&Bin"},
                                                  {},
                                                  {cmdAllDecimal, "All Decimal"},
                                                  {cmdAllHex, "All Hex"},
                                                  {cmdAllBin, "All Bin"}}},
                                                {},
                                                {cmdDelete, "&Delete\t(DEL)"},
                                                {cmdDeleteAll, "Delete all"},
                                                {},
                                                {cmdRunAccess, "Access in RUN mode"},
                                                {},
                                                {cmdEdit, "&Edit\t(ENTER)"},
                                                {cmdIncrement, "Increment\t(NUM +)"},
                                                {cmdDecrement, "Decrement\t(NUM -)"},
                                                {cmdWrite, "&Write"},
                                                {},
                                                {cmdRead, "&Read\t(SPACE)"},
                                                {cmdReadAll, "Read all"}}}};
    return resource;
}

KivWatchView::KivWatchView(QWidget* parent)
    : ui::CListViewEx(parent), model_(this), commands_(this, *this), timers_(this, [this](unsigned id) {
          if (id == timerRefresh)
              model_.refresh();
      }) {
    // Child entries are top-level items as well, placed below their parent by the model, so the
    // tree widget has no branches to decorate. The row images show what can be expanded.
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsClickable(false);
    // Column widths are counted in digits of the current font: with 8 pixels a digit, 20 digits
    // make a column of 160 pixels. The lower bound of 1 keeps the columns from collapsing to
    // nothing if the font reports no width.
    charWidth_ = std::max(1, QFontMetrics(font()).horizontalAdvance(QLatin1Char('8')));
    setHeaderLabels({QStringLiteral("Expression"), QStringLiteral("Value"), QStringLiteral("Addr"),
                     QStringLiteral("Info")});
    const int widths[4] = {20, 14, 14, 20};
    for (int column = 0; column < 4; ++column)
        setColumnWidth(column, widths[column] * charWidth_);
    images_ = makeImages();

    ui::loadMenu(
        menu_, menuResource(), [this](int id, const QString& text) { return commands_.add(id, text); },
        [this](QMenu& sub) { commands_.watchMenu(&sub); });

    // The user's selection travels to the model here. The signal also fires when
    // selectionChanged() moves the current item on the model's behalf, and syncing_ keeps that
    // from being sent back as a new selection. No current item reads as row -1.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!syncing_)
            model_.select(item ? indexOfTopLevelItem(item) : -1);
    });
}

KivWatchView::~KivWatchView() {
    storeSettings();
}

// A window that never started has not read its stored entries, so writing its list then would
// replace them with an empty one.
void KivWatchView::storeSettings() {
    if (started_)
        model_.writeSettings();
}

// Needs the title set beforehand, since the settings are kept under it. A second call does
// nothing; otherwise the stored entries would be read again and a second load would reach the
// model.
void KivWatchView::start() {
    if (started_)
        return;
    started_ = true;
    model_.readSettings();
    timers_.start(timerRefresh, 1000);
}

// --- Rows -----------------------------------------------------------------------------------------------

void KivWatchView::fill(int row) {
    // topLevelItem answers null for a row outside the list, which makes such a call harmless to
    // the widget.
    QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr)
        return;
    for (int column = 0; column < 4; ++column)
        item->setText(column, QString::fromStdString(model_.columnText(row, column)));
}

// The texts come from the model by index, so the model must already hold the new entry at this
// index when it calls. The widget takes ownership of the item.
void KivWatchView::rowInserted(int index) {
    insertTopLevelItem(index, new QTreeWidgetItem);
    fill(index);
}

// Taking an item out hands its ownership back, hence the delete. An index outside the list yields
// null, and deleting null does nothing.
void KivWatchView::rowRemoved(int index) {
    delete takeTopLevelItem(index);
}

// The value colour is asked from the model while painting and is not stored in the item. A row
// whose texts stayed equal can still go from red to the ordinary colour, so the repaint is
// requested explicitly.
void KivWatchView::rowChanged(int index) {
    fill(index);
    viewport()->update();
}

void KivWatchView::scrollTo(int index) {
    if (QTreeWidgetItem* item = topLevelItem(index))
        scrollToItem(item);
}

void KivWatchView::selectionChanged() {
    // Marks the change as coming from the model, so that the currentItemChanged handler ignores
    // it. It must be cleared again on the way out, or later clicks would no longer reach the
    // model.
    syncing_ = true;
    const int row = model_.selected();
    if (row >= 0 && row < topLevelItemCount())
        setCurrentItem(topLevelItem(row));
    else
        setCurrentItem(nullptr);
    syncing_ = false;
}

QString KivWatchView::dragText(int row) const {
    return QString::fromStdString(model_.columnText(row, 0));
}

// The selected row answers with the highlight's text colour whatever state its value is in,
// matching drawCellText, which leaves that row's colour alone. For other rows the model's 0,
// meaning ordinary, reads as black.
std::uint32_t KivWatchView::valueCellColour(int row) const {
    if (row == model_.selected())
        return ui::fromQColor(palette().color(QPalette::HighlightedText));
    const std::uint32_t colour = model_.valueColour(row);
    return colour != 0 ? colour : 0x000000;
}

void KivWatchView::drawCellText(ui::Dc& dc, QTreeWidgetItem* item, int column, const QString& text,
                                const QRect& rect, int flags) {
    const int row = indexOfTopLevelItem(item);
    QRect textRect = rect;
    if (column == 0) {
        // The image is centred vertically: in a cell 20 pixels high it starts 2 below the top.
        // With no matching image nothing is drawn, yet the text is still moved right by the
        // image's width, so the expressions stay aligned.
        const int image = model_.image(row);
        if (image >= 0 && std::size_t(image) < images_.size())
            dc.painter().drawPixmap(rect.left() - 2, rect.top() + (rect.height() - 16) / 2,
                                    images_[std::size_t(image)]);
        textRect.setLeft(rect.left() - 2 + imageWidth + 2);
    }
    // Only the value column is coloured, and not on the selected row, where grey or red would
    // fight the highlight. A colour of 0 means the drawing context is left untouched.
    const std::uint32_t colour = column == 1 && row != model_.selected() ? model_.valueColour(row) : 0;
    const std::uint32_t previous = colour != 0 ? dc.setTextColour(colour) : 0;
    ui::CListViewEx::drawCellText(dc, item, column, text, textRect, flags);
    // The same context goes on to draw other cells, so a red or grey set here would otherwise
    // spill over into them.
    if (colour != 0)
        dc.setTextColour(previous);
}

// Gives -1 where there is no item, such as the space below the last row; dropText takes that value
// as "below the rows".
int KivWatchView::rowAt(const QPoint& point) const {
    QTreeWidgetItem* item = itemAt(point);
    return item ? indexOfTopLevelItem(item) : -1;
}

// --- Mouse and keys ---------------------------------------------------------------------------------------

void KivWatchView::mousePressEvent(QMouseEvent* event) {
    // The base class goes first, so the clicked row is already current when toggleEntry inserts or
    // removes rows beneath it.
    ui::CListViewEx::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    const int row = rowAt(point);
    if (event->button() == Qt::LeftButton && row >= 0 && columnAt(point.x()) == 0 && point.x() < imageWidth)
        model_.toggleEntry(row);
}

void KivWatchView::mouseDoubleClickEvent(QMouseEvent* event) {
    ui::CListViewEx::mouseDoubleClickEvent(event);
    const QPoint point = event->position().toPoint();
    const int row = rowAt(point);
    if (row < 0)
        return;
    const int column = columnAt(point.x());
    // A double-click on the image opens no dialog, as a press there already toggles the entry.
    // Right of it the expression is changed, and in the value column the value; the other two
    // columns do nothing.
    if (column == 0 && point.x() >= imageWidth) {
        KivEntryDlg dialog(entryDialog, this, "WatchEdit");
        dialog.title = "Enter new expression";
        dialog.text = model_.entry(row).item.expression;
        if (ui::execModal(dialog) == QDialog::Accepted && dialog.text != model_.entry(row).item.expression)
            model_.changeExpression(row, dialog.text);
    } else if (column == 1) {
        // cmdEdit works on the model's selected row, so the clicked row has to be selected before
        // the command runs.
        model_.select(row);
        onCommand(cmdEdit);
    }
}

void KivWatchView::keyPressEvent(QKeyEvent* event) {
    // Qt gives the same key code for the plus on the keypad and on the main keyboard; this
    // modifier tells them apart. Only the keypad keys step the value, the others go on to the
    // list. Handled keys return early and never reach the base class.
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onCommand(cmdEdit);
        return;
    case Qt::Key_Space:
        onCommand(cmdRead);
        return;
    case Qt::Key_Delete:
        onCommand(cmdDelete);
        return;
    case Qt::Key_Plus:
        if (keypad)
            return (void)onCommand(cmdIncrement);
        break;
    case Qt::Key_Minus:
        if (keypad)
            return (void)onCommand(cmdDecrement);
        break;
    default:
        break;
    }
    ui::CListViewEx::keyPressEvent(event);
}

void KivWatchView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* popup = menu_.actions().front()->menu();
    HotKeyManager::instance().updateMenuShortcuts(popup);
    // popup() returns at once, unlike exec(), so the menu must outlive this call; it belongs to
    // the member menu_.
    popup->popup(event->globalPos());
}

// --- Commands
// -----------------------------------------------------------------------------------------------

void KivWatchView::addDialog() {
    KivEntryDlg dialog(entryDialog, this, "WatchAdd");
    if (ui::execModal(dialog) == QDialog::Accepted)
        model_.addExpression(dialog.text);
}

// The check comes before the dialog, so an entry that can't be edited beeps instead of letting the
// user type in vain. For the expression "count" the title reads "count =", and entering 5 makes
// the model evaluate "count=5".
void KivWatchView::editValueDialog() {
    if (!model_.canEditValue())
        return beep();
    const KivWatchViewExpr& entry = model_.entry(model_.selected());
    KivEntryDlg dialog(entryDialog, this, "WatchValue");
    dialog.title = entry.item.expression + " =";
    dialog.text = entry.item.valueText;
    if (ui::execModal(dialog) == QDialog::Accepted)
        model_.editValue(dialog.text);
}

bool KivWatchView::onCommand(int id) {
    // Keys and double-clicks come here directly, without passing the enabling in onUpdateCommand,
    // so a missing selection is caught here too. The command still counts as handled then; false
    // is kept for ids this window does not know.
    const bool selected = model_.selected() >= 0;
    switch (id) {
    case cmdAdd:
        addDialog();
        return true;
    case cmdTypeDependent:
    case cmdBin:
    case cmdHex:
    case cmdDecimal:
    case cmdAllTypeDependent:
    case cmdAllBin:
    case cmdAllHex:
    case cmdAllDecimal: {
        const FormatCommand* command = formatCommand(id);
        // The id decides the reach: cmdAllHex matches the row's "all" id and sets every entry,
        // while cmdHex passes false, and the index -1 then means the selected entry with its
        // subtree.
        model_.setViewFormat(command->format, command->all == id, -1);
        return true;
    }
    case cmdDelete:
        model_.deleteSelected();
        return true;
    case cmdDeleteAll:
        model_.deleteAll();
        return true;
    case cmdRunAccess:
        model_.toggleRunAccess();
        return true;
    case cmdEdit:
        if (selected)
            editValueDialog();
        return true;
    case cmdIncrement:
    case cmdDecrement:
        if (selected)
            model_.step(id == cmdIncrement ? 1 : -1);
        return true;
    case cmdWrite:
        model_.write();
        return true;
    case cmdRead:
        model_.readSelected();
        return true;
    case cmdReadAll:
        model_.readAllCommand();
        return true;
    default:
        return false;
    }
}

void KivWatchView::onUpdateCommand(ui::CommandUi& command) {
    const int row = model_.selected();
    // Without a selection the format is -1, which equals none of the four formats, so no format
    // entry gets a check mark.
    const std::int32_t format = row >= 0 ? model_.entry(row).viewFormat : -1;
    switch (command.id()) {
    case cmdTypeDependent:
    case cmdBin:
    case cmdHex:
    case cmdDecimal: {
        command.enable(row >= 0);
        command.setCheck(format == formatCommand(command.id())->format);
        break;
    }
    case cmdAllTypeDependent:
    case cmdAllBin:
    case cmdAllHex:
    case cmdAllDecimal:
    case cmdDeleteAll:
    case cmdReadAll:
        command.enable(model_.size() > 0);
        break;
    // What acts on the selected row does nothing without one, so it is not offered then.
    case cmdDelete:
    case cmdEdit:
    case cmdIncrement:
    case cmdDecrement:
    case cmdWrite:
    case cmdRead:
        command.enable(row >= 0);
        break;
    case cmdRunAccess:
        command.setCheck(model_.runAccessChecked());
        break;
    default:
        break;
    }
}

// --- Host
// ----------------------------------------------------------------------------------------------------

int KivWatchView::message(const platform::MessageRequest& request) {
    return ui::messageBox(this, request);
}

void KivWatchView::beep() {
    QApplication::beep();
}

// The caller's numbers are overwritten only after OK; on Cancel they keep what they held.
bool KivWatchView::askRange(std::int32_t& from, std::int32_t& to) {
    KivExpansionRangeDialog dialog(this);
    dialog.From = from;
    dialog.To = to;
    if (ui::execModal(dialog) != QDialog::Accepted)
        return false;
    from = dialog.From;
    to = dialog.To;
    return true;
}

// show() does not block, so the model carries on with its expansion while the dialog is up. The
// view owns the dialog until closeWait() destroys it.
void KivWatchView::openWait() {
    wait_ = std::make_unique<ui::KivWaitDialog>(this);
    wait_->show();
}

void KivWatchView::setWaitText(const std::string& text) {
    if (wait_)
        wait_->setText(QString::fromStdString(text));
}

bool KivWatchView::waitCancelled() {
    // Without a dialog the answer is false, so the model may ask before openWait() or after
    // closeWait().
    return wait_ && wait_->isCancelClicked();
}

void KivWatchView::closeWait() {
    wait_.reset();
}

// --- Drag and drop
// ---------------------------------------------------------------------------------------------

void KivWatchView::setHighlight(int row) {
    // Moves over the same row arrive again and again, and this spares the repainting. At most one
    // row carries the highlight: the old one is cleared before the new one is set, and -1 just
    // clears.
    if (dropHighlightIndex_ == row)
        return;
    if (QTreeWidgetItem* old = topLevelItem(dropHighlightIndex_))
        old->setBackground(0, QBrush());
    dropHighlightIndex_ = row;
    if (QTreeWidgetItem* item = topLevelItem(row))
        item->setBackground(0, palette().color(QPalette::Midlight));
}

namespace {

// A source that offers only a copy (the locals window) keeps its entry whatever the drop answers.
bool movable(const QDropEvent& event) {
    return (event.possibleActions() & Qt::MoveAction) != 0;
}

} // namespace

void KivWatchView::startDrag(Qt::DropActions) {
    const int row = model_.selected();
    if (row < 0)
        return;
    auto text = std::make_unique<QMimeData>();
    text->setText(dragText(row));
    // Cleared before the drag, because dropEvent fills it only if the text lands in this same
    // window. If it is still -1 afterwards, the text went elsewhere or nowhere.
    dropResultIndex_ = -1;
    dragSourceIndex_ = row;
    // The locals window lists what the frame holds: what is dragged out of it is only copied.
    const bool locals = model_.listsLocals();
    const Qt::DropAction done = ui::KivDropSource(this).doDragDrop(
        std::move(text), locals ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction);
    // A drop into this window has already inserted its row by now. If row 4 was dragged and its
    // text went in at 1, the old entry sits at 5, so finishMove needs both numbers to remove the
    // right one.
    if (done == Qt::MoveAction && !locals)
        model_.finishMove(row, dropResultIndex_);
    // With -1 no row counts as the dragged one, so a later drop from elsewhere is not mistaken for
    // a drag of this window.
    dragSourceIndex_ = -1;
}

void KivWatchView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText())
        return ui::CListViewEx::dragEnterEvent(event);
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    // This choice lasts only until the first dragMoveEvent, which decides again from Control and
    // the source's offer alone.
    event->setDropAction(control || dropResultIndex_ == -1 || !movable(*event) ? Qt::CopyAction
                                                                               : Qt::MoveAction);
    event->accept();
}

void KivWatchView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText())
        return ui::CListViewEx::dragMoveEvent(event);
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    event->setDropAction(control || !movable(*event) ? Qt::CopyAction : Qt::MoveAction);
    // accept() keeps the action set just before, whereas acceptProposedAction() would put the
    // source's proposal back.
    event->accept();
    const int row = rowAt(event->position().toPoint());
    // The dragged row itself is not highlighted, because dropEvent refuses a drop onto it.
    setHighlight(row != dragSourceIndex_ ? row : -1);
}

void KivWatchView::dragLeaveEvent(QDragLeaveEvent* event) {
    setHighlight(-1);
    ui::CListViewEx::dragLeaveEvent(event);
}

void KivWatchView::dropEvent(QDropEvent* event) {
    // The highlight is remembered by index, so it has to go before dropText inserts rows and
    // shifts the items below them.
    setHighlight(-1);
    const int row = rowAt(event->position().toPoint());
    // The list's own drop would move its items behind the model's back.
    if (!event->mimeData()->hasText() || (dragSourceIndex_ >= 0 && row == dragSourceIndex_))
        return event->ignore();
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    // Kept in a member for startDrag, which is still waiting in doDragDrop when a text is dropped
    // on its own window. A source index of -1 tells the model that the text comes from outside.
    dropResultIndex_ = model_.dropText(event->mimeData()->text().toStdString(), row, dragSourceIndex_);
    // Without Control the text moves, from another window too, whose drag then takes its entry away; a
    // text that was already here and went nowhere is a copy, so its source loses nothing.
    event->setDropAction(control || dropResultIndex_ < 0 || !movable(*event) ? Qt::CopyAction
                                                                             : Qt::MoveAction);
    event->accept();
}

bool KivWatchView::event(QEvent* event) {
    const int type = int(event->type());
    // A message number of 0 would equal QEvent::None, hence the first test. The cast relies on
    // events of this type being sent as ui::MessageEvent.
    if (KivRefreshMsg != 0 && type == int(KivRefreshMsg)) {
        model_.refresh();
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    return ui::CListViewEx::event(event);
}

// --- Creation
// ------------------------------------------------------------------------------------------------

KivWatchView* createWatchView(KivTarget* target, const std::string& kind, const std::string& title) {
    // Created without a parent, so ownership passes to the caller. Without a target the gates stay
    // unconnected and the window still loads its stored entries.
    auto* view = new KivWatchView;
    KivWatchModel& model = view->model();
    model.setTitle(title);
    if (target != nullptr) {
        KivTargetParts& parts = target->parts();
        // The cast yields null for an absent part or one of another type, and the gate is then
        // left unconnected.
        if (auto* eval = dynamic_cast<KivEval*>(parts.eval))
            model.evalGate.connect(eval);
        if (parts.loCpu != nullptr)
            model.cpuGate.connect(parts.loCpu);
        // Connecting this gate is what makes it a locals window: listsLocals() tests just that,
        // and startDrag then offers copies only.
        if (kind == "LOCALS")
            if (auto* locals = dynamic_cast<KivSymAcc*>(parts.symAccLocals))
                model.symAccGate.connect(locals);
    }
    // Last, since the settings are looked up by the title and the timer's refreshes work through
    // the gates connected above.
    view->start();
    return view;
}
