#pragma once
// The window that opens when a target loses contact with its emulator: it polls the target once a second
// through its model, shows the state in words and colour, stays on top, and offers the three remedies.

#include <QWidget>

#include "KivManager/KivTargetErrorModel.h"

class KivGuiManager;
class QTextEdit;
struct KivViewContext;

namespace ui {
class WindowTimers;
}

class KivTargetError : public QWidget {
public:
    enum : int {
        IDD = 282,
        IDC_MESSAGE = 1329,
        IDC_RESTART = 1046,
        IDC_CONFIGURE = 1104,
        IDC_DEACTIVATE = 1489,
    };
    enum : unsigned { pollTimer = 1, topTimer = 2 };
    static constexpr int pollPeriodMs = 1000;

    explicit KivTargetError(QWidget* parent = nullptr);

    KivTargetErrorModel& model() { return model_; }
    // Whether the caption is being flashed: from a failed poll to the next healthy one.
    bool captionFlashing() const { return flashing_; }
    // What the timers do; tests deliver them instead of waiting.
    void onTimer(unsigned id);
    void onRestart();
    void onConfigure();
    void onDeactivate();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showMessage();
    // The frame the view lives in: its MDI child, or the view itself.
    QWidget* frame();
    void destroyFrame();

    KivTargetErrorModel model_;
    QTextEdit* message_ = nullptr;
    ui::WindowTimers* timers_ = nullptr;
    bool started_ = false;
    bool flashing_ = false;
};

// Gives the window kind "ERROR" this view, connected to the target its name names.
void registerTargetErrorWindow(KivGuiManager& manager);
