#pragma once
// The two processor pages of an 80186 target's configuration sheet: the CPU type in the pod, and the
// clock, power and PCB; views over their data with the dialogs' control identifiers.

#include "KivCpu186PageData.h"
#include "platform/MessageSink.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class KivPropertyCpu186Type : public QWidget {
public:
    static constexpr int TypeIds[] = {1436, 1437, 1326, 1328, 1330, 1643};
    static constexpr const char* Title = "CPU type";

    explicit KivPropertyCpu186Type(QWidget* parent = nullptr);
    void setPcbFlag(std::int32_t* flag) { data.setPcbFlag(flag); }
    void onSetActive();
    void onOK();

    KivPropertyCpu186TypeData data;

private:
    QRadioButton* buttons_[KivPropertyCpu186TypeData::TypeCount] = {};
};

class KivPropertyCpuI186 : public QWidget {
public:
    enum : int {
        IDC_CLOCK_INTERNAL = 1283,
        IDC_CLOCK_EXTERNAL = 1324,
        IDC_POWER_INTERNAL = 1325,
        IDC_POWER_EXTERNAL = 1327,
        IDC_PCB_GROUP = 1645,
        IDC_PCB_IO = 1389,
        IDC_PCB_MEMORY = 1390,
        IDC_PCB_ADDR_LABEL = 1647,
        IDC_PCB_ADDR = 1297,
        IDC_FREQUENCY = 1490,
    };
    static constexpr const char* Title = "Target cpu configuration";

    explicit KivPropertyCpuI186(QWidget* parent = nullptr);
    // Fills the controls from the data (and the CPU layer), as when the page is created.
    void onInitDialog();
    void onSetActive();
    // Reads the controls; false, with the range message shown, when the frequency is refused: the user
    // stays on the page.
    bool onKillActive();
    // Reads the controls as onKillActive does and writes them.
    bool onOK();

    KivPropertyCpuI186Data data;

private:
    QRadioButton* clock_[2];
    QRadioButton* power_[2];
    QRadioButton* space_[2];
    QGroupBox* group_;
    QLabel* addrLabel_;
    QLineEdit* addr_;
    QLineEdit* frequency_;
};
