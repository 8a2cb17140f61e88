#pragma once
// A report list drawn row by row by the list itself: full-row selection, texts shortened with "..." to
// fit their column, and one overridable step, drawCellText, that every cell's text goes through, so that
// a window can draw some cells its own way.

#include "ui/Dc.h"

#include <QRect>
#include <QTreeWidget>
#include <cstdint>

namespace ui {

class CListViewEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListViewEx(QWidget* parent = nullptr);

    // True when the style changed.
    bool setFullRowSelect(bool on);
    bool isFullRowSelect() const { return fullRowSelect; }

    void setTextColor(std::uint32_t colour);
    void setTextBackColor(std::uint32_t colour);
    void setBackColor(std::uint32_t colour);

    // Keeps as many leading characters as fit together with "..." (at least one).
    static QString shortenText(const QFontMetrics& metrics, const QString& text, int width);

    // The text the cell of the top-level row shows: its own, shortened to what its column leaves room for.
    Q_INVOKABLE QString shownText(int row, int column) const;
    // The room a cell's text leaves on either side.
    static int textMargin(int column) { return column == 0 ? 2 : 6; }

    // Draws one row; called by the list's item delegate.
    void drawRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index);

protected:
    // flags are Qt alignment flags (always vertically centred, single line).
    virtual void drawCellText(Dc& dc, QTreeWidgetItem* item, int column, const QString& text,
                              const QRect& rect, int flags);

private:
    bool fullRowSelect = true;
    bool clientWidthSelect = true;
    std::uint32_t textColor;
    std::uint32_t textBackColor;
    std::uint32_t backColor;
};

} // namespace ui
