#pragma once
// The advanced page for the probe connector of one configuration: header, pin functions, power-up
// state, clock, reset timing, the clock and TRST/reset tests, and a live picture of the lines.

#include "JtagHeaderRules.h"
#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagCfg.h"

#include <QWidget>
#include <array>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class ProbePictureView;
struct ExtraPinRow;

class PropPageJtagHeader : public QWidget {
public:
    enum {
        Idd = 106,
        IdHeader = 3003,
        IdStatus = 3021,
        IdPinDefaults = 3002,
        IdTckLow = 3062,
        IdTckHigh = 3036,
        IdTrst0 = 3030,
        IdTrst1 = 3038,
        IdTrst2 = 3039,
        IdRowLabel1 = 3026,
        IdPowerUpText = 3015,
        IdEditPins = 3014,
        IdAuto = 1002,
        IdClockOther = 3060,
        IdClock = 1000,
        IdTestClock = 1001,
        IdPicture = 3018,
        IdSetPins = 3011,
        IdLoop = 3006,
        IdRead = 3005,
        IdTrstResets = 3034,
        IdCpuResets = 3035,
        IdDetect = 3016,
        IdDefaults = 3000,
        IdInitDelay = 3127,
        IdResetTime = 3128,
        IdTrstTime = 3129
    };
    // The four radios of each extra line row, and the clock radios in their order.
    static constexpr int RowRadioIds[3][4] = {
        {3041, 3043, 3044, 3045}, {3046, 3047, 3048, 3049}, {3050, 3051, 3052, 3053}};
    static constexpr int ClockRadioIds[jtag_header::ClockRadioCount] = {3061, 3032, 3054, 3055, 3056,
                                                                        3057, 3058, 3059, 3060};

    struct Setup {
        IOrvJtag* jtag = nullptr;
        IOrvJtagCfg* cfg = nullptr;
        JtagCfgRecord* record = nullptr;
        bool noAccess = false; // a debugging session holds the hardware
    };
    PropPageJtagHeader(const Setup& setup, QWidget* parent);
    ~PropPageJtagHeader() override;

    void open();
    // Writes the values back; false keeps the user on the page.
    bool leave();

    const jtag_header::Values& values() const { return v; }
    std::string status() const;
    const jtag_header::ProbePicture& picture() const { return shown; }
    // Reads the lines anew and redraws.
    void redrawPicture();
    // A double click at a point of the picture control.
    void pictureDoubleClicked(int x, int y);

private:
    Setup s;
    jtag_header::Values v;
    int clockRadio = -1;
    std::string clockPart = "Not tested";
    std::string resetPart = "Not tested";
    jtag_header::Lines lines;
    jtag_header::ProbePicture shown;

    QComboBox *header, *clock;
    QLineEdit* statusLine;
    QCheckBox *pinDefaults, *autoBox, *loop, *trstResets, *cpuResets;
    QButtonGroup *tckGroup, *trstGroup;
    std::array<QButtonGroup*, 3> rowGroups{};
    std::array<QLabel*, 3> rowLabels{};
    QButtonGroup* clockGroup;
    QPlainTextEdit* powerUp;
    QPushButton *testClock, *setPins, *read, *detect, *editPins, *defaults;
    QLineEdit *initDelay, *resetTime, *trstTime;
    ProbePictureView* pictureView;
    int timerId = 0;

    // The page's groups of controls, in the grid's order, then what each control does.
    void addProbe(QGridLayout* grid);
    void addPinFunctions(QGridLayout* grid);
    void addPowerUp(QGridLayout* grid);
    void addClock(QGridLayout* grid);
    void addActivity(QGridLayout* grid);
    void addReset(QGridLayout* grid);
    void addTiming(QGridLayout* grid);
    void connectControls();
    void timerEvent(QTimerEvent* event) override;
    void readControls();
    void refresh();
    void fillControls();
    void showStatus();
    void setStatusText(const std::string& text);
    void onDefaults();
    void onFunctionClicked();
    void onHeaderChosen();
    void onClockRadio(int index);
    void onClockEdited();
    void onAuto(bool on);
    void onTestClock();
    void onDetect();
    void onSetPins();
    void onEditPins();
    // The header's extra lines as rows of the pin dialog.
    std::vector<ExtraPinRow> pinRows() const;
    int message(const std::string& text, const char* caption, int buttons, int icon);
    // Opens the chain and its packet object; null (and the chain closed) when either is missing.
    IOrvJtagLow* openLow();
};
