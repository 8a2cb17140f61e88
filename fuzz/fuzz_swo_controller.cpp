// The SWO controller inside the program: a command line (up to the first line feed) and whatever the
// receiver answers on the link (the rest), the answer offered anew at every transmission.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FramedPeer.h"
#include "KivCommand/KivSwoBuiltin.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/ComProtocolDummy.h"

namespace {

class FuzzTarget : public KivTargetOrvEmu {
public:
    explicit FuzzTarget(IOrvProtocol* protocol)
        : KivTargetOrvEmu("F", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}),
          protocol_(protocol) {}
    ~FuzzTarget() override { shutdown(); }
    IOrvEmu* emulator() override { return nullptr; }
    IOrvProtocol* getProtocol() override { return protocol_; }

private:
    IOrvProtocol* protocol_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    const char* feed = static_cast<const char*>(std::memchr(begin, '\n', size));
    const std::string line(begin, feed != nullptr ? feed : begin + size);
    const std::vector<unsigned char> answer(feed != nullptr ? data + (feed - begin) + 1 : data + size,
                                            data + size);

    sim::FramedPeer peer;
    peer.setRawHandler([&](const std::vector<unsigned char>&) { return answer; });
    ComProtocolDummy protocol;
    protocol.Attach(&peer);
    FuzzTarget target(&protocol);
    KivSwoBuiltin controller(target);
    const char* error = controller.execute(line.c_str(), nullptr);
    if (error != nullptr && std::strlen(error) == 0)
        std::abort();
    return 0;
}
