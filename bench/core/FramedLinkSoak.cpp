// Exchanges with the simulated emulator over the framed protocol, with faults of every kind at a given
// rate, for each run of a range (its number starts the random draws); prints one verdict line per run and
// fails when any is not clean.
//   framed_link_soak [--exchanges N] [--faults PERCENT] [--runs FIRST[-LAST]] [--flags F]

#include "FramedSoak.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: framed_link_soak [--exchanges N] [--faults PERCENT] [--runs FIRST[-LAST]] [--flags F]\n");
    return 2;
}

bool number(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

} // namespace

int main(int argc, char** argv) {
    long exchanges = 10000, first = 1, last = 1, flags = 0;
    double percent = 1.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--exchanges") {
            if (!number(value, exchanges))
                return usage();
        } else if (option == "--faults") {
            char* end = nullptr;
            percent = std::strtod(value, &end);
            if (end == value || *end || percent < 0 || percent > 100)
                return usage();
        } else if (option == "--runs") {
            std::string range = value;
            std::size_t dash = range.find('-');
            if (!number(range.substr(0, dash).c_str(), first))
                return usage();
            last = first;
            if (dash != std::string::npos && (!number(range.substr(dash + 1).c_str(), last) || last < first))
                return usage();
        } else if (option == "--flags") {
            if (!number(value, flags) || flags > 0xFFFF)
                return usage();
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0)
        return usage();

    bool clean = true;
    for (long run = first; run <= last; ++run) {
        sim::FramedSoak soak(static_cast<std::uint32_t>(run), static_cast<std::uint16_t>(flags));
        soak.run(static_cast<int>(exchanges), percent / 100.0);
        sim::SoakVerdict verdict = soak.verdict();
        std::printf("run %ld, %.1f %% faults: %s\n", run, percent, verdict.line().c_str());
        // Each kind with how often it was armed and how often its exchange reported a failure.
        std::string kinds;
        for (int kind = 0; kind < sim::FRAMED_FAULT_KINDS; ++kind)
            kinds += std::string(kind ? ", " : "  faults: ") +
                     sim::framedFaultName(static_cast<sim::FramedFault>(kind)) + " " +
                     std::to_string(soak.faultsByKind()[static_cast<std::size_t>(kind)]) + "/" +
                     std::to_string(soak.failuresByKind()[static_cast<std::size_t>(kind)]);
        std::printf("%s\n", kinds.c_str());
        clean = clean && verdict.clean();
    }
    return clean ? 0 : 1;
}
