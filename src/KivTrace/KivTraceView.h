#pragma once
// The trace window's view: paints the page that its model reads from the window's cursor, one row per
// sample and one column per field, and turns scroll bar, keys and clicks into the model's requests.

#include <QAbstractScrollArea>
#include <QFont>
#include <QMenu>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KivTrace/KivTraceDoc.h"
#include "KivTrace/KivTraceViewModel.h"
#include "ui/Commands.h"
#include "ui/MenuResource.h"

namespace ui {
class Dc;
}

class KivTraceView : public QAbstractScrollArea, public ui::CommandHandler {
public:
    enum Command {
        ActivateCommand = 1567,
        DeactivateCommand = 1574,
        ClearCommand = 32974,
        FindNextCommand = 32859,
        FindPrevCommand = 32858,
        ShowBeginningCommand = 32964,
        ShowSourceCommand = 32876,
        FollowCodeFocusCommand = 32864,
        FollowTraceFocusCommand = 32865,
        AutoCodeFocusCommand = 32946,
        // Reading the trace by sample number and by condition.
        GoToSampleCommand = 32853,
        QueryCommand = 32857,
        TagCommand = 32860,
        FilterSetupCommand = 1068,
        FilterCommand = 32856,
        TagOnlyCommand = 32942,
        TagAndCommand = 32943,
        FilterOnlyCommand = 32944,
        FilterAndCommand = 32945,
        // In the context menu, handled elsewhere.
        ControlCommand = 32784,
        FieldsCommand = 32854,
        FontCommand = 32852,
    };
    // Puts the program's hot-key texts into a menu about to show; the program installs it (its hot-key
    // table lives in a higher layer).
    static void setMenuShortcutUpdater(std::function<void(QMenu*)> updater);
    static constexpr const char* headerTip = "Click to set display format for this column";
    // Sends one focus to the windows the pattern names, the sender left out; the program's GUI manager
    // stands behind it, and without one nothing is published.
    using FocusSink = std::function<void(const std::string& pattern, std::int32_t kind, std::uint32_t value,
                                         QWidget* sender)>;

    // Colours as 0x00BBGGRR.
    static constexpr std::uint32_t focusColour = 0x0000FFFF;
    static constexpr std::uint32_t endColour = 0x00FF7F7F;
    static constexpr std::uint32_t groupLineColour = 0x0000FF00;
    static constexpr std::uint32_t filterLineColour = 0x000000FF;
    static constexpr std::uint32_t greyColour = 0x00C0C0C0;
    static constexpr const char* endText = " ** end of trace ** ";

    // One cell as the last paint drew it, for the tooltips and the click mapping.
    struct Cell {
        std::int32_t row;
        std::int32_t column;
        QRect rect;
        std::string text;
    };

    explicit KivTraceView(std::unique_ptr<KivTraceDoc> document, QWidget* parent = nullptr);
    ~KivTraceView() override;

    KivTraceDoc& document() { return *document_; }
    KivTraceViewModel& model() { return model_; }
    void setFocusSink(FocusSink sink) { focusSink_ = std::move(sink); }
    // The frame shows the trace state again after Activate and after new data arrived.
    void setStatusListener(std::function<void()> listener) { statusListener_ = std::move(listener); }
    // Reads the settings, builds the columns and shows the trace's present state.
    void initialUpdate();
    // The refresh step of the view's timer; also run by Deactivate and Clear.
    void refresh();
    void drawPage(ui::Dc& dc, const QRect& client);
    bool onCommand(int id) override;
    void onUpdateCommand(ui::CommandUi& command) override;

    std::uint32_t windowColour() const;
    std::uint32_t tagColour() const;
    const std::vector<Cell>& drawnCells() const { return cells_; }
    // What the frame shows about the trace.
    KivTraceFrameStatus status();
    int lineHeight() const { return lineHeight_; }
    int firstRowY() const { return firstRowY_; }
    // Menu 134 ("Trace"), brought up to date as it is about to show.
    QMenu& contextMenu();
    // The context menu (resource 134, its one sub-menu "Trace").
    static const ui::MenuResource& menuResource();
    ui::Commands& commands() { return commands_; }
    // The column menu a header click pops up; its commands act on the clicked column.
    QMenu* columnMenu() const { return columnMenu_; }
    // The "Tag and Filter" items: the column menu's first submenu, popped up by a double-click on a number
    // or enumeration cell.
    QMenu* tagFilterMenu() const { return tagFilterMenu_; }
    // The header column at x, -1 outside every column.
    std::int32_t columnAt(int x) const;
    // "Fields...": the column dialog; returns once it closed.
    void editColumns();
    // "Font...": the font dialog; a font chosen with OK is kept in the settings.
    void chooseFont();
    // Takes a font as the font dialog's OK does.
    void applyFont(const QFont& font);
    const QFont& font() const { return font_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;

private:
    static std::function<void(QMenu*)>& menuShortcutUpdater();
    bool runCommand(int id);
    void recalcLayout();
    void updateScrollBar();
    void buildColumnMenu();
    void changed(bool repaint);
    // A click or a find publishes the sample too; the keys only the addresses.
    void publishFocus(bool withSample);
    // The model's flag a focus command switches, or null.
    bool* focusFlag(int id);
    // Go to sample, the query dialogs and the cell commands with their message boxes.
    void goToSample();
    void editQueries(bool filter);
    void tagOrFilterByValue(bool filter, bool andMode);
    void setupFailed(bool filter);
    void buildContextMenu();

    std::unique_ptr<KivTraceDoc> document_;
    KivTraceViewModel model_;
    QFont font_;
    int charWidth_ = 8;
    int lineHeight_ = 8;
    int firstRowY_ = 1;
    int timer_ = 0;
    bool settingScroll_ = false;
    std::vector<Cell> cells_;
    FocusSink focusSink_;
    ui::Commands commands_;
    QMenu* contextMenu_ = nullptr;
    std::function<void()> statusListener_;
    ui::Commands* columnCommands_ = nullptr;
    QMenu* columnMenu_ = nullptr;
    QMenu* tagFilterMenu_ = nullptr;
};
