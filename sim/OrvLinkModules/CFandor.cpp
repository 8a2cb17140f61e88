// Stand-in of the outside link module "CFandor" of the RLink emulators: their USB adapter is the socket
// "RLinkUSB" of the USB device folder, served by whoever plays the emulator; with no adapter there the
// link does not open. Parameters "timeout" (seconds) and "_log".

#include "FramedLink.h"
#include "modules/frame/OrvAPIBase.h"
#include "platform/UsbDevice.h"

namespace {

class CFandor final : public sim::FramedLink {
public:
    CFandor() : FramedLink("CFandor", 100, {{"timeout", "1"}, {"_log", "0"}}) {}

    int Open() override {
        Close();
        const int socket = sim::connectUnixSocket(platform::usbDeviceFolder() + "/RLinkUSB");
        if (socket < 0) {
            setErrorText("No RLink USB adapter found");
            return 0;
        }
        attach(socket);
        return 1;
    }
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<CFandor, IOrvCom>(record, IORV_COM_NAME, "CFandor");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
