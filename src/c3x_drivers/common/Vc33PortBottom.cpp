/*
 * Carries out numbered scan-controller functions as register writes on a port and passes scans to
 * the host's scan entries. call() stores the port base first, and the reset, execute and scan
 * steps then work on that shared base. Register access goes through ctl_ and waits through bus_; a
 * wait that fails ends the sequence with an error code.
 */
#include "Vc33PortBottom.h"

using namespace c3x;

// Works on the base left by setBase() or the last call(). BOARD_RESET stays set on return; in this
// class only reset() with flag 0x2000 clears it again.
int Vc33PortBottom::portInit() {
    ctl_.setBits(base_, VC33_PORT_LAYOUT.board, BOARD_RESET, true);
    ctl_.out(base_, CNTL(5), 0x0C00);
    ctl_.out(base_, CNTL(4), 0x1081);
    ctl_.out(base_, CNTL(2), 1);
    return 0;
}

int Vc33PortBottom::portCheck() {
    return ctl_.portCheck(base_);
}

int Vc33PortBottom::reset(std::uint16_t flags) {
    const std::uint16_t board = VC33_PORT_LAYOUT.board;
    if (flags & 0x1000)
        ctl_.out(base_, MINOR_CMD, 0x7001);
    if (flags & 0x2000) {
        ctl_.setBits(base_, board, BOARD_RESET, true);
        ctl_.setBits(base_, board, BOARD_RESET, false);
    }
    ctl_.setBits(base_, board, BOARD_BIT14, false);
    // A port that is not ready ends the reset here, before the control registers are touched.
    if (!bus_.waitBit(base_, board, BOARD_PORT_READY, 1))
        return SC_ERR_NOT_READY;
    ctl_.out(base_, CNTL(5), 0x0C0C);
    // Each pair drops and raises bit 2 of control register 5. A board that is not busy gets two
    // such pulses, a busy one only the pair below.
    if (!(ctl_.in(base_, board) & BOARD_BUSY)) {
        ctl_.out(base_, CNTL(5), 0x0C08);
        ctl_.out(base_, CNTL(5), 0x0C0C);
    }
    ctl_.out(base_, CNTL(5), 0x0C08);
    ctl_.out(base_, CNTL(5), 0x0C0C);
    ctl_.out(base_, CNTL(2), 1);
    ctl_.out(base_, CNTL(3), 16);
    ctl_.out(base_, CNTL(4), 0x2081);
    return bus_.waitBit(base_, board, BOARD_BUSY, 0) ? 0 : SC_ERR_BOARD_NOT_READY;
}

int Vc33PortBottom::execute(std::uint16_t flags, std::uint16_t options) {
    if (!bus_.waitBit(base_, VC33_PORT_LAYOUT.stat1, 0x8000, 0))
        return SC_ERR_NOT_READY;
    ctl_.out(base_, MINOR_CMD, 0x7008);
    if (!(options & 0x8)) {
        ctl_.out(base_, MINOR_CMD, 0x001F);
        ctl_.out(base_, MINOR_CMD, 0x10FF);
    }
    // The caller's flags are merged with fixed bits: 0x0003 goes out as 0x20C3.
    ctl_.out(base_, MAJOR_CMD, std::uint16_t(flags | 0x20C0));
    ctl_.out(base_, CNT1_LOW, 0);
    ctl_.out(base_, CNT1_HIGH, 0);
    ctl_.out(base_, MINOR_CMD, 0x6001);
    ctl_.out(base_, CNTL(8), 18);
    ctl_.out(base_, MINOR_CMD, 0x5088);
    return 0;
}

int Vc33PortBottom::scan(const ScRequest& request, std::uint16_t* memory, std::uint16_t options) {
    if (handScanMemory)
        handScanMemory(memory);
    HostScan scan{options,        request.flags,  std::uint16_t(request.flags & SC_DIRECTION),
                  request.length, request.source, request.destination};
    return runHostScan(bus_.entries(), scan, memory, SC_SCAN_MEMORY_WORDS, SC_ERR_UNASSIGNED, SC_ERR_MEMORY);
}

int Vc33PortBottom::call(int function, int portId, ScRequest& request, std::uint16_t* memory,
                         std::uint16_t options) {
    // The base is kept after the call, so a later portInit() or portCheck() acts on the port used
    // last.
    base_ = std::uint16_t(portId);
    auto* const word = static_cast<std::uint16_t*>(request.host);
    switch (function) {
    case 0:
        return reset(request.flags);
    case 1:
        return scan(request, memory, options);
    case 2:
        return execute(request.flags, options);
    case 3:
        ctl_.out(base_, MAJOR_CMD, std::uint16_t(request.flags | 0x1000));
        ctl_.out(base_, MINOR_CMD, 0x4080);
        return 0;
    case 4:
        ctl_.modify(base_, request.flags, {0x1000, 0x2000, 0x4000});
        return 0;
    case 5:
        if (word)
            *word = ctl_.status(base_, true);
        return 0;
    case 6:
        if (word)
            *word = ctl_.regRead(base_, request.index);
        return 0;
    case 7:
        ctl_.regWrite(base_, request.index, word ? *word : 0);
        return 0;
    case 18:
        ctl_.eventEnable(base_, request.index, request.flags);
        return 0;
    case 19:
        ctl_.eventDisable(base_, request.index);
        return 0;
    case 20:
        // The mask keeps the shift within 32 bits: index 5 and index 37 both send 0x0020.
        ctl_.out(base_, MINOR_CMD, std::uint16_t(1u << (request.index & 31)));
        return 0;
    case 21:
        if (request.kind == 0 && word)
            *word = ctl_.boardRevision(base_);
        return 0;
    case 22:
        if (word)
            ctl_.cnt2rw(base_, request.flags, request.index, word);
        return 0;
    case 23: {
        const HostEntries* e = bus_.entries();
        if (!e || !e->scan13)
            return SC_ERR_NOT_READY;
        return e->scan13(options, request.flags, std::uint16_t(request.flags & SC_DIRECTION),
                         std::uint16_t(request.length), static_cast<std::uint8_t*>(request.host));
    }
    // An unknown function number counts as success and touches no register.
    default:
        return 0;
    }
}
