#pragma once
// The steps that follow a Strovik connected over USB, one per tick of the dialog's timer 0: read the
// identification, offer an update when the firmware is outdated and the link test passes, run the
// update with "Strovik-USB.upg", then stop the timer.

#include "diag/Sondrel/DiagContext.h"

#include <functional>

namespace sondrel {

constexpr const char* STROVIK_UPDATE_FILE = "Strovik-USB.upg";

// Whether the emulator should be offered an update: a Strovik not behind a HOZ51, whose model the
// EEPROM names, with a known firmware level below 6.
bool firmwareOutdated(const DiagContext& context);

class UpdateSequence {
public:
    struct Steps {
        std::function<void()> getInfo;
        std::function<bool()> testConnection; // without the performance test
        std::function<void()> updateFirmware;
        std::function<void()> stopTimer;
    };

    UpdateSequence(DiagContext& context, Steps steps) : context_(context), steps_(std::move(steps)) {}

    // Connect starts the sequence again from its first step.
    void restart() { step_ = 0; }
    // One tick of a timer; only timer 0 drives the sequence. A tick that arrives while an earlier one
    // is still in a message box or a command does nothing.
    void onTimer(int timerId);

    int step() const { return step_; }
    bool tickInProgress() const { return tickInProgress_; }

private:
    void runStep();

    DiagContext& context_;
    Steps steps_;
    int step_ = 0;
    bool tickInProgress_ = false;
};

} // namespace sondrel
