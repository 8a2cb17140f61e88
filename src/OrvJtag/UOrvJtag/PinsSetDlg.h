#pragma once
// The probe's four JTAG output lines and up to three extra lines as Low/High rows: sets the lines at once
// ("Set"), or edits a stored state of them ("Done"). A thin view of JtagPinChoice.

#include "JtagPinRules.h"

#include <QDialog>
#include <array>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QRadioButton;

class PinsSetDlg : public QDialog {
public:
    enum { IDD = 3005, IdFirstLow = 3080, IdFirstHigh = 3087, IdFirstLabel = 3095 };
    explicit PinsSetDlg(QWidget* parent);

    std::string caption;
    bool lock = false;
    bool action = true; // the dialog sets the lines now; else it edits a stored state
    // In: the bytes shown; out, after OK: the bytes chosen.
    JtagPinChoice choice;
    // The extra rows' labels; none hides the label.
    std::array<std::optional<std::string>, JtagPinChoice::ExtraRows> labels;
    // Fills the next extra row; at most three.
    void addExtraRow(uint8_t bit, const std::string& label);

    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    std::array<QRadioButton*, JtagPinChoice::Rows> low{}, high{};
    std::array<QLabel*, JtagPinChoice::ExtraRows> extraLabels{};
    QPushButton *ok, *cancel;
    int extraRows = 0;
};

struct ExtraPinRow {
    uint8_t bit = 0;
    std::string label;
};
// Runs the pin dialog on the two bytes; true after OK, with the bytes changed in place. action: "Set" sets
// the lines now, else the dialog edits a stored state ("Done" and "Cancel").
bool editJtagPins(QWidget* parent, const std::string& caption, uint8_t& pins, uint8_t& extraPins,
                  const std::vector<ExtraPinRow>& extraRows, bool action, bool lock = false);
