// The 80186 CPU and peripheral-control-block accessors: the CPU registers listed in order with the
// numbers of the 8086 register encoding, the case rule of each, and what their data ages follow.

#include "KivSym/KivSymAccCPU186.h"
#include "KivSym/KivSymAccPCB186.h"

#include "FlatTargetMemory.h"
#include "StubLoCpu.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Register numbers as the 8086 instruction encoding gives them.
std::map<std::string, std::uint32_t> encoding() {
    std::map<std::string, std::uint32_t> numbers;
    // The position in each table is the register's number, so the order of the names must not
    // change.
    const char* words[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
    const char* bytes[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
    const char* segments[] = {"es", "cs", "ss", "ds"};
    const char* flags[] = {"ov", "dir", "ei", "s", "z", "ac", "p", "c"};
    for (std::uint32_t i = 0; i < 8; ++i) {
        numbers[words[i]] = i;
        // Byte registers are shifted by 8 to keep them apart from the word registers: cl is 1 in
        // the encoding and 9 here.
        numbers[bytes[i]] = 8 + i;
        // fl_z is at index 4 of the flags and so gets 0x44.
        numbers[std::string("fl_") + flags[i]] = 0x40 + i;
    }
    for (std::uint32_t i = 0; i < 4; ++i)
        numbers[segments[i]] = 0x10 + i;
    numbers["ip"] = 0x30;
    numbers["fl"] = 0x31;
    return numbers;
}

TEST(KivSymAcc186, CpuRegistersInTableOrderWithTheirEncoding) {
    KivSymAccCPU186 acc("KivSymAcc186.cpu.a");
    EXPECT_EQ(acc.getAge(), 0u);
    const std::map<std::string, std::uint32_t> numbers = encoding();
    std::vector<std::string> names;
    KivExprValue key;
    for (const char* name = acc.getFirst(&key, nullptr); name; name = acc.getNext(&key, nullptr)) {
        names.push_back(name);
        CpuAddress address;
        ASSERT_TRUE(acc.getAddress(&key, &address, 0)) << name;
        // Checked before at(), which would throw on an unknown name instead of naming it in the
        // failure.
        ASSERT_TRUE(numbers.count(name)) << name;
        EXPECT_EQ(address.value, numbers.at(name)) << name;
        EXPECT_EQ(address.type, CPU_ADDR_REGISTER);
        EXPECT_EQ(address.space, CPU_SPACE_REG);
        // The width follows from the number range: ah at 12 has 8 bits, ip at 0x30 has 16 and fl_c
        // at 0x47 has 1.
        const std::uint32_t bits = address.value < 8 || (address.value >= 0x10 && address.value < 0x40) ? 16
                                   : address.value < 0x10                                               ? 8
                                                                                                        : 1;
        EXPECT_EQ(acc.getSize(&key), bits) << name;
        // Preset to a non-empty text, so the check fails if getTypeName leaves the buffer
        // untouched.
        char text[256] = "x";
        acc.getTypeName(&key, text);
        EXPECT_STREQ(text, "");
    }
    // The listing order is not the numeric one: bx comes second although its number is 3.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ax", "bx", "cx",    "dx",     "sp",    "bp",   "si",   "di",    "ds",   "es",
                         "ss", "cs", "ip",    "fl",     "al",    "ah",   "bl",   "bh",    "cl",   "ch",
                         "dl", "dh", "fl_ov", "fl_dir", "fl_ei", "fl_s", "fl_z", "fl_ac", "fl_p", "fl_c"}));
    EXPECT_TRUE(acc.parseKey(&key, "AX"));
    EXPECT_TRUE(acc.parseKey(&key, "FL_Z"));
    // ax is already listed, so defining it again must succeed without adding an entry: 8 word, 4
    // segment, 8 byte and 8 flag registers with ip and fl make 30.
    ASSERT_TRUE(acc.defineSymbol(&key, "ax", 0x00, (2u << 16) | 4u, 16, 0, false));
    EXPECT_EQ(acc.count(), 30);
}

TEST(KivSymAcc186, DataAgesFollowTheirOwnSourceOnly) {
    KivSymAccCPU186 cpuAcc("KivSymAcc186.cpu.b");
    KivSymAccPCB186 pcbAcc("KivSymAcc186.pcb.b");
    StubLoCpu cpu("KivSymAcc186.layer");
    FlatUniverse memory("KivSymAcc186.memory", 1, 0x10);
    // With nothing connected the age is 0.
    EXPECT_EQ(cpuAcc.getDataAge(nullptr), 0u);
    EXPECT_EQ(pcbAcc.getDataAge(nullptr), 0u);
    cpuAcc.cpuGate().connect(&cpu);
    pcbAcc.dataSrcGate().connect(&memory.source());
    // Connected so that the memory's age of 11 could reach this accessor; the check for 7 then
    // proves that it does not.
    cpuAcc.addressUniverse().connect(&memory);
    cpu.stateAge = 7;
    memory.source().dataAge = 11;
    EXPECT_EQ(cpuAcc.getDataAge(nullptr), 7u); // memory changes do not count for registers
    EXPECT_EQ(pcbAcc.getDataAge(nullptr), 11u);
    memory.source().attrAge = 13;
    // With a data age of 11 and an attribute age of 13, the larger one is reported.
    EXPECT_EQ(pcbAcc.getDataAge(nullptr), 13u);
    // The stub and the memory are declared after the accessors and are destroyed first, so the
    // gates must let go of them here.
    cpuAcc.cpuGate().disconnect();
    cpuAcc.addressUniverse().disconnect();
    pcbAcc.dataSrcGate().disconnect();

    KivExprValue key;
    ASSERT_TRUE(pcbAcc.defineSymbol(&key, "PCB_Relocation", 0xFE, 6u << 16, 16, 0, false));
    EXPECT_TRUE(pcbAcc.parseKey(&key, "PCB_Relocation"));
    // Names are matched by exact case here, unlike the CPU registers above.
    EXPECT_FALSE(pcbAcc.parseKey(&key, "pcb_relocation"));
}

} // namespace
