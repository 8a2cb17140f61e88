// The exports of the VC33 driver for the Strovik and QVTnet emulators: the function interface over
// the VC33 target library, the library's own entry points and the log text entry for a host.

#include "ScInterface.h"
#include "UrdoExports.h"
#include "UrdoFunctions.h"
#include "Vc33EmulationLayer.h"
#include "Vc33Startup.h"
#include "Vc33Target.h"

#include <cstdint>

namespace {

struct Driver {
    Vc33Startup startup;
    ScInterface sc{startup.emu8990()};
    ScInterfaceController controller{sc};
    Vc33TargetLibrary library;
    UrdoFunctions functions{library};

    Driver() {
        TRG_setEmulationFactory([this] { return std::make_unique<Vc33EmulationLayer>(controller); });
        functions.startUp = [this](void* comObject) {
            startup.setHostLink(static_cast<IOrvCom*>(comObject));
            return startup.StartEmulatorConnection();
        };
        functions.setClock = [this](int speed) {
            // Before a link there is no JTAG interface to ask; the speed waits for the start-up.
            if (!startup.link()) {
                startup.emu8990().setSpeed(speed);
                return speed;
            }
            return startup.emu8990().QvtEmu8990_SetClock(speed);
        };
    }
};

URDO_DRIVER_ACCESSORS(Driver)

} // namespace

URDO_EXPORT int Init(std::uint16_t port, const char* cpuName, const char* boardFile, void* comObject) {
    return urdo().Init(port, cpuName, boardFile, comObject);
}
URDO_COMMAND_EXPORTS(urdo)

URDO_EXPORT int ParamSet(const char* key, const char* value) {
    return urdo().ParamSet(key, value);
}
URDO_EXPORT const char* ParamGet(const char* key) {
    return urdo().ParamGet(key);
}
URDO_EXPORT int LogText(const char* text) {
    return driver().startup.log().LogText(text);
}

URDO_TARGET_EXPORTS
