#pragma once
// The module browser: a panel at the left edge of the MDI area listing the current target's modules,
// which opens the chosen one in a source window. There is at most one; the GUI manager's kind "MODULE"
// makes it, the main frame hands it every change of the current target, and it closes itself when the
// last target goes.

#include <QDialog>
#include <functional>
#include <string>

#include "shell/KivModuleList.h"

class KivGuiManager;
class KivTarget;
class KivComboBoxHist;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;

class KivModuleView : public QDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_LIST = 1058,
        IDC_MODE = 1682,
        IDC_MODE2 = 1684,
        IDC_FILTER = 1266,
        IDC_FILTER2 = 1267,
        IDC_COUNT = 1209,
        IDC_COUNT2 = 1210,
    };

    explicit KivModuleView(QWidget* parent);
    ~KivModuleView() override;

    // Once the panel has its target: histories, recent list and width from the settings store, then the
    // first fill.
    void initialise();
    // The panel follows the target (empty: none, which closes it). notify asks for a refill.
    void setTarget(const std::string& target, bool notify);
    const std::string& target() const { return panelTarget_; }
    // Refills unless the target is the one listed and its symbols are no newer.
    void refresh();
    void refill();
    // The selection's module when name is empty; shows it in a source window of the target.
    void openModule(const std::string& name = {});
    // Runs a command of the list's popup menu.
    void runMenuCommand(int command);
    // The popup menu for a press on item (-1: below the last one); the caller shows and deletes it.
    QMenu* buildMenu(int item);
    void closePanel();

    const KivModuleList& model() const { return model_; }
    int barWidth() const { return barWidth_; }

    // How the panel reaches a target by name: the program's target manager, held for the call. An empty
    // lookup brings that one back.
    using TargetLookup =
        std::function<void(const std::string& name, const std::function<void(KivTarget*)>& use)>;
    static void setTargetLookup(TargetLookup lookup);

    // The main frame's current target changed (empty: no target is left).
    static void followCurrentTarget(const std::string& target);

protected:
    bool event(QEvent* event) override;
    void reject() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void withStore(const std::function<void(KivConfig*)>& use);
    // The full name of the selected module; empty without a selection.
    std::string selectedName() const;
    void showSelectionName();
    void setPanelWidth(int width);

    QComboBox* mode_ = nullptr;
    QComboBox* mode2_ = nullptr;
    QListWidget* list_ = nullptr;
    KivComboBoxHist* filter_ = nullptr;
    KivComboBoxHist* filter2_ = nullptr;
    QLineEdit* count_ = nullptr;
    std::string panelTarget_;
    KivModuleList model_;
    int barWidth_ = -1;
    bool closing_ = false;
    bool sizing_ = false;
};

// Gives the kind "MODULE" its handler: the panel for the current target, or the focus when it is open.
void registerModuleBrowser(KivGuiManager& manager);
