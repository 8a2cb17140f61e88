#pragma once
// The performance-analysis window of a target, given to the GUI manager's window kind
// "PERFORMANCEANALYSIS", in a frame of its own.

#include "shell/KivFormFrame.h"

class KivGuiManager;

// The window inside asks its questions (abort the measurement in progress, save the changes) before the
// frame goes; a refusal keeps the frame as it was, its placement saved only when it really closes.
class KivPerfAnlMdiFrame final : public KivBaseFrame {
public:
    using KivBaseFrame::KivBaseFrame;

protected:
    void closeEvent(QCloseEvent* event) override;
};

void registerPerfAnlWindow(KivGuiManager& manager);
