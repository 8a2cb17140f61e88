#pragma once
// The auto-refresh options of a register window: on or off, whether the CPU may be stopped for a refresh,
// and the interval in seconds.

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

class CAutoRefreshDlg : public QDialog {
public:
    enum : int {
        IDD = 319,
        IDC_ENABLE = 101,
        IDC_MODE0 = 104,
        IDC_MODE1 = 105,
        IDC_MODE2 = 107,
        IDC_INTERVAL = 109,
        IDC_MODE_GROUP = 1613,
        IDC_INTERVAL_LABEL = 117
    };

    explicit CAutoRefreshDlg(QWidget* parent = nullptr);

    // In and out.
    bool enabled = false;
    int mode = 0;
    double seconds = 0.5;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The controls read back into the values; the mode and interval controls enabled exactly when auto
    // refresh is.
    void readControls();
    void enableControls();

    QCheckBox* enable_;
    QGroupBox* group_;
    QRadioButton* modes_[3];
    QLabel* intervalLabel_;
    QLineEdit* interval_;
    bool started_ = false;
};
