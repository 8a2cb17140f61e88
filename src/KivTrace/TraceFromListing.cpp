// Writes the trace-file series of a program's run for the emulator without hardware, made from the
// program's disassembly listing: "<base>_0.trc" holds the run from the entry label until the PC first
// reaches the stop label, every further file the run from there until it reaches the stop label again.
//
//   TraceFromListing <listing> <entry label> <stop label> <number of files> <base>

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
        std::fprintf(stderr, "usage: TraceFromListing <listing> <entry label> <stop label> <files> <base>\n");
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
    if (!listing.label(argv[2], entry) || !listing.label(argv[3], stop)) {
        std::fprintf(stderr, "TraceFromListing: %s lacks %s or %s\n", argv[1], argv[2], argv[3]);
        return 1;
    }
    const int files = std::atoi(argv[4]);
    ListingRun run(listing);
    run.start(entry);
    for (int i = 0; i < files; ++i) {
        run.clearCycles();
        if (!run.run(stop, MAX_CYCLES_PER_RUN)) {
            std::fprintf(stderr, "TraceFromListing: run %d never reaches %s\n", i, argv[3]);
            return 1;
        }
        if (!writeRun(run, std::string(argv[5]) + "_" + std::to_string(i) + ".trc"))
            return 1;
    }
    return 0;
}
