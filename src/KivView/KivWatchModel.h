#pragma once
// The watch and locals windows without their window: a list of expressions kept in display order, each
// evaluated through the target's evaluator with its value, address and type; pointers, arrays and
// structures expanded into child entries right below their parent; values that changed since the last
// read marked red and failed reads grey. A locals window rebuilds the list from the frame's locals
// whenever the locals accessor's age moves. The window (KivWatchView) shows the rows and turns clicks,
// keys, drops and menu commands into these operations; dialogs and boxes go through the host.
//
//     KivWatchModel model(&host);
//     model.evalGate.connect(&eval);
//     model.insertExpression(0, "channels", -1, 0);
//     model.expandEntry(0);             // channels[0], channels[1]
//     model.refresh();                  // after a stop: read again, or rebuild the locals

#include "KivExpr/KivEval.h"
#include "KivExpr/KivExprItem.h"
#include "KivLo/KivLoCpu.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAcc.h"
#include "core/KivGate.h"
#include "platform/MessageSink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One entry of the list.
struct KivWatchViewExpr {
    explicit KivWatchViewExpr(KivGate<KivEval>* gate) : item(gate) {}

    KivExprItem item;
    // 0 new, 1 read and unchanged, 2 the last read failed (the previous value text kept), 3 changed.
    std::int32_t readState = 0;
    // 1 when some entry has this entry as parent.
    std::int32_t expanded = 0;
    KivExprValue value;
    // Index of the parent entry; -1 top level, -2 marked for removal.
    std::int32_t parent = -1;
    // 0 type dependent, 1 binary, 2 hexadecimal, 3 decimal.
    std::int32_t viewFormat = 0;
};

class KivWatchModel {
public:
    // What the model asks of its window. The defaults answer as a window nobody looks at: boxes through
    // the process's message sink, no range dialog, no wait dialog.
    class Host {
    public:
        virtual ~Host() = default;
        virtual int message(const platform::MessageRequest& request) {
            return platform::showMessage(request);
        }
        virtual void beep() {}
        // The expansion range dialog opened with from and to; false on Cancel.
        virtual bool askRange(std::int32_t& from, std::int32_t& to) {
            (void)from;
            (void)to;
            return false;
        }
        // The modeless wait dialog of a long expansion.
        virtual void openWait() {}
        virtual void setWaitText(const std::string& text) { (void)text; }
        virtual bool waitCancelled() { return false; }
        virtual void closeWait() {}
        // Rows: one inserted or removed at index, one to redraw, the list to show anew.
        virtual void rowInserted(int index) { (void)index; }
        virtual void rowRemoved(int index) { (void)index; }
        virtual void rowChanged(int index) { (void)index; }
        virtual void scrollTo(int index) { (void)index; }
        virtual void selectionChanged() {}
    };

    // Texts of the questions and messages.
    static constexpr const char* runAccessQuestion =
        "Are you sure?\nNOTE: Check 'Enable RUN access' in pop-up menu to avoid this question.";
    static constexpr const char* readingCaption = "Reading will stop CPU for a moment!";
    static constexpr const char* updatingCaption = "Updating will stop CPU for a moment!";
    // Colours of the value column, 0x00BBGGRR.
    static constexpr std::uint32_t greyColour = 0x7F7F7F;
    static constexpr std::uint32_t redColour = 0x0000FF;

    explicit KivWatchModel(Host* host = nullptr);
    ~KivWatchModel();
    KivWatchModel(const KivWatchModel&) = delete;
    KivWatchModel& operator=(const KivWatchModel&) = delete;

    KivGate<KivEval> evalGate{"KivWatchView-kivEval"};
    // Connected only for a locals window.
    KivGate<KivSymAcc> symAccGate{"KivWatchView-symAcc"};
    KivGate<KivLoCpu> cpuGate{"KivWatchView-symAcc"};

    // --- Settings -----------------------------------------------------------------------------------------
    void setTitle(const std::string& title) { title_ = title; }
    const std::string& title() const { return title_; }
    // Creation: "Access in RUN mode" and the stored entries.
    void readSettings();
    // Destruction.
    void writeSettings();

    // --- Entries and their tree ---------------------------------------------------------------------------
    int size() const { return int(exprs_.size()); }
    const KivWatchViewExpr& entry(int index) const { return *exprs_.at(std::size_t(index)); }
    void insertExpression(int index, const std::string& text, std::int32_t parent, std::int32_t viewFormat);
    void markSubtree(int index);
    void purgeMarked();
    // Parent links up to a top-level entry; a stored parent outside the list or a loop ends the walk.
    int getDepth(int index) const;
    void expandEntry(int index);
    void collapseEntry(int index);
    // A click on the row's image: kinds 2 to 5 collapse when expanded, else expand.
    void toggleEntry(int index);
    void readExpr(int index);
    void readAll();
    // With all, every entry; else the entry at index (the selected one when negative) and its subtree.
    void setViewFormat(std::int32_t format, bool all, int index);
    // Timer 1 and the refresh message.
    void refresh();
    void reloadLocals();
    // A locals window: its list is the frame's locals.
    bool listsLocals() const { return symAccGate.server() != nullptr; }
    // Runs the action, stopping a running CPU for it when the user agrees; false when the command was
    // abandoned (or, for a read, when there is no CPU layer).
    bool withCpuAccess(const char* caption, bool update, const std::function<void()>& action);

    // --- What a row shows
    // -----------------------------------------------------------------------------------
    std::string columnText(int row, int column) const;
    int image(int row) const;
    // 0 for the ordinary colour, else greyColour or redColour.
    std::uint32_t valueColour(int row) const;
    static bool hasChildren(std::uint32_t kind) { return kind >= 2 && kind <= 5; }

    // --- Selection and commands -------------------------------------------------------------------------
    int selected() const { return selected_; }
    void select(int row);
    // "&Add" after its dialog: an existing expression is selected instead of added twice.
    void addExpression(const std::string& text);
    void deleteSelected();
    void deleteAll();
    void readSelected();
    void readAllCommand();
    // The expression dialog of a double-click: a different text replaces the expression.
    void changeExpression(int row, const std::string& text);
    // Whether "&Edit" applies to the selected entry (else the window beeps before any dialog).
    bool canEditValue() const;
    // "&Edit" after its dialog: "<expression>=<entered text>".
    void editValue(const std::string& text);
    void write();
    // Increment (+1) and decrement (-1).
    void step(int delta);
    std::int32_t enableRunAccess() const { return enableRunAccess_; }
    // "Access in RUN mode": stays set where the CPU layer reads while running.
    void toggleRunAccess();
    bool runAccessChecked();

    // --- Drag and drop ------------------------------------------------------------------------------------
    // A text dropped on row (-1 or beyond the last row: below the rows). fromSelf is the row this window
    // drags, -1 for a text from elsewhere. The index where the text went, or -1 when nothing was inserted.
    int dropText(const std::string& text, int row, int fromSelf);
    // A drag of row r out of this window ended as a move; dropIndex is where a drop into this window put
    // the text (-1 none).
    void finishMove(int row, int dropIndex);

private:
    static std::uint32_t flagsOf(std::int32_t viewFormat);
    void recomputeExpanded();
    bool ruleOut(bool allowed);
    // The value read as a text to compute with: every bit of it, not the shown digits.
    static const std::string& exactValue(const KivExprItem& item);
    // Evaluates "<expression>=<right>" on a temporary item; 0 or -1 with its message.
    int assign(const KivWatchViewExpr& entry, const std::string& right, std::string* message);
    bool cpuFeatureRunAccess();

    Host defaultHost_;
    Host* host_;
    std::vector<std::unique_ptr<KivWatchViewExpr>> exprs_;
    std::string title_;
    std::uint32_t lastEvalAge_ = 0, lastSymAge_ = 0;
    std::int32_t enableRunAccess_ = 0;
    int selected_ = -1;
};
