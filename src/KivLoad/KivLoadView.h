#pragma once
// The window in which the user loads a program and its symbols into one target. It shows the load
// settings and the target's virtual-I/O style and flash options, keeps the settings and a history of file
// names in the profile, runs the load request on its own thread and the load worker on a thread of its
// own, and shows their progress and status. Its logic lives in the models; the window copies them into
// its controls and back.

#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "KivLoad/KivLoadServers.h"
#include "KivLoad/KivLoadTargetSettings.h"
#include "KivLoad/KivLoadThread.h"
#include "KivLoad/KivLoadViewModel.h"
#include "KivLoad/KivLoadViewTarget.h"
#include "KivLoad/KivLoadWindowServers.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

class KivLoadView : public QWidget, public IKivLoadView, public IKivLoadWorkerView {
public:
    // profileObject names the window's settings in the profile: the title of its document.
    explicit KivLoadView(std::string profileObject, QWidget* parent = nullptr);
    ~KivLoadView() override;

    // The window's gates to its target's servers, and the request's and worker's way to them.
    KivLoadServers servers;

    // Connects the gates to the target's servers (null: no target) and the load to its flash access.
    void bindTarget(KivTarget* target);
    // Links that stand in for the window's own servers (tests, other kinds of target).
    void setLinks(KivLoadLinks links) { links_ = std::move(links); }
    // Called once the gates are connected: the style list, the flash fields and the erase policies.
    void fillErasePolicyCombo();
    void showVioStatus(bool select);

    // The handlers, as the controls call them.
    void onLoad();
    void onBrowse();
    void onSetPath();
    void onAbort();
    void onCloseButton();
    // The 300 ms timer.
    void tick();

    // IKivLoadView: the request's view of the window.
    void clearStatus() override;
    void setStatus(const std::string& text) override;
    void messageBox(const std::string& text, const std::string& caption, Icon icon) override;
    void refreshControls() override;
    void startWorker() override;

    // IKivLoadWorkerView: the worker posts, the window's thread shows.
    void postStatus(const std::string& text) override;
    void postProgress(bool reset) override;
    void postFlashLog(const std::string& text) override;
    void postIdle() override;

    KivLoadViewModel& model() { return model_; }
    KivLoadTargetSettings& targetSettings() { return target_; }
    KivLoadRunState& runState() { return run_; }
    int autoCloseCountdown() const { return run_.autoCloseCountdown; }
    const std::string& statusText() const { return statusText_; }
    // The control that shows or edits the setting; its object name is the control's name.
    QWidget* control(KivLoadControl which) const;
    static const char* controlName(KivLoadControl which);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    // The window's groups of controls, top to bottom.
    void addFileRows(QVBoxLayout* layout);
    void addSourcePath(QVBoxLayout* layout);
    void addConverter(QVBoxLayout* layout);
    void addTargetRow(QVBoxLayout* layout);
    void addOptions(QVBoxLayout* layout);
    void addStatus(QVBoxLayout* layout);
    void addButtons(QVBoxLayout* layout);
    void connectHandlers();
    void initialDisplay();
    void takeControlValues();
    void showSettings();
    void showTargetSettings();
    void fillSourceTree();
    void fillHistory();
    void waitForWorker();
    void onLoadCodeClicked();
    void onFileNameChosen(int index);
    void onFileNameTyped(const QString& text);
    void onStyleChosen(int index);
    void onFlashEnableClicked();
    void onPolicyChosen(int index);
    void onRefresh();
    template <class T> T* make(KivLoadControl which, T* widget);
    IKivLoadTarget& requestTarget() { return links_.request ? *links_.request : servers; }
    IKivLoadWorkerTarget& workerTarget() { return links_.worker ? *links_.worker : servers; }
    IKivLoadWindowTarget& windowTarget() { return links_.window ? *links_.window : windowServers_; }

    std::string profileObject_;
    KivLoadViewModel model_;
    KivLoadTargetSettings target_;
    KivLoadWindowServers windowServers_{servers};
    KivLoadLinks links_;
    KivLoadRunState run_;
    KivLoadThread thread_;
    std::string statusText_;
    bool shown_ = false;
    bool fitted_ = false;
    bool optionsEdited_ = false;
    bool closing_ = false;
    int timerId_ = 0;
    std::map<KivLoadControl, QWidget*> controls_;

    QComboBox* fileName_;
    QComboBox* fileType_;
    QLabel* offsetLabel_;
    QLineEdit* offset_;
    QTreeWidget* sourceTree_;
    QCheckBox* force_;
    QLineEdit* switches_;
    QComboBox* style_;
    QPlainTextEdit* vioStatus_;
    QCheckBox* flashEnable_;
    QComboBox* policy_;
    QLineEdit* flashOptions_;
    QCheckBox* loadCode_;
    QCheckBox* verifyCode_;
    QCheckBox* symbols_;
    QCheckBox* hwLines_;
    QCheckBox* keepBreakpoints_;
    QCheckBox* setStartPc_;
    QCheckBox* openModules_;
    QCheckBox* limitRange_;
    QLineEdit* from_;
    QLineEdit* to_;
    QLineEdit* status_;
    QProgressBar* progress_;
    QPushButton* abort_;
    QPushButton* load_;
    QPushButton* close_;
    QCheckBox* autoCloseBox_;
};
