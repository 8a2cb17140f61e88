// The network box's command stream as a host sends it, with batched block writes among the commands:
// the input is cut into transfers, each a length byte and that many bytes, sent to a box whose 8990
// runs the scans on a chain holding a C32; after each transfer the box may answer a byte.

#include "C3xScanModel.h"
#include "Reg8990.h"
#include "ScanController.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::TapChain chain;
    chain.add(std::make_unique<sim::C3xTapDevice>(9));
    sim::Reg8990 controller(sim::Reg8990::Board::Vc33Port, &chain);
    sim::C3xTarget target(sim::C3xTarget::C3X);
    sim::ScanControllerBox box(target);
    box.attach8990(&controller);
    box.Open();
    std::size_t at = 0;
    while (at < size) {
        // A length of 255 stands for the rest, so a whole batch image fits one transfer.
        const std::size_t want = data[at] == 255 ? size : data[at];
        ++at;
        const std::size_t n = want < size - at ? want : size - at;
        if (n > 0)
            box.tx(int(n), data + at);
        at += n;
        std::uint8_t answer = 0;
        if (box.batchScans() > 0)
            box.rx(1, &answer);
    }
    return 0;
}
