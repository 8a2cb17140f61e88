// The simulated JTAG controller as a process of its own: its link served by the remote module server
// stand-in as the module "JtagController", and its chain on a remote_bitbang port, both on loopback.
// Prints the two port numbers on one line, then serves until it is ended.

#include "JtagControllerLink.h"
#include "ModuleServer.h"
#include "RemoteBitbang.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// A signal handler may portably write only an object of this kind, so it just raises the flag and
// the loop in main does the stopping.
volatile std::sig_atomic_t ending = 0;

void endServing(int) {
    ending = 1;
}

// The controller's link with every call under the lock the bitbang port takes too.
class LockedLink : public sim::JtagControllerLink {
public:
    // The mutex is held by reference and has to outlive the link.
    LockedLink(sim::JtagController& controller, std::mutex& lock)
        : JtagControllerLink(controller), lock_(lock) {}
    int IsOpened() override { return 1; }
    // Opening and closing leave the controller as it is, so its state carries over.
    int Open() override { return 0; }
    int Close() override { return 0; }
    int Reset() override {
        std::lock_guard<std::mutex> guard(lock_);
        return JtagControllerLink::Reset();
    }
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override {
        std::lock_guard<std::mutex> guard(lock_);
        // The base class records every call; dropping the earlier ones keeps the record from
        // growing for as long as the process serves.
        clearCalls();
        return JtagControllerLink::txrx(txCount, txBytes, rxSize, rxBuffer);
    }
    int tx(int count, const unsigned char* bytes) override {
        std::lock_guard<std::mutex> guard(lock_);
        clearCalls();
        return JtagControllerLink::tx(count, bytes);
    }
    int rx(int size, unsigned char* buffer) override {
        std::lock_guard<std::mutex> guard(lock_);
        clearCalls();
        return JtagControllerLink::rx(size, buffer);
    }
    // Takes no lock itself because rx does, and a std::mutex must not be locked twice by one
    // thread.
    int rxNoWait(int size, unsigned char* buffer) override { return rx(size, buffer); }

private:
    std::mutex& lock_;
};

int usage() {
    std::fprintf(stderr, "usage: JtagControllerSim [--version <n>] [--device <ir length>[:<idcode>]]... "
                         "[--tdo-stuck 0|1] [--rtck-lost] [--no-power] [--echo] [--swd-ack <n>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Declared first because later objects refer to it; destruction runs in reverse, so the lock
    // and the chain go last.
    std::mutex lock;
    sim::TapChain chain;
    sim::JtagController controller(chain);
    controller.setPartialTdoLow(true);
    controller.setTargetPower(true);
    sim::RemoteBitbang bitbang(chain, lock);
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Only looked at here; an option that uses the value skips it with its own ++i, and one
        // whose value is absent ends in the usage text.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--version" && value) {
            controller.setVersion(std::atoi(value));
            ++i;
        } else if (option == "--device" && value) {
            char* end = nullptr;
            const int ir = int(std::strtol(value, &end, 10));
            // "6:0x1234" gives an IR of 6 bits and IDCODE 0x1234; plain "6" gives IDCODE 0.
            const std::uint32_t idcode =
                end && *end == ':' ? std::uint32_t(std::strtoul(end + 1, nullptr, 0)) : 0;
            // Text that is not a number converts to 0 and is refused here as well.
            if (ir < 1 || ir > 32)
                return usage();
            chain.add(std::make_unique<sim::TapDevice>(ir, idcode));
            ++i;
        } else if (option == "--tdo-stuck" && value) {
            // Set on both, because the bitbang port works on the chain directly and not through
            // the controller.
            controller.setTdoStuck(std::atoi(value));
            bitbang.setTdoStuck(std::atoi(value));
            ++i;
        } else if (option == "--swd-ack" && value) {
            controller.swd().setAck(std::atoi(value));
            ++i;
        } else if (option == "--rtck-lost")
            controller.setRtckLost(true);
        else if (option == "--no-power")
            controller.setTargetPower(false);
        else if (option == "--echo")
            controller.setCommandMode(false);
        else
            return usage();
    }
    // Ending by signal goes through the normal stop calls below instead of killing the process at
    // once.
    struct sigaction action {};
    action.sa_handler = endServing;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);

    sim::ModuleServer server;
    // Every link made here has its own reply queue but shares the one controller and lock.
    server.addModule("JtagController", [&] { return std::make_unique<LockedLink>(controller, lock); });
    if (!server.start() || !bitbang.start()) {
        std::fprintf(stderr, "JtagControllerSim: cannot listen on loopback\n");
        return 1;
    }
    std::printf("%d %d\n", server.port(), bitbang.port());
    // Output to a pipe is buffered, so without the flush a parent process could wait for the port
    // numbers forever.
    std::fflush(stdout);
    while (!ending)
        ::usleep(50 * 1000);
    bitbang.stop();
    server.stop();
    return 0;
}
