// The TMS320C3x emulation layer over the Strovik packet link against the simulated C30, C31 and C32:
// identification by the probes, memory by single words and pairs, registers as chain fields, status,
// breakpoints, steps and reset.

#include "C3xEmulationLayer.h"
#include "C3xPod.h"
#include "StrovikScanPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Joins a simulated target in its pod to the real link, scan path and emulation layer, so that a
// test can act through the layer and then look into the target, or change the target and see what
// the layer reports. The members are declared in order of dependence: path refers to link and emu
// refers to path, so they are built in that order and destroyed in reverse. A test calls start
// first, which identifies the model, and then sends operations through the helpers, which fill a
// TargetCommand. Failures come back as the return value and as a latched error that takeLatched
// hands over.
struct Stack {
    C3xPod pod;
    StrovikLink link;
    StrovikScanPath path{link};
    C3xEmulationLayer emu{path};

    explicit Stack(int model = 4) : pod(model) { link.setLink(&pod.pod); }
    sim::C3xScanModel& target() { return pod.target(); }
    int start() { return emu.start(0x240, 0, 0, {}, 0); }
    // The size of words sets the length for every operation. A read stores into the same vector,
    // so it must already have its full size; a fill takes only the first word as its value.
    int block(int op, std::uint32_t address, std::vector<std::uint32_t>& words, std::uint32_t flags = 0) {
        TargetCommand r;
        r.address = address;
        r.bitLength = 32 * std::uint32_t(words.size());
        r.data = words.data();
        r.flags = flags;
        return emu.call(op, &r);
    }
    // first and last are both included: 0 and 43 move 44 words, so values needs room for last -
    // first + 1.
    int regs(int op, std::uint32_t first, std::uint32_t last, std::uint32_t* values) {
        TargetCommand r;
        r.regNumber = first;
        r.regIndex = last;
        r.data = values;
        return emu.call(op, &r);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
    std::uint32_t status() {
        std::uint32_t word = 0;
        TargetCommand r;
        r.data = &word;
        EXPECT_EQ(emu.call(EMUOP_STATUS, &r), 0);
        return word;
    }
    int latched() {
        LatchedError e;
        return emu.takeLatched(e) ? e.code : 0;
    }
};

TEST(C3xEmulationOnModel, EachModelIsKnownByItsProbesAndNamedByItsSiliconText) {
    const struct {
        int model;
        const char* text;
    } rows[] = {{2, "TMS320C30 Silicon Revision (PG) 4"},      {3, "TMS320C30 Silicon Revision (PG) 5"},
                {4, "TMS320C31 Silicon Revision (PG) 1 or 2"}, {5, "TMS320C31 Silicon Revision (PG) 4 or 5"},
                {6, "TMS320C30 Silicon Revision (PG) 7"},      {7, "TMS320C32 Silicon Revision (PG) 1"},
                {8, "TMS320C31 Silicon Revision (PG) 6"},      {9, "TMS320C32 Silicon Revision (PG) 2"}};
    for (const auto& row : rows) {
        Stack s(row.model);
        ASSERT_EQ(s.start(), 0) << row.model;
        EXPECT_EQ(s.emu.model(), row.model);
        // Pointer-sized words, because entries 3 and 4 carry the addresses of texts.
        std::uintptr_t words[6] = {};
        TargetCommand r;
        r.data = words;
        ASSERT_EQ(s.emu.call(EMUOP_IDENTIFY, &r), 0);
        EXPECT_EQ(words[0], std::uintptr_t(row.model));
        EXPECT_STREQ(reinterpret_cast<const char*>(words[3]), row.text);
        EXPECT_STREQ(reinterpret_cast<const char*>(words[4]), "EVM Revision 0");
        EXPECT_EQ(words[5], 0u);
        // The start left the halt instruction in place, so the chain answers.
        const int family = row.model == 7 || row.model == 9                     ? 2
                           : row.model == 4 || row.model == 5 || row.model == 8 ? 1
                                                                                : 0;
        // Indexed by family: 0 for the C30, 1 for the C31, 2 for the C32. Model 8, for example,
        // gives family 1, so the last instruction scanned in must be 0xFF800.
        const std::uint32_t halts[3] = {0x1FF000, 0xFF800, 0x1FF00};
        EXPECT_EQ(s.target().instructions.back(), halts[family]);
    }
    EXPECT_EQ(C3xEmulationLayer::siliconText(1), "TMS320C30 Silicon Revision (PG) 1 or 2");
    // A number without a known name still gets a text, which shows the number less one: 12 gives
    // 11.
    EXPECT_EQ(C3xEmulationLayer::siliconText(12), "TMS320C3x Silicon ID 11");
}

TEST(C3xEmulationOnModel, AnUnknownDeviceIsRefused) {
    Stack s(0);
    // The refusal also leaves model() at 0, so no model is taken for known.
    EXPECT_EQ(s.start(), -1203);
    EXPECT_EQ(s.emu.model(), 0);
}

TEST(C3xEmulationOnModel, MemoryMovesByOneWordThenPairs) {
    Stack s;
    ASSERT_EQ(s.start(), 0);
    std::vector<std::uint32_t> words{1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(s.block(EMUOP_BLOCK_WRITE, 0x809800, words), 0);
    ASSERT_EQ(s.target().stores.size(), 7u);
    // 7 = 1 + 3 * 2. The odd length is what makes the single store appear.
    EXPECT_EQ(s.target().packets, 4) << "one single-word store, then three pairs";
    for (std::uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(s.target().memory[0x809800 + i], i + 1);

    // Changed behind the layer's back, so the read below must fetch from the target and cannot
    // repeat what was written. It is the third word read from 0x809801.
    s.target().memory[0x809803] = 0xCAFEF00D;
    std::vector<std::uint32_t> back(5);
    s.target().packets = 0;
    ASSERT_EQ(s.block(EMUOP_BLOCK_READ, 0x809801, back), 0);
    EXPECT_EQ(back, (std::vector<std::uint32_t>{2, 3, 0xCAFEF00D, 5, 6}));
    // Five words: one single, then two pairs.
    EXPECT_EQ(s.target().packets, 3);

    // The zeros show that only the first word is used as the fill value, while the vector's size
    // gives the count.
    std::vector<std::uint32_t> fill{0x5A5A5A5A, 0, 0, 0};
    ASSERT_EQ(s.block(EMUOP_BLOCK_FILL, 0x809900, fill), 0);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s.target().memory[0x809900 + i], 0x5A5A5A5Au);
}

TEST(C3xEmulationOnModel, TheC32BusWordsGetBit17ForTheAccessAndBackAfterIt) {
    Stack s(7);
    ASSERT_EQ(s.start(), 0);
    s.target().memory[0x808064] = 0x10;
    // This word has bit 17 (0x20000) already and is absent from the stores below.
    s.target().memory[0x808068] = 0x20000;
    std::vector<std::uint32_t> word{0x11};
    ASSERT_EQ(s.block(EMUOP_BLOCK_WRITE, 0x000100, word, 0x200), 0);
    // The order is the point: 0x10 gets bit 17 and becomes 0x20010, the data word is stored, and
    // only then is 0x10 put back.
    EXPECT_EQ(s.target().stores, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                     {0x808064, 0x20010}, {0x000100, 0x11}, {0x808064, 0x10}}));
    s.target().stores.clear();
    ASSERT_EQ(s.block(EMUOP_BLOCK_WRITE, 0x000100, word), 0);
    EXPECT_EQ(s.target().stores.size(), 1u) << "without the map's 0x200 there is no fix";
}

TEST(C3xEmulationOnModel, RegistersAreFieldsOfTheChain) {
    Stack s(5);
    ASSERT_EQ(s.start(), 0);
    // Register n holds the byte n + 1 four times, so a mix-up or a cut-off field shows. Register
    // 36 has 0x25252525 and reads as 0x252525 in 24 bits; register 38 has 0x27272727 and reads as
    // 7 in 4 bits.
    for (int n = 0; n < 44; ++n)
        s.target().regs[n] = 0x01010101u * std::uint32_t(n + 1);
    std::uint32_t values[44] = {};
    ASSERT_EQ(s.regs(EMUOP_REG_READ, 0, 43, values), 0);
    EXPECT_EQ(values[0], 0x01010101u);
    EXPECT_EQ(values[23], 0x18181818u);
    EXPECT_EQ(values[36], 0x252525u) << "the program counter is 24 bits";
    EXPECT_EQ(values[38], 0x7u) << "the stop bits are 4";
    // The stack pointer, the status register and the block size, as the emulator module numbers them.
    for (int n : {33, 34, 35})
        EXPECT_EQ(values[n], 0x01010101u * std::uint32_t(n + 1)) << n << " is a whole word";
    std::uint32_t pc = 0x123456;
    ASSERT_EQ(s.regs(EMUOP_REG_WRITE, 36, 36, &pc), 0);
    EXPECT_EQ(s.target().regs[36], 0x123456u);
    // The neighbours show that writing one register puts the others' fields back unchanged.
    // Register 37 was filled with 0x26262626, of which its field holds only 0x6.
    EXPECT_EQ(s.target().regs[35], 0x24242424u) << "its neighbours keep their fields";
    EXPECT_EQ(s.target().regs[37], 0x6u);
    EXPECT_EQ(s.target().regs[0], 0x01010101u);
}

TEST(C3xEmulationOnModel, StatusWords) {
    Stack s;
    ASSERT_EQ(s.start(), 0);
    EXPECT_EQ(s.status(), 64u);
    s.pod.pod.controllerStatus = 0x20; // no target power behind the pod
    EXPECT_EQ(s.status(), 0x410u);
    s.pod.pod.controllerStatus = 0;
    // Set in the target directly, without EMUOP_RUN. A run the layer started itself gives 1
    // instead, as in FreeRunAndHalt.
    s.target().running = true;
    EXPECT_EQ(s.status(), 0x810u) << "busy while the layer did not start it";
    s.target().running = false;

    // A trap word that ran: 66, the program counter lowered once.
    s.target().regs[38] = 3;
    // One past the trap word at 0x1000. The first status brings it back by one, and the second
    // must not lower it again.
    s.target().regs[36] = 0x1001;
    EXPECT_EQ(s.status(), 66u);
    EXPECT_EQ(s.target().regs[36], 0x1000u);
    EXPECT_EQ(s.status(), 66u);
    EXPECT_EQ(s.target().regs[36], 0x1000u);
}

TEST(C3xEmulationOnModel, BreakpointsRunAndStep) {
    Stack s;
    ASSERT_EQ(s.start(), 0);
    s.target().regs[36] = 0x1000;
    s.target().memory[0x1003] = 0x08000000;
    std::uint32_t saved = 0;
    TargetCommand bp;
    bp.address = 0x1003;
    bp.flags = 1;
    // Planting stores the replaced word here and lifting writes it back, so saved and bp have to
    // last until the lift.
    bp.data = &saved;
    ASSERT_EQ(s.emu.call(EMUOP_BP_PLANT, &bp), 0);
    EXPECT_EQ(saved, 0x08000000u);
    EXPECT_EQ(s.target().memory[0x1003], sim::C3xScanModel::TRAP_WORD);

    TargetCommand run;
    ASSERT_EQ(s.emu.call(EMUOP_RUN, &run), 0);
    EXPECT_FALSE(s.target().running) << "stopped on the trap";
    // Status is asked before the program counter is looked at, since a status call may still lower
    // it onto the trap.
    EXPECT_EQ(s.status(), 66u);
    EXPECT_EQ(s.target().regs[36], 0x1003u);

    // Over the breakpoint: lifted, one step, planted again.
    ASSERT_EQ(s.emu.call(EMUOP_STEP_OVER_BP, &bp), 0);
    EXPECT_EQ(s.target().regs[36], 0x1004u);
    EXPECT_EQ(s.target().memory[0x1003], sim::C3xScanModel::TRAP_WORD);
    EXPECT_EQ(s.status(), 64u);

    // Steps by count.
    TargetCommand steps;
    steps.count = 3;
    ASSERT_EQ(s.emu.call(EMUOP_RUN, &steps), 0);
    // Three steps from 0x1004. With count left at its default, the run above went on until the
    // trap.
    EXPECT_EQ(s.target().regs[36], 0x1007u);

    ASSERT_EQ(s.emu.call(EMUOP_BP_LIFT, &bp), 0);
    EXPECT_EQ(s.target().memory[0x1003], 0x08000000u);
    // A trap word that is no longer there cannot be lifted.
    s.target().memory[0x1003] = 0;
    // Memory holds 0 instead of the trap word, so the lift is refused and the latched error names
    // the address.
    EXPECT_EQ(s.emu.call(EMUOP_BP_LIFT, &bp), -1206);
    LatchedError e;
    ASSERT_TRUE(s.emu.takeLatched(e));
    EXPECT_EQ(e.errorClass, 8u);
    EXPECT_EQ(e.address, 0x1003u);
}

TEST(C3xEmulationOnModel, FreeRunAndHalt) {
    Stack s;
    ASSERT_EQ(s.start(), 0);
    s.target().maxRunSteps = 5;
    TargetCommand run;
    ASSERT_EQ(s.emu.call(EMUOP_RUN, &run), 0);
    EXPECT_TRUE(s.target().running);
    // No trap is planted, so the run call returns with the target still going.
    EXPECT_EQ(s.status(), 1u);
    TargetCommand halt;
    ASSERT_EQ(s.emu.call(EMUOP_HALT, &halt), 0);
    EXPECT_FALSE(s.target().running);
    EXPECT_EQ(s.status(), 64u);
}

TEST(C3xEmulationOnModel, ResetFetchesTheResetVectorOrFindsNoTarget) {
    Stack s(8);
    ASSERT_EQ(s.start(), 0);
    s.target().memory[0] = 0x809FC1;
    // Given a value of its own so that the check below can tell that the reset did not replace it.
    s.target().regs[33] = 0x809F00;
    TargetCommand r;
    ASSERT_EQ(s.emu.call(EMUOP_RESET, &r), 0);
    // The image ends in Pause-DR; the target takes it as the next scan moves on.
    EXPECT_EQ(s.status(), 64u);
    EXPECT_EQ(s.target().resets, 1);
    // The program counter takes the word stored at address 0, not 0 itself.
    EXPECT_EQ(s.target().regs[36], 0x809FC1u);
    EXPECT_EQ(s.target().regs[29], 0x1000u) << "the image's status register";
    EXPECT_EQ(s.target().regs[33], 0x809F00u) << "the stack pointer stays";
    EXPECT_EQ(s.emu.model(), 8);

    // The same controller status as in StatusWords: without target power the reset reports -1202.
    s.pod.pod.controllerStatus = 0x20;
    EXPECT_EQ(s.emu.call(EMUOP_RESET, &r), -1202);
}

TEST(C3xEmulationOnModel, OperationsItDoesNotHaveAreRefused) {
    Stack s;
    ASSERT_EQ(s.start(), 0);
    TargetCommand r;
    EXPECT_EQ(s.emu.call(EMUOP_APPLY_SELECTION, &r), -1000);
    LatchedError e;
    ASSERT_TRUE(s.emu.takeLatched(e));
    EXPECT_EQ(e.errorClass, 1u);
}

} // namespace
