// The link-frame receiver: a framed protocol on a link whose replies are the fuzz bytes. The first byte
// chooses the frame format, the checksum flag, the caller's buffer size and whether the answer to the
// negotiation is a proper one or must be found among the fuzz bytes; the second the length the caller
// expects; the rest is what the emulator sends. The receiver's recoveries negotiate again, ask for the
// last response and pass over stale frames, all on the same bytes.

#include "core/ComProtocolQVT.h"
#include "core/OrvCom.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

// Hands out what it was given, as much at a time as it is asked for; nothing more once that is gone.
class ReplyLink : public OrvCom {
public:
    void serve(const std::uint8_t* bytes, std::size_t count) {
        pending_.insert(pending_.end(), bytes, bytes + count);
    }
    bool empty() const { return pending_.empty(); }
    int Open() override { return 1; }
    int IsOpened() override { return 1; }
    int tx(int count, const unsigned char*) override { return count; }
    int rx(int size, unsigned char* buffer) override {
        int n = std::min<int>(std::max(size, 0), static_cast<int>(pending_.size()));
        std::copy_n(pending_.begin(), n, buffer);
        pending_.erase(pending_.begin(), pending_.begin() + n);
        return n;
    }

private:
    std::deque<std::uint8_t> pending_;
};

constexpr int BUFFER_SIZES[8] = {1, 2, 5, 6, 9, 16, 300, 1280};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int format = data[0] & 1;
    const std::uint8_t flags = (data[0] >> 1) & 1;
    const int bufferSize = BUFFER_SIZES[(data[0] >> 2) & 7];
    const bool negotiationFromInput = (data[0] & 0x20) != 0;
    const int expected = static_cast<std::int8_t>(data[1]);

    ReplyLink link;
    ComProtocolQVT protocol;
    // Nothing is on the other side to wait for, and a fuzz input must take microseconds, not seconds.
    protocol.setPause([](int) {});
    // Exactly the caller's size on the heap, so that a write past it is seen.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(bufferSize));
    protocol.SetBuffer(buffer.data(), bufferSize, format);
    if (format == 1 && !negotiationFromInput) {
        // The emulator grants the newer format during the attachment.
        const std::uint8_t granted[8] = {1, 0, flags, 0, 0, 0, 0, 0};
        std::vector<unsigned char> reply =
            ComProtocolQVT::frame1(ComProtocolQVT::POSITIVE1, 0, granted, sizeof granted, flags == 0);
        link.serve(reply.data(), reply.size());
    } else {
        link.serve(data + 2, size - 2);
    }
    protocol.Attach(link.asInterface());
    if (format == 1 && !negotiationFromInput)
        link.serve(data + 2, size - 2);

    for (int reads = 0; reads < 8 && !link.empty(); ++reads)
        protocol.Rx(expected);
    const int request = std::min(3, protocol.GetDataSize());
    if (request > 0 && protocol.GetData())
        std::fill_n(protocol.GetData(), request, 0x55);
    protocol.TxRx(request, expected);
    return 0;
}
