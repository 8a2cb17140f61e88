// Writes the trace-file series of a program's run for the emulator without hardware, made from the
// program's disassembly listing (`objdump -d`, with `-l` for a stop named by its source line): the first
// run goes from the entry label until the PC first reaches the stop, every further run from there until
// it reaches the stop again. The emulator loads the next file of the series at every stop and starts
// over at "<base>_0.trc" past the last one, so run k goes into the file it loads at stop k + 1:
// "<base>_1.trc", "<base>_2.trc" ..., the last run into "<base>_0.trc", which it also shows before the
// first run.
//
//   TraceFromListing <listing> <entry label> <stop label or file:line> <number of files> <base>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "KivTrace/ListingRun.h"
#include "KivTrace/TraceFileIO.h"

namespace {

// Far more than a run of the demo takes; only keeps a listing without the stop label from running on.
constexpr std::size_t MAX_CYCLES_PER_RUN = 100000;

bool writeRun(const ListingRun& run, const std::string& path) {
    const std::vector<std::uint8_t> bytes = run.samples();
    const auto count = static_cast<std::uint32_t>(run.cycles().size());
    TraceFileIO file;
    file.SetSize(ListingRun::SAMPLE_SIZE);
    file.SetMaxCount(count);
    if (count == 0 || !file.Init())
        return false;
    file.SetCount(count);
    std::memcpy(file.GetSamplePtr(0), bytes.data(), bytes.size());
    file.SetName("bus trace from listing");
    char error[TraceFileIO::ERROR_TEXT_SIZE + 32] = {};
    if (!file.Write(file, path.c_str(), error)) {
        std::fprintf(stderr, "TraceFromListing: %s: %s\n", path.c_str(), error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(
            stderr,
            "usage: TraceFromListing <listing> <entry label> <stop label or file:line> <files> <base>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    ProgramListing listing;
    if (!in || !listing.read(in)) {
        std::fprintf(stderr, "TraceFromListing: %s lists no instruction\n", argv[1]);
        return 1;
    }
    std::uint32_t entry = 0;
    std::uint32_t stop = 0;
    // The stop is a label or a source line ("demo.c:27").
    if (!listing.label(argv[2], entry) ||
        !(listing.label(argv[3], stop) || listing.sourceLine(argv[3], stop))) {
        std::fprintf(stderr, "TraceFromListing: %s lacks %s or %s\n", argv[1], argv[2], argv[3]);
        return 1;
    }
    const int files = std::atoi(argv[4]);
    if (files < 1) {
        std::fprintf(stderr, "TraceFromListing: %s is no number of files\n", argv[4]);
        return 2;
    }
    ListingRun run(listing);
    run.start(entry);
    for (int i = 0; i < files; ++i) {
        run.clearCycles();
        if (!run.run(stop, MAX_CYCLES_PER_RUN)) {
            std::fprintf(stderr, "TraceFromListing: run %d never reaches %s\n", i, argv[3]);
            return 1;
        }
        if (!writeRun(run, std::string(argv[5]) + "_" + std::to_string((i + 1) % files) + ".trc"))
            return 1;
    }
    return 0;
}
