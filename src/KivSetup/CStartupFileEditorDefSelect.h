#pragma once
// "Select DEF file with registers": asks before a DEF-file line is added to a start-up file. It offers
// no choice of its own; OK lets the line be added.

#include <QDialog>

class CStartupFileEditorDefSelect : public QDialog {
public:
    enum : int { IDD = 333, IDC_OK = 1, IDC_CANCEL = 2 };
    // The file the line names after OK.
    static constexpr const char* defFile = "test.def";

    explicit CStartupFileEditorDefSelect(QWidget* parent = nullptr);
};
