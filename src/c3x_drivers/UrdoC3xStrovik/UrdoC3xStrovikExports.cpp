// The exports of the TMS320C3x driver for a Strovik pod reached by packets: the function interface over
// the C3x target library, whose scans go to the pod through the link object the host hands InitCom.

#include "C3xTargetLibrary.h"
#include "StrovikLink.h"
#include "StrovikScanPath.h"
#include "UrdoExports.h"
#include "UrdoFunctions.h"

#include <cstdint>

namespace {

struct Driver {
    StrovikLink link;
    StrovikScanPath path{link};
    C3xTargetLibrary library{path};
    UrdoFunctions functions{library};

    Driver() {
        functions.reportRejectedReads = true;
        functions.SetDevice(library.device());
    }
};

URDO_DRIVER_ACCESSORS(Driver)

} // namespace

URDO_EXPORT int Init(std::uint16_t port, const char* cpuName, const char* boardFile, void* comObject) {
    return urdo().Init(port, cpuName, boardFile, comObject);
}

// The pod's link object. The C3x link module passes it second, after the place the network drivers
// take their host entries in; a host that passes it alone is understood as well.
URDO_EXPORT int InitCom(void* first, void* link) {
    driver().link.setLink(static_cast<IOrvCom*>(link ? link : first));
    return 0;
}
URDO_COMMAND_EXPORTS(urdo)

// Both names on one function that takes nothing: no settings, and no text (a null pointer).
URDO_EXPORT int ParamSet() {
    return 0;
}
URDO_EXPORT int ParamGet() __attribute__((alias("ParamSet")));
