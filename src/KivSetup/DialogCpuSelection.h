#pragma once
// "CPU Selection": the CPU or core of a target, chosen from the tree of an emulator's CPU records, with
// the endianness where the record allows both.

#include <QDialog>

#include "core/DefTree.h"

class QComboBox;
class QPushButton;
class QTreeWidget;

class DialogCpuSelection : public QDialog {
public:
    enum : int { IDD = 308, IDC_TREE = 1512, IDC_ENDIAN = 1660, IDC_OK = 1, IDC_CANCEL = 2 };
    // The item data role of a tree entry's record (0 for a group node).
    static constexpr int RecordRole = Qt::UserRole + 1;

    DialogCpuSelection(const DefTree& tree, DefHandle first, QWidget* parent = nullptr);
    // After OK: the chosen record (the big-endian twin where chosen) and the big-endian choice.
    DefHandle chosen() const { return chosen_; }
    int bigEndian() const { return bigEndian_; }

private:
    DefHandle selectedRecord() const;
    void onSelect();
    void onOk();

    const DefTree& tree_;
    DefHandle first_;
    DefHandle chosen_ = 0;
    int bigEndian_ = 0;
    QTreeWidget* cpus_;
    QComboBox* endian_;
    QPushButton* ok_;
};
