// Stand-in of the outside USB link module "OrvComUSB_FTD" of the emulators on the FTDI chip: each such
// device is a socket in the folder "FTD" of the USB device folder, named by the device's name
// ("Strovik:7001"). The parameter "device" names the one to open; left empty, the first in name order
// that answers is opened and "device" then tells which. Parameters "timeout" (seconds) and "_log" too.

#include "FramedLink.h"
#include "modules/frame/OrvAPIBase.h"
#include "platform/UsbDevice.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class OrvComUSB_FTD final : public sim::FramedLink {
public:
    OrvComUSB_FTD() : FramedLink("OrvComUSB_FTD", 100, {{"device", ""}, {"timeout", "1"}, {"_log", "0"}}) {}

    int Open() override {
        Close();
        const std::string folder = platform::usbDeviceFolder() + "/FTD";
        const std::string wanted = value("device");
        // A device is a name in the folder, never a path that leads out of it.
        if (wanted.find('/') != std::string::npos || wanted == "." || wanted == "..") {
            setErrorText(("No such device " + wanted).c_str());
            return 0;
        }
        std::vector<std::string> names;
        if (!wanted.empty()) {
            names.push_back(wanted);
        } else {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error))
                if (entry.is_socket(error))
                    names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
        }
        for (const std::string& name : names) {
            const int socket = sim::connectUnixSocket(folder + "/" + name);
            if (socket < 0)
                continue;
            attach(socket);
            ParamSet("device", name.c_str());
            return 1;
        }
        setErrorText(wanted.empty() ? "No USB device found" : ("No such device " + wanted).c_str());
        return 0;
    }
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<OrvComUSB_FTD, IOrvCom>(record, IORV_COM_NAME, "OrvComUSB_FTD");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
