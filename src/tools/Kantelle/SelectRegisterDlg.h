#pragma once
// "Select register": the registers by group in a tree, those without a group at the top; OK only while a
// register is chosen.

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include "tools/Kantelle/RegDefEditor.h"

namespace kantelle {

class SelectRegisterDlg : public QDialog {
public:
    enum : int { IDD = 131, IDC_TREE = 1041 };

    SelectRegisterDlg(const RegDefEditor& editor, QWidget* parent);
    // The chosen register's index, -1 when none.
    int chosen() const;

private:
    QTreeWidget* tree_;
    QPushButton* ok_;
};

} // namespace kantelle
