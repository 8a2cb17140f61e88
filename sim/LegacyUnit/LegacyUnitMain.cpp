// A WEX unit served on a pseudo-terminal, for tests that reach it through a serial link in another
// process:
//   LegacyUnit [--boot-loader <id>] [--fault checksum|nothex|silent] [--loader wex|qvt <info>]
// --loader makes it the whole unit in its boot loader, with <info> as its INFO answer.
// It writes the terminal's path as its first line on the standard output and serves until it is ended
// by SIGTERM, SIGINT or SIGHUP.

#include "LegacyUnit.h"
#include "PseudoTerminal.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    sim::LegacyUnit unit;
    unit.Open();
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--loader" && i + 2 < argc && (value == "wex" || value == "qvt")) {
            sim::LegacyLoader& loader = unit.enableLoader();
            loader.setQvt(value == "qvt");
            loader.setInfo(argv[++i + 1]);
        } else if (option == "--boot-loader" && i + 1 < argc) {
            unit.setBootLoader(true, value);
        } else if (option == "--fault" && (value == "checksum" || value == "nothex" || value == "silent")) {
            unit.setFault(value == "checksum" ? sim::LegacyUnit::Fault::BadChecksum
                          : value == "nothex" ? sim::LegacyUnit::Fault::NotHex
                                              : sim::LegacyUnit::Fault::Silent);
        } else {
            std::fprintf(stderr, "usage: LegacyUnit [--boot-loader <id>] [--fault checksum|nothex|silent] "
                                 "[--loader wex|qvt <info>]\n");
            return 2;
        }
        ++i;
    }
    return sim::servePseudoTerminal("LegacyUnit", [&unit](const std::uint8_t* bytes, std::size_t count) {
        unit.tx(static_cast<int>(count), bytes);
        std::vector<std::uint8_t> answer(65536);
        int n = unit.rxNoWait(static_cast<int>(answer.size()), answer.data());
        answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return answer;
    });
}
