#pragma once
// The "Target Selection" page of the "System Configuration" sheet: the targets of the target manager
// with their activation, and the buttons that add, delete, activate, deactivate and configure them.
// TargetSelectionModel decides; the page shows its rows and button states.

#include <QWidget>
#include <memory>

#include "TargetSelectionModel.h"

class QCheckBox;
class QDialog;
class QPushButton;
class QTreeWidget;

class KivPropertyTargetSelection : public QWidget {
public:
    enum : int {
        IDD = 203,
        IDC_TARGETS = 1405,
        IDC_ADD = 1065,
        IDC_DELETE = 1085,
        IDC_ACTIVATE = 1344,
        IDC_DEACTIVATE = 1099,
        IDC_CONFIGURE = 1104,
        IDC_STARTUP = 1106,
        IDC_DO_NOT_ACTIVATE = 1661,
    };
    // The item data role that holds a row's image: 0 inactive, 1 active.
    static constexpr int ImageRole = Qt::UserRole + 1;

    // host: the GUI manager's side (window closing, macros); null for none.
    explicit KivPropertyTargetSelection(TargetSelectionHost* host = nullptr, QWidget* parent = nullptr);
    ~KivPropertyTargetSelection() override;

    // The sheet whose OK an activation presses (a dialog is accepted, a window closed); null when the
    // page is not in one.
    void setSheet(QWidget* sheet) { sheet_ = sheet; }
    // Rebuilds the list, as when the page becomes active; the number of rows.
    int refreshTargetList();
    void selectTargetRow(const std::string& name);
    TargetSelectionModel& model() { return *model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    class SheetHost;
    void showRows();
    void showButtons();
    void run(void (TargetSelectionModel::*operation)());

    std::unique_ptr<SheetHost> sheetHost_;
    std::unique_ptr<TargetSelectionModel> model_;
    QWidget* sheet_ = nullptr;
    QTreeWidget* list_;
    QPushButton* buttons_[6];
    QCheckBox* doNotActivate_;
};
