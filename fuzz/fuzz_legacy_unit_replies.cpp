// The boot loader client against a unit whose every answer comes from the input: loader banners, INFO
// answers and the old WEX51's dump, status characters, split acknowledgements and restart banners;
// then the frame, echo, buffer-loop and stream tests read the test firmware's replies, and the production log
// reads the banner text. Each write of the client is answered by the next slice of the input, its first byte
// giving the length.

#include "diag/Sondrel/legacy/LegacyLinkTests.h"
#include "diag/Sondrel/legacy/LegacyProgrammer.h"
#include "diag/Sondrel/legacy/LegacyUpdate.h"
#include "diag/Sondrel/legacy/ProductionLog.h"

#include "FramedPeer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class StepClock final : public sondrel::LegacyClock {
public:
    std::int64_t seconds() override { return ms_ / 1000; }
    std::int64_t milliseconds() override { return ms_; }
    void sleep(int ms) override { ms_ += ms > 0 ? ms : 1; }
    std::int64_t ms_ = 0;
};

// A few retries, so that the resynchronising paths are reached without looping for ever.
std::int32_t answer(void* cookie, int level, const char* text) {
    if (!text || (level >= 4 && std::strlen(text) == 0))
        __builtin_trap(); // every failure says what failed
    int& retries = *static_cast<int*>(cookie);
    return level == 4 && retries-- > 0 ? 1 : 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t options = data[0];
    std::size_t pos = 1;
    sim::FramedPeer link(options & 1 ? "PPORT" : "SPORT");
    link.Open();
    link.setRawHandler([&](const std::vector<unsigned char>&) {
        std::vector<unsigned char> reply;
        if (pos < size) {
            const std::size_t wanted = data[pos++];
            const std::size_t length = std::min<std::size_t>(wanted, size - pos);
            reply.assign(data + pos, data + pos + length);
            pos += length;
        }
        return reply;
    });
    StepClock clock;
    int retries = 3;
    sondrel::LegacyProgrammer programmer(&retries, answer, clock);
    sondrel::LegacyProgrammer::setFirstContact(options & 2);
    // The banner parser takes whatever the unit prints while it restarts.
    {
        sondrel::ProductionLog production("/dev/null", "/dev/null");
        sondrel::UpdateProgress progress;
        progress.production = &production;
        const std::string text(reinterpret_cast<const char*>(data), size);
        (void)sondrel::updateProgressCallback(&progress, 0, text.c_str());
        if (progress.value.size() > 100)
            __builtin_trap();
    }
    if (programmer.InitProtocol(&link) != 0)
        return 0;
    // Buffers of every size the callers use, and smaller: the answer must never run past them.
    const int infoSize = (options >> 2) & 1 ? 100 : (options >> 3) & 1 ? 48 : 8;
    std::vector<std::uint8_t> info(std::size_t(infoSize), 0);
    const int stored = programmer.getEmulatorInfo(info.data(), infoSize);
    if (stored > infoSize)
        __builtin_trap();
    std::vector<std::uint8_t> block((options & 0x10) ? 5000 : 20, 0x5A);
    (void)programmer.legacyLoadBlocks(0x1000, std::uint32_t(block.size()), 3, block.data());
    (void)programmer.sendJump((options >> 5) & 1);
    sondrel::LegacyLinkTests tests(clock);
    tests.setTestLink(&link);
    (void)tests.legacyFrameTest(3, 0, 4, (options >> 6) + 1, 4, 0, 1);
    (void)tests.echoTest(2, 0);
    (void)tests.bufferLoopTest(2, 8);
    tests.streamTest(2, 3, 0, 4, 0, 1);
    return 0;
}
