#pragma once
// What the "Target Selection" page shows and does, without its window: one row per target of the target
// manager (name, master or slave of a group, active or not), the buttons a row allows, the settings
// "LastActiveTarget" and "DoNotActivate", and adding, activating, deactivating, deleting and configuring
// targets. The page's window shows the rows and calls these operations.

#include <string>
#include <vector>

class KivSetupDialogs;
class KivSetupUi;
class KivTarget;

// What the page asks of the GUI manager and of the sheet that holds it; without them nothing happens.
class TargetSelectionHost {
public:
    virtual ~TargetSelectionHost() = default;
    // False when the GUI manager cannot be reached: then nothing is deactivated.
    virtual bool guiAvailable() { return true; }
    // Closes the windows whose names match the pattern ("T:*") without asking.
    virtual void closeWindows(const std::string& pattern) { (void)pattern; }
    virtual void openWindow(const std::string& name) { (void)name; }
    // The target's start-up macro list after an activation.
    virtual void prepareTargetMacro(const std::string& target) { (void)target; }
    // The main frame's list of active targets and its current target: the list is made again, with the
    // named target current when it is listed (else the one that was current, else the first).
    virtual void activeTargetsChanged(const std::string& current) { (void)current; }
    virtual void clearCurrentTarget() {}
    // Presses the OK button of the sheet that holds the page; false when the page knows no sheet.
    virtual bool pressSheetOk() { return false; }
};

struct TargetSelectionRow {
    std::string text;
    bool active = false;
    int slot = -1;
};

class TargetSelectionModel {
public:
    TargetSelectionModel(KivSetupDialogs& dialogs, KivSetupUi* ui, TargetSelectionHost& host);

    // Reads "DoNotActivate" and lists the targets.
    void create();
    // Rebuilds the rows and chooses the selected one, and has the main frame list the active targets
    // with `current` as its current target when it is listed; the number of rows.
    int refresh(const std::string& current = {});
    void selectRow(int row) { selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1; }
    void selectTargetRow(const std::string& name);

    const std::vector<TargetSelectionRow>& rows() const { return rows_; }
    int selected() const { return selected_; }

    struct Buttons {
        bool add = true;
        bool remove = false;
        bool activate = false;
        bool deactivate = false;
        bool configure = false;
        bool startup = false;
    };
    Buttons buttons() const;

    bool doNotActivate() const { return doNotActivate_; }
    void setDoNotActivate(bool on);

    // The operations on the selected row; a button with no row selected does nothing.
    void activate();
    void deactivate();
    void remove();
    void configure();
    void configureStartup();
    // "Add target...": the setup dialog, then a new target that is activated or removed again; true when
    // an active new target was added.
    bool add();

private:
    KivTarget* selectedTarget() const;
    bool activateTarget(KivTarget& target);
    void deactivateTarget(KivTarget& target);
    void deleteTarget(KivTarget& target, bool ask);

    KivSetupDialogs& dialogs_;
    KivSetupUi* ui_;
    TargetSelectionHost& host_;
    std::vector<TargetSelectionRow> rows_;
    int selected_ = -1;
    bool doNotActivate_ = false;
    bool firstActivation_ = true;
};
