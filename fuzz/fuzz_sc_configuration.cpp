// A configuration image handed to the scan-controller interface: its counts and records are checked
// against the block it came in, then the operations that walk the node and buffer records run on it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ScInterface.h"

namespace {

class QuietBottom : public ScBottom {
public:
    int call(int, int, ScRequest&, std::uint16_t*, std::uint16_t) override { return 0; }
    int portInit() override { return 0; }
    int portCheck() override { return 1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> image(data, data + size);
    QuietBottom bottom;
    ScInterface sc(bottom);
    std::uint32_t handle = 0;
    if (sc.ScOpen(0xF00D, &handle, image.data(), image.size()) != 0)
        return 0;
    if (sc.ScLock(handle) == 0) {
        const std::uint32_t nodes = sc.share().nodeCount();
        for (std::uint32_t node = 1; node <= nodes && node <= 8; ++node) {
            std::uint16_t word = 0;
            ScRequest select;
            select.node = node;
            select.flags = 0x2000;
            sc.ScCall(34, select);
            ScRequest scan;
            scan.node = node;
            scan.flags = 0x0302 | SC_NODE_RELATIVE;
            scan.length = 16;
            sc.ScCall(27, scan);
            ScRequest assign;
            assign.node = node;
            assign.index = std::uint16_t(node);
            sc.ScCall(30, assign);
            ScRequest acquire;
            acquire.node = node;
            acquire.index = 0xFFFF;
            acquire.host = &word;
            sc.ScCall(32, acquire);
        }
        ScRequest apply;
        apply.flags = 0x4000;
        sc.ScCall(34, apply);
        sc.ScUnlock(handle);
    }
    sc.ScClose(handle);
    return 0;
}
