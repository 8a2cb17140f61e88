#pragma once
// "Startup Configuration Selection": one of the board configurations shipped for the target's kind, a
// board of the user's own, or a start-up macro. StartupFileSelectModel decides; the dialog shows it.

#include <QDialog>

class StartupFileSelectModel;
class StartupSelectUi;
class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class CStartupFileSelect : public QDialog {
public:
    enum : int {
        IDD = 334,
        IDC_OWN = 1639,
        IDC_PREDEFINED = 1641,
        IDC_MACRO = 1640,
        IDC_TREE = 1395,
        IDC_FILE = 1210,
        IDC_ADVANCED = 1043,
        IDC_MACRO_EDIT = 1224,
        IDC_MACRO_BROWSE = 1318,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };
    // The item data role of a tree entry: its index among the configurations, -1 for a group node.
    static constexpr int IndexRole = Qt::UserRole + 1;

    // The model is opened by the caller; chooser answers the macro's "...".
    CStartupFileSelect(StartupFileSelectModel& model, StartupSelectUi& chooser, QWidget* parent = nullptr);

private:
    // The dialog's build, one group of controls per step.
    QButtonGroup* makeChoices();
    void makeFileControls();
    QPushButton* makeButtons();
    void layOut(QPushButton* cancel);
    void showModel();
    void connectChoicesAndTree(QButtonGroup* group);
    void connectMacroAndAdvanced();

    void fillTree();
    void showState();
    void onOk();

    StartupFileSelectModel& model_;
    StartupSelectUi& chooser_;
    QRadioButton* choices_[3];
    QTreeWidget* tree_;
    QLineEdit* file_;
    QLineEdit* macro_;
    QPushButton* browse_;
    QPushButton* advanced_;
    QPushButton* ok_;
};
