// The exports of the TMS320C3x driver for an XDS510 card: the function interface over the C3x target
// library, whose scans go through the card form of the scan controller to the card's own ports.

#include "C3xCardForm.h"
#include "C3xFormScanPath.h"
#include "C3xTargetLibrary.h"
#include "UrdoExports.h"
#include "UrdoFunctions.h"

#include "interfaces/UrdoDriver.h"

#include <cstdint>

namespace {

C3xFormController cardController(C3xCardForm& form) {
    C3xFormController c;
    c.dispatch = [&form](int function, C3xScRequest& request) { return form.call(function, request); };
    // A port comes out of the table with the free entry's option word, all ones: every capture through
    // the FIFO would then count 16 bits more than the chain holds and drop its first word, which moves
    // the data by a word. The scans start from no options; scan lists add their own.
    c.portOpen = [&form](std::uint16_t base, int* handle) {
        const int rc = form.PortOpen(base, handle);
        if (rc == 0)
            form.SetPortOptions(*handle, 0xFFFF, false);
        return rc;
    };
    c.portClose = [&form](int handle) { return form.PortClose(handle); };
    c.portSetup = [&form](int how) { return form.SetupXds510Link(form.base(), how); };
    return c;
}

struct Driver {
    C3xCardForm form;
    C3xFormScanPath path{cardController(form)};
    C3xTargetLibrary library{path};
    UrdoFunctions functions{library};
    // The host's entries are kept as given; the card is reached through the processor's ports.
    UrdoScanCallbacks hostEntries{};

    Driver() { functions.SetDevice(library.device()); }
};

URDO_DRIVER_ACCESSORS(Driver)

} // namespace

// The communication object is kept and not used.
URDO_EXPORT int Init(std::uint16_t port, const char* cpuName, const char* boardFile, void* comObject) {
    return urdo().Init(port, cpuName, boardFile, comObject);
}

URDO_EXPORT int InitCom(const UrdoScanCallbacks* entries, void*) {
    if (entries)
        driver().hostEntries = *entries;
    return 0;
}

URDO_COMMAND_EXPORTS(urdo)
