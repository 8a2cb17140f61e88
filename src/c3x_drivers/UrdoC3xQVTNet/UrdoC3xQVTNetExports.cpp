// The exports of the TMS320C3x drivers for a real 8990 that the host reaches for them: the function
// interface over the C3x target library, whose scans go to the C3x form on the host's port, wait and
// scan entries. Built twice: with the batched block write to the network emulator over the object
// given to Init, and without it ("Slow").

#include "C3xFormScanPath.h"
#include "C3xHostForm.h"
#include "C3xTargetLibrary.h"
#include "UrdoExports.h"
#include "UrdoFunctions.h"

#include "interfaces/IOrvCom.h"
#include "interfaces/UrdoDriver.h"

#include <cstdint>

#ifndef C3X_BATCHED_WRITE
#error "C3X_BATCHED_WRITE says whether this driver batches long block writes"
#endif

namespace {

// The controller reset is followed by the form's own port set-up.
struct HostForm : C3xHostForm {
    using C3xHostForm::portSetup;
};

C3xFormController controllerOf(HostForm& form) {
    C3xFormController c;
    c.dispatch = [&form](int function, C3xScRequest& request) { return form.call(function, request); };
    c.portOpen = [&form](std::uint16_t base, int* handle) { return form.PortOpen(base, handle); };
    c.portClose = [&form](int handle) { return form.PortClose(handle); };
    c.portSetup = [&form](int) { return form.portSetup(); };
    return c;
}

struct Driver {
    HostForm form;
    C3xFormScanPath path{controllerOf(form)};
    C3xTargetLibrary library{path};
    UrdoFunctions functions{library};

    Driver() {
        // The form hands each translate to the batched write while it collects, so the path need not
        // read the bit list back.
        path.controllerReportsWrites = true;
        form.handXlat = [this](const C3xScRequest& request, std::uint16_t* memory) {
            if (!path.onWritten)
                return;
            for (std::uint32_t i = 0; i < request.length; ++i)
                path.onWritten(request.destination * 16 + request.destinationBit +
                               memory[request.destinationList + i]);
        };
        functions.SetDevice(library.device());
    }
};

URDO_DRIVER_ACCESSORS(Driver)

} // namespace

URDO_EXPORT int Init(std::uint16_t port, const char* cpuName, const char* boardFile, void* comObject) {
    // A null object switches batching off, and so does the driver built without it.
    driver().library.emulation().setBatchLink(C3X_BATCHED_WRITE ? static_cast<IOrvCom*>(comObject) : nullptr);
    return urdo().Init(port, cpuName, boardFile, comObject);
}

// The host's ten entries, in their order; the second argument is for the Strovik-line driver.
URDO_EXPORT int InitCom(const UrdoScanCallbacks* entries, void*) {
    driver().form.setEntries(entries);
    return 0;
}

URDO_COMMAND_EXPORTS(urdo)

URDO_EXPORT int* QueryWaitOutput(int* offset, std::uint16_t* value) {
    return C3xHostForm::QueryWaitOutput(offset, value);
}
