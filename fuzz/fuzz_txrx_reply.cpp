// The raw record commands over any reply a link may give: any bytes, any length it claims (also beyond
// the buffer or below zero), and any answer code.
// Layout: command byte (bytes, low-high or high-low words), answer code, claimed length (2 bytes), reply.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "KivCommand/KivComParserCommDebug.h"

namespace {

class ReplyServer : public RSPServer {
public:
    ReplyServer() : RSPServer("Fuzz.rsp") {}
    ~ReplyServer() { shutdown(); }
    int transact(const std::uint8_t*, int, std::uint8_t* reply, int capacity, int* replyLength) override {
        std::memcpy(reply, bytes, std::min<std::size_t>(static_cast<std::size_t>(capacity), count));
        *replyLength = claimed;
        return answer;
    }
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
    int claimed = 0;
    int answer = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    ReplyServer server;
    server.answer = static_cast<std::int8_t>(data[1]);
    server.claimed = static_cast<std::int16_t>(data[2] << 8 | data[3]);
    server.bytes = data + 4;
    server.count = size - 4;
    KivComParserCommDebug set("Fuzz.KivComParserCommDebug");
    set.rspGate.connect(&server);
    static const char* const lines[] = {"TXRXB A9 1 2", "TXRXW 1234", "TXRXM 1234 5678"};
    std::ostringstream out;
    set.execute(lines[data[0] % 3], nullptr, &out);
    return 0;
}
