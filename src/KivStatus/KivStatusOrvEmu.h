#pragma once
// The emulator-module family's status window ("STATUSORVEMU"): its cells built from the target's CPU
// definition and laid out by the status record's layout, the layout area (1445) and the frame sized to
// fit it, and the bank line (1595).

#include <QLineEdit>

#include "KivStatus/KivStatus.h"
#include "KivStatus/KivStatusOrvEmuModel.h"
#include "ui/Commands.h"

class KivTarget;

// The model is made before the base view that shows it.
struct KivStatusOrvEmuModelHolder {
    KivStatusOrvEmuModel orvModel_;
};

class KivStatusOrvEmu : private KivStatusOrvEmuModelHolder, public KivStatus, public ui::CommandHandler {
public:
    // The form has no buttons for them, but the commands still reach the window.
    static constexpr int idGoStop = 1300;
    static constexpr int idRefresh = 1338;

    explicit KivStatusOrvEmu(QWidget* parent = nullptr);
    ~KivStatusOrvEmu() override;

    KivStatusOrvEmuModel& model() { return orvModel_; }
    // Builds the cells from the target's definitions, sizes the layout area and the frame, places the
    // cells; 1.
    int setup(KivTargetOrvEmu* target);
    // The same from a model already set up (tests give it trees directly).
    void placeCells();
    // The bank line (1595).
    QLineEdit* bankLine() const { return bankLine_; }
    QWidget* layoutArea() const { return area_; }

    // 1338 refreshes now; 1300 beeps and stops a running CPU or starts a stopped one.
    bool onCommand(int id) override;

protected:
    void cellsChanged() override;

private:
    QWidget* area_;
    QLineEdit* bankLine_;
};

// The window over the target, its gates connected to the target's servers, set up.
KivStatusOrvEmu* createStatusOrvEmu(KivTarget* target);
