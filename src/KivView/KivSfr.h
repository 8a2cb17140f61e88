#pragma once
// The register window ("SFR", "REGISTERS"): a thin list over KivSfrModel. It shows the rows in their
// colours, turns keys, clicks and menu commands into the model's operations, opens the value editors
// and the dialogs, and receives KivRefreshMsg, KivUpdateMsg and the auto-refresh service's messages.

#include <QMenu>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "KivView/KivSfrModel.h"
#include "ui/CListViewEx.h"
#include "ui/Commands.h"
#include "ui/KeepsSettings.h"
#include "ui/MenuResource.h"
#include "ui/WindowTimers.h"
#include "ui/parts/KivTip.h"

class KivSfr : public ui::CListViewEx,
               public ui::CommandHandler,
               public AutoRefreshWindow,
               public ui::KeepsSettings,
               private KivSfrModel::Host {
public:
    static constexpr int cmdLoadSet = 32982, cmdSaveSet = 32983, cmdAutoLoad = 32993, cmdUpdateRecent = 32985,
                         cmdUpdateAny = 32986, cmdCompareRecent = 32988, cmdCompareAny = 32989,
                         cmdAdd = 32980, cmdDelete = 32786, cmdDeleteAll = 32891, cmdEditDefinition = 32935,
                         cmdEdit = 32796, cmdIncrement = 32975, cmdDecrement = 32976, cmdWrite = 33007,
                         cmdRead = 32933, cmdReadAll = 32934, cmdFrozen = 32981, cmdAutoRefresh = 32990,
                         cmdAddAll = 32890;
    enum Column { ColRegister = 0, ColValue = 1, ColAddress = 2, ColAttr = 3 };

    // The register-set file dialog: the chosen file and, when saving, the description typed; nothing when
    // cancelled. The shell supplies it.
    struct RegisterSetChoice {
        std::string file;
        std::string description;
    };
    using RegisterSetSelector = std::function<std::optional<RegisterSetChoice>(QWidget* parent, bool load)>;
    // "Edit register definition" on a row.
    using DefinitionEditor = std::function<void(KivSfr& window, int row)>;

    // A new window is this many widths of the digit 8 wide: its columns' 46 and a margin.
    static constexpr int initialWidthUnits = 48;

    explicit KivSfr(QWidget* parent = nullptr);
    ~KivSfr() override;
    // The register list, refresh settings and column widths, as the window writes them when it goes.
    void storeSettings() override;

    // The unit of the columns and of the window's first width: the width of "8" in the view's font.
    int digitWidth() const;
    int initialWidth() const { return initialWidthUnits * digitWidth(); }
    // The size the view needs to show every row and every column whole without scrolling.
    QSize contentSize() const;
    // Called after the rows were filled anew, when the view may need another size.
    void setContentChanged(std::function<void()> changed) { contentChanged_ = std::move(changed); }

    KivSfrModel& model() { return model_; }
    void setRegisterSetSelector(RegisterSetSelector selector) { selectRegisterSet_ = std::move(selector); }
    void setDefinitionEditor(DefinitionEditor editor) { editDefinition_ = std::move(editor); }
    // Reads the settings, starts the timer and runs the first refresh; after the gates are connected.
    void start();

    bool execute(int id) { return commands_.execute(id); }
    QAction* action(int id) const { return commands_.action(id); }
    QMenu& contextMenu();
    // The context menu (resource 114, its one sub-menu "Registers").
    static const ui::MenuResource& menuResource();
    bool onCommand(int id) override;
    void onUpdateCommand(ui::CommandUi& command) override;
    QString tipTextAt(const QPoint& point);
    // The list's texts of a row, for the window's users and tests.
    QString cellText(int row, int column) const;
    std::uint32_t cellColour(int row, int column) const;

    // AutoRefreshWindow: delivered at once.
    void sendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    void drawCellText(ui::Dc& dc, QTreeWidgetItem* item, int column, const QString& text, const QRect& rect,
                      int flags) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A tick of the refresh timer, or a refresh asked for by message.
    void tick();

    // KivSfrModel::Host
    void message(const std::string& text, const std::string& caption) override;
    bool askYesNo(const std::string& text, const std::string& caption) override;
    bool askOkCancel(const std::string& text, const std::string& caption) override;
    void beep() override;
    std::optional<EditorResult> editBits(const KivSfrElem& row, std::uint32_t value, int mode) override;
    std::optional<EntryResult> enterValue(const std::string& caption, const std::string& text) override;
    void addRegistersDialog() override;
    bool setClipboardText(const std::string& text, std::string& error) override;
    void rowsChanged() override;
    void titleChanged() override;
    void menuChanged() override;

    void fillRows();
    int rowOf(QTreeWidgetItem* item) const;
    // Each column at least as wide as its widest text; where the view is narrower than its columns, a
    // column that the user did not size gives up the room beyond its text.
    void fitColumns();
    void autoRefreshDialog();
    void selectAndLoad(int mode, const char* action);
    void saveSet();
    QWidget* titleWidget();

    KivSfrModel model_;
    ui::Commands commands_;
    QMenu menu_;
    ui::WindowTimers timers_;
    KivTip tip_;
    RegisterSetSelector selectRegisterSet_;
    DefinitionEditor editDefinition_;
    int editorX_ = 0, editorY_ = 0;
    bool started_ = false;
    bool starting_ = false;
    bool filling_ = false;
    std::array<bool, 4> userSized_{};
    std::function<void()> contentChanged_;
};

class KivTarget;

// A register window over the target's register symbols, evaluator, register definitions and auto-refresh
// client; without a target it stays empty. The caller starts it once it is placed.
KivSfr* createKivSfr(KivTarget* target, const std::string& title);
