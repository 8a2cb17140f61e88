// Stands in for the command-entry library: opening on a test object runs "opened <name>" on it, so the
// host's tests see each call; a call with no object (closing) counts in the object seen last.

#include "interfaces/IOrvTest.h"

#include <string>

namespace {
IOrvTest* shown = nullptr;
} // namespace

extern "C" __attribute__((visibility("default"))) void OrvTestGUI(IOrvTest* test, const char* name) {
    if (!test) {
        if (shown)
            shown->Execute("closed");
        shown = nullptr;
        return;
    }
    shown = test;
    test->Execute(("opened " + std::string(name ? name : "")).c_str());
}
