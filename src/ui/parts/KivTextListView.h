#pragma once
// The window of a text list: one record per row from the list's current position down, in a fixed-pitch
// font; scrolling moves the list, and a one-second tick redraws when the list's content has aged.
// Whoever opens the window connects listGate to the list's server.

#include "core/KivGate.h"
#include "ui/Commands.h"
#include "ui/parts/KivTextList.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QMenu>

class KivTextListView : public QAbstractScrollArea, public ui::CommandHandler {
public:
    enum ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbPosition, EndScroll, Other };

    explicit KivTextListView(QWidget* parent = nullptr);
    ~KivTextListView();

    KivGate<KivTextList> listGate{"KivTextListView-kivTextList"};

    void layout();
    void refreshIfAged();
    void onScroll(ScrollCode code, int trackPosition = 0);
    bool onCommand(int id) override;

    int rowCount() const { return rows; }
    const QFont& viewFont() const { return font_; }
    ui::Commands& commands() { return commands_; }
    QMenu* contextMenu() { return popupMenu; }
    // What the last paint drew, row by row.
    const QStringList& paintedRows() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool stepDown(int distance);
    void chooseFont();
    void gotoRecord();
    void enterCommand();

    QMenu* popupMenu;
    QFont font_;
    std::uint32_t textColor = 0xFF0000;
    int charWidth = 8;
    int charHeight = 15;
    int caretColumn = 0;
    int caretRow = 0;
    int rows = 0;
    unsigned lastAge = 0;
    KivServer* lastServer_ = nullptr;
    int timer_ = 0;
    ui::Commands commands_;
    QStringList painted_;
};
