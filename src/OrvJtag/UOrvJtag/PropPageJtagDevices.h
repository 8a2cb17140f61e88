#pragma once
// The devices page of the JTAG configuration sheet: probe header, clock, initialisation, SWD mode and
// the chain's devices, with the clock test, autodetection and verification on the hardware.

#include "BoxListModel.h"
#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagCfg.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class JtagTestAdvanced;
class UOrvBoxListViewport;

class PropPageJtagDevices : public QWidget {
public:
    enum {
        IddFull = 107,
        IddShort = 3012,
        IdHeader = 3003,
        IdMore = 3119,
        IdClock = 1000,
        IdAuto = 1002,
        IdTest = 1001,
        IdTestKind = 3142,
        IdInitMode = 3143,
        IdInitChoice = 3144,
        IdInitFile = 3145,
        IdHelp = 3146,
        IdAutodetect = 3029,
        IdVerify = 3098,
        IdEdit = 3099,
        IdInsert = 3100,
        IdAppend = 3103,
        IdDuplicate = 3104,
        IdDelete = 3101,
        IdChainView = 3041,
        IdStatus = 3102,
        IdSwd = 3149,
        IdTestDevice = 3130,
        IdLoad = 3105,
        IdSave = 3106
    };

    struct Setup {
        IOrvJtag* jtag = nullptr;
        IOrvJtagCfg* cfg = nullptr;
        JtagCfgRecord* record = nullptr;
        std::string help;
        std::string moduleFolder; // where the help document and the predefined initialisations lie
        bool locked = false;      // the debugger uses the hardware
        bool shortForm = false;
        bool codeComposer = false;
        // The configuration's title; a loaded definition file is searched for it.
        std::string configuration;
    };
    PropPageJtagDevices(const Setup& setup, QWidget* parent);
    ~PropPageJtagDevices() override;

    // Run when the page is shown and when it is left; leave() false keeps the user on the page.
    void open();
    bool leave();
    void select(int index);

    // The wizard callback of the sheet, asked when the page is left.
    std::function<bool(IOrvJtagCfg*, JtagCfgRecord*, int)> wizard;

    int selectedDevice() const { return selected; }
    std::string status() const { return statusText; }
    BoxListModel& chainModel() { return model; }
    UOrvBoxListViewport* chainView() const { return view; }

    // The clock test; null or an error text. passes > 0: that many, 0: one (the clock may be searched),
    // < 0: for -passes seconds. Each pass returns to the event loop, so Stop can be pressed.
    const char* runClockTest(int passes);
    void startTestButton();
    bool isTesting() const;

private:
    // The page's build, one group of controls per step, then their connections.
    void addProbeRows(QGridLayout* grid);
    void addInitialisationRows(QGridLayout* grid);
    void addChainButtons(QGridLayout* grid);
    void addChainView(QGridLayout* grid);
    void connectSettings();
    void connectChainButtons();

    Setup s;
    IOrvJtagCfg* cfg;
    bool noAccess = true;
    bool swdAllowed = true;
    int jtagSpeed = 10000;
    int testedSpeed = -2;
    int lastResult = 0;
    int jtagHeader = 0;
    int initMode = 0;
    bool speedAuto = false;
    bool swdMode = false;
    std::string initTitle, initFile, initCmd;
    int deviceCount = 0;
    int selected = 0;
    uint32_t swdIdentity = 0;
    int lastModeShown = -1;
    std::string statusText;
    std::string errorText;

    BoxListModel model;
    UOrvBoxListViewport* view = nullptr;
    QComboBox *header, *clock, *testKind, *mode, *choice;
    QCheckBox *autoBox, *swd;
    QPushButton *test, *more, *fileButton, *help, *autodetect, *verify, *edit, *insert, *append, *duplicate,
        *remove, *loadFile, *saveFile;
    QLineEdit* statusLine;
    QPushButton* testDevice;
    std::unique_ptr<JtagTestAdvanced> advanced;

    void loadSettings();
    void saveSettings();
    void readControls();
    void updateControls();
    void setStatus(const std::string& text);
    void fillChain();
    void showCountStatus();
    void fillInitialisation();
    void applyInitialisation();
    void chooseInitFile();
    enum class Step { More, Passed, Failed };
    struct TestRun {
        int passes = 0;
        int pass = 0;
        long start = 0;
        IOrvJtagAcc* access = nullptr;
    } run;
    const char* beginTest(int passes);
    Step nextPass();
    void continueTest();
    void runTestButton(int passes);
    void onAuto(bool on);
    int clockPass(int pass, int passes, IOrvJtagAcc*& access);
    const char* resultText(int result, IOrvJtagAcc* access);
    void finishTest(IOrvJtagAcc* access);
    bool clockTestBeforeChain();
    void onSwd(bool on);
    void onClockChosen(int index);
    void onClockEdited();
    void onAutodetect();
    void onVerify();
    bool runEditor(int index);
    void onEdit();
    void onInsert(bool atEnd);
    void onDuplicate();
    void onDelete();
    void onHelp();
    void refillAndSelect(int index);
    void onMore();
    void onLoadFile();
    void onSaveFile();
    std::string chooseFile(bool save, int format);
    // After a load: the page goes on with the record given, its settings and chain read anew.
    void takeRecord(JtagCfgRecord* record);
    int message(const std::string& text, const char* caption, int buttons, int icon);
};
