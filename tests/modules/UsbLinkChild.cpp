// A second program for the USB link's tests that need another process:
//   usb_link_child open <device> <result file>       opens without shared mode; writes "1" or "0 <error>"
//   usb_link_child log <lines> <tag> <result file>   opens (making the shared log active when its file says
//                                                     so), logs numbered lines; writes level and "_log"
//                                                     result
//   usb_link_child hold-mutex                         takes the links' process-wide mutex and dies holding it

#include "modules/link_usb/OrvComUSB.h"
#include "platform/NamedMutex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

void writeResult(const char* file, const std::string& text) {
    if (std::FILE* out = std::fopen(file, "w")) {
        std::fputs(text.c_str(), out);
        std::fclose(out);
    }
}

UsbHost usbTestHost(int processors, std::string modulePath) {
    UsbHost host;
    host.processors = processors;
    host.modulePath = std::move(modulePath);
    return host;
}

} // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "hold-mutex") {
        platform::NamedMutex mutex;
        if (!mutex.create("OrvComUSB", true))
            return 1;
        ::_exit(0);
    }
    OrvComUSB link{usbTestHost(1, "")};
    char error[ORV_TEXT_BUFFER_SIZE];
    if (what == "open" && argc == 4) {
        link.ParamSet("device", argv[2]);
        int opened = link.Open();
        link.LastError(error);
        writeResult(argv[3], opened ? "1" : std::string("0 ") + error);
        return 0;
    }
    if (what == "log" && argc == 5) {
        link.Open();
        static int delivered = 0;
        link.SetLogFun([](void*, int, const char*) { ++delivered; }, nullptr);
        int levelBefore = link.logLevel();
        int setResult = link.ParamSet("_log", "0x30");
        int lines = std::atoi(argv[2]);
        for (int i = 0; i < lines; ++i)
            link.ParamSet("!log", (std::string(argv[3]) + " line " + std::to_string(i)).c_str());
        writeResult(argv[4], std::to_string(levelBefore) + " " + std::to_string(setResult) + " " +
                                 std::to_string(link.logLevel()) + (delivered ? " delivered" : ""));
        return 0;
    }
    return 2;
}
