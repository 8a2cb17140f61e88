#pragma once
// The panel configuration (dialog 153): the target the panel talks to, when its displays update and
// whether the CPU stops while they do. The values go back to the panel's settings on OK only.

#include "Nyxel/PanelFile.h"

#include <QDialog>
#include <string>
#include <vector>

class KivManager;

struct IPActiveTarget {
    std::string name;
    int slot = 0;
};

class IPPanelConfigDlg : public QDialog {
public:
    IPPanelConfigDlg(IPPanelSettings& settings, const std::vector<IPActiveTarget>& targets, QWidget* parent);
    void accept() override;

    // The active targets among the manager's slots, read under its lock.
    static std::vector<IPActiveTarget> activeTargets(KivManager& manager);

private:
    IPPanelSettings& settings_;
};
