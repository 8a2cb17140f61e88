#pragma once
// The page "DRAVCOM configuration": the device of the Dravcom library and the processor on it. The
// opener fills and reads the two texts; the page writes nowhere.

#include "DravcomLibrary.h"

#include <QWidget>

#include <cstdint>
#include <string>

class QComboBox;
class IOrvCom;

class KivPropertyDravcom : public QWidget {
public:
    enum : int { IDC_DEVICE = 1438, IDC_PROCESSOR = 1439 };
    static constexpr const char* Title = "DRAVCOM configuration";

    explicit KivPropertyDravcom(DravcomLibrary& library = dravcomLibrary(), QWidget* parent = nullptr);

    void onSetActive();
    void onOK();

    IOrvCom* link = nullptr; // the opener's
    std::string device;
    std::string processor;
    std::int32_t modified = 0;

private:
    void fillProcessors();
    void toControls();
    void fromControls();

    DravcomLibrary& library_;
    QComboBox* devices_;
    QComboBox* processors_;
    bool filling_ = false;
};
