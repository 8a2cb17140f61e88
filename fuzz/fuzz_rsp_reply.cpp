// Replies of the 80186 emulator as the record-protocol server reads them: the first byte picks the
// request form and the caller's capacity, the rest is what the link delivers, split over a status
// request, a write whose reply may be late and a request that follows it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "RecordProtocolStack/RSPServer186.h"
#include "core/OrvCom.h"

namespace {

class FeedLink : public OrvCom {
public:
    int tx(int count, const unsigned char*) override { return count; }
    int rx(int size, unsigned char* buffer) override {
        int count = std::min<int>(size, static_cast<int>(bytes.size()));
        std::copy_n(bytes.begin(), count, buffer);
        bytes.erase(bytes.begin(), bytes.begin() + count);
        return count;
    }
    std::deque<std::uint8_t> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static RSPServer186 server("Fuzz:RSPServer");
    FeedLink link;
    link.bytes.assign(data + 1, data + size);
    server.setComm(&link);
    server.setOption("Status", (data[0] & 0x80) != 0 ? "1" : "0");
    const int capacity = data[0] & 0x7F;
    std::uint8_t reply[128];
    int length = 0;
    const std::uint8_t status[] = {0xA9};
    server.transact(status, 1, reply, capacity, &length);
    const std::uint8_t go[] = {0xA6, 0x01};
    server.write(go, 2);
    const std::uint8_t read[] = {0x06, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    int result = server.transact(read, sizeof read, reply, capacity, &length);
    if (result > capacity || (result >= 0 && length != result))
        __builtin_trap();
    server.reset();
    server.setComm(nullptr);
    return 0;
}
