// The memory commands as a macro runs them against the emulator without hardware, created through the
// broker: the target's evaluator turns the texts into addresses, and memory goes through the module-family
// memory layer to the emulator's MemRead and MemWrite.

#include <gtest/gtest.h>

#include <sstream>

#include "../orvemu/VoidrelModule.h"
#include "KivAsm/KivAsm.h"
#include "KivCommand/KivComParserMem.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "MemoryFakes.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"

namespace {

// Drives the memory commands end to end, from a line of text down to the bytes the emulator holds.
// The rig connects one memory layer, two address spaces, the evaluator and the assembler to the
// command set through its gates, and its script method runs lines and gathers their output. The
// test runs the same script once for each byte order and checks the printed rows as well as the
// bytes read back straight from the emulator. The target hands out an emulator pointer it does not
// own, so the loaded module has to outlive the rig.
class VoidrelTarget : public OrvEmuTargetPort {
public:
    explicit VoidrelTarget(IOrvEmu* emulator) : emu(emulator) {}
    IOrvEmu* emulator() override { return emu; }
    std::string targetName() override { return "E2E"; }
    std::string cpuName() override { return "ARM7TDMI"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}
    IOrvEmu* emu;
};

// One target: the memory layer of a 64 KB memory of the byte order asked for, in its data and code spaces.
struct VoidrelRig {
    // The memory layer is built before the spaces are connected, because both take the same layer
    // as their data source. The upper bound is inclusive: 0 to 0xFFFF makes 0x10000 bytes.
    explicit VoidrelRig(IOrvEmu* emu, std::uint32_t bigEndian) : target(emu) {
        MemoryMapRecord record;
        record.min = 0;
        record.max = 0xFFFF;
        record.swap = bigEndian;
        memory = std::make_unique<KivLoMemoryOrvEmu>(target, "E2E.mem", 0, record);
        memory->stateGate().connect(&state);
        data.setIndex(CPU_SPACE_DATA);
        data.dataSrc().connect(memory.get());
        code.setIndex(CPU_SPACE_CODE);
        code.dataSrc().connect(memory.get());
        universe.addSpace(&data);
        universe.addSpace(&code);
        eval.addrUniv().connect(&universe);
        set.evalGate.connect(&eval);
        set.addrUnivGate.connect(&universe);
        set.asmGate.connect(&assembler);
    }
    // The links are undone here, while both ends of each still exist; the members themselves are
    // destroyed only after this body.
    ~VoidrelRig() {
        set.evalGate.disconnect();
        set.addrUnivGate.disconnect();
        set.asmGate.disconnect();
        eval.addrUniv().disconnect();
        data.dataSrc().disconnect();
        code.dataSrc().disconnect();
        memory->stateGate().disconnect();
    }
    // Runs the lines as a macro would, one after another; the output of all of them.
    std::string script(const std::vector<std::string>& lines, LinesInput* input = nullptr) {
        // One stream serves all lines, so the expected text is the output of each command strung
        // together. A line that does not return 1 is reported with the output so far, and the
        // lines after it still run.
        std::ostringstream out;
        for (const std::string& line : lines)
            EXPECT_EQ(set.execute(line.c_str(), input, &out), 1) << line << "\n" << out.str();
        return out.str();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    GateLocking locking;
    VoidrelTarget target;
    KivState state{"E2E.state"};
    // Empty until the constructor body has filled in the memory map record that the layer is made
    // from.
    std::unique_ptr<KivLoMemoryOrvEmu> memory;
    CpuAddressUniverse universe{"E2E.univ"};
    CpuAddressSpace data{"E2E.univ.data", "Data"};
    CpuAddressSpace code{"E2E.univ.code", ""};
    KivEval eval{"E2E.eval"};
    KivAsm assembler{"E2E.asm"};
    KivComParserMem set{"E2E.KivComParserMem"};
};

// Asks the emulator directly, past the command set and the memory layer, so a mistake made alike
// in setting and displaying cannot hide. A failed read is reported and the vector is still
// returned.
std::vector<std::uint8_t> emulatorBytes(IOrvEmu* emu, std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count);
    EXPECT_EQ(emu->MemRead(0, 1, address, count, bytes.data()), ORV_EMU_OK);
    return bytes;
}

TEST(ComParserMemE2E, AScriptSetsDisplaysAssemblesAndListsEmulatorMemory) {
    VoidrelModule voidrel;
    ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
    ASSERT_EQ(voidrel.emu->KivInit(nullptr), ORV_EMU_OK);
    for (std::uint32_t bigEndian : {0u, 1u}) {
        // Each byte order gets a new rig but the same emulator, initialised once. The script
        // therefore begins by zeroing 0 to 0x7FFF, which removes what the first round left and
        // supplies the zeros expected further down.
        VoidrelRig rig(voidrel.emu, bigEndian);
        const std::string out =
            rig.script({"SB 0 L 0x8000 = 0", "SW 0x1000 TO 0x100F = 0x1234 0xABCD",
                        "SB 0x1001 |= 0x40 + 0x0F", "SA 0x2000 = \"hello\" /NULL", "DW 0x1000 L 8",
                        "DA 0x2000 L 6", "SD 0x3000 = 0x11223344", "DB"});
        // The combine works on the byte at 0x1001 with 0x40 + 0x0F = 0x4F. Big-endian, that byte
        // is the low half of 0x1234: 0x34 | 0x4F = 0x7F, giving 127F. Little-endian it is the high
        // half: 0x12 | 0x4F = 0x5F, giving 5F34.
        const std::string firstWord = bigEndian != 0 ? "127F " : "5F34 ";
        // Only the displays print. The last DB has no address and shows 0x3000, where the SD
        // before it left the remembered address.
        EXPECT_EQ(out, "Data memory\n" + row(0x1000, firstWord + "ABCD 1234 ABCD ") + "Data memory\n" +
                           row(0x2000, std::string("hello.")) + "Data memory\n" +
                           row(0x3000, bigEndian != 0 ? "11 22 33 44 00 00 00 00 00 00 00 00 00 00 00 00 "
                                                      : "44 33 22 11 00 00 00 00 00 00 00 00 00 00 00 00 "))
            << "byte order " << bigEndian;
        EXPECT_EQ(emulatorBytes(voidrel.emu, 0x1000, 4),
                  bigEndian != 0 ? (std::vector<std::uint8_t>{0x12, 0x7F, 0xAB, 0xCD})
                                 : (std::vector<std::uint8_t>{0x34, 0x5F, 0xCD, 0xAB}));
        EXPECT_EQ(emulatorBytes(voidrel.emu, 0x2000, 6),
                  (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', 0}));

        // The first byte goes to 0x4000, so HERE becomes 0x4001, the place of the second. The .org
        // then moves to 0x4005 and leaves three bytes untouched. The plain 22 is read as
        // hexadecimal, and the single dot ends the input.
        LinesInput lines({"db 0x11", ".equ HERE *", "db 22", ".org HERE + 4", "DB 0x33", "."});
        rig.script({"A 0x4000"}, &lines);
        EXPECT_EQ(emulatorBytes(voidrel.emu, 0x4000, 6),
                  (std::vector<std::uint8_t>{0x11, 0x22, 0, 0, 0, 0x33}));
        // The first L lists two instructions, and the L without an address goes on at 0x4002 with
        // ten more.
        EXPECT_EQ(rig.script({"L 0x4000 L 2", "L"}), row(0x4000, "11                     DB 0x11") +
                                                         row(0x4001, "22                     DB 0x22") +
                                                         row(0x4002, "00                     DB 0x00") +
                                                         row(0x4003, "00                     DB 0x00") +
                                                         row(0x4004, "00                     DB 0x00") +
                                                         row(0x4005, "33                     DB 0x33") +
                                                         row(0x4006, "00                     DB 0x00") +
                                                         row(0x4007, "00                     DB 0x00") +
                                                         row(0x4008, "00                     DB 0x00") +
                                                         row(0x4009, "00                     DB 0x00") +
                                                         row(0x400A, "00                     DB 0x00") +
                                                         row(0x400B, "00                     DB 0x00"));
    }
}

} // namespace
