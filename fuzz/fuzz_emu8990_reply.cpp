// Replies of the emulator's JTAG controller as the emulated 8990 reads them back into scan memory:
// the first bytes choose the scans, then each read takes a length byte and that many bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "QvtEmu8990.h"

#include "JtagLowBase.h"
#include "JtagReplyScript.h"

namespace {

class ScriptedLow : public JtagLowBase {
public:
    explicit ScriptedLow(fuzz::ReplyScript& script) : script_(script) {}
    int Begin() override { return 0; }
    int Execute() override { return 0; }
    int Write(int count, const void*) override { return count; }
    int Read(int count, void* buffer) override {
        return std::max(script_.next(static_cast<unsigned char*>(buffer), count), 0);
    }

private:
    fuzz::ReplyScript& script_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    static std::uint16_t memory[SC_SCAN_MEMORY_WORDS];
    fuzz::ReplyScript script(data + 8, size - 8);
    ScriptedLow low(script);
    TapStateTracker tracker;
    QvtEmu8990 emu(tracker);
    std::ostringstream log;
    emu.setLow(&low);
    emu.setLog(&log);
    emu.setTraceLevel(data[0] & 3);
    for (int i = 0; i < 3; ++i) {
        ScRequest r;
        r.flags = std::uint16_t(data[1 + 2 * i] << 8 | data[2 + 2 * i]);
        r.length = std::uint32_t(data[7] << 6 | i) + 1;
        r.source = 100;
        r.destination = 5000;
        std::uint16_t host[1100] = {};
        r.host = host;
        emu.call(i == 2 ? 23 : 1, 0, r, memory, 0);
    }
    return 0;
}
