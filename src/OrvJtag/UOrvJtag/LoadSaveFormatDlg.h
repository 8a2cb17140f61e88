#pragma once
// "Select File Format to be Used": which of the three file formats a JTAG configuration is loaded from or
// saved to.

#include <QDialog>
#include <array>

class QRadioButton;

class LoadSaveFormatDlg : public QDialog {
public:
    enum { IDD = 3013, IdFirstFormat = 3150 };
    explicit LoadSaveFormatDlg(QWidget* parent);

    // Chosen before running, read after OK; -1 until then.
    int format = -1;
    static const char* formatFilterText(int index);

    void showEvent(QShowEvent* event) override;
    void accept() override;

private:
    std::array<QRadioButton*, 3> formats{};
};

// The format index chosen, starting from `format`; -1 after Cancel.
int chooseFileFormat(QWidget* parent, int format);
