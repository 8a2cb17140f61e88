#pragma once
// The configuration dialogs of a panel control: the common one (272) and the kinds' own settings of the
// LED (218), the log (216) and the plot (277). Each finds its controls by the identifiers the system
// gives them and copies its values back into the control's model on OK only.

#include "Nyxel/IPControlModel.h"
#include "ui/LogFont.h"

#include <QDialog>
#include <functional>
#include <optional>

class QDialogButtonBox;

// A control's font as the window layer describes fonts.
ui::LogFont logFontOf(const IPLogFont& font);

// The OK (1) and Cancel (2) buttons of a panel dialog, wired to its accept and reject.
QDialogButtonBox* panelDialogButtons(QDialog* dialog);

// The whole number in the dialog's edit `id` when it lies from `low` to `high`; else a box says so and
// nothing is returned, so the dialog stays open.
std::optional<long long> panelNumberInRange(QDialog* dialog, int id, long long low, long long high);

class IPCtrDlg : public QDialog {
public:
    IPCtrDlg(IPControlModel& control, QWidget* parent);
    std::function<void()> onExtra;

    void accept() override;

private:
    IPControlModel& control_;
    std::uint32_t color_;
    IPLogFont font_;
    std::uint32_t textColor_;
};

class IPLedCfg : public QDialog {
public:
    IPLedCfg(IPControlModel& control, QWidget* parent);
    void accept() override;

private:
    IPControlModel& control_;
    std::uint32_t inactive_;
};

class IPLogCfg : public QDialog {
public:
    IPLogCfg(IPControlModel& control, QWidget* parent);
    void accept() override;

private:
    IPControlModel& control_;
};

class IPPlotCfg : public QDialog {
public:
    IPPlotCfg(IPControlModel& control, QWidget* parent);
    void accept() override;

private:
    IPControlModel& control_;
};
