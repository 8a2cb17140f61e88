#include "UsbDeviceServe.h"

#include <csignal>
#include <cstdio>

namespace sim {

int serveUntilEnded(UsbDeviceSim& device, const std::string& deviceFolder, const std::string& name,
                    const char* program) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    // Blocked before the server thread starts, so only the wait below takes them.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    if (!device.start(deviceFolder, name)) {
        std::fprintf(stderr, "%s: cannot serve %s\n", program, name.c_str());
        return 1;
    }
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}

} // namespace sim
