/*
 * Draws a report list cell by cell: the delegate's paint calls drawRow, which fills the
 * background, picks the colours, shortens the text and passes it to the overridable drawCellText.
 * The size hint, the drawing and shownText all take their margins from textMargin, so a change
 * there keeps them in step.
 */
#include "ui/CListViewEx.h"

#include "ui/Colour.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace ui {

namespace {

class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(CListViewEx* list) : QStyledItemDelegate(list), list_(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        list_->drawRow(*painter, option, index);
    }
    // As wide as the row's drawing needs the text to show whole, with the room it leaves either side.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The base class supplies the height; only the width is replaced. A text 50 pixels wide
        // asks for 54 in column 0 and 62 elsewhere, which leaves exactly 50 after the margins, so
        // shortenText does not cut it.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        size.setWidth(option.fontMetrics.horizontalAdvance(text) +
                      2 * CListViewEx::textMargin(index.column()));
        return size;
    }

private:
    CListViewEx* list_;
};

} // namespace

CListViewEx::CListViewEx(QWidget* parent)
    : QTreeWidget(parent), textColor(fromQColor(palette().color(QPalette::Text))),
      textBackColor(fromQColor(palette().color(QPalette::Base))),
      backColor(fromQColor(palette().color(QPalette::Base))) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemDelegate(new RowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

bool CListViewEx::setFullRowSelect(bool on) {
    if (on == fullRowSelect)
        return false;
    fullRowSelect = on;
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    viewport()->update();
    return true;
}

void CListViewEx::setTextColor(std::uint32_t colour) {
    textColor = colour;
    // This colour is not part of the palette, so the repaint has to be requested here.
    viewport()->update();
}

void CListViewEx::setTextBackColor(std::uint32_t colour) {
    textBackColor = colour;
    viewport()->update();
}

void CListViewEx::setBackColor(std::uint32_t colour) {
    backColor = colour;
    // The palette's base colour fills the area outside the cells; the cells themselves are filled
    // with textBackColor.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, toQColor(colour));
    setPalette(colours);
}

// Drops characters from the end until the rest fits with the dots. At 10 pixels for each character
// and dot, "abcdefgh" in 65 pixels becomes "abc...", which takes 60. At least one character is
// kept even when that is wider than the column, so "W" can become "W...".
QString CListViewEx::shortenText(const QFontMetrics& metrics, const QString& text, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    int keep = static_cast<int>(text.size()) - 1;
    while (keep > 1 && metrics.horizontalAdvance(text.left(keep) + dots) > width)
        --keep;
    return text.left(keep < 1 ? 1 : keep) + dots;
}

QString CListViewEx::shownText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr)
        return {};
    return shortenText(fontMetrics(), item->text(column), columnWidth(column) - 2 * textMargin(column));
}

// Runs once for each cell, with the index naming the column. The background is filled before the
// text, which is drawn transparently over it.
void CListViewEx::drawRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    QTreeWidgetItem* item = itemFromIndex(index);
    if (item == nullptr)
        return;
    const int column = index.column();
    const bool highlighted = (option.state & QStyle::State_Selected) != 0;
    Dc dc(painter);
    const QRect cell = option.rect;
    dc.fillRect(cell, highlighted ? fromQColor(palette().color(QPalette::Highlight)) : textBackColor);
    dc.setTextColour(highlighted ? fromQColor(palette().color(QPalette::HighlightedText)) : textColor);
    dc.setBkMode(BkMode::Transparent);

    const int margin = textMargin(column);
    const QRect textRect = cell.adjusted(margin, 0, -margin, 0);
    const QString text = item->text(column);
    const QString shown = shortenText(painter.fontMetrics(), text, textRect.width());
    int align = Qt::AlignLeft;
    // The first column and shortened texts stay left-aligned; only a text shown whole in a later
    // column follows its item's own alignment.
    if (column > 0 && shown == text) {
        const int format = item->textAlignment(column) & Qt::AlignHorizontal_Mask;
        if (format & Qt::AlignRight)
            align = Qt::AlignRight;
        else if (format & Qt::AlignHCenter)
            align = Qt::AlignHCenter;
    }
    drawCellText(dc, item, column, shown, textRect, align | Qt::AlignVCenter | Qt::TextSingleLine);
    // Drawn in column 0 alone, so a focused row does not get a frame in each column. The rectangle
    // is one pixel smaller because drawRect's outline extends one pixel past the given width and
    // height.
    if (column == 0 && (option.state & QStyle::State_HasFocus) && hasFocus()) {
        painter.save();
        painter.setPen(Qt::DotLine);
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        painter.restore();
    }
}

// An override receives the text already shortened and finds the colour for the cell's selection
// state in dc. Saving and restoring the painter keeps the pen from leaking into later drawing.
void CListViewEx::drawCellText(Dc& dc, QTreeWidgetItem*, int, const QString& text, const QRect& rect,
                               int flags) {
    dc.painter().save();
    dc.painter().setPen(toQColor(dc.textColour()));
    dc.painter().drawText(rect, flags, text);
    dc.painter().restore();
}

} // namespace ui
