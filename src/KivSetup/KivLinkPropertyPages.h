#pragma once
// The link pages of a setup sheet: serial interface, parallel interface and network server address,
// views over their data with the controls under the dialogs' identifiers.

#include "KivLinkPageData.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class KivPropertyComm : public QWidget {
public:
    enum : int { IDC_BAUD = 1310, IDC_PORT = 1311 };
    static constexpr const char* Title = "Serial interface";

    explicit KivPropertyComm(QWidget* parent = nullptr);
    void onSetActive();
    void onOK();
    // In a wizard, Next applies the page as OK does.
    void onWizardNext();

    KivPropertyCommData data;

private:
    void toControls();
    void fromControls();
    QComboBox* port_;
    QComboBox* baud_;
    bool filling_ = false;
};

class KivPropertyParallel : public QWidget {
public:
    enum : int {
        IDC_IO_ADDRESS = 1304,
        IDC_DEVICE = 1311,
        IDC_MODE_GROUP = 1513,
        IDC_AUTO_EPP = 1514,
        IDC_MODE = 1515,
        IDC_MODE_LABEL = 1516,
        IDC_NOTE = 1517,
    };
    static constexpr const char* Title = "Parallel interface";

    explicit KivPropertyParallel(QWidget* parent = nullptr);
    void onSetActive();
    void onOK();
    void onWizardNext();

    KivPropertyParallelData data;

private:
    void toControls();
    void fromControls();
    QComboBox* device_;
    QComboBox* address_;
    QGroupBox* group_;
    QCheckBox* autoEpp_;
    QLabel* modeLabel_;
    QComboBox* mode_;
    QLabel* note_;
    bool filling_ = false;
};

class KivPropertyServer : public QWidget {
public:
    enum : int { IDC_ADDRESS = 1242, IDC_PORT = 1311 };
    static constexpr const char* Title = "KivServer address";

    explicit KivPropertyServer(QWidget* parent = nullptr);
    // Shows what the opener put into the data.
    void onInitDialog();
    void onSetActive();
    void onOK();
    void onWizardNext();

    KivPropertyServerData data;

private:
    QLineEdit* address_;
    QSpinBox* port_;
};
