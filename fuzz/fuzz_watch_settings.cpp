// A watch window's profile section ("ExpCount", "Exp%d", "Parent%d", "ViewFormat%d", "EnableRunAccess")
// read as the window reads it when it opens, its entries evaluated against a fixed symbol set; then the
// tree worked as a user would (expanded with a range, formats, collapsed, deleted) and stored again.

#include "FuzzSupport.h"

#include "../tests/KivView/WatchRig.h"
#include "CalcProgram.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string& database() {
    static const std::string path = [] {
        const std::string file = fuzz::scratchFile("watch.kdb");
        if (!program().write(file))
            std::abort();
        return file;
    }();
    return path;
}

void checkRows(const KivWatchModel& model) {
    for (int i = 0; i < model.size(); ++i) {
        if (model.getDepth(i) > model.size())
            std::abort(); // a loop of parents walked without end
        const std::int32_t parent = model.entry(i).parent;
        if (parent < -1)
            std::abort(); // an entry marked for removal left in the list
        model.columnText(i, 0);
        model.columnText(i, 1);
        model.image(i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Profile profile(fuzz::writeInput("watch.ini", data, size));
    KivConfig config("KivConfig", "GLOBAL", profile);
    kivConfigGate.connect(&config);
    {
        WatchRig rig(0x400);
        loadProgramMemory(rig.memory);
        if (!rig.open(database()))
            std::abort();
        KivWatchModel& model = rig.model;
        rig.host.range = std::make_pair(1, 2);
        model.setTitle("T:Watch.1");
        model.readSettings();
        checkRows(model);
        for (int i = 0; i < model.size() && i < 64; ++i)
            model.toggleEntry(i);
        checkRows(model);
        model.setViewFormat(2, false, 0);
        model.setViewFormat(1, true, -1);
        ++rig.memory.source().dataAge;
        model.refresh();
        if (model.size() > 1) {
            model.select(1);
            model.deleteSelected();
            model.collapseEntry(0);
        }
        checkRows(model);
        // Storing rewrites the profile once per key: a long list would spend the run on the disk, and is
        // stored by the window's own tests.
        if (model.size() <= 64)
            model.writeSettings();
    }
    kivConfigGate.disconnect();
    return 0;
}
