/*
 * Answers port requests from one map and peripheral registers from another, so a test can prepare
 * both and inspect them afterwards. The ports map holds single bytes for control, while pcb holds
 * whole registers for readPort and writePort.
 */
#pragma once
// An 80186 CPU layer without a CPU: the stand-in's registers, plus ports and a peripheral block the test
// fills, recording every access.

#include <map>
#include <tuple>
#include <vector>

#include "KivLoI186/KivLoCpu186.h"
#include "StubLoCpu.h"

class StubLoCpu186 : public StubLoCpuOf<KivLoCpu186> {
public:
    using StubLoCpuOf::StubLoCpuOf;

    // Port requests: code, width, port, value.
    std::int32_t control(std::int32_t code, std::uint32_t width, std::uint32_t port, std::uint32_t value,
                         std::uint32_t) override {
        requests.emplace_back(code, width, port, value);
        // Words are low byte first: 0x34 at port 0 and 0x12 at port 1 read as 0x1234. A port not
        // filled before reads as 0.
        if (code == READ_PORT)
            return width == 2 ? ports[port] | (ports[port + 1] << 8) : ports[port];
        if (code == WRITE_PORT) {
            // A refused write leaves the ports unchanged but is already in requests.
            if (refuseWrites)
                return 0;
            ports[port] = value & 0xFF;
            if (width == 2)
                ports[port + 1] = (value >> 8) & 0xFF;
            return 1;
        }
        return 0;
    }
    bool readPort(std::uint32_t port, std::uint32_t& value) override {
        // Noted before the lookup, so failed reads are listed too.
        pcbReads.push_back(port);
        auto found = pcb.find(port);
        if (found == pcb.end())
            return false;
        value = found->second;
        return true;
    }
    bool writePort(std::uint32_t port, std::uint16_t value) override {
        // Only registers the test has put into pcb exist; others refuse the write.
        if (pcb.find(port) == pcb.end())
            return false;
        pcb[port] = value;
        return true;
    }

    std::int32_t coverageState() override { return coverage; }

    std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t>> requests;
    std::map<std::uint32_t, std::uint32_t> ports;
    std::map<std::uint32_t, std::uint32_t> pcb;
    std::vector<std::uint32_t> pcbReads;
    bool refuseWrites = false;
    std::int32_t coverage = 0;
};
