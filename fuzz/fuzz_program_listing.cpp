// A disassembly listing as objdump writes it (with or without its source-line headings): read, then run
// from a label to another label or to a source line as the demo's trace files are made, and the cycles
// turned into samples. Nothing may read past the text or loop.

#include "KivTrace/ListingRun.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    ProgramListing listing;
    if (!listing.read(in))
        return 0;
    std::uint32_t from = 0;
    std::uint32_t stop = 0;
    const bool hasStart = listing.label("_start", from);
    const bool hasStop = listing.label("stop", stop) || listing.sourceLine("demo.c:27", stop);
    ListingRun run(listing);
    run.start(hasStart ? from : 0);
    for (int turn = 0; turn < 3; ++turn) {
        run.clearCycles();
        run.run(hasStop ? stop : 0, 4096);
        if (run.cycles().size() > 4096)
            std::abort();
        if (run.samples().size() != run.cycles().size() * ListingRun::SAMPLE_SIZE)
            std::abort();
    }
    return 0;
}
