// Replies of the 80186 emulator as its trace layer takes them: the status, sample reads and the
// emulator's searches get whatever the input says, short and long replies included. Whatever arrives,
// the layer writes no byte past the samples it was asked for.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "I186ReplyLink.h"
#include "KivLoI186/KivLoTrace186.h"
#include "RecordProtocolStack/RSPServer186.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048)
        return 0;
    ReplyLink link(data, size);
    RSPServer186 server("Fuzz:RSPServer");
    server.setComm(&link);
    KivLoTrace186Full trace("Fuzz.KivLoTrace186");
    trace.rspGate().connect(&server);
    KivTraceIndex count = 0;
    trace.getCount(count);
    // Exactly the samples asked for: the sanitizer reports a write past them.
    std::vector<std::uint8_t> samples(3 * KivLoTrace186::sampleBytes);
    trace.getSamples(0, samples.data(), 3);
    trace.getOption(KivTraceSrc::optionMode);
    const std::uint8_t query[] = {2, 3, 0, 0, 1, 0, 0x12, 0x34, 1, 0, 0, 1, 2, 0, 0x0F, 12, 14, 0};
    std::uint32_t number = 0;
    trace.searchQuery(0, true, query, number);
    // The road a trace cursor's search takes, backwards from where the status said the samples end.
    KivTraceIndex found = 0;
    trace.find(count, false, query, found);
    trace.rspGate().disconnect();
    server.setComm(nullptr);
    return 0;
}
