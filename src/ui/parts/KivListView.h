#pragma once
// A report list that shows any number of logical rows while holding at most 100 items: item i shows the
// logical row firstLogical + i, and the view shifts that window itself when the user scrolls past its
// edge; while the thumb is dragged the items spread over the whole range. The "LIST" window kind.

#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <functional>
#include <map>

#include "ui/Commands.h"

class QLineEdit;

class KivListView : public QTreeWidget, public ui::CommandHandler {
public:
    static constexpr int maxItems = 100;
    enum ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbTrack, EndScroll, Other };
    // Edit's Paste and Copy act on the label being edited; the three test commands add a column.
    enum Command { cmdPaste = 57637, cmdCopy = 57634, cmdTest1 = 32771, cmdTest2 = 32772, cmdTest3 = 32773 };

    explicit KivListView(QWidget* parent = nullptr);

    virtual void drawItem(QPainter& painter, const QStyleOptionViewItem& option, int item);
    virtual void setLogicalCount(int n);
    virtual void drawLogicalItem(QPainter& painter, const QStyleOptionViewItem& option, int logical,
                                 bool tracking);

    // True when the view handled the step itself; false lets the list scroll on its own.
    bool onScroll(ScrollCode code, int thumb = 0);
    bool onCommand(int id) override;
    // The commands above, for the main window's Edit menu and the window's own menu.
    ui::Commands& commands() { return *commands_; }

    int logicalCount() const { return logicalCount_; }
    int itemCount() const { return topLevelItemCount(); }
    int firstLogical() const { return firstLogical_; }
    int perPage() const { return perPage_; }
    int topIndex() const;
    // The logical row item i shows now.
    int logicalOf(int item) const;
    // The texts the last paint drew, by item.
    const std::map<int, QString>& drawnTexts() const { return drawn_; }

    // Polled every half second while a channel module is loaded (it is loaded by the maintenance
    // commands, outside this window).
    void setChannelPoll(std::function<void()> poll) { channelPoll_ = std::move(poll); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString displayText(int item) const;
    void appendItem();

    int clickX = 0;
    int clickY = 0;
    int charWidth = 0;
    int charHeight = 0;
    bool tracking = false;
    int thumbPosition = 0;
    int logicalCount_ = 0;
    int firstLogical_ = 0;
    int perPage_ = 1;
    int timer_ = 0;
    std::function<void()> channelPoll_;
    std::map<int, QString> drawn_;
    ui::Commands* commands_ = nullptr;
};
