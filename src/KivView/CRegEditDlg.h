#pragma once
// The bit-field editor: one register value as a hexadecimal and decimal number, a check box per bit and a
// control per field, laid out at run time from the register's definition over KivRegEditModel.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "KivView/KivRegEditModel.h"

class QGridLayout;
class QPushButton;
class QVBoxLayout;

class CRegEditDlg : public QDialog {
public:
    enum : int {
        IDD = 329,
        IDC_HEX = 1211,
        IDC_DECIMAL = 1259,
        IDC_REFRESH = 1041,
        IDC_WRITE = 1078,
        IDC_INFO_FOR = 1626,
        IDC_INFO_COMBO = 1627,
        IDC_INFO = 1223,
        IDC_FIELDS = 1631,
        IDC_SIMPLE = 1153,
        IDC_BIT0 = 3000,
        IDC_FIELD0 = 4000,
    };

    explicit CRegEditDlg(QWidget* parent = nullptr);

    // Set before exec.
    IRegManager* regManager = nullptr;
    int regIndex = -1;
    std::uint32_t initialValue = 0;
    int mode = 0; // in: 1 puts the focus on "&Write"; out: 0 write, 1 write and open again, -1 entry dialog

    // After OK.
    std::uint32_t finalValue = 0;
    std::string hexText;

    // flag 0: none, 1 relative to the parent's top-left corner, 2 screen coordinates.
    void setPosition(int x, int y, int flag);
    void getPosition(int& x, int& y) const;

    const KivRegEditModel& model() const { return model_; }
    // Checks the edit the user was changing, as leaving it would; false when it was refused.
    bool validatePending();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The dialog's groups of controls, top to bottom, then what its buttons and edits do.
    struct Buttons {
        QPushButton* ok;
        QPushButton* cancel;
        QPushButton* refresh;
        QPushButton* write;
    };
    void build();
    void addNumbers(QVBoxLayout* layout);
    void addBitRow(QVBoxLayout* layout);
    void addFieldTable(QVBoxLayout* layout);
    void addFieldRow(QGridLayout* grid, std::size_t f, int line);
    void addInfo(QVBoxLayout* layout);
    Buttons addButtons(QVBoxLayout* layout);
    void connectControls(const Buttons& buttons);
    void showValue();
    bool validate(QLineEdit* edit);
    void close(int newMode);
    void error(const std::string& text);

    KivRegEditModel model_;
    bool built_ = false;
    int posX_ = 0, posY_ = 0, posFlag_ = 0;
    QLineEdit* hex_ = nullptr;
    QLineEdit* decimal_ = nullptr;
    QComboBox* infoCombo_ = nullptr;
    QPlainTextEdit* info_ = nullptr;
    QCheckBox* simple_ = nullptr;
    std::vector<QCheckBox*> bits_;
    std::vector<QWidget*> fieldControls_; // QCheckBox for one bit, QLineEdit otherwise, null for none
    QLineEdit* pending_ = nullptr;
    bool showing_ = false;
};
