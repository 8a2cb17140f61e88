#pragma once
// The watch and locals windows: a thin report list over KivWatchModel. It shows the rows with their kind
// icons and coloured values, turns clicks, keys, drops and the "Watch" menu into the model's operations,
// and shows the dialogs and boxes the model asks for.

#include <QMenu>
#include <QPixmap>
#include <memory>
#include <string>
#include <vector>

#include "KivView/KivWatchModel.h"
#include "ui/CListViewEx.h"
#include "ui/Commands.h"
#include "ui/KeepsSettings.h"
#include "ui/MenuResource.h"
#include "ui/WindowTimers.h"

namespace ui {
class KivWaitDialog;
}

class KivWatchView : public ui::CListViewEx,
                     public ui::CommandHandler,
                     public ui::KeepsSettings,
                     private KivWatchModel::Host {
public:
    // Commands of the "Watch" menu.
    static constexpr int cmdAdd = 32836;
    static constexpr int cmdTypeDependent = 32953;
    static constexpr int cmdAllTypeDependent = 32960;
    static constexpr int cmdDecimal = 32954;
    static constexpr int cmdHex = 32955;
    static constexpr int cmdBin = 32956;
    static constexpr int cmdAllDecimal = 32957;
    static constexpr int cmdAllHex = 32958;
    static constexpr int cmdAllBin = 32959;
    static constexpr int cmdDelete = 32949;
    static constexpr int cmdDeleteAll = 32838;
    static constexpr int cmdRunAccess = 32962;
    static constexpr int cmdEdit = 32950;
    static constexpr int cmdIncrement = 32978;
    static constexpr int cmdDecrement = 32979;
    static constexpr int cmdWrite = 32951;
    static constexpr int cmdRead = 32948;
    static constexpr int cmdReadAll = 32947;
    // The width of a row's image: a click left of it expands or collapses.
    static constexpr int imageWidth = 16;

    explicit KivWatchView(QWidget* parent = nullptr);
    ~KivWatchView() override;
    // The expressions and their formats, as the window writes them when it goes.
    void storeSettings() override;

    KivWatchModel& model() { return model_; }
    // Reads the stored settings and starts the refresh timer (the window's creation).
    void start();
    bool execute(int id) { return commands_.execute(id); }
    // Brings the menu's enabled and checked states up to date, as opening it does.
    void updateCommands() { commands_.updateAll(); }
    QAction* action(int id) const { return commands_.action(id); }
    QMenu& contextMenu() { return menu_; }
    // The context menu (resource 132, its one sub-menu "Watch").
    static const ui::MenuResource& menuResource();
    int charWidth() const { return charWidth_; }
    // The text a drag of the row carries: its first column, indentation included.
    QString dragText(int row) const;
    // The colour the value cell of the row is drawn in, 0x00BBGGRR.
    std::uint32_t valueCellColour(int row) const;

    bool onCommand(int id) override;
    void onUpdateCommand(ui::CommandUi& command) override;

protected:
    void drawCellText(ui::Dc& dc, QTreeWidgetItem* item, int column, const QString& text, const QRect& rect,
                      int flags) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    // KivWatchModel::Host
    int message(const platform::MessageRequest& request) override;
    void beep() override;
    bool askRange(std::int32_t& from, std::int32_t& to) override;
    void openWait() override;
    void setWaitText(const std::string& text) override;
    bool waitCancelled() override;
    void closeWait() override;
    void rowInserted(int index) override;
    void rowRemoved(int index) override;
    void rowChanged(int index) override;
    void scrollTo(int index) override;
    void selectionChanged() override;

    void fill(int row);
    int rowAt(const QPoint& point) const;
    void addDialog();
    void editValueDialog();
    void setHighlight(int row);

    KivWatchModel model_;
    ui::Commands commands_;
    QMenu menu_;
    ui::WindowTimers timers_;
    std::vector<QPixmap> images_;
    std::unique_ptr<ui::KivWaitDialog> wait_;
    int charWidth_ = 8;
    bool started_ = false;
    bool syncing_ = false;
    int dropResultIndex_ = -1;
    int dragSourceIndex_ = -1;
    int dropHighlightIndex_ = -1;
};

class KivTarget;

// A watch window ("WATCH") or locals window ("LOCALS") over the target's evaluator and CPU layer, a
// locals window also over its locals accessor. Without a target the window stays empty.
KivWatchView* createWatchView(KivTarget* target, const std::string& kind, const std::string& title);
