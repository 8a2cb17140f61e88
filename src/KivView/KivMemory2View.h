#pragma once
// The memory window: a thin view over KivMemoryModel. It measures its font into character cells, paints
// the model's lines in their colours, turns keys, clicks, the wheel, the scroll bar, drops and menu
// commands into the model's operations, and shows its messages and dialogs.

#include <QFont>
#include <QMenu>
#include <QPoint>
#include <QScrollBar>
#include <QWidget>
#include <memory>

#include "KivView/KivMemoryModel.h"
#include "ui/Commands.h"
#include "ui/LogFont.h"
#include "ui/MenuResource.h"
#include "ui/TextCellSelection.h"
#include "ui/WindowTimers.h"
#include "ui/parts/KivTip.h"

class KivMemory2View : public QWidget, public ui::CommandHandler, private KivMemoryModel::Host {
public:
    // Commands of the window's menu.
    static constexpr int cmdViewAtAddress = 32965;
    static constexpr int cmdFormat = 32804;
    static constexpr int cmdTipAddress = 32966;
    static constexpr int cmdTipData = 32967;
    static constexpr int cmdReRead = 32916;
    static constexpr int cmdFollowDataFocus = 32866;
    static constexpr int cmdFont = 32805;
    static constexpr int cmdCopy = 57634;
    static constexpr int cmdPaste = 57637;
    static constexpr int cmdFirst = 32906;
    static constexpr int cmdLast = 32907;
    static constexpr int cmdAppended = 3000;
    static constexpr int cmdKeepMemorySpace = 3100;

    explicit KivMemory2View(QWidget* parent = nullptr);
    ~KivMemory2View() override;

    KivMemoryModel& model() { return model_; }
    // Runs a command as the menu would; false when it is disabled or unknown.
    bool execute(int id) { return commands_.execute(id); }
    QAction* action(int id) const { return commands_.action(id); }
    // The context menu with its appended entries, brought up to date.
    QMenu& contextMenu();
    // The context menu (resource 124, its one sub-menu "Memory"); the memory spaces are appended at run time.
    static const ui::MenuResource& menuResource();
    int charWidth() const { return charWidth_; }
    int lineHeight() const { return lineHeight_; }
    bool onCommand(int id) override;
    void onUpdateCommand(ui::CommandUi& command) override;
    // The text the tool tip shows for a point of the window.
    QString tipTextAt(const QPoint& point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    // KivMemoryModel::Host
    void message(const std::string& text, const std::string& caption) override;
    void linesChanged(bool erase) override;
    void caretChanged() override;
    void scrollChanged() override;
    void titleChanged() override;
    void menuChanged() override;

    void firstUpdate();
    void measure();
    void layOut(bool forceRead);
    void onScroll(int action);
    void copySelection();
    void pasteClipboard();
    void formatDialog();
    void chooseFont();
    void viewAtAddressDialog();
    // The frame around the view shows the title when there is one.
    QWidget* titleWidget();

    KivMemoryModel model_;
    ui::Commands commands_;
    QMenu menu_;
    QMenu* popup_ = nullptr;
    std::vector<QAction*> appended_;
    QScrollBar* scrollBar_;
    ui::WindowTimers timers_;
    ui::TextCellSelection selection_;
    int selectionOrigin_ = 0;
    KivTip tip_;
    ui::LogFont logFont_ = ui::makeCourierLogFont();
    QFont font_;
    int charWidth_ = 6;
    int lineHeight_ = 10;
    bool updated_ = false;
    bool settingScroll_ = false;
};

class KivTarget;

// A memory window ("MEMORY2", "MEMORY", "MEMORY2186") or stack window ("STACK") over the target's
// servers: its universe, evaluator, CPU layer and emulator target; the target's default data space; for
// a stack window the stack description of the target's CPU family. Without a target the window stays
// empty, on space 6.
KivMemory2View* createMemory2View(KivTarget* target, const std::string& kind, const std::string& title);
