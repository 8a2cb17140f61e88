// An emulator's replies to the configuration image and parameter text requests are outside input: the
// sizes it announces, the image bytes and texts that never end must all be read within bounds.
#include "ConfImageLink.h"
#include "FramedPeer.h"
#include "core/ComProtocolQVT.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Script {
    const uint8_t* data;
    size_t left;
    uint8_t byte() {
        if (!left)
            return 0;
        --left;
        return *data++;
    }
    std::vector<unsigned char> take(size_t n) {
        std::vector<unsigned char> out(data, data + std::min(n, left));
        data += out.size();
        left -= out.size();
        out.resize(n, 0);
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script{data, size};
    sim::FramedPeer peer("QVTnet");
    peer.Open();
    peer.setHandler([&](const std::vector<unsigned char>& request) {
        if (!script.left || request.empty())
            return sim::FramedResponse{false, {}};
        const uint8_t mode = script.byte();
        size_t want = 0;
        if (request[0] == ConfImageLink::ImageSizeRequest)
            want = 4;
        else if (request.size() >= 3)
            want = size_t(request[1] | request[2] << 8);
        // Now and then a reply of another size than asked for.
        if ((mode & 7) == 0)
            want = script.byte();
        return sim::FramedResponse{true, script.take(std::min<size_t>(want, 990))};
    });
    // No pause at all, also while attaching: a sleep there would be most of each input's time.
    ConfImageLink link(&peer, [](int) {});
    link.readImage();
    std::string text;
    for (const char* name : {"TrModel", "Speed", "x"})
        link.getValueText(name, text);
    link.getParamValue("Speed");
    link.getParamValue("JtagSpeed");
    return 0;
}
