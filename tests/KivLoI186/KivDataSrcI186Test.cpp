/*
 * Checks the three I186 data sources, which turn a read or write of a range into accesses to the
 * CPU behind their gate: registers as 16-bit units, I/O ports as words with a single byte at an
 * odd end, the peripheral block as 16-bit registers addressed in bytes. Bytes are packed low byte
 * first. A call returns 1 on success and -1 when an access is refused or no CPU is connected.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "KivLoI186/KivDataSrcI186.h"
#include "ProgramLogCapture.h"
#include "StubLoCpu186.h"

namespace {

using Request = std::tuple<std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

class KivDataSrcI186Test : public ::testing::Test {
protected:
    KivDataSrcI186Test() {
        registers.cpuGate().connect(&cpu);
        io.cpuGate().connect(&cpu);
        pcb.cpuGate().connect(&cpu);
    }
    ~KivDataSrcI186Test() override {
        // NoCpuNoAccess disconnects the gates itself, so these can be second disconnects.
        registers.cpuGate().disconnect();
        io.cpuGate().disconnect();
        pcb.cpuGate().disconnect();
    }

    ProgramLogCapture log;
    StubLoCpu186 cpu{"T.cpu"};
    KivDataSrcI186Cpu registers{"T.reg"};
    KivDataSrcI186IO io{"T.io"};
    KivDataSrcI186Pcb pcb{"T.pcb"};
};

TEST_F(KivDataSrcI186Test, UnitsAndAttributes) {
    EXPECT_EQ(registers.getElementSize(), 2u);
    EXPECT_EQ(io.getElementSize(), 1u);
    EXPECT_EQ(pcb.getElementSize(), 1u);
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // The one entry covers the whole range, whatever address is asked for. The register source
    // below finds no entry and returns 0.
    EXPECT_EQ(io.findAttrRange(0x1234, 0xFFFF, 0, &first, &last), 1) << "the I/O map starts with one entry";
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(registers.findAttrRange(0x10, 0xFFFF, 0, &first, &last), 0);
    EXPECT_EQ(io.isBigEndian(0x10), 0);
    cpu.stateAge = 9;
    EXPECT_EQ(pcb.getDataKivAsk(0, 1), 9u);
    EXPECT_EQ(io.getAttrKivAsk(0, 1), 0u);
}

TEST_F(KivDataSrcI186Test, RegistersAreSixteenBitUnits) {
    cpu.registers = {{17, 0x1234F000}, {18, 0xABCD}};
    std::uint16_t values[2] = {};
    // The count is in registers, not bytes. 0x1234F000 loses its upper half, since a unit holds 16
    // bits.
    EXPECT_EQ(registers.readData(17, 2, values, 0), 1);
    EXPECT_EQ(values[0], 0xF000);
    EXPECT_EQ(values[1], 0xABCD);
    EXPECT_EQ(registers.readData(17, 0, values, 0), 1);
    // Register 18 is there but 19 is not, and one missing register fails the whole read.
    EXPECT_EQ(registers.readData(18, 2, values, 0), -1);
    EXPECT_TRUE(log.contains("Cannot read register\n"));
    const std::uint16_t write = 0x4321;
    EXPECT_EQ(registers.writeData(18, 1, &write, 0, 0, 0), 1);
    EXPECT_EQ(cpu.registers[18], 0x4321u);
    EXPECT_EQ(registers.writeData(30, 1, &write, 0, 0, 0), -1);
    EXPECT_TRUE(log.contains("Cannot write register\n"));
}

TEST_F(KivDataSrcI186Test, PortsGoAWordAtATime) {
    cpu.ports = {{0x10, 0x11}, {0x11, 0x22}, {0x12, 0x33}};
    std::uint8_t bytes[3] = {};
    EXPECT_EQ(io.readData(0x10, 3, bytes, 0), 1);
    // A request holds code, size, port and value; 12 reads and 11 writes. Three bytes become a
    // word at 0x10 and a byte at 0x12.
    EXPECT_EQ(cpu.requests, (std::vector<Request>{{12, 2, 0x10, 0}, {12, 1, 0x12, 0}}));
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x33);
    cpu.requests.clear();
    const std::uint8_t write[3] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(io.writeData(0x20, 3, write, 0, 0, 0), 1);
    EXPECT_EQ(cpu.requests, (std::vector<Request>{{11, 2, 0x20, 0xB2A1}, {11, 1, 0x22, 0xC3}}));
    cpu.refuseWrites = true;
    EXPECT_EQ(io.writeData(0x20, 1, write, 0, 0, 0), -1);
}

TEST_F(KivDataSrcI186Test, PeripheralBlockKeepsTheLowByteOfAnOddEnd) {
    cpu.pcb = {{0x20, 0x1234}, {0x22, 0x5678}};
    std::uint8_t bytes[4];
    std::memset(bytes, 0xEE, sizeof bytes);
    // The register at 0x22 is read whole as 0x5678, but only its low byte 0x78 is stored. The 0xEE
    // behind it shows that nothing is written past the three bytes asked for.
    EXPECT_EQ(pcb.readData(0x20, 3, bytes, 0), 1);
    EXPECT_EQ(cpu.pcbReads, (std::vector<std::uint32_t>{0x20, 0x22}));
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[2], 0x78);
    EXPECT_EQ(bytes[3], 0xEE);
    EXPECT_EQ(pcb.readData(0x24, 2, bytes, 0), -1);
    const std::uint8_t write[3] = {0x01, 0x02, 0x03};
    EXPECT_EQ(pcb.writeData(0x20, 3, write, 0, 0, 0), 1);
    EXPECT_EQ(cpu.pcb[0x20], 0x0201u);
    // The odd last byte goes out as a full register value, 0x0003, so the 0x56 held in the high
    // byte before is replaced by 0.
    EXPECT_EQ(cpu.pcb[0x22], 0x03u);
    EXPECT_EQ(pcb.writeData(0x30, 2, write, 0, 0, 0), -1);
    EXPECT_TRUE(log.contains("Cannot write register\n"));
}

TEST_F(KivDataSrcI186Test, NoCpuNoAccess) {
    registers.cpuGate().disconnect();
    io.cpuGate().disconnect();
    pcb.cpuGate().disconnect();
    std::uint8_t bytes[2] = {};
    EXPECT_EQ(registers.readData(0, 1, bytes, 0), -1);
    EXPECT_EQ(io.readData(0, 1, bytes, 0), -1);
    EXPECT_EQ(pcb.writeData(0, 1, bytes, 0, 0, 0), -1);
    EXPECT_EQ(pcb.getDataKivAsk(0, 1), 0u);
    EXPECT_TRUE(log.contains("No access to CPU\n"));
}

} // namespace
