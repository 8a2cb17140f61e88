#pragma once
// The property page "ARM/Cortex/XScale Emulation Parameters": a view over ArmOrvEmuConfig, with the
// controls under the identifiers of the emulator's dialog.

#include "ArmOrvEmuConfig.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class ArmOrvEmuConfigPage : public QWidget {
public:
    enum : int {
        IDC_SEE_PDF = 1038,
        IDC_TOP_OF_MEMORY = 1225,
        IDC_COMMAND_LINE = 1227,
        IDC_DBGRQ = 1272,
        IDC_RESET = 1276,
        IDC_TRST = 1278,
        IDC_PROBE = 1280,
        IDC_SEMIHOSTING = 1644,
        IDC_CLOCK = 1646,
        IDC_BYPASS_TEST = 1648,
        IDC_ADDRESS = 1649,
        IDC_SLEEP = 1650,
        IDC_RESET_DURATION = 1651,
        IDC_MEMORY_SPEED = 1652,
        IDC_TRST_LABEL = 1653,
        IDC_RESET_LABEL = 1654,
        IDC_DBGRQ_LABEL = 1655,
        IDC_SWD = 1656,
        IDC_VECTORS = 1658,
        IDC_ADDRESS_LABEL = 1672,
        IDC_VECTORS_LABEL = 1673,
    };
    static constexpr const char* Title = "ARM/Cortex/XScale Emulation Parameters";
    static constexpr const char* ProbesDocument = "$$/arm/Docs/jtag_probes.pdf";

    explicit ArmOrvEmuConfigPage(QWidget* parent = nullptr);

    // Set by the opener before the page is loaded; not owned.
    void setModule(IOrvEmu* module) { config_.setModule(module); }
    // Opens a document by association; the shell's service, handed in by the sheet.
    void setDocumentOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }

    // The property page's steps, called by the sheet that holds the page.
    void onInitDialog();
    void onSetActive();
    bool onKillActive();
    bool onApply();
    void onCancel();

    ArmOrvEmuConfig& config() { return config_; }

private:
    int message(const platform::MessageRequest& request);
    void toControls();
    void fromControls();
    void enableSemihostingEdits();
    void onProbeChanged();
    void onSemihostingClicked();
    void onSwdClicked();
    void onDebugRequestChanged();
    void onResetLineChanged();
    void onSeePdf();

    ArmOrvEmuConfig config_;
    std::function<bool(const std::string&)> opener_;
    bool filling_ = false;
    QCheckBox* semihosting_ = nullptr;
    QLineEdit* topOfMemory_ = nullptr;
    QLineEdit* cmdline_ = nullptr;
    QComboBox* clock_ = nullptr;
    QCheckBox* bypass_ = nullptr;
    QComboBox* probe_ = nullptr;
    QLabel* trstLabel_ = nullptr;
    QComboBox* trst_ = nullptr;
    QLabel* resetLabel_ = nullptr;
    QComboBox* reset_ = nullptr;
    QLabel* dbgrqLabel_ = nullptr;
    QComboBox* dbgrq_ = nullptr;
    QComboBox* memSpeed_ = nullptr;
    QLineEdit* sleep_ = nullptr;
    QLineEdit* resetDuration_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLabel* vectorsLabel_ = nullptr;
    QComboBox* vectors_ = nullptr;
    QCheckBox* swd_ = nullptr;
};
