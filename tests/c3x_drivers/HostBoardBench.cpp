/*
 * Routes a table of plain function entries to one simulated board. The functions carry no object,
 * so they find their bench through a file-wide pointer that the constructor sets and the
 * destructor clears; entries that use it may run only while a bench exists. Port accesses go to
 * the simulated registers, and the scan entries meet in record(), which logs the call before
 * producing its data.
 */
#include "HostBoardBench.h"

#include <cstring>

namespace hostbench {

namespace {

Bench* current = nullptr;

int portWrite(std::uint16_t port, std::uint16_t value) {
    // Callers pass absolute port numbers, while the simulated board takes offsets: with base
    // 0x240, port 0x254 becomes 20.
    current->reg.write(std::uint16_t(port - current->base), value);
    return 1;
}

std::uint16_t portRead(std::uint16_t port) {
    return current->reg.read(std::uint16_t(port - current->base));
}

std::uint16_t wait(std::uint16_t base, std::uint16_t offset, std::uint16_t mask, int level) {
    ++current->waits;
    current->reg.write(20, 0x6044);
    // The register is looked at once, with no loop. A nonzero level wants at least one masked bit
    // set, and level 0 wants them all clear: mask 6 with value 2 gives 1 for level 1 and 0 for
    // level 0.
    return ((current->reg.read(std::uint16_t(base - current->base + offset)) & mask) != 0) == (level != 0);
}

int record(const char* entry, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n,
           std::uint8_t* receive, const std::uint8_t* send = nullptr) {
    current->scans.push_back({entry, a, b, c, n});
    // A prepared answer takes precedence over the chain, and its full size is copied whatever n
    // says, so the caller's buffer must hold it. An entry that receives nothing still scans the
    // chain.
    if (receive && !current->answer.empty())
        std::memcpy(receive, current->answer.data(), 2 * current->answer.size());
    else if (current->reg.chain())
        current->reg.hostScan(b, c, n, send, receive);
    return current->scanResult;
}

int scan13(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, std::uint8_t* data) {
    // One buffer serves both directions, so the bits sent are replaced by the bits received.
    return record("ir", a, b, c, n, data, data);
}
int scan12(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, const std::uint8_t* in,
           std::uint8_t* out) {
    return record("both", a, b, c, n, out, in);
}
int scan10(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, const std::uint8_t* in) {
    return record("send", a, b, c, n, nullptr, in);
}
int scan11(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n, std::uint8_t* out) {
    return record("receive", a, b, c, n, out);
}
int command6(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t n) {
    return record("none", a, b, c, n, nullptr);
}
int setPrefix(std::uint16_t, std::uint8_t) {
    return 1;
}
int runState(int) {
    return 1;
}

const c3x::HostEntries ENTRIES = {portWrite, portRead, wait,     scan13,    scan12,
                                  scan10,    scan11,   command6, setPrefix, runState};

} // namespace

Bench::Bench(sim::Reg8990::Board board, std::uint16_t portBase, sim::TapChain* chain)
    : reg(board, chain), base(portBase) {
    // The newest bench becomes current and destroying a bench clears the pointer, so keep just one
    // alive at a time.
    current = this;
}

Bench::~Bench() {
    current = nullptr;
}

const c3x::HostEntries* Bench::entries() const {
    return &ENTRIES;
}

} // namespace hostbench
