// The 80186 emulator model served on a pseudo-terminal, for tests that reach it through a serial link
// in another process:
//   ICE186 [--stop-after <polls> <cs> <ip>] [--covered <first> <last>]...
//          [--fault noise|cut|checksum|negative|silent|overlong]...
// Faults spoil the first replies, one each, in the order given.
// It writes the terminal's path as its first line on the standard output and serves until it is ended
// by SIGTERM or SIGINT.

#include "Ice186.h"
#include "PseudoTerminal.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

bool faultOf(const std::string& name, sim::Ice186::Fault& fault) {
    using Fault = sim::Ice186::Fault;
    static const std::pair<const char*, Fault> names[] = {
        {"noise", Fault::Noise},       {"cut", Fault::CutShort},  {"checksum", Fault::BadChecksum},
        {"negative", Fault::Negative}, {"silent", Fault::Silent}, {"overlong", Fault::Overlong}};
    for (const auto& [text, kind] : names)
        if (name == text) {
            fault = kind;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    sim::Ice186 emulator;
    sim::Ice186::Fault fault{};
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--covered" && i + 2 < argc) {
            emulator.cover(static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 0)),
                           static_cast<std::uint32_t>(std::strtoul(argv[i + 2], nullptr, 0)));
            i += 2;
        } else if (option == "--stop-after" && i + 3 < argc) {
            emulator.scriptStop({std::atoi(argv[i + 1]),
                                 static_cast<std::uint16_t>(std::strtoul(argv[i + 2], nullptr, 0)),
                                 static_cast<std::uint16_t>(std::strtoul(argv[i + 3], nullptr, 0))});
            i += 3;
        } else if (option == "--fault" && i + 1 < argc && faultOf(argv[i + 1], fault)) {
            emulator.injectFault(fault);
            ++i;
        } else {
            std::fprintf(stderr, "usage: ICE186 [--stop-after <polls> <cs> <ip>] [--covered <first> <last>] "
                                 "[--fault <kind>]...\n");
            return 2;
        }
    }
    return sim::servePseudoTerminal("ICE186", [&emulator](const std::uint8_t* bytes, std::size_t count) {
        return emulator.receive({bytes, count});
    });
}
