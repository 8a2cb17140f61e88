// The 80186 emulator model served on a pseudo-terminal, for tests that reach it through a serial link
// in another process:
//   ICE186 [--stop-after <polls> <cs> <ip>] [--covered <first> <last>]...
//          [--trace-sample <cycle> <address> <data>]... [--pc-sample <address>]...
//          [--fault noise|cut|checksum|negative|silent|overlong]... [--record-log <file>]
// What the emulator records of a run, as it would have recorded it: --covered marks executed addresses in
// the coverage memory, --trace-sample adds a bus cycle to the trace buffer (cycle 12 a code fetch, 13 a
// memory read, 14 a write, 9 and 10 I/O), --pc-sample a program-counter sample that every sampling
// request reports (at most eight).
// Faults spoil the first replies, one each, in the order given.
// --record-log writes every record the host sent, as it decoded it, as one line of hex bytes, so that a
// test in another process sees how the host cut its requests (how many trace samples each read asks for).
// It writes the terminal's path as its first line on the standard output and serves until it is ended
// by SIGTERM, SIGINT or SIGHUP.

#include "Ice186.h"
#include "PseudoTerminal.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

std::uint32_t number(const char* text) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
}

// A bus cycle in the emulator's 10-byte layout: the cycle in byte 0, the 20-bit address in the high
// four bits of byte 8 and in bytes 1 and 2, the data in bytes 3 (high) and 4.
std::array<std::uint8_t, sim::Ice186::sampleSize> busCycle(std::uint32_t cycle, std::uint32_t address,
                                                           std::uint32_t data) {
    std::array<std::uint8_t, sim::Ice186::sampleSize> sample{};
    sample[0] = static_cast<std::uint8_t>(cycle & 0x0F);
    sample[1] = static_cast<std::uint8_t>(address >> 8);
    sample[2] = static_cast<std::uint8_t>(address);
    sample[3] = static_cast<std::uint8_t>(data >> 8);
    sample[4] = static_cast<std::uint8_t>(data);
    sample[8] = static_cast<std::uint8_t>(((address >> 16) & 0x0F) << 4);
    return sample;
}

} // namespace

int main(int argc, char** argv) {
    sim::Ice186 emulator;
    sim::Ice186::Fault fault{};
    std::array<std::uint32_t, 8> pcSamples{};
    std::size_t pcCount = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> recordLog(nullptr, std::fclose);
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--trace-sample" && i + 3 < argc) {
            emulator.addTraceSample(busCycle(number(argv[i + 1]), number(argv[i + 2]), number(argv[i + 3])));
            i += 3;
        } else if (option == "--pc-sample" && i + 1 < argc && pcCount < pcSamples.size()) {
            pcSamples[pcCount++] = number(argv[i + 1]) & 0xFFFFF;
            emulator.setPcSamples(static_cast<std::uint8_t>((1u << pcCount) - 1), pcSamples);
            ++i;
        } else if (option == "--covered" && i + 2 < argc) {
            emulator.cover(static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 0)),
                           static_cast<std::uint32_t>(std::strtoul(argv[i + 2], nullptr, 0)));
            i += 2;
        } else if (option == "--stop-after" && i + 3 < argc) {
            emulator.scriptStop({std::atoi(argv[i + 1]),
                                 static_cast<std::uint16_t>(std::strtoul(argv[i + 2], nullptr, 0)),
                                 static_cast<std::uint16_t>(std::strtoul(argv[i + 3], nullptr, 0))});
            i += 3;
        } else if (option == "--record-log" && i + 1 < argc && !recordLog) {
            recordLog.reset(std::fopen(argv[i + 1], "w"));
            if (!recordLog) {
                std::perror(argv[i + 1]);
                return 2;
            }
            ++i;
        } else if (option == "--fault" && i + 1 < argc && faultOf(argv[i + 1], fault)) {
            emulator.injectFault(fault);
            ++i;
        } else {
            std::fprintf(stderr, "usage: ICE186 [--stop-after <polls> <cs> <ip>] [--covered <first> <last>] "
                                 "[--trace-sample <cycle> <address> <data>]... [--pc-sample <address>]... "
                                 "[--fault <kind>]... [--record-log <file>]\n");
            return 2;
        }
    }
    return sim::servePseudoTerminal("ICE186", [&](const std::uint8_t* bytes, std::size_t count) {
        std::vector<std::uint8_t> reply = emulator.receive({bytes, count});
        // Taken either way: the records would otherwise pile up for as long as the emulator serves.
        for (const std::vector<std::uint8_t>& record : emulator.takeReceived()) {
            if (!recordLog)
                continue;
            for (std::size_t at = 0; at < record.size(); ++at)
                std::fprintf(recordLog.get(), at == 0 ? "%02X" : " %02X", record[at]);
            std::fputc('\n', recordLog.get());
        }
        if (recordLog)
            std::fflush(recordLog.get());
        return reply;
    });
}
