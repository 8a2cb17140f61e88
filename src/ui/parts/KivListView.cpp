/*
 * Shows a long list of logical lines through a limited number of real tree items. In normal use
 * item i stands for line firstLogical_ + i, and the delegate paints a text made from that line
 * number instead of the item's own. The scroll bar's actions are turned into scroll codes for
 * onScroll, which either lets the bar move or shifts the lines under the items. While the thumb is
 * dragged the lines are spread in proportion over the items, and its release turns that back into
 * a fixed offset.
 */
#include "ui/parts/KivListView.h"

#include "ui/Colour.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimerEvent>
#include <algorithm>

namespace {

class OwnerDraw : public QStyledItemDelegate {
public:
    explicit OwnerDraw(KivListView* view) : QStyledItemDelegate(view), view_(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The base class is not called, so the text stored in the item does not appear; what shows
        // comes from drawItem.
        if (index.column() == 0)
            view_->drawItem(*painter, option, index.row());
    }

private:
    KivListView* view_;
};

void traceBox(QWidget* parent, const char* text) {
    platform::MessageRequest request;
    request.text = text;
    request.caption = "Trace";
    ui::messageBox(parent, request);
}

} // namespace

KivListView::KivListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // With scrolling by item the bar's value is the index of the top item, which topIndex and all
    // the sums in onScroll rely on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Editing starts only through editItem in mouseDoubleClickEvent.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegateForColumn(0, new OwnerDraw(this));
    const QFontMetrics metrics(font());
    charWidth = metrics.horizontalAdvance(QLatin1Char('|'));
    charHeight = metrics.height();
    commands_ = new ui::Commands(this, *this);
    commands_->add(cmdPaste, QStringLiteral("&Paste"));
    commands_->add(cmdCopy, QStringLiteral("&Copy"));
    commands_->add(cmdTest1, QStringLiteral("Test1"));
    commands_->add(cmdTest2, QStringLiteral("Test2"));
    commands_->add(cmdTest3, QStringLiteral("Test3"));
    setHeaderLabels({QStringLiteral("TStamp"), QStringLiteral("A2D"), QStringLiteral("SWO")});
    for (int c = 0; c < 3; ++c)
        header()->resizeSection(c, 100);
    connect(header(), &QHeaderView::sectionClicked, this, [this] { traceBox(this, "Column click"); });
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
        const int before = bar->value();
        ScrollCode code = Other;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = LineUp;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = LineDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = PageUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = PageDown;
            break;
        case QAbstractSlider::SliderMove:
            code = ThumbTrack;
            break;
        default:
            break;
        }
        const int requested = bar->sliderPosition();
        // Qt has moved the slider position by now but not the value, and takes the position over
        // as the value after this signal. Putting it back cancels the move. When onScroll does not
        // handle the action, the requested position is restored; a handled line step leaves the
        // bar where it was, as the items have moved instead.
        bar->setSliderPosition(before);
        if (!onScroll(code, requested))
            bar->setSliderPosition(requested);
        else if (bar->value() != before)
            bar->setSliderPosition(bar->value());
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this] { onScroll(EndScroll); });
    setLogicalCount(100);
    timer_ = startTimer(500);
}

int KivListView::topIndex() const {
    return verticalScrollBar()->value();
}

QString KivListView::displayText(int item) const {
    return QStringLiteral("User-owned \tTAB\tentry #%1").arg(item);
}

void KivListView::appendItem() {
    auto* item = new QTreeWidgetItem(this, QStringList{displayText(topLevelItemCount())});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

int KivListView::logicalOf(int item) const {
    const int count = topLevelItemCount();
    if (tracking && count > 0) {
        if (item == count - 1)
            return logicalCount_ - 1;
        return static_cast<int>(static_cast<long long>(item) * logicalCount_ / count);
    }
    return firstLogical_ + item;
}

void KivListView::setLogicalCount(int n) {
    while (topLevelItemCount() < n && topLevelItemCount() < maxItems)
        appendItem();
    // takeTopLevelItem only detaches the item and leaves it to the caller, so it has to be deleted
    // here.
    while (topLevelItemCount() > n)
        delete takeTopLevelItem(topLevelItemCount() - 1);
    logicalCount_ = n;
    const int count = topLevelItemCount();
    firstLogical_ =
        count == 0 ? 0 : static_cast<int>(static_cast<long long>(logicalCount_) * topIndex() / count);
    viewport()->update();
}

void KivListView::drawItem(QPainter& painter, const QStyleOptionViewItem& option, int item) {
    drawLogicalItem(painter, option, logicalOf(item), tracking);
}

void KivListView::drawLogicalItem(QPainter& painter, const QStyleOptionViewItem& option, int logical,
                                  bool isTracking) {
    const QString text = isTracking
                             ? QString::asprintf("%d %05d:", perPage_, logical)
                             : QString::asprintf("%d %05d: Owner-drawn item #%d", perPage_, logical, logical);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // The view goes on painting with the same painter, so the pen must be put back afterwards.
    painter.save();
    painter.setPen(ui::toQColor(selected ? 0x0000FF : 0xFF0000));
    painter.drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     text);
    painter.restore();
    // Keeps the text last painted for each row of the view.
    drawn_[option.index.row()] = text;
}

void KivListView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    const int rowHeight = topLevelItemCount() > 0 ? sizeHintForRow(0) : charHeight;
    // Counts whole rows only: 205 pixels with rows of 20 give 10. Both lower limits of 1 matter,
    // the inner one against division by zero and the outer one for a view lower than a row.
    perPage_ = std::max(1, viewport()->height() / std::max(1, rowHeight));
}

// Gives true when the lines were moved here and the bar's own step must not happen. visibleTop is
// the line in the top row; proportional is the line that the bar's position alone would suggest,
// 60 for item 20 with 300 lines on 100 items. Line steps compare the two to keep the bar roughly
// in step with the lines.
bool KivListView::onScroll(ScrollCode code, int thumb) {
    const int count = topLevelItemCount();
    const int top = topIndex();
    const int page = perPage_;
    const int visibleTop = firstLogical_ + top;
    const int proportional =
        count == 0 ? 0 : static_cast<int>(static_cast<long long>(logicalCount_) * top / count);
    switch (code) {
    case LineUp:
        // The lines shift under a resting bar when they are ahead of it or the bar is already at
        // the top; otherwise the bar itself takes the step.
        if ((visibleTop > proportional || top == 0) && visibleTop > 0 && count > 0) {
            // One item leaves at the end and one enters at the front, so the count is unchanged.
            // With firstLogical_ one lower, the remaining items keep their lines, and a selection
            // stays with its line.
            delete takeTopLevelItem(count - 1);
            insertTopLevelItem(0, new QTreeWidgetItem(QStringList{displayText(0)}));
            --firstLogical_;
            viewport()->update();
            return true;
        }
        return false;
    case LineDown:
        // The mirror of LineUp: count - page is the bar's lowest position, and the shift stops
        // once the last item stands for the last line.
        if ((visibleTop < proportional || top == count - page) && firstLogical_ + count < logicalCount_) {
            delete takeTopLevelItem(0);
            appendItem();
            ++firstLogical_;
            viewport()->update();
            return true;
        }
        return false;
    case PageUp: {
        // With an item for each line there is nothing to shift, and the bar pages by itself.
        if (logicalCount_ <= count)
            return false;
        const int newTop = std::max(0, visibleTop - page);
        const int itemTop =
            std::max(0, static_cast<int>(static_cast<long long>(count) * newTop / logicalCount_));
        firstLogical_ = newTop - itemTop;
        verticalScrollBar()->setValue(itemTop);
        viewport()->update();
        return true;
    }
    case PageDown: {
        if (logicalCount_ <= count)
            return false;
        const int newTop = std::min(visibleTop + page, logicalCount_ - page);
        const int itemTop =
            std::min(static_cast<int>(static_cast<long long>(count) * newTop / logicalCount_), count - page);
        firstLogical_ = newTop - itemTop;
        verticalScrollBar()->setValue(itemTop);
        viewport()->update();
        return true;
    }
    case ThumbTrack:
        // From here to EndScroll logicalOf spreads the lines in proportion. The false result lets
        // the thumb follow the mouse.
        tracking = true;
        thumbPosition = thumb;
        return false;
    case EndScroll:
        if (tracking && count > 0) {
            firstLogical_ = static_cast<int>(static_cast<long long>(logicalCount_) * thumbPosition / count) -
                            thumbPosition;
            if (thumbPosition == count - page || thumbPosition == count - page - 1)
                firstLogical_ = logicalCount_ - count;
            viewport()->update();
            tracking = false;
        }
        return false;
    default:
        return false;
    }
}

void KivListView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_) {
        if (channelPoll_)
            channelPoll_();
        return;
    }
    // The base class runs timers of its own, which have to get through.
    QTreeWidget::timerEvent(event);
}

void KivListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Remembered for mouseDoubleClickEvent, which looks up the item and places the cursor by
        // this point.
        clickX = event->position().toPoint().x();
        clickY = event->position().toPoint().y();
    } else if (event->button() == Qt::RightButton) {
        traceBox(this, "Rclick");
        // A right click ends here, so it does not change the selection.
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void KivListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(clickX, clickY);
    if (item == nullptr)
        return;
    editItem(item, 0);
    if (auto* editor = qobject_cast<QLineEdit*>(indexWidget(indexFromItem(item, 0)))) {
        // A rough cursor place at 8 pixels a character: a click at x = 80 puts it after the tenth
        // character.
        editor->setCursorPosition(clickX / 8);
    }
    (void)event;
}

// True means the command was dealt with. Paste and Copy give true even when no line edit inside
// this view has the focus, in which case they do nothing.
bool KivListView::onCommand(int id) {
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    const bool editing = editor != nullptr && isAncestorOf(editor);
    switch (id) {
    case cmdPaste:
        if (editing)
            editor->paste();
        return true;
    case cmdCopy:
        if (editing)
            editor->copy();
        return true;
    case cmdTest1:
    case cmdTest2:
    case cmdTest3:
        setLogicalCount(300);
        {
            // The new column goes in at position 1, ahead of the others.
            QStringList labels;
            for (int c = 0; c < columnCount(); ++c)
                labels << headerItem()->text(c);
            // Columns without a title are dropped from the list, so that the new label and the
            // others follow each other without gaps.
            labels.removeAll(QString());
            labels.insert(1, QStringLiteral("Column 1"));
            // Setting more labels than there are columns adds the missing column, so the first run
            // gives TStamp, Column 1, A2D and SWO.
            setHeaderLabels(labels);
            header()->resizeSection(1, 200);
        }
        // Shrinks the list again after the growth to 300, so both directions of setLogicalCount
        // are run and 50 lines remain.
        setLogicalCount(50);
        return true;
    default:
        return false;
    }
}
