#pragma once
// "Enter value:": one value of the emulator configuration, checked against its variable before OK closes.

#include <QDialog>

class ConfEdit;
class QComboBox;

class CConfEditValueDlg : public QDialog {
public:
    enum : int { IDD = 321, IDC_VALUE = 1561, IDC_OK = 1562, IDC_CANCEL = 1563 };
    static constexpr int MaxText = 256;

    CConfEditValueDlg(const ConfEdit& edit, int variable, const QString& text, QWidget* parent = nullptr);
    // After OK: the accepted text.
    QString text() const { return text_; }

private:
    void onOk();

    const ConfEdit& edit_;
    int variable_;
    QString text_;
    QComboBox* value_;
};
