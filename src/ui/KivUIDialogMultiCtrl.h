#pragma once
// The dialog that sets which synchronous run-control commands each core of a multi-core target takes
// part in: one row per core, one ON/OFF cell per flag bit, toggled by a click.

#include "ui/MultiCtrlConfig.h"

#include <QDialog>
#include <QTreeWidget>
#include <cstdint>
#include <vector>

namespace ui {

class KivUIDialogMultiCtrl;

// The list of the dialog: clicks go to the dialog, and rows are never selected.
class MultiCListCtrl : public QTreeWidget {
public:
    MultiCListCtrl(KivUIDialogMultiCtrl* dialog, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    KivUIDialogMultiCtrl* dialog_;
};

class KivUIDialogMultiCtrl : public QDialog {
public:
    // Columns after the core's name and the flag bit each shows.
    static constexpr int flagColumns = 4;
    static constexpr std::uint8_t columnBits[flagColumns + 1] = {0, 0x02, 0x04, 0x08, 0x01};

    KivUIDialogMultiCtrl(MultiCtrlConfig& config, QWidget* parent = nullptr);

    void accept() override;

    // Hands every core's flags over in core order and lets the configuration take them on.
    void applyFlags();
    // All flags off.
    void clearFlags();
    // A left click at the point, in the coordinates of the list's rows (below its header).
    void onListClick(const QPoint& point);

    const std::vector<std::uint8_t>& flags() const { return flags_; }

private:
    void showFlag(int core, int column);

    MultiCtrlConfig& config_;
    int cores_ = 0;
    std::vector<std::uint8_t> flags_;
    MultiCListCtrl* list_;
};

} // namespace ui
