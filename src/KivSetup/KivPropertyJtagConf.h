#pragma once
// The page "JTAG Chain Geometry": a chain of one device or a chain file with the processor this target
// debugs, a thin view over JtagChainChoice. The opener fills the choice before the page opens and reads
// the file and processor names after OK.

#include <QWidget>

#include "JtagChainChoice.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class KivPropertyJtagConf : public QWidget {
public:
    enum : int {
        IDD = 320,
        IDC_SINGLE = 1520,
        IDC_USE_FILE = 1521,
        IDC_FILE = 1597,
        IDC_BROWSE = 1039,
        IDC_PROCESSOR = 1659,
        IDC_TITLE = 1674
    };
    static constexpr const char* Title = "JTAG Chain Geometry";

    // Without a folder the program's own folder.
    explicit KivPropertyJtagConf(std::string programFolder = {}, QWidget* parent = nullptr);

    JtagChainChoice& choice() { return choice_; }

    // Creating the page, after the opener filled the choice.
    bool onInitDialog();
    // False keeps the user on the page.
    bool onOK();

private:
    void fromControls();
    void toControls();
    void onBrowse();

    std::string folder_;
    JtagChainChoice choice_;
    QRadioButton* single_;
    QRadioButton* useFile_;
    QLineEdit* file_;
    QPushButton* browse_;
    QComboBox* processors_;
    QPlainTextEdit* title_;
};
