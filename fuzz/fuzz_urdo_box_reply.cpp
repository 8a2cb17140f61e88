// What the network emulator answers the driver bridge: the firmware reply and its frame, the connection
// checks, and the replies of register, port and scan commands the driver sends through the bridge. Each
// read of the bridge takes a length byte and that many bytes of the input; the stand-in driver plays
// the driver; the Strovik pod's answers to the bridge's check come the same way.

#include "FuzzSupport.h"
#include "UrdoStubDriver.h"
#include "modules/link_c3x/OrvComUrdo.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace {

class ScriptedBox : public OrvCom {
public:
    ScriptedBox(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    int IsOpened() override { return 1; }
    int Reset() override { return 1; }
    int tx(int count, const unsigned char*) override { return count; }
    int txrx(int, const unsigned char*, int rxSize, unsigned char* rxBuffer) override {
        return rx(rxSize, rxBuffer);
    }
    int rx(int size, unsigned char* buffer) override {
        if (at_ >= size_)
            return -1;
        const std::size_t wanted = data_[at_++];
        std::size_t n = std::min(wanted, size_ - at_);
        n = std::min<std::size_t>(n, std::size_t(std::max(size, 0)));
        std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return int(n);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class QuickUrdo : public OrvComUrdo {
public:
    using OrvComUrdo::OrvComUrdo;

protected:
    void pause(int) override {}
};

// A program folder of the process's own with the stand-in under the network VC33 driver's name.
const std::string& moduleFolder() {
    static const std::string folder = [] {
        const std::string bin = fuzz::scratchFolder() + "/bin";
        std::filesystem::create_directories(bin + "/C3x");
        for (const char* driver : {"/C3x/UrdoVC33QVTnet.so", "/C3x/UrdoC3xStrovik.so"})
            std::filesystem::create_symlink(std::string(KIV_BIN_DIR) + "/../testlib/urdo/UrdoStubDriver.so",
                                            bin + driver);
        return bin;
    }();
    return folder;
}

// Held open for the whole run: a driver library unloaded between inputs would take the fuzzer's
// coverage counters with it.
void* stubDriver() {
    static void* stub =
        ::dlopen((std::string(KIV_BIN_DIR) + "/../testlib/urdo/UrdoStubDriver.so").c_str(), RTLD_NOW);
    return stub;
}

const UrdoScanCallbacks* stubPorts() {
    auto callbacks =
        stubDriver() ? reinterpret_cast<StubCallbacksFun>(::dlsym(stubDriver(), "StubCallbacks")) : nullptr;
    return callbacks ? callbacks() : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    stubDriver();
    // The first byte chooses the emulator: odd the Strovik pod with a C3x, even the network with a VC33.
    const bool strovik = data[0] & 1;
    ScriptedBox box(data + 1, size - 1);
    QuickUrdo urdo(moduleFolder());
    urdo.LinkAttach("ComLow", static_cast<IOrvCom*>(&box));
    urdo.ParamSet("_Processor", "C3x");
    urdo.ParamSet("_Model", strovik ? "C30" : "VC33");
    urdo.ParamSet("Emulator", strovik ? "Strovik" : "QVTN");
    if (!urdo.Open())
        return 0;
    std::uint8_t reply[16] = {};
    const std::uint8_t status = 13, run[3] = {10, 0, 0};
    urdo.txrx(1, &status, 5, reply);
    urdo.txrx(3, run, 1, reply);
    if (const UrdoScanCallbacks* ports = stubPorts()) {
        std::uint8_t scan[8] = {};
        ports->registerRead(0x284);
        ports->registerRead(0xE010);
        ports->registerRead(0xF010);
        ports->registerAccess(0x282, 2, 0x55, 1);
        ports->scan13(1, 2, 3, 40, scan);
        ports->scan12(1, 2, 3, 16, scan, scan + 4);
        ports->setPrefix(2, 4);
        ports->scan11(1, 2, 3, 48, scan);
    }
    urdo.Close();
    return 0;
}
