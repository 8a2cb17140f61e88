#pragma once
// "Memory column display format": the element size, the radix or floating-point kind with its
// modifier, and split view of a memory window, limited by KivMemoryFormatChoice.

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QRadioButton>

#include "KivView/KivMemoryFormatChoice.h"

class KivMemoryViewFmtDlg : public QDialog {
public:
    // Control identifiers.
    static constexpr int idOk = 1;
    static constexpr int idCancel = 2;
    static constexpr int idSize[KivMemoryFormatChoice::SizeCount] = {1000, 1002, 1004, 1074, 1089};
    static constexpr int idFormat[KivMemoryFormatChoice::FormatCount] = {1006, 1009, 1011, 1013,
                                                                         1017, 1024, 1019, 1021};
    static constexpr int idSplitView = 1026;
    static constexpr int idZeroPrefix = 1022;
    static constexpr int idSigned = 1015;
    static constexpr int idHexPrefix = 1025;

    KivMemoryViewFmtDlg(QWidget* parent, const KivMemoryFormatChoice& choice);

    // The choices, taken from the controls when OK closed the dialog.
    const KivMemoryFormatChoice& choice() const { return choice_; }
    void done(int result) override;

private:
    // The members from the controls, and the controls from the members.
    void takeControls();
    void showChoice();

    KivMemoryFormatChoice choice_;
    QRadioButton* sizes_[KivMemoryFormatChoice::SizeCount];
    QRadioButton* formats_[KivMemoryFormatChoice::FormatCount];
    QButtonGroup sizeGroup_;
    QButtonGroup formatGroup_;
    QCheckBox* splitView_;
    QCheckBox* zeroPrefix_;
    QCheckBox* signed_;
    QCheckBox* hexPrefix_;
};
