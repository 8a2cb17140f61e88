/*
 * Checks a data source that presents CPU registers as memory elements, each as many bytes wide as
 * the register width needs. The address is the register number, or a packed pair when its top bit
 * is set. Reads and writes pass through the CPU gate to a stub with three registers, so higher
 * numbers serve as the failing case.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ProgramLogCapture.h"
#include "StubLoCpu.h"
#include "orvemu/KivDataSrcOrvEmuCpu.h"

namespace {

class KivDataSrcOrvEmuCpuTest : public ::testing::Test {
protected:
    KivDataSrcOrvEmuCpuTest() {
        cpu.registers = {{0, 0x11223344}, {1, 0x55667788}, {2, 0x99AABBCC}};
        source.cpuGate().connect(&cpu);
    }
    // The source is destroyed before the CPU, being declared after it, and is detached first.
    ~KivDataSrcOrvEmuCpuTest() override { source.cpuGate().disconnect(); }

    ProgramLogCapture log;
    StubLoCpu cpu{"T.cpu"};
    KivDataSrcOrvEmuCpu source{"T.reg", 32};
};

TEST_F(KivDataSrcOrvEmuCpuTest, ElementSizeFollowsTheRegisterWidth) {
    EXPECT_EQ(source.getElementSize(), 4u);
    // Widths round up to whole bytes: 12 bits take 2, 40 bits take 5.
    EXPECT_EQ(KivDataSrcOrvEmuCpu("T.r12", 12).getElementSize(), 2u);
    EXPECT_EQ(KivDataSrcOrvEmuCpu("T.r40", 40).getElementSize(), 5u);
    EXPECT_EQ(source.cpuGate().name(), "T.reg.cpu");
    EXPECT_EQ(source.getAttrMask(8), 0);
    EXPECT_EQ(source.getAttrMask(9), 0);
    EXPECT_EQ(source.isBigEndian(0), 0);
    EXPECT_EQ(source.fillData(0, 1, "x", 1, 0, 0), -1);
    EXPECT_EQ(source.findData(0, 1, "x", 1, 0, nullptr), 0);
    EXPECT_EQ(source.control(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(source.isSupported(17), 0);
}

TEST_F(KivDataSrcOrvEmuCpuTest, ReadsEveryRegisterAskedFor) {
    std::uint32_t values[3] = {};
    EXPECT_EQ(source.readData(0, 3, values, 0), 1);
    EXPECT_EQ(values[0], 0x11223344u);
    EXPECT_EQ(values[1], 0x55667788u);
    EXPECT_EQ(values[2], 0x99AABBCCu);
    // One missing register fails the whole request, even though register 2 exists. A count of zero
    // succeeds.
    EXPECT_EQ(source.readData(2, 2, values, 0), -1) << "register 3 does not exist";
    EXPECT_TRUE(log.contains("Cannot read register\n"));
    EXPECT_EQ(source.readData(0, 0, values, 0), 1);
}

TEST_F(KivDataSrcOrvEmuCpuTest, PairsReadLowThenHigh) {
    std::uint32_t values[2] = {};
    // The low half names the register read first, 0, and the bits above it the second, 1. A pair
    // with a missing register answers -2, unlike the -1 of a plain read.
    EXPECT_EQ(source.readData(0x80010000, 2, values, 0), 1);
    EXPECT_EQ(values[0], 0x11223344u);
    EXPECT_EQ(values[1], 0x55667788u);
    EXPECT_EQ(source.readData(0x80010009, 2, values, 0), -2);
}

TEST_F(KivDataSrcOrvEmuCpuTest, NarrowAndWideElements) {
    KivDataSrcOrvEmuCpu narrow("T.r12", 12);
    KivDataSrcOrvEmuCpu wide("T.r40", 40);
    narrow.cpuGate().connect(&cpu);
    wide.cpuGate().connect(&cpu);
    std::uint8_t bytes[10];
    // The fill value shows where the read ended: two elements of 2 bytes leave bytes[4] alone.
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(narrow.readData(0, 2, bytes, 0), 1);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[1], 0x33);
    EXPECT_EQ(bytes[2], 0x88);
    EXPECT_EQ(bytes[4], 0xEE);
    EXPECT_EQ(wide.readData(1, 1, bytes, 0), 1);
    EXPECT_EQ(bytes[3], 0x55);
    EXPECT_EQ(bytes[4], 0x00) << "beyond 32 bits the element reads as 0";
    const std::uint8_t write[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(narrow.writeData(1, 2, write, 0, 0, 0), 1);
    // The bytes are taken low first, and the register's former upper half does not survive:
    // 0x55667788 becomes 0x0201.
    EXPECT_EQ(cpu.registers[1], 0x0201u);
    EXPECT_EQ(cpu.registers[2], 0x0403u);
    narrow.cpuGate().disconnect();
    wide.cpuGate().disconnect();
}

TEST_F(KivDataSrcOrvEmuCpuTest, WritesAndFailures) {
    const std::uint32_t value = 0xCAFEF00D;
    EXPECT_EQ(source.writeData(2, 1, &value, 0, 0, 0), 1);
    EXPECT_EQ(cpu.registers[2], 0xCAFEF00Du);
    EXPECT_EQ(source.writeData(7, 1, &value, 0, 0, 0), -1);
    EXPECT_TRUE(log.contains("Cannot write register\n"));
    cpu.stateAge = 42;
    EXPECT_EQ(source.getDataKivAsk(0, 1), 42u);

    // Without a CPU, reads and writes fail, and the data age falls back to 0.
    source.cpuGate().disconnect();
    std::uint32_t read = 0;
    EXPECT_EQ(source.readData(0, 1, &read, 0), -1);
    EXPECT_EQ(source.writeData(0, 1, &value, 0, 0, 0), -1);
    EXPECT_EQ(source.getDataKivAsk(0, 1), 0u);
    EXPECT_TRUE(log.contains("No access to CPU\n"));
}

} // namespace
