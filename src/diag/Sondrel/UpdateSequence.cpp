/*
 * Decides whether to offer a firmware update and walks the update's steps, one per timer tick.
 * step_ alone holds the position: runStep acts on it and onTimer then moves it on. The steps hand
 * data to each other through the context, its settings included.
 */
#include "diag/Sondrel/UpdateSequence.h"

#include <cstring>
#include <strings.h>

namespace sondrel {

bool firmwareOutdated(const DiagContext& context) {
    // 65535 is also what step 0 writes before reading, so an identification that brings no model
    // never leads to an offer.
    const bool unidentified =
        context.eepromModel == 0 || context.eepromModel == 65535 || context.eepromSerial == 98765;
    const int level = context.settings ? context.settings->firmwareLevel : -1;
    const char* connectLine =
        context.connect && context.linkObject ? context.connect->GetConnectSpec(context.linkObject) : nullptr;
    // An unknown level (-1) or a missing connection text rules the offer out. With the limit
    // below, levels 0 to 5 are offered.
    const bool candidate = level >= 0 && strcasecmp(context.emulatorName().c_str(), "Strovik") == 0 &&
                           connectLine && std::strstr(connectLine, "HOZ51") == nullptr;
    return candidate && !unidentified && level < 6;
}

void UpdateSequence::onTimer(int timerId) {
    if (timerId != 0 || tickInProgress_)
        return;
    tickInProgress_ = true;
    runStep();
    // Moved on only after the step has returned, so ticks that arrive meanwhile find the flag set
    // and neither repeat nor skip a step.
    ++step_;
    tickInProgress_ = false;
}

void UpdateSequence::runStep() {
    switch (step_) {
    case 0:
        context_.eepromModel = 65535;
        context_.eepromSerial = 0;
        if (steps_.getInfo)
            steps_.getInfo();
        break;
    case 1: {
        const bool accepted =
            firmwareOutdated(context_) &&
            context_.ask(
                {"The Strovik emulator firmware is outdated.\n\nCAUTION: When updating, do not "
                 "power-down or disconnect the USB cable.\n\nDo you want to update the firmware now?",
                 "Strovik Firmware Update", platform::MessageButtons::YesNo,
                 platform::MessageIcon::Question}) == platform::AnswerYes;
        // The link test runs only after a yes, because && stops at the first false.
        if (accepted && steps_.testConnection && steps_.testConnection()) {
            if (context_.settings)
                context_.settings->updateFile = STROVIK_UPDATE_FILE;
        } else {
            // onTimer makes this 100 afterwards; any value above 2 reaches the default case, which
            // stops the timer on the next tick.
            step_ = 99;
        }
        break;
    }
    case 2:
        if (steps_.updateFirmware)
            steps_.updateFirmware();
        // The name serves this one update only; left in place, it would be used without asking the
        // next time.
        if (context_.settings)
            context_.settings->updateFile.clear();
        break;
    default:
        if (steps_.stopTimer)
            steps_.stopTimer();
        break;
    }
}

} // namespace sondrel
