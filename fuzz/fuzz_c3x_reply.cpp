// The C3x module's readers of emulator replies: a raw or bridge reply to a request, the answers of the
// logic loader's requests and those of the trace board. The first byte picks the reader and the second
// a count.

#include "core/OrvCom.h"
#include "core/OrvProtocol.h"
#include "modules/emu_c3x/PldLoader.h"
#include "modules/emu_c3x/TraceFirm.h"
#include "modules/emu_c3x/UrdoTransport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Stands in for the emulator's link. It keeps no read position, so each exchange gets the input
// again from its first byte, and the request itself is ignored.
class ReplayLink : public OrvCom {
public:
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    int IsOpened() override { return 1; }
    int txrx(int, const unsigned char*, int rxSize, unsigned char* rxBuffer) override {
        // At most what the caller has room for is copied; a shorter input gives a short count, so
        // the reader also meets truncated replies.
        const std::size_t n = std::min(size, std::size_t(rxSize));
        std::memcpy(rxBuffer, bytes, n);
        return int(n);
    }
};

// Replays the same input as the answer to each TxRx, so a reader that makes several requests sees
// the same bytes every time. Separate Tx and Rx calls fail with -1; only the combined exchange
// delivers data.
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
        // An input longer than the 2100-byte buffer is cut to fit, and the count returned is what
        // was really copied.
        const std::size_t n = std::min(size, sizeof data_);
        std::memcpy(data_, bytes, n);
        return int(n);
    }
    OrvLockHandle LockCreate() override { return nullptr; }
    void LockDestroy(OrvLockHandle) override {}
    int LockWait(OrvLockHandle, int) override { return 1; }
    void LockRelease(OrvLockHandle) override {}

private:
    // Request and reply share this buffer: a reply overwrites the request from the start, and
    // after a short one the bytes behind it are still those of the request.
    unsigned char data_[2100] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0], expected = data[1];
    data += 2, size -= 2;
    // Mode 0 reads a raw reply and 1 a bridge reply, 2 goes to the logic loader at the end, and 3
    // to 255 go to the trace board.
    if (mode < 2) {
        ReplayLink link;
        link.bytes = data, link.size = size;
        UrdoTransport transport;
        transport.setLink(&link);
        transport.setBridge(mode == 1);
        transport.start(UrdoTransport::MEM_READ);
        transport.expect(expected);
        // The data is taken only after an exchange that returned 0. The count comes from one byte,
        // so 255 is the most that is asked for and the 256-byte buffer holds it.
        if (transport.exchange() == 0) {
            std::uint8_t out[256];
            transport.take(out, expected);
        }
        return 0;
    }
    ReplayProtocol protocol;
    protocol.bytes = data, protocol.size = size;
    if (mode >= 3) {
        TraceFirm firm;
        firm.Attach(&protocol);
        // One 16-byte sample more than the count asks for: 3 gives 64 bytes, and a count of 0
        // still leaves a buffer that is not empty.
        std::vector<std::uint8_t> samples(std::size_t(expected) * 16 + 16);
        int count = expected;
        (void)firm.MemRead(0, count, 16, samples.data());
        std::uint16_t sizes[4];
        std::uint32_t depths[4];
        (void)firm.ReadFormats(mode & 3, count, sizes, depths);
        std::uint16_t flags;
        std::uint32_t pointer, total, overflow, found, descr[7];
        (void)firm.GetStatus(flags, pointer, total, overflow);
        int nth = 1;
        (void)firm.Find(0, 1, nth, 0, found);
        (void)firm.TimeStampDescr(descr);
        std::vector<std::uint8_t> stamps(std::size_t(expected) * 8);
        (void)firm.TimeStampData(int(stamps.size()), stamps.data());
        // The image pointer may be null, so the look-up runs only when an image came back.
        if (const ConfImage* image = firm.ReadConfImage()) {
            int kind = 0;
            (void)image->getEntryInfo("TrModel", kind, count);
        }
        return 0;
    }
    PldLoader loader;
    // Only the protocol is supplied. The three requests below each get the same replayed bytes,
    // read in turn as a signature, an error text and a programming answer.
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
