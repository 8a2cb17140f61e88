// The exports of the VC33 driver for a real 8990 that the host reaches for it: the function interface
// over the VC33 target library, whose scan-controller interface programs the 8990 through the port and
// scan entries the host hands to InitCom, and the library's own entry points.

#include "ScInterface.h"
#include "UrdoExports.h"
#include "UrdoFunctions.h"
#include "Vc33EmulationLayer.h"
#include "Vc33PortBottom.h"
#include "Vc33Target.h"

#include "interfaces/UrdoDriver.h"

#include <cstdint>

namespace {

struct Driver {
    Vc33PortBottom bottom;
    ScInterface sc{bottom};
    ScInterfaceController controller{sc};
    Vc33TargetLibrary library;
    UrdoFunctions functions{library};

    Driver() {
        TRG_setEmulationFactory([this] { return std::make_unique<Vc33EmulationLayer>(controller); });
    }
};

URDO_DRIVER_ACCESSORS(Driver)

} // namespace

// The communication object is kept and not used: the board is reached through the host's entries.
URDO_EXPORT int Init(std::uint16_t port, const char* cpuName, const char* boardFile, void* comObject) {
    driver().bottom.setBase(port);
    return urdo().Init(port, cpuName, boardFile, comObject);
}

// The host's ten entries, in their order; the link argument is for the Strovik-line driver.
URDO_EXPORT int InitCom(const UrdoScanCallbacks* entries, void*) {
    driver().bottom.setEntries(entries);
    return 0;
}

URDO_COMMAND_EXPORTS(urdo)

// The host may set and ask for parameters; this driver has none.
URDO_EXPORT const char* ParamSet() {
    return nullptr;
}
URDO_EXPORT const char* ParamGet() __attribute__((alias("ParamSet")));

URDO_TARGET_EXPORTS
