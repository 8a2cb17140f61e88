#pragma once
// The register window without widgets: its rows of named target registers with their value, address and
// attribute texts, the refresh rules (timer ticks by data age, update codes, freezing, auto refresh), the
// commands on a row, the tool tips, the title, the settings and the register sets. The window over it
// shows the rows, asks the user through the host and forwards keys, clicks and menu commands.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivExpr/KivEval.h"
#include "KivSym/KivExprValue.h"
#include "KivSym/KivSymAccWithWrite.h"
#include "core/AutoRefresh.h"
#include "core/KivGate.h"
#include "interfaces/IRegManager.h"

// One row of the window.
struct KivSfrElem {
    // Bits of status.
    static constexpr std::uint32_t changed = 0x80000000u, notCurrent = 0x40000000, valid = 0x20000000,
                                   onDemand = 0x10000000, topBits = 0xF0000000u;

    std::string name;
    KivExprValue value;
    RegDef def;
    IRegManager* manager = nullptr;
    int regIndex = -1;
    std::uint32_t status = 0;
    std::string valueText, addressText, attrText;
};

class KivSfrModel {
public:
    // Refresh modes of refreshRow.
    enum RefreshMode { Compare = 0, TextOnly = 1, CompareWithOnDemand = 2 };
    // Codes of KivUpdateMsg.
    enum UpdateCode {
        UpdateRunning = 0,
        UpdateMyself = 1,
        UpdateGroup = 2,
        UpdateAll = 3,
        UpdateDefinition = 4,
        UpdateStopped = 5
    };
    // Register-set flags.
    static constexpr std::uint32_t rseAutoLoad = 0x1, rseLoaded = 0x2;

    // What the model asks of its window: boxes, dialogs, the clipboard and redraws.
    class Host {
    public:
        virtual ~Host() = default;
        virtual void message(const std::string& text, const std::string& caption) {
            (void)text, (void)caption;
        }
        virtual bool askYesNo(const std::string& text, const std::string& caption) {
            (void)text, (void)caption;
            return false;
        }
        virtual bool askOkCancel(const std::string& text, const std::string& caption) {
            (void)text, (void)caption;
            return false;
        }
        virtual void beep() {}
        // The bit-field editor on the value; nothing when it was cancelled. The mode in and out as the
        // editor defines it: 0 write and close, 1 write and open again, -1 switch to the entry dialog.
        struct EditorResult {
            std::string text;
            int mode = 0;
        };
        virtual std::optional<EditorResult> editBits(const KivSfrElem& row, std::uint32_t value, int mode) {
            (void)row, (void)value, (void)mode;
            return std::nullopt;
        }
        // The plain entry dialog: the text, and whether advanced editing was asked for.
        struct EntryResult {
            std::string text;
            bool advanced = false;
        };
        virtual std::optional<EntryResult> enterValue(const std::string& caption, const std::string& text) {
            (void)caption, (void)text;
            return std::nullopt;
        }
        virtual void addRegistersDialog() {}
        // False with the error text when the text could not be put on the clipboard.
        virtual bool setClipboardText(const std::string& text, std::string& error) {
            (void)text, (void)error;
            return true;
        }
        virtual void rowsChanged() {}
        virtual void titleChanged() {}
        virtual void menuChanged() {}
    };

    explicit KivSfrModel(Host* host = nullptr);
    ~KivSfrModel();
    KivSfrModel(const KivSfrModel&) = delete;
    KivSfrModel& operator=(const KivSfrModel&) = delete;

    KivGate<KivSymAccWithWrite> symAccGate{"KivSfr-kivSymAcc"};
    KivGate<KivEval> evalGate{"KivSfr-kivEval"};
    // The target's register manager. A target makes a new one each time it activates, so the window asks
    // for the current one whenever it needs it.
    using RegManagerSource = std::function<IRegManager*()>;
    void setRegManagerSource(RegManagerSource source) { regManagerSource_ = std::move(source); }
    void setRegManager(IRegManager* manager) {
        regManagerSource_ = [manager] { return manager; };
    }
    IRegManager* regManager() const { return regManagerSource_ ? regManagerSource_() : nullptr; }
    // The row's manager while it is still the target's current one, else null.
    IRegManager* managerOf(const KivSfrElem& row) const;
    // The target's auto-refresh client (which goes with the target's activation) and the window it sends
    // KivUpdateMsg to.
    using AutoRefreshSource = std::function<AutoRefreshClient*()>;
    void setAutoRefreshSource(AutoRefreshSource source, AutoRefreshWindow* window) {
        autoRefreshSource_ = std::move(source);
        autoRefreshWindow_ = window;
    }
    void setAutoRefresh(AutoRefreshClient* client, AutoRefreshWindow* window) {
        setAutoRefreshSource([client] { return client; }, window);
    }
    // The document title; the settings object and the title start with it.
    void setDocumentTitle(const std::string& title) { documentTitle_ = title; }

    // --- Rows ------------------------------------------------------------------------------------------
    const std::vector<KivSfrElem>& rows() const { return rows_; }
    int selected() const { return selected_; }
    void select(int row) { selected_ = row >= 0 && row < int(rows_.size()) ? row : -1; }
    int findRow(const std::string& name) const;
    int addRow(int position, const std::string& name);
    // ageLimit -1: no limit.
    int addOrUpdateRow(const std::string& name, std::int64_t ageLimit = -1);
    void refreshRow(int row, int mode);
    void refreshAll(int mode);
    void deleteRow();
    void deleteAll();
    void addAllRegisters();
    // The add-register dialog's action: shows the registers of the manager's indices.
    void showRegisters(const std::vector<int>& regIndices);
    void afterAddDialog();

    // --- Commands on the selected row ------------------------------------------------------------------
    void editRow();
    void writeRow();
    void stepRow(int delta);
    void readRow(); // Space and "Read": on-demand registers too
    void readAll();

    // --- Refresh ---------------------------------------------------------------------------------------
    void onTimer();
    void onUpdateMsg(std::uintptr_t code, std::intptr_t lParam);
    bool frozen() const { return frozen_; }
    void toggleFrozen();
    bool checkFrozen(const std::string& action);
    bool autoRefreshEnabled() const { return arEnabled_; }
    int autoRefreshMode() const { return arMode_; }
    std::uint32_t autoRefreshInterval() const { return arInterval_; }
    // What the auto-refresh dialog gave: the interval in seconds.
    void applyAutoRefresh(bool enabled, int mode, double seconds);
    static std::uint32_t intervalFromSeconds(double seconds);

    // --- Texts -----------------------------------------------------------------------------------------
    std::string title() const;
    std::string tipText(int row, int column) const; // columns: 0 register, 1 value, 2 address, 3 attr
    bool hasRows() const { return !rows_.empty(); }

    // --- Settings --------------------------------------------------------------------------------------
    // Reads what the window keeps; loads the register set when automatic loading is on, and runs the first
    // refresh. Column widths are the window's.
    void loadSettings();
    void saveSettings();
    std::string settingsObject() const;

    // --- Register sets ---------------------------------------------------------------------------------
    std::uint32_t rseFlags() const { return rseFlags_; }
    const std::string& rseFile() const { return rseFile_; }
    void setRseFile(const std::string& file) { rseFile_ = file; }
    const std::string& differences() const { return differences_; }
    bool loadRegisterSet(const std::string& file, int mode);
    // The file's text; the stamp is the local time of saving.
    std::string registerSetText(const std::string& description) const;
    bool saveRegisterSet(const std::string& file, const std::string& description);
    // Turning automatic loading on asks first.
    void toggleAutoLoad();
    // One entry of a register-set file in the current load mode; always goes on.
    bool registerSetEntry(int number, const std::string& name, const std::optional<std::string>& value);

    std::uint32_t lastAge() const { return lastAge_; }
    bool newWindow() const { return newWindow_; }
    // A window that a command opened in a run without a screen: a new one does not ask for its registers
    // with the add-register dialog, which nobody is there to answer.
    void openNoDialogs() { opensDialogs_ = false; }
    int editorMode() const { return editorMode_; }

private:
    // While one lives, the rows' and the menu's changes reach the window once, when the last one ends:
    // work on every row then costs the window one refill, not one per row.
    class Batch {
    public:
        explicit Batch(KivSfrModel& model) : model_(model) { ++model_.batch_; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        KivSfrModel& model_;
    };
    // The names as rows at the places the sorted list gives them, each shown afresh: one sort and one merge
    // however many there are.
    void addRows(const std::vector<std::string>& names);
    // A row of the register the accessor knows by the name; its columns are still empty.
    static std::optional<KivSfrElem> makeRow(KivSymAccWithWrite& acc, const std::string& name);
    void clearRseFlags();
    std::string readText(KivSfrElem& row, KivSymAccWithWrite& acc, bool& ok);
    bool writeText(KivSfrElem& row, const std::string& text);
    void fillColumns(KivSfrElem& row, KivSymAccWithWrite& acc);
    std::string attrText(const KivSfrElem& row) const;
    std::uint32_t computeMaxRegAge();
    void rowsChanged();
    void titleChanged();
    void menuChanged();
    void message(const std::string& text, const std::string& caption);

    Host* host_;
    Host defaultHost_;
    RegManagerSource regManagerSource_;
    AutoRefreshSource autoRefreshSource_;
    AutoRefreshWindow* autoRefreshWindow_ = nullptr;
    std::string documentTitle_;
    std::vector<KivSfrElem> rows_;
    int selected_ = -1;
    bool frozen_ = false;
    bool arEnabled_ = false;
    int arMode_ = 0;
    std::uint32_t arInterval_ = 1000;
    std::uint32_t rseFlags_ = 0;
    std::string rseFile_;
    int rseLoadMode_ = 0;
    std::string differences_;
    bool newWindow_ = false;
    bool opensDialogs_ = true;
    std::uint32_t lastAge_ = 0;
    std::uint32_t maxRegAge_ = 0;
    int editorMode_ = 0;
    KivServer* seenServer_ = nullptr;
    int batch_ = 0;
    bool rowsDirty_ = false, menuDirty_ = false;
};

// Parses a float text completely: optional blanks, a number, optional blanks; nothing else.
std::optional<double> parseRegisterFloat(const std::string& text);
