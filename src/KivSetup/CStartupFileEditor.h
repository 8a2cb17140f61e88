#pragma once
// "Configuration file management": a start-up configuration file shown as a tree of sections and their
// lines, edited with a few generators (reset, DEF file, start-up macro, windows to restore) and moves,
// and saved. StartupCfgFile holds the file and its rules; the window shows it.

#include <QDialog>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "StartupCfgFile.h"

class StartupTarget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CStartupFileEditor : public QDialog {
public:
    enum : int {
        IDD = 102,
        IDC_TREE = 1001,
        IDC_FILE = 1020,
        IDC_BROWSE = 1018,
        IDC_TITLE = 1014,
        IDC_EXPANDED = 1615,
        IDC_RESET = 1046,
        IDC_UP = 1003,
        IDC_DOWN = 1005,
        IDC_DEL = 1008,
        IDC_NEW = 1091,
        IDC_ADD_DEF = 1079,
        IDC_MACRO = 1097,
        IDC_WINDOWS = 1103,
        IDC_SAVE_AS = 1040,
        IDC_CLEAR_HIST = 1081,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };

    // What the editor reaches outside itself; tests give their own.
    struct Services {
        std::function<std::tm()> now;
        // Open and save dialogs, the DEF file and macro choosers and the window selection: true with an
        // answer.
        std::function<bool(std::string& path)> chooseOpen;
        std::function<bool(std::string& path)> chooseSave;
        std::function<bool(std::string& file)> chooseDefFile;
        std::function<bool(const std::string& initial, std::string& chosen)> chooseMacro;
        std::function<bool(std::vector<std::string>& windows)> chooseWindows;
        // Whether the settings store holds a window placement for the object ("T:source.1").
        std::function<bool(const std::string& object)> hasPlacement;
        std::string programFolder;
        std::string startFolder;
    };

    // target: whose "ConfigFile" OK sets and whose windows "Windows ..." lists; null for none. history:
    // the files the combo box offers.
    CStartupFileEditor(StartupTarget* target, const std::string& file,
                       const std::vector<std::string>& history, Services services, QWidget* parent = nullptr);

    const StartupCfgFile& file() const { return file_; }

private:
    // The buttons the constructor makes beside those the dialog keeps; the layout and the connections
    // take them.
    struct Buttons {
        QPushButton* browse = nullptr;
        QPushButton* makeNew = nullptr;
        QPushButton* addDef = nullptr;
        QPushButton* macro = nullptr;
        QPushButton* windows = nullptr;
        QPushButton* saveAs = nullptr;
        QPushButton* clear = nullptr;
        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
    };
    void makeControls(const std::string& file, const std::vector<std::string>& history);
    Buttons makeButtons();
    void layOut(const Buttons& buttons);
    void connectTreeAndChecks();
    void connectItemButtons(const Buttons& buttons);
    void connectFileButtons(const Buttons& buttons);
    bool loadFile(const std::string& path, bool opening);
    void showTree();
    void showButtons();
    StartupCfgItem selectedItem() const;
    void select(StartupCfgItem item);
    void refuse(const std::string& message);
    void edit(const std::function<std::string(StartupCfgItem&)>& change);
    bool save();
    void onOk();

    StartupTarget* target_;
    Services services_;
    StartupCfgFile file_;
    std::string path_;
    std::string loadedTitle_;
    QTreeWidget* tree_;
    QComboBox* combo_;
    QLineEdit* title_;
    QCheckBox* expanded_;
    QCheckBox* reset_;
    QPushButton* up_;
    QPushButton* down_;
    QPushButton* del_;
};
