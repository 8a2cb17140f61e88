#pragma once
// The source window: a thin view over KivCodeViewModel. It measures its font into character cells,
// runs the window timer, paints the model's rows through the window layer's device context, and turns
// the menu's commands into the model's operations and the dialogs they need. While open it is one of its
// target's source windows.

#include <QFont>
#include <QMenu>
#include <QScrollBar>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "KivCode/KivCodeAsmMenu.h"
#include "KivCode/KivCodeBreakpoints.h"
#include "KivCode/KivCodeViewInput.h"
#include "KivCode/KivCodeViewModel.h"
#include "SourceFile/SourceViewList.h"
#include "ui/Commands.h"
#include "ui/LogFont.h"
#include "ui/MenuResource.h"
#include "ui/WindowTimers.h"

class KivDataSrcCache;
class KivTarget;

class KivCodeView : public QWidget,
                    public ui::CommandHandler,
                    public SourceView,
                    private KivCodeViewModel::Host,
                    private KivCodeBreakpoints::Host {
public:
    static constexpr int cmdSource = 32830;
    static constexpr int cmdMixed = 32831;
    static constexpr int cmdDisassembly = 32832;
    static constexpr int cmdStickWithModule = 33012;
    static constexpr int cmdTabWidth = 32871;
    static constexpr int cmdFont = 32805;
    static constexpr int cmdColors = 33003;
    static constexpr int cmdMarkExecuted = 32994;
    static constexpr int cmdMarkNotExecuted = 32995;
    static constexpr int cmdMarkOnlyCode = 32997;
    static constexpr int cmdSyncOnLabels = 32971;
    static constexpr int cmdSetPcAtCursor = 32961;
    static constexpr int cmdGoToCursor = 32834;
    static constexpr int cmdClearAllBreakpoints = 32918;
    static constexpr int cmdToggleBreakpoint = 32833;
    static constexpr int cmdEditBreakpoint = 32963;
    static constexpr int cmdViewAtPc = 32869;
    static constexpr int cmdFollowPc = 32843;
    static constexpr int cmdDClickGoTill = 32970;
    static constexpr int cmdViewModule = 32870;
    static constexpr int cmdEditCurrentFile = 32905;
    static constexpr int cmdCoverageControl = 32996;

    explicit KivCodeView(QWidget* parent = nullptr);
    ~KivCodeView() override;

    KivCodeViewModel& model() { return model_; }
    KivCodeBreakpoints& breakpoints() { return breakpoints_; }
    KivCodeViewInput& input() { return *input_; }
    // Runs a command as the menu would; false when it is disabled or unknown.
    bool execute(int id) { return commands_.execute(id); }
    QAction* action(int id) const { return commands_.action(id); }
    // The Assembler submenu, null until a paint found two or more instruction sets.
    QMenu* assemblerMenu() const { return assemblerMenu_; }
    QMenu& contextMenu();
    // The context menu (resource 129, its one sub-menu "Source"); the assembler's sub-menu is added at
    // run time.
    static const ui::MenuResource& menuResource();
    bool onCommand(int id) override;
    void onUpdateCommand(ui::CommandUi& command) override;
    // One step of the window timer, as the timer or the refresh message runs it.
    void timerStep();
    const ui::LogFont& logFont() const { return logFont_; }
    int charWidth() const { return model_.charWidth; }
    int lineHeight() const { return model_.lineHeight; }

    // SourceView
    std::string getSourceFileName() const override;
    bool showSourceLine(const std::string& file, int line) override;

    // Takes the target's servers and joins its source windows; with a "-file" argument opens that file.
    void placeOnTarget(KivTarget* target);
    void setArguments(const std::vector<std::string>& argv) { argv_ = argv; }

    // Loads the code windows' colours from the colour registry into the model.
    static void loadColours(KivCodeViewModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // KivCodeViewModel::Host
    void invalidate(bool erase) override;
    void message(const std::string& text, const std::string& caption) override;
    bool confirm(const std::string& text, const std::string& caption) override;
    void showFrame(bool top) override;
    void titleChanged() override;

    // KivCodeBreakpoints::Host
    int messageBox(const platform::MessageRequest& request) override;
    bool editAttributes(KivBrkAttrEditModel& dialog) override;
    void breakpointsShown() override { update(); }

    // The row under a point, and whether the point is in the margin.
    int rowAt(const QPoint& at) const;
    bool inMargin(const QPoint& at) const;
    void buildContextMenu();
    // Once, at the first paint that finds the target offering two or more instruction sets.
    void buildAssemblerMenu();
    void openCoverageWindow();
    bool breakpointCommand(int id);
    bool updateBreakpointCommand(ui::CommandUi& command);
    void editCurrentFile();
    void viewModule();

    void firstUpdate();
    void readSettings();
    void writeSettings();
    void measure();
    void layOut();
    void setScrollBars();
    void tabWidthDialog();
    void chooseFont();
    void editColours();
    QWidget* titleWidget();
    std::string settingsObject() const { return model_.documentName(); }

    KivCodeViewModel model_;
    KivCodeBreakpoints breakpoints_{model_, this};
    KivCodeAsmMenu asmMenu_{model_, this};
    ui::Commands commands_;
    QMenu menu_;
    QMenu* popup_ = nullptr;
    QMenu* assemblerMenu_ = nullptr;
    QScrollBar* verticalBar_;
    QScrollBar* horizontalBar_;
    ui::WindowTimers timers_;
    ui::LogFont logFont_ = ui::makeCourierLogFont();
    QFont font_;
    bool updated_ = false;
    bool settingScroll_ = false;
    std::vector<std::string> argv_;
    KivCodeViewInput* input_ = nullptr;
    // The window's own cache in front of the target's code memory; it goes before the model, whose data
    // gate it answers.
    std::unique_ptr<KivDataSrcCache> cache_;
};

// A source window over the target's servers (null: an empty window), named by the GUI manager's title.
KivCodeView* createCodeView(KivTarget* target, const std::string& title,
                            const std::vector<std::string>& argv);
