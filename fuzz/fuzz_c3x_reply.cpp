// The C3x module's readers of emulator replies: a raw or bridge reply to a request, and the answers of
// the logic loader's requests. The first byte picks the reader and the expected length.

#include "core/OrvCom.h"
#include "core/OrvProtocol.h"
#include "modules/emu_c3x/PldLoader.h"
#include "modules/emu_c3x/UrdoTransport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class ReplayLink : public OrvCom {
public:
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    int IsOpened() override { return 1; }
    int txrx(int, const unsigned char*, int rxSize, unsigned char* rxBuffer) override {
        const std::size_t n = std::min(size, std::size_t(rxSize));
        std::memcpy(rxBuffer, bytes, n);
        return int(n);
    }
};

class ReplayProtocol : public OrvProtocol {
public:
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    ReplayProtocol() : OrvProtocol("Replay", 100) {}
    int Attach(IOrvCom*) override { return 1; }
    unsigned char* GetData() override { return data_; }
    int GetDataSize() override { return int(sizeof data_); }
    int Tx(int) override { return -1; }
    int Rx(int) override { return -1; }
    int TxRx(int, int) override {
        const std::size_t n = std::min(size, sizeof data_);
        std::memcpy(data_, bytes, n);
        return int(n);
    }
    OrvLockHandle LockCreate() override { return nullptr; }
    void LockDestroy(OrvLockHandle) override {}
    int LockWait(OrvLockHandle, int) override { return 1; }
    void LockRelease(OrvLockHandle) override {}

private:
    unsigned char data_[2100] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0], expected = data[1];
    data += 2, size -= 2;
    if (mode < 2) {
        ReplayLink link;
        link.bytes = data, link.size = size;
        UrdoTransport transport;
        transport.setLink(&link);
        transport.setBridge(mode == 1);
        transport.start(UrdoTransport::MEM_READ);
        transport.expect(expected);
        if (transport.exchange() == 0) {
            std::uint8_t out[256];
            transport.take(out, expected);
        }
        return 0;
    }
    ReplayProtocol protocol;
    protocol.bytes = data, protocol.size = size;
    PldLoader loader;
    loader.init(nullptr, &protocol, nullptr);
    std::uint32_t crc = 0;
    std::size_t length = 0;
    char signature[PldLoader::SIGNATURE_BUFFER];
    (void)loader.readSignature(expected, crc, length, signature);
    char text[PldLoader::ERROR_TEXT_BUFFER];
    (void)loader.readErrorText(text, sizeof text);
    (void)loader.programDevice(expected);
    return 0;
}
