#pragma once
// The command-entry window: a modeless dialog over the command-entry model, for any test object.

#include "CommandEntryModel.h"

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orvtestgui {

class CCommandEntryDlg : public QDialog {
public:
    enum Control {
        IDC_Execute = 1017,
        IDC_Delete = 1018,
        IDC_Load = 1019,
        IDC_Save = 1020,
        IDC_DeleteAll = 1021,
        IDC_ExecuteAll = 1022,
        IDC_MoveUp = 1023,
        IDC_MoveDown = 1024,
        IDC_Status = 1025,
        IDC_AllInLoop = 1026,
        IDC_LoadExec = 1027,
        IDC_CommandLine = 1032,
        IDC_List = 1033,
        IDC_StopOnError = 1037,
        IDC_Duplicate = 2001,
        IDC_Done = 2,
    };

    // `holder` is emptied when the window goes by itself (Done, Escape, the close box). The window opens
    // at the rectangle kept under "SondrelCmd" of `profilePath` and keeps it there when it goes, however
    // it goes; without a profile nothing is kept.
    CCommandEntryDlg(IOrvTest* test, std::string name, CCommandEntryDlg** holder,
                     std::string profilePath = {});

    void setTest(IOrvTest* test) { model_.setTest(test); }
    CommandEntryModel& model() { return model_; }
    bool looping() const { return looping_; }
    // The list file the window loads at opening and saves at closing: the name and ".his".
    std::string listFile() const { return name_ + ".his"; }

    // Closing by the export with no object: gone without saving the list.
    void discard();

    void execute();
    void executeAll();
    void allInLoop();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class LineInputGate;
    struct LinesRunning;
    // Escape, or the stop button, while a line runs.
    void requestStop();
    void buildControls();
    void refresh(bool focusList = true);
    void setLoopControls(bool looping);
    void loadExec();
    void loadFile();
    void saveFile();
    std::string chooseFile(bool save);
    void reportUnsaved(const std::string& path);
    void closeWindow();
    void keepRect();

    CommandEntryModel model_;
    std::string name_;
    CCommandEntryDlg** holder_;
    std::string profilePath_;
    QListWidget* list_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QLineEdit* status_ = nullptr;
    QCheckBox* stopOnError_ = nullptr;
    QPushButton* loopButton_ = nullptr;
    bool looping_ = false;
    bool stopLoop_ = false;
    // Lines of the test object are running (one, all, or a pass of the loop); one of them right now.
    bool running_ = false;
    bool inLine_ = false;
    bool stopLine_ = false;
    bool refreshing_ = false;
    // An Enter was pressed in the edit or the list and not yet released.
    bool enterPressed_ = false;
};

} // namespace orvtestgui
