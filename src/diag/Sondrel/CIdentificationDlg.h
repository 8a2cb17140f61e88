#pragma once
// The operator gives a unit's production number (PRN) before a firmware update stores it.

#include <QDialog>
#include <string>

class QLineEdit;

namespace sondrel {

class CIdentificationDlg : public QDialog {
public:
    static constexpr int IDC_Prn = 1035;
    static constexpr int kMaxPrnLength = 8;

    // Below level 2 a known number cannot be changed, only a missing one entered.
    CIdentificationDlg(int internalLevel, std::string prn, QWidget* parent = nullptr);

    // The number after OK, as hexadecimal text.
    const std::string& prn() const { return prn_; }

    void accept() override;

private:
    QLineEdit* edit_;
    std::string prn_;
};

} // namespace sondrel
