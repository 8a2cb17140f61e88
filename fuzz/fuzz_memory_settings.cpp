// A memory window's profile section ("Format", "Addr", "SplitView", "StackMode" and the rest) read as
// the window reads it when it opens, then a screen laid out over a fixed data source, typed over,
// written back and the settings stored again.

#include "FuzzSupport.h"

#include "../tests/KivView/MemoryRig.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkLines(const KivMemoryModel& model) {
    for (const KivMemoryLine& line : model.lines())
        if (line.text.size() != line.codes.size())
            std::abort(); // every character carries its colour
    if (int(model.lines().size()) > model.visibleLines())
        std::abort(); // more lines than the screen holds
}

void runWindow(bool stack) {
    MemoryRig rig;
    rig.eval.values["SP"] = 0x1234;
    if (stack) {
        std::string stackRule;
        if (KivKey<KivConfig> config{kivConfigGate})
            config->readString(1, "T:Memory.1", "StackMode", stackRule);
        rig.model.setStackSpec(stackRule);
    }
    rig.model.readSettings();
    rig.model.setClientCells(72, 6);
    rig.model.recalcLayout(false);
    checkLines(rig.model);
    rig.model.setCaret(rig.model.addressWidth() + 1, 0);
    for (char c : std::string("1-7A\x1b"))
        rig.model.typeChar(c);
    rig.model.paste("12\r\n34");
    rig.model.typeChar('\r');
    rig.model.tipText(rig.model.addressWidth() + 2, 1);
    rig.model.pageDown();
    rig.model.timerTick();
    checkLines(rig.model);
    rig.model.writeSettings();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Profile profile(fuzz::writeInput("memory.ini", data, size));
    KivConfig config("KivConfig", "GLOBAL", profile);
    kivConfigGate.connect(&config);
    runWindow(false);
    runWindow(true);
    kivConfigGate.disconnect();
    return 0;
}
