/*
 * Shows the trace as a table under a header row, and turns keys, mouse, menus and messages into
 * calls on model_, which holds the focus, columns, queries and flags. initialUpdate has to follow
 * construction: it loads the settings, lays out the rows and starts the timer. From then on
 * refresh brings in new data on each tick, input handlers change the model and hand its answer to
 * changed, and paintEvent asks the model for one page and draws it. The trace cursor and the
 * configuration are reached through short-lived keys, and the code copes with a key that gives no
 * access. Focus changes made by the user go out through focusSink_.
 */
#include "KivTrace/KivTraceView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QTimerEvent>
#include <QToolTip>
#include <algorithm>

#include "KivTrace/KivTraceQueryDlg.h"
#include "KivTrace/KivTraceViewFieldDlg.h"
#include "KivTrace/KivTraceWaitDialog.h"
#include "core/KivConfig.h"
#include "core/KivMessages.h"
#include "core/KivProcessGates.h"
#include "ui/Accelerators.h"
#include "ui/Colour.h"
#include "ui/Dc.h"
#include "ui/LogFont.h"
#include "ui/RegisteredMessages.h"
#include "ui/Responder.h"
#include "ui/TextLineHeight.h"
#include "ui/parts/KivEntryDlg.h"

namespace {

constexpr int refreshPeriodMs = 1000;
constexpr std::uint32_t black = 0x00000000;
constexpr std::uint32_t white = 0x00FFFFFF;

// Packs a colour with red in the lowest byte, the order ui::Dc is given here: pure red becomes
// 0x000000FF, pure blue 0x00FF0000. Alpha is dropped.
std::uint32_t bgrOf(const QColor& colour) {
    return static_cast<std::uint32_t>(colour.red()) | static_cast<std::uint32_t>(colour.green()) << 8 |
           static_cast<std::uint32_t>(colour.blue()) << 16;
}

// The inverse of bgrOf, needed where QPainter is used directly; the top byte is ignored.
QColor qColourOf(std::uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

} // namespace

// The model is built from document_ rather than from the parameter, which has already been moved
// from. document_ must therefore be initialized before model_.
KivTraceView::KivTraceView(std::unique_ptr<KivTraceDoc> document, QWidget* parent)
    : QAbstractScrollArea(parent), document_(std::move(document)), model_(document_->cursorGate),
      commands_(this, *this) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    font_ = ui::makeCourierLogFont().toQFont();
    // Must come before buildColumnMenu, which inserts the tagFilterMenu_ created here.
    buildContextMenu();
    buildColumnMenu();
    installTraceWaitDialog();
}

void KivTraceView::buildColumnMenu() {
    struct Item {
        int id; // 0: a separator
        const char* text;
    };
    static constexpr Item items[] = {
        {traceColumnDefault, "Default"},
        {traceColumnBinary, "&Binary"},
        {traceColumnUnsigned, "&Unsigned decimal"},
        {traceColumnSigned, "&Signed decimal"},
        {traceColumnHex, "&Hex"},
        {0, nullptr},
        {traceColumnAbsolute, "Absolute"},
        {traceColumnRelative, "Relative"},
        {traceColumnDelta, "Delta"},
        {0, nullptr},
        {traceColumnCycles, "CPU cycles"},
        {traceColumnNsec, "nsec"},
        {traceColumnUsec, "usec"},
        {traceColumnMsec, "msec"},
        {traceColumnSec, "sec"},
    };
    // Column commands have their own command set but the same handler, so their ids also arrive in
    // onCommand and are picked up by the default branch of runCommand.
    columnCommands_ = new ui::Commands(this, *this);
    columnMenu_ = new QMenu(this);
    columnMenu_->addMenu(tagFilterMenu_);
    columnMenu_->addSeparator();
    for (const Item& item : items) {
        if (item.id == 0)
            columnMenu_->addSeparator();
        else
            columnMenu_->addAction(columnCommands_->add(item.id, QString::fromLatin1(item.text)));
    }
    columnCommands_->watchMenu(columnMenu_);
}

// Walks the header summing widths, each column owning its left edge but not its right. With widths
// 50 and 80, x = 49 is in the first column, 50 in the second, and 130 gives -1. The result is the
// item's own column number, not its position in the header.
std::int32_t KivTraceView::columnAt(int x) const {
    int left = 0;
    for (const KivTraceHeaderItem& item : model_.header) {
        if (x >= left && x < left + item.width)
            return item.column;
        left += item.width;
    }
    return -1;
}

// Settings are stored under the document's title, the same name initialUpdate loads them by.
// Without access to the configuration they are not stored.
KivTraceView::~KivTraceView() {
    if (KivKey<KivConfig> config{kivConfigGate})
        model_.storeSettings(*config, document_->title());
}

void KivTraceView::initialUpdate() {
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::array<std::uint8_t, ui::LogFont::size> bytes{};
        // If no font can be read, the Courier font chosen in the constructor stays.
        if (config->readBytes(1, document_->title().c_str(), "Font", bytes.data(), ui::LogFont::size))
            font_ = ui::LogFont::fromBytes(bytes).toQFont();
        model_.rebuild();
        model_.loadSettings(*config, document_->title());
        model_.rebuild();
    }
    // The first refresh builds the columns and the condition lists from the record.
    timer_ = startTimer(refreshPeriodMs);
    // Runs after the font is settled, because row height and row count come from its metrics, and
    // before the first refresh, which then works with the real number of rows.
    recalcLayout();
    refresh();
    viewport()->update();
}

void KivTraceView::recalcLayout() {
    const QFontMetrics metrics(font_);
    // Averaging over five of the widest letters evens out rounding; the lower limit of 1 keeps the
    // width usable for a degenerate font.
    charWidth_ = std::max(1, metrics.horizontalAdvance(QStringLiteral("WWWWW")) / 5);
    lineHeight_ = ui::textLineHeight(metrics) + 1;
    firstRowY_ = lineHeight_ + 1; // the header row
    // Header texts get at least half a scroll bar thumb per character.
    model_.setMetrics({charWidth_, style()->pixelMetric(QStyle::PM_ScrollBarExtent) * 4 / 8});
    // Only whole rows count. With a line height of 16 the header takes 17 pixels, and a viewport
    // 337 high gives (337 - 17) / 16 = 20 rows; at 350 it is still 20.
    model_.resizeRows((viewport()->height() - firstRowY_) / lineHeight_);
    updateScrollBar();
}

void KivTraceView::updateScrollBar() {
    // Changing the range or value can make Qt call scrollContentsBy. The flag marks such moves as
    // the view's own, so they aren't taken for scrolling by the user and sent back to the model.
    settingScroll_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, model_.scrollMaximum());
    bar->setPageStep(std::max(1, model_.visibleRows));
    bar->setValue(model_.scrollValue());
    settingScroll_ = false;
}

// The usual end of a model change: callers pass on whether the model asked for a repaint, but the
// scroll bar is brought into line either way, since range or position may have moved without
// visible rows changing.
void KivTraceView::changed(bool repaint) {
    updateScrollBar();
    if (repaint)
        viewport()->update();
}

// Runs on the timer, on a refresh message and after Deactivate and Clear. A tick that neither
// rebuilt the columns nor found growth costs no repaint and no call to the status listener.
void KivTraceView::refresh() {
    bool rebuilt = false;
    {
        // The inner block lets go of the configuration before refreshStep and the listener run.
        // Without a key the model is given null and still rebuilds from the record.
        KivKey<KivConfig> config{kivConfigGate};
        rebuilt = model_.rebuildFromRecord(config ? config.get() : nullptr, document_->title());
    }
    const bool grown = model_.refreshStep();
    changed(grown || rebuilt);
    if ((grown || rebuilt) && statusListener_)
        statusListener_();
}

// Without access to the cursor the status is worked out from null, so callers get a result in both
// cases.
KivTraceFrameStatus KivTraceView::status() {
    KivKey<KivTraceCursor> cursor{document_->cursorGate};
    return traceFrameStatus(cursor ? cursor.get() : nullptr);
}

std::uint32_t KivTraceView::windowColour() const {
    return bgrOf(palette().color(QPalette::Base));
}

std::uint32_t KivTraceView::tagColour() const {
    const std::uint32_t light = bgrOf(palette().color(QPalette::Light));
    return light == windowColour() ? white : light;
}

void KivTraceView::drawPage(ui::Dc& dc, const QRect& client) {
    // The cell list describes the page drawn last, so it starts empty on each paint and stays
    // empty when a message replaces the rows.
    cells_.clear();
    const std::uint32_t window = windowColour();
    const std::uint32_t tag = tagColour();
    // The old font, colours and background mode are kept so that the Dc goes back to the caller as
    // it came.
    const QFont oldFont = dc.setFont(font_);
    const std::uint32_t oldBk = dc.setBkColour(window);
    const std::uint32_t oldText = dc.setTextColour(black);
    const ui::BkMode oldMode = dc.setBkMode(ui::BkMode::Transparent);
    QPainter& painter = dc.painter();
    // QRect's bottom is the last pixel inside, hence the + 1: a client 337 high has bottom 336,
    // and with the rows starting at 17 that leaves 320 pixels. The limit at 0 covers a viewport
    // shorter than the header.
    const QRect rect(client.left(), firstRowY_, client.width(),
                     std::max(0, client.bottom() - firstRowY_ + 1));

    dc.fillRect(QRect(client.left(), 0, client.width(), firstRowY_),
                bgrOf(palette().color(QPalette::Button)));
    {
        // Starts at 0 and adds the same widths as columnAt, so a click lands in the column drawn
        // under it. The rows below use the same origin.
        int x = 0;
        for (const KivTraceHeaderItem& item : model_.header) {
            painter.drawText(QRect(x + 2, 0, item.width - 2, firstRowY_ - 1),
                             Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
            x += item.width;
        }
    }

    const KivTraceViewModel::Page page = model_.paint();
    // changed only schedules another paint through update, so this doesn't recurse; the page
    // already fetched is still drawn now.
    if (page.repaint)
        changed(true);
    if (!page.message.empty()) {
        dc.fillRect(rect, window);
        painter.drawText(rect, Qt::AlignCenter, QString::fromStdString(page.message));
    } else {
        int y = firstRowY_;
        for (std::size_t r = 0; r < page.rows.size(); ++r, y += lineHeight_) {
            const KivTraceViewModel::Row& row = page.rows[r];
            const QRect rowRect(rect.left(), y, rect.width(), lineHeight_);
            // A row that is both focused and tagged shows both colours: the tag colour fills it
            // first, then the focus colour covers all but one pixel at the top and bottom. For a
            // 16-pixel row that leaves 14 pixels of focus colour.
            if (row.focus) {
                QRect fill = rowRect;
                if (row.tagged) {
                    dc.fillRect(rowRect, tag);
                    fill.adjust(0, 1, 0, -1);
                }
                dc.fillRect(fill, focusColour);
            } else
                dc.fillRect(rowRect, row.tagged ? tag : window);
            int x = 0;
            // Cells and header items may differ in number; the smaller count keeps both lookups
            // within bounds.
            const std::size_t cellCount = std::min(row.cells.size(), model_.header.size());
            for (std::size_t c = 0; c < cellCount; ++c) {
                // The last column's text may use the room the row has beyond the column (a source line is
                // longer than its field's width); the others keep their widths.
                const int width = c + 1 == cellCount ? std::max(model_.header[c].width, rect.right() + 1 - x)
                                                     : model_.header[c].width;
                // The cell is the whole row: a cell drawn inside it would cut the glyphs' lowest ink.
                const QRect cell(x, y, width, lineHeight_);
                // A row may carry fewer alignments than cells, and the cells without one are
                // centred.
                const Qt::Alignment across = row.align.size() > c && row.align[c] == KivTraceCellAlign::Left
                                                 ? Qt::AlignLeft
                                                 : Qt::AlignHCenter;
                // Set again for every cell because the separator lines below leave their own
                // colour in the painter.
                painter.setPen(qColourOf(black));
                painter.drawText(cell, across | Qt::AlignTop | Qt::TextExpandTabs,
                                 QString::fromStdString(row.cells[c]));
                cells_.push_back(
                    {static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), cell, row.cells[c]});
                x += width;
            }
            // Separators are drawn after the cells, on the row's top edge, so the row's fill can't
            // cover them. When both apply, the dotted filter line goes on top and the group line
            // shows through its gaps.
            if (row.groupLine) {
                painter.setPen(QPen(qColourOf(groupLineColour), 1));
                painter.drawLine(rect.left(), y, rect.right(), y);
            }
            if (row.filterGap) {
                painter.setPen(QPen(qColourOf(filterLineColour), 1, Qt::DotLine));
                painter.drawLine(rect.left(), y, rect.right(), y);
            }
        }
        // After the loop y is the first pixel below the last row. The unused area turns grey
        // there, and at the end of the trace its first line is painted over with the end marker,
        // so the fill has to come first.
        if (page.rows.size() < static_cast<std::size_t>(std::max(0, model_.visibleRows)) || page.endOfTrace) {
            dc.fillRect(QRect(rect.left(), y, rect.width(), rect.bottom() - y + 1), greyColour);
            if (page.endOfTrace) {
                const QRect endRow(rect.left(), y, rect.width(), lineHeight_);
                dc.fillRect(endRow, endColour);
                painter.setPen(qColourOf(black));
                painter.drawText(endRow, Qt::AlignCenter, QString::fromLatin1(endText));
            }
        }
    }
    dc.setBkMode(oldMode);
    dc.setTextColour(oldText);
    dc.setBkColour(oldBk);
    dc.setFont(oldFont);
}

void KivTraceView::paintEvent(QPaintEvent*) {
    ui::Dc dc(viewport());
    drawPage(dc, viewport()->rect());
}

// A new height changes how many rows fit, so the layout is worked out again before repainting.
void KivTraceView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    recalcLayout();
    viewport()->update();
}

// Replaces the base class's pixel scrolling: the bar stands for a position in the trace, and the
// model decides which samples are shown.
void KivTraceView::scrollContentsBy(int, int) {
    if (settingScroll_)
        return;
    // Only the request that moved the bar is known here: a release or a line or page step all end in
    // the position, which is mapped back to a sample index.
    KivTraceIndex first = 0;
    KivTraceIndex last = 0;
    {
        KivKey<KivTraceCursor> cursor{document_->cursorGate};
        // With no cursor or no range there is nothing to map the position to, so the view stays as
        // it is.
        if (!cursor || !cursor->getRange(&first, &last))
            return;
    }
    changed(model_.thumbReleased(traceScrollIndex(verticalScrollBar()->value(), first, last)));
}

void KivTraceView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_PageUp:
        changed(model_.pageUp());
        break;
    case Qt::Key_PageDown:
        changed(model_.pageDown());
        break;
    case Qt::Key_Home:
    case Qt::Key_End: {
        // The focus jumps to the first or last sample: the code windows follow it, as they follow Up
        // and Down.
        const KivTraceIndex before = model_.focusIndex;
        changed(event->key() == Qt::Key_Home ? model_.top() : model_.bottom());
        if (model_.focusIndex != before)
            publishFocus(false);
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The focus functions answer whether anything changed, so Up and Down repaint and publish
        // only then.
        if (event->key() == Qt::Key_Up ? model_.focusUp() : model_.focusDown()) {
            changed(true);
            publishFocus(false);
        }
        break;
    // Swallowed on purpose of the control flow: these keys do nothing here, and leaving the switch
    // without calling the base class keeps it from scrolling on them.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
        break;
    default:
        // Printable characters are swallowed too, unless they belong to a menu key; keys with no
        // printable text go on to the base class.
        if (event->text().isEmpty() || !event->text().at(0).isPrint() || ui::isMenuKey(*event))
            QAbstractScrollArea::keyPressEvent(event);
    }
}

void KivTraceView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && at.y() < firstRowY_) {
        // A header click chooses the column the format commands act on.
        model_.clickedColumn = columnAt(at.x());
        // A click to the right of the last column stores -1 and opens no menu.
        if (model_.clickedColumn >= 0)
            columnMenu_->popup(viewport()->mapToGlobal(at));
    } else if (event->button() == Qt::LeftButton) {
        model_.clickedColumn = columnAt(at.x());
        // With rows starting at 17 and 16 high, y = 50 gives 33 / 16 = 2, the third row. The
        // column can be -1 here, beyond the last column.
        model_.click((at.y() - firstRowY_) / lineHeight_, model_.clickedColumn);
        changed(true);
        publishFocus(true);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void KivTraceView::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu().popup(event->globalPos());
}

void KivTraceView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click has chosen the focus sample and the column.
    const QPoint at = event->position().toPoint();
    // Only a left double-click on the rows asks the model for a field kind; the header and other
    // buttons give 0.
    const std::uint32_t kind =
        event->button() == Qt::LeftButton && at.y() >= firstRowY_ ? model_.clickedKind() : 0;
    switch (kind) {
    case KivTraceField::TimeStamp: {
        // clickedColumn serves as an index here, so this case depends on clickedKind reporting a
        // time stamp only for a real column. Each double-click moves that column on to the mode
        // traceNextTimeMode returns.
        const KivTraceFormatChange change =
            traceNextTimeMode(model_.columnFormat[static_cast<std::size_t>(model_.clickedColumn)]);
        model_.setColumnFormat(model_.clickedColumn, change.mask, change.value);
        viewport()->update();
        return;
    }
    case KivTraceField::SampleNumber:
        goToSample();
        return;
    case KivTraceField::Hex:
    case KivTraceField::Enumeration:
        // The cell's value as a tag or filter condition.
        tagFilterMenu_->popup(viewport()->mapToGlobal(at));
        return;
    case KivTraceField::Nothing: // a text field
        return;
    default:
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
}

void KivTraceView::chooseFont() {
    bool ok = false;
    const QFont chosen =
        QFontDialog::getFont(&ok, font_, this, QStringLiteral("Font"),
                             QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
    if (ok)
        applyFont(chosen);
}

// The view uses the font as it comes back from LogFont, the form that is stored, so it looks the
// same after initialUpdate reads it again. The layout must follow, since the new font changes row
// height and count.
void KivTraceView::applyFont(const QFont& font) {
    const ui::LogFont description = ui::LogFont::fromQFont(font);
    font_ = description.toQFont();
    if (KivKey<KivConfig> config{kivConfigGate}) {
        const auto bytes = description.toBytes();
        config->writeBytes(1, document_->title().c_str(), "Font", bytes.data(), ui::LogFont::size);
    }
    recalcLayout();
    viewport()->update();
}

void KivTraceView::editColumns() {
    KivTraceFieldList list;
    {
        // The key is held only while the list loads; the dialog works on that copy, so the cursor
        // isn't kept locked while the user edits.
        KivKey<KivTraceCursor> cursor{document_->cursorGate};
        list.load(cursor ? cursor.get() : nullptr, model_.header);
    }
    KivTraceViewFieldDlg dialog(std::move(list), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A new list starts every column at its default format.
    model_.setColumns(dialog.list().fields(), true);
    viewport()->update();
}

// Tool tips arrive as viewport events. One is shown only over a header column and hidden
// elsewhere, and the event counts as handled in both cases.
bool KivTraceView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (help->pos().y() < firstRowY_ && columnAt(help->pos().x()) >= 0)
            QToolTip::showText(help->globalPos(), QString::fromLatin1(headerTip), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Handled means the id was recognised, not that something changed: a cancelled dialog also calls
// the listener.
bool KivTraceView::onCommand(int id) {
    const bool handled = runCommand(id);
    // The trace bar's buttons show what the command changed.
    if (handled && statusListener_)
        statusListener_();
    return handled;
}

bool KivTraceView::runCommand(int id) {
    switch (id) {
    case ActivateCommand:
        model_.setActive(true);
        viewport()->update();
        return true;
    case DeactivateCommand:
        model_.setActive(false);
        refresh();
        viewport()->update();
        return true;
    case ClearCommand:
        model_.clear();
        refresh();
        viewport()->update();
        return true;
    case FindNextCommand:
    case FindPrevCommand:
        // The temporary key is gone once the condition has been evaluated, so the search doesn't
        // run with this key held. Without a cursor the command ends quietly, with no beep.
        if (!KivKey<KivTraceCursor>{document_->cursorGate})
            return true;
        // A hit moves the focus, which is published with the sample; a miss leaves the display
        // alone and beeps.
        if (id == FindNextCommand ? model_.findNext() : model_.findPrev()) {
            changed(true);
            publishFocus(true);
        } else
            QApplication::beep();
        return true;
    case ShowBeginningCommand:
        // The menu entry shows the opposite of this flag: it is checked while refreshOnBottom is
        // false.
        model_.refreshOnBottom = !model_.refreshOnBottom;
        return true;
    case ShowSourceCommand:
        model_.showSource = !model_.showSource;
        viewport()->update();
        return true;
    case GoToSampleCommand:
        goToSample();
        return true;
    case QueryCommand:
    case FilterSetupCommand:
        editQueries(id == FilterSetupCommand);
        return true;
    case TagCommand:
        model_.tagOn = !model_.tagOn;
        viewport()->update();
        return true;
    case FilterCommand:
        // A failed setup is reported, but the view is repainted all the same, so it shows whatever
        // state the model ended in.
        if (!model_.switchFilter())
            setupFailed(true);
        changed(true);
        return true;
    case TagOnlyCommand:
    case TagAndCommand:
    case FilterOnlyCommand:
    case FilterAndCommand:
        // Four ids become two independent choices: TagAndCommand gives false and true,
        // FilterOnlyCommand true and false.
        tagOrFilterByValue(id == FilterOnlyCommand || id == FilterAndCommand,
                           id == TagAndCommand || id == FilterAndCommand);
        return true;
    // The comparison with this matters when the view is itself the top-level window: forwarding
    // would then call this method again without end.
    case ControlCommand:
        // The application opens the bus events window; the view only offers the command.
        if (auto* application = dynamic_cast<ui::CommandHandler*>(window());
            application != nullptr && application != this)
            return application->onCommand(id);
        return false;
    case FieldsCommand:
        editColumns();
        return true;
    case FontCommand:
        chooseFont();
        return true;
    default:
        // Column formats are tried before the focus flags. An id neither of them knows returns
        // false, which tells the caller that the view didn't handle it.
        if (model_.columnCommand(id)) {
            viewport()->update();
            return true;
        }
        if (bool* flag = focusFlag(id)) {
            *flag = !*flag;
            return true;
        }
        return false;
    }
}

void KivTraceView::onUpdateCommand(ui::CommandUi& command) {
    // Access is tested once and the key dropped at once; the cases below use only the result.
    const bool connected = static_cast<bool>(KivKey<KivTraceCursor>{document_->cursorGate});
    switch (command.id()) {
    case ActivateCommand:
        command.enable(connected && !model_.isActive());
        break;
    case DeactivateCommand:
        command.enable(model_.isActive());
        break;
    case ClearCommand:
        command.enable(model_.canClear());
        break;
    case ShowBeginningCommand:
        command.setCheck(!model_.refreshOnBottom);
        break;
    case ShowSourceCommand:
        command.setCheck(model_.showSource);
        break;
    case GoToSampleCommand:
    case QueryCommand:
    case FilterSetupCommand:
        command.enable(connected);
        break;
    case TagCommand:
        command.setCheck(model_.tagOn);
        command.setText(QString::fromLatin1(model_.tagOn ? "Tag (ON)" : "Tag (OFF)"));
        break;
    case FilterCommand:
        command.setCheck(model_.filterOn);
        command.setText(QString::fromLatin1(model_.filterOn ? "Filter (ON)" : "Filter (OFF)"));
        break;
    case TagOnlyCommand:
    case TagAndCommand:
    case FilterOnlyCommand:
    case FilterAndCommand: {
        // The model decides both whether the cell can be used and what the entry says; without a
        // text the entry keeps its present one.
        const KivTraceViewModel::CellItem item =
            model_.tagFilterItem(command.id() == FilterOnlyCommand || command.id() == FilterAndCommand,
                                 command.id() == TagAndCommand || command.id() == FilterAndCommand);
        command.enable(item.enabled);
        if (item.text)
            command.setText(QString::fromStdString(*item.text));
        break;
    }
    case ControlCommand:
        if (auto* application = dynamic_cast<ui::CommandHandler*>(window());
            application != nullptr && application != this)
            application->onUpdateCommand(command);
        else
            command.enable(false);
        break;
    case FieldsCommand:
    case FontCommand:
        break;
    default:
        // The two locals are filled in by the model and count only if it knows the id; other
        // commands are left untouched.
        if (const bool* flag = focusFlag(command.id()))
            command.setCheck(*flag);
        else if (bool enabled = false, checked = false;
                 model_.columnCommandState(command.id(), enabled, checked)) {
            command.enable(enabled);
            command.setCheck(checked);
        }
        break;
    }
}

// One resource shared by all views, built on first use. The Trace menu has to stay its first
// entry, because buildContextMenu takes the items from front().
const ui::MenuResource& KivTraceView::menuResource() {
    static const ui::MenuResource resource = {{"Trace",
                                               {{ActivateCommand, "Activate"},
                                                {DeactivateCommand, "Deactivate"},
                                                {ClearCommand, "Clear"},
                                                {ControlCommand, "Control ..."},
                                                {},
                                                {GoToSampleCommand, "Go to sample..."},
                                                {FieldsCommand, "Fields ..."},
                                                {},
                                                {QueryCommand, "Query ..."},
                                                {TagCommand, "Tag matching samples"},
                                                {FindPrevCommand, "Find prev."},
                                                {FindNextCommand, "Find next"},
                                                {},
                                                {FilterSetupCommand, "Filter setup..."},
                                                {FilterCommand, "Filter"},
                                                {},
                                                {FollowCodeFocusCommand, "Follow code focus"},
                                                {FollowTraceFocusCommand, "Follow trace focus"},
                                                {AutoCodeFocusCommand, "Automatic Code Focus"},
                                                {ShowBeginningCommand, "Show beginning of trace"},
                                                {ShowSourceCommand, "Show source code"},
                                                {},
                                                {FontCommand, "Font..."}}}};
    return resource;
}

void KivTraceView::buildContextMenu() {
    contextMenu_ = new QMenu(QStringLiteral("Trace"), this);
    // Each entry is created through commands_, which ties its id to this view's handler.
    ui::loadMenu(*contextMenu_, menuResource().front().items,
                 [this](int id, const QString& text) { return commands_.add(id, text); });
    // The cell commands: the column menu's "Tag and Filter" submenu, also popped up by a double-click.
    tagFilterMenu_ = new QMenu(QStringLiteral("Tag and Filter"), this);
    tagFilterMenu_->addAction(commands_.add(TagOnlyCommand, QStringLiteral("Tag only")));
    tagFilterMenu_->addAction(commands_.add(TagAndCommand, QStringLiteral("Tag and")));
    tagFilterMenu_->addAction(commands_.add(FilterOnlyCommand, QStringLiteral("Filter only")));
    tagFilterMenu_->addAction(commands_.add(FilterAndCommand, QStringLiteral("Filter and")));
    commands_.watchMenu(tagFilterMenu_);
}

// A static inside the function, so all views share one updater; it is empty until
// setMenuShortcutUpdater is called.
std::function<void(QMenu*)>& KivTraceView::menuShortcutUpdater() {
    static std::function<void(QMenu*)> updater;
    return updater;
}

void KivTraceView::setMenuShortcutUpdater(std::function<void(QMenu*)> updater) {
    menuShortcutUpdater() = std::move(updater);
}

QMenu& KivTraceView::contextMenu() {
    // States and texts are updated first, so the shortcut updater works on final wording such as
    // "Tag (ON)".
    commands_.updateAll();
    if (menuShortcutUpdater())
        menuShortcutUpdater()(contextMenu_);
    return *contextMenu_;
}

void KivTraceView::goToSample() {
    if (!KivKey<KivTraceCursor>{document_->cursorGate})
        return;
    KivEntryDlg dialog(176, this, "Sample");
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    // Text the model can't resolve is shown back to the user in the warning, and the view isn't
    // repainted.
    if (!model_.goToSample(dialog.text)) {
        ui::messageBox(this, {dialog.text, "Unknown address!", platform::MessageButtons::Ok,
                              platform::MessageIcon::Warning});
        return;
    }
    changed(true);
}

// The filter argument picks the title, the query to edit and the failure message together. The
// dialog is handed the gate itself, and this method's own key is already gone when it opens.
void KivTraceView::editQueries(bool filter) {
    if (!KivKey<KivTraceCursor>{document_->cursorGate})
        return;
    KivTraceQueryDlg dialog(this, filter ? "Trace filter query" : "Trace search query",
                            filter ? model_.filterQuery : model_.searchQuery, document_->cursorGate);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    if (!model_.queriesEdited(filter, dialog.entries()))
        setupFailed(filter);
    changed(true);
}

void KivTraceView::tagOrFilterByValue(bool filter, bool andMode) {
    // Only a negative result means failure; zero counts as success.
    if (model_.tagOrFilterByValue(filter, andMode) < 0)
        setupFailed(filter);
    changed(true);
}

void KivTraceView::setupFailed(bool filter) {
    ui::messageBox(this, {filter ? "Trace filter setup failed" : "Trace search setup failed", "Error",
                          platform::MessageButtons::Ok, platform::MessageIcon::Warning});
}

// Returns the flag's address so that runCommand can flip it and onUpdateCommand can show it from a
// single mapping; null means the id is no focus flag.
bool* KivTraceView::focusFlag(int id) {
    switch (id) {
    case FollowCodeFocusCommand:
        return &model_.codeFocus;
    case FollowTraceFocusCommand:
        return &model_.traceFocus;
    case AutoCodeFocusCommand:
        return &model_.autoCodeFocus;
    default:
        return nullptr;
    }
}

// Handles the registered messages. A number of 0 means there is none to match, and the tests
// against 0 keep an event of type 0 from being taken for one. The casts rely on these types being
// sent as ui::MessageEvent.
bool KivTraceView::event(QEvent* event) {
    // A refresh request is one more tick of the view's timer.
    if (KivRefreshMsg != 0 && int(event->type()) == int(KivRefreshMsg)) {
        refresh();
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    // Answered with 0 but otherwise without effect on the view.
    if (KivReconfigureMsg != 0 && int(event->type()) == int(KivReconfigureMsg)) {
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    if (GuiFocus != 0 && int(event->type()) == int(GuiFocus)) {
        auto* message = static_cast<ui::MessageEvent*>(event);
        // Addresses travel as signed numbers: taken back at their 32 bits.
        if (model_.followFocus(static_cast<std::int32_t>(message->wParam()),
                               static_cast<std::uint32_t>(message->lParam())))
            changed(true);
        message->setResult(0);
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// The document's title gives the pattern the sink receives with each focus value, and this is
// passed along as the origin. Clicks and searches ask for the sample as well, keyboard moves
// don't.
void KivTraceView::publishFocus(bool withSample) {
    if (!focusSink_)
        return;
    const std::string pattern = traceFocusPattern(document_->title());
    for (const KivTraceFocus& focus : model_.focusPublication(withSample))
        focusSink_(pattern, focus.kind, focus.value, this);
}

void KivTraceView::timerEvent(QTimerEvent* event) {
    // Only the view's own timer refreshes; other timer events belong to the base class.
    if (event->timerId() == timer_)
        refresh();
    else
        QAbstractScrollArea::timerEvent(event);
}
