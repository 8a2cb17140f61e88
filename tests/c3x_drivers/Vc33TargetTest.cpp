// The VC33 command layer over an emulation layer of plain memory: commands, the memory map,
// breakpoints and their hiding, the caches, notices and the error queue.

#include "Vc33Target.h"
#include "FakeVc33Emulation.h"

#include "modules/link_c3x/BoardConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Checks the command layer alone, over a fake emulation layer that keeps memory and registers in
// plain containers, counts calls, logs their order and fails on request. The helpers pack a
// TargetCommand and send it through target->call; a test then looks at the result, the fake's
// state and the newest error record. The target owns the fake and emu only points into it, so both
// are replaced together in SetUp. The BoardFile tests compile small board configurations in a
// temporary folder and check how a processor is found in them and how start and quit report
// failures.
struct Vc33TargetFixture : ::testing::Test {
    FakeVc33Emulation* emu = nullptr;
    std::unique_ptr<TargetContext> target;

    void SetUp() override {
        auto e = std::make_unique<FakeVc33Emulation>();
        emu = e.get();
        target = std::make_unique<TargetContext>(std::move(e));
        target->setMode(0x1, false);
    }
    int read(std::uint32_t address, std::uint32_t* words, std::uint32_t n, int code = 0) {
        TargetCommand r;
        r.address = address;
        r.bitLength = 32 * n;
        r.data = words;
        return target->call(code, &r);
    }
    // The words come by value because the request needs a writable pointer and the tests pass
    // brace lists; the copy lives until the call returns.
    int write(std::uint32_t address, std::vector<std::uint32_t> words, int code = 1) {
        TargetCommand r;
        r.address = address;
        r.bitLength = std::uint32_t(32 * words.size());
        r.data = words.data();
        return target->call(code, &r);
    }
    int bp(std::uint32_t address, int code = 7, std::uint32_t kind = 1) {
        TargetCommand r;
        r.address = address;
        r.flags = kind;
        return target->call(code, &r);
    }
    // The length is given in words and sent in bits, so 16 words go out as 512.
    int addMap(std::uint32_t first, std::uint32_t words, std::uint32_t attributes, std::uint32_t space = 0) {
        TargetCommand r;
        r.address = first;
        r.bitLength = 32 * words;
        r.flags = attributes;
        r.space = space;
        return target->call(10, &r);
    }
    // The same pointer serves both directions: command 5 fills it and command 6 takes the value
    // from it. Extended registers use two words, so their callers need room for both.
    int reg(int code, std::uint32_t number, std::uint32_t* words) {
        TargetCommand r;
        r.regNumber = number;
        r.data = words;
        return target->call(code, &r);
    }
    // Needs at least one queued record, since back() on an empty queue is undefined. The reference
    // should not be kept across a dequeue.
    const TargetError& last() { return target->errors().back(); }
};

TEST_F(Vc33TargetFixture, UnknownCodesQueueTheirOwnError) {
    for (int code : {40, 18, 62, 63, -1, 1000}) {
        TargetCommand r;
        EXPECT_EQ(target->call(code, &r), -1) << code;
        EXPECT_EQ(last().code, -2011) << code;
        EXPECT_EQ(last().errorClass, 1u) << code;
        EXPECT_EQ(last().command, code) << code;
    }
}

// The first argument of check is a bit mask with two special cases. -1 accepts any record,
// although 18 lacks most of its bits, and 0 finds nothing here, although a plain mask test would
// accept each record. Otherwise a record needs all the bits asked for: 40 is 32 + 8 and matches 8,
// while 18 is 16 + 2 and does not.
TEST_F(Vc33TargetFixture, CheckMatchesTheCommandsBitsWhateverTheirSign) {
    TargetCommand r;
    target->call(40, &r);
    target->call(18, &r);
    EXPECT_EQ(target->check(-1, -1)->command, 18) << "any record, newest first";
    EXPECT_EQ(target->check(8, -1)->command, 40) << "40 has the bit 8, 18 has not";
    EXPECT_EQ(target->check(0, -1), nullptr) << "no record of command 0";
    EXPECT_EQ(target->check(-2, -1), nullptr) << "no command has all the bits of -2";
    target->call(-1, &r);
    EXPECT_EQ(target->check(-2, -1)->command, -1);
}

// Each failure of the emulation layer, not latched there, is queued under the command layer's own number.
TEST_F(Vc33TargetFixture, EachEmulationFailureQueuesItsOwnNumber) {
    // Marks the rows whose recorded address is not compared.
    constexpr std::uint32_t anyAddress = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        int operation;
        // A plain function pointer, which the lambdas convert to because they capture nothing; the
        // fixture therefore comes in as an argument.
        int (*command)(Vc33TargetFixture&);
        int code;
        std::uint32_t errorClass;
        std::uint32_t address;
    } cases[] = {
        {"block read", EMUOP_BLOCK_READ,
         [](Vc33TargetFixture& t) {
             std::uint32_t w = 0;
             return t.read(0x100, &w, 1);
         },
         -2150, 2, 0x100},
        {"block write", EMUOP_BLOCK_WRITE,
         [](Vc33TargetFixture& t) {
             // Reading and writing share the code -2150 and class 2, so only the address, 0x120
             // against 0x100, tells the two records apart.
             return t.write(0x120, {1, 2});
         },
         -2150, 2, 0x120},
        {"register read", EMUOP_REG_READ,
         [](Vc33TargetFixture& t) {
             std::uint32_t v[2] = {};
             return t.reg(5, 3, v);
         },
         -2151, 4, anyAddress},
        {"breakpoint", EMUOP_BP_PLANT, [](Vc33TargetFixture& t) { return t.bp(0x400); }, -2042, 8, 0x400},
        {"status", EMUOP_STATUS,
         [](Vc33TargetFixture& t) {
             TargetCommand r;
             std::uint32_t word = 0;
             r.data = &word;
             return t.target->call(16, &r);
         },
         -2074, 0x20, 0},
        {"reset", EMUOP_RESET,
         [](Vc33TargetFixture& t) {
             TargetCommand r;
             return t.target->call(17, &r);
         },
         -2073, 0x20, 0},
        {"run", EMUOP_RUN,
         [](Vc33TargetFixture& t) {
             TargetCommand r;
             return t.target->call(13, &r);
         },
         -2154, 0x20, anyAddress},
        {"identification", EMUOP_IDENTIFY,
         [](Vc33TargetFixture& t) {
             TargetCommand r;
             std::uint32_t word = 0;
             r.data = &word;
             return t.target->call(25, &r);
         },
         -2158, 0x200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh target and fake for each row, so no record or failure setting carries over. This
        // replaces emu, so the settings have to follow it.
        SetUp();
        // With latching on, the emulation layer's own code would take the place of the command
        // layer's number that is tested here.
        emu->latchFailures = false;
        emu->failOperation = c.operation;
        EXPECT_EQ(c.command(*this), -1);
        ASSERT_FALSE(target->errors().empty());
        EXPECT_EQ(last().code, c.code);
        EXPECT_EQ(last().errorClass, c.errorClass);
        if (c.address != anyAddress) {
            EXPECT_EQ(last().address, c.address);
        }
    }
}

TEST_F(Vc33TargetFixture, BreakpointSetTwiceFails) {
    emu->memory[0x200] = 0x12345678;
    ASSERT_EQ(bp(0x200), 0);
    EXPECT_EQ(emu->memory[0x200], TRAP_WORD);
    // Were the second request accepted, the trap word could be saved as the program's word and
    // lifting would no longer restore 0x12345678.
    EXPECT_EQ(bp(0x200), -1);
    EXPECT_EQ(last().code, -2041);
    EXPECT_EQ(last().errorClass, 8u);
}

TEST_F(Vc33TargetFixture, MapCheckingWithoutAMapRefusesEveryAccess) {
    target->setMode(MODE_MAP_CHECK, true);
    std::uint32_t w[2];
    for (int code : {0, 1, 4, 7}) {
        // Each code goes through the helper that fits its request: 7 needs a breakpoint, 0 a
        // buffer to fill, 1 and 4 words to write.
        const int rc = code == 7 ? bp(0x10) : code == 0 ? read(0x10, w, 2) : write(0x10, {1, 2}, code);
        EXPECT_EQ(rc, -1) << code;
        EXPECT_EQ(last().code, -2062) << code;
        EXPECT_EQ(last().errorClass, 0x10u) << code;
    }
}

// In the rows, bit 0x1 allows reading and 0x2 writing. 0x10 makes a readable range writable but
// grants neither access alone, and 0x400 refuses breakpoints. A range that can only be read,
// 0x001, turns the requested kind 1 into kind 3.
TEST_F(Vc33TargetFixture, MapAttributesDecideAccessAndBreakpoints) {
    target->setMode(MODE_MAP_CHECK, true);
    struct Row {
        std::uint32_t attributes;
        bool read, write, breakpoint;
        std::uint32_t kind;
    } rows[] = {
        {0x001, true, false, true, 3}, {0x011, true, true, true, 1},  {0x003, true, true, true, 1},
        {0x002, false, true, true, 1}, {0x403, true, true, false, 0}, {0x010, false, false, true, 1},
    };
    for (const Row& row : rows) {
        // The queue is emptied before anything else, because the fatal record left by the 0x403
        // row would make the following commands fail.
        while (TargetError* e = target->check(-1, -1))
            target->dequeue(e);
        target->call(12, nullptr);
        target->call(9, nullptr);
        ASSERT_EQ(addMap(0x2000, 16, row.attributes), 0);
        std::uint32_t w[4];
        EXPECT_EQ(read(0x2000, w, 4) == 0, row.read) << std::hex << row.attributes;
        EXPECT_EQ(write(0x2004, {1, 2}) == 0, row.write) << std::hex << row.attributes;
        EXPECT_EQ(bp(0x2008) == 0, row.breakpoint) << std::hex << row.attributes;
        if (row.breakpoint) {
            EXPECT_EQ(target->breakpoints().back().flags, row.kind) << std::hex << row.attributes;
        }
        if (row.attributes & 0x400) {
            EXPECT_EQ(last().code, -2050);
        }
    }
    // Ranges at or below word 4095 are marked low; the overlapping twin and ranges past 24 bits fail.
    target->call(12, nullptr);
    // 4000 + 96 - 1 is 4095, so the range still counts as low and gains bit 4, which turns 1 into
    // 5. Starting one word later, the next range ends at 4096 and stays 1.
    ASSERT_EQ(addMap(4000, 96, 1), 0);
    EXPECT_EQ(target->map().back().attributes, 0x005u);
    ASSERT_EQ(addMap(4001, 96, 1), 0);
    EXPECT_EQ(target->map().back().attributes, 0x001u) << "ends above 4095";
    // Words 4010 to 4013 lie inside the first range and carry the same attributes, 5, which is
    // refused. The range at 4001 overlaps it too but was accepted with attributes 1.
    EXPECT_EQ(addMap(4010, 4, 5), -1);
    EXPECT_EQ(last().code, -2062);
    // The second word would be 0x1000000, which no longer fits in 24 bits.
    EXPECT_EQ(addMap(0xFFFFFF, 2, 1), -1);
    EXPECT_EQ(last().code, -2063);
}

TEST_F(Vc33TargetFixture, MapAndBreakpointLimits) {
    // The ranges lie end to end without overlapping, so the 76th fails for the count alone. The
    // breakpoints below likewise have addresses of their own, as a repeated one would fail with
    // -2041.
    for (std::uint32_t i = 0; i < 75; ++i)
        ASSERT_EQ(addMap(0x10000 + 16 * i, 16, 3), 0) << i;
    EXPECT_EQ(addMap(0x20000, 16, 3), -1);
    EXPECT_EQ(last().code, -2060);
    target->call(12, nullptr);
    for (std::uint32_t i = 0; i < 10000; ++i)
        ASSERT_EQ(bp(0x100000 + i), 0) << i;
    EXPECT_EQ(bp(0x200000), -1);
    EXPECT_EQ(last().code, -2040);
    EXPECT_EQ(last().errorClass, 8u);
}

TEST_F(Vc33TargetFixture, HidingShowsSavedWordsAndKeepsBreakpointsPlanted) {
    target->setMode(MODE_CACHE_UPKEEP, false);
    emu->memory[0x300] = 0x11111111;
    ASSERT_EQ(bp(0x301), 0);
    std::uint32_t w[3];
    ASSERT_EQ(read(0x300, w, 3), 0);
    EXPECT_EQ(w[1], 0u) << "the saved word, not the trap word";
    // 0xB falls on the breakpoint at 0x301: memory keeps the trap word and the new word goes into
    // the saved copy, to be shown by reads and put back on lifting.
    ASSERT_EQ(write(0x300, {0xA, 0xB, 0xC}), 0);
    EXPECT_EQ(emu->memory[0x301], TRAP_WORD) << "planted again";
    EXPECT_EQ(target->breakpoints()[0].saved, 0xBu) << "the new word is saved";
    ASSERT_EQ(read(0x300, w, 3), 0);
    EXPECT_EQ(w[1], 0xBu);
    // Command 30 puts the saved word back before it writes.
    emu->order.clear();
    ASSERT_EQ(write(0x301, {0xD}, 30), 0);
    EXPECT_EQ(emu->order, (std::vector<int>{EMUOP_BP_LIFT, EMUOP_BLOCK_WRITE_RESTORED, EMUOP_BP_PLANT}));
    EXPECT_EQ(target->breakpoints()[0].saved, 0xDu);
    // With hiding off the trap word shows.
    target->setMode(MODE_BP_HIDING, false);
    ASSERT_EQ(read(0x301, w, 1), 0);
    EXPECT_EQ(w[0], TRAP_WORD);
}

// Registers 40 and 41 hold the segment addresses and 42 and 43 the flags belonging to them. 0x1005
// shares the 32-word segment 0x1000 with 0x1003, so register 42 is cleared; 0x2010 shares 0x2000
// with 0x201F, so register 43 is. A write elsewhere leaves both, as does a cache that is frozen
// (0xC00) or off (0x000).
TEST_F(Vc33TargetFixture, InstructionCacheFlagsClearedForTheSegmentHit) {
    struct Row {
        std::uint32_t status, address;
        std::uint32_t flags42, flags43;
    } rows[] = {
        {0x800, 0x1005, 0, 7}, {0x800, 0x2010, 7, 0}, {0x800, 0x5000, 7, 7},
        {0xC00, 0x1005, 7, 7}, {0x000, 0x1005, 7, 7},
    };
    for (const Row& row : rows) {
        emu->regs[29] = row.status;
        emu->regs[40] = 0x1003;
        emu->regs[41] = 0x201F;
        emu->regs[42] = emu->regs[43] = 7;
        // No mode bit is named, but the registers were just changed directly in the fake, so
        // values the target cached in the row before must not be used.
        target->setMode(0, true);
        ASSERT_EQ(write(row.address, {1}), 0);
        EXPECT_EQ(emu->regs[42], row.flags42) << std::hex << row.status << " " << row.address;
        EXPECT_EQ(emu->regs[43], row.flags43) << std::hex << row.status << " " << row.address;
    }
}

TEST_F(Vc33TargetFixture, RegisterCacheFollowsItsModeBit) {
    emu->regs[5] = 55;
    std::uint32_t v[2];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(reg(5, 5, v), 0);
    EXPECT_EQ(v[0], 55u);
    EXPECT_EQ(emu->calls[EMUOP_REG_READ], 1) << "one image read, then the cache";
    target->setMode(MODE_REG_CACHE, false);
    // Cleared after the mode change, so only the three reads below are counted.
    emu->calls.clear();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(reg(5, 5, v), 0);
    EXPECT_EQ(emu->calls[EMUOP_REG_READ], 3);
}

// An extended register is 40 bits wide and lies in two image words, the low 32 bits first: 100
// uses registers 0 and 1, 102 uses 2 and 3. The caller gets the upper 32 bits in the first word
// and the last byte at the top of the second, so 0xB4 and 0xB3B2B1B0 become 0xB4B3B2B1 and
// 0xB0000000. Writing does the reverse.
TEST_F(Vc33TargetFixture, ExtendedRegistersAndPseudoRegisters) {
    emu->regs[0] = 0xB3B2B1B0;
    emu->regs[1] = 0xB4;
    std::uint32_t v[2];
    ASSERT_EQ(reg(5, 100, v), 0);
    EXPECT_EQ(v[0], 0xB4B3B2B1u);
    EXPECT_EQ(v[1], 0xB0000000u);
    std::uint32_t in[2] = {0xC4C3C2C1, 0xC0000000};
    ASSERT_EQ(reg(6, 102, in), 0);
    EXPECT_EQ(emu->regs[2], 0xC3C2C1C0u);
    EXPECT_EQ(emu->regs[3], 0xC4u);
    emu->cycles = 1234;
    ASSERT_EQ(reg(5, 200, v), 0);
    EXPECT_EQ(v[0], 1234u);
    std::uint32_t host = 99;
    ASSERT_EQ(reg(6, 201, &host), 0);
    emu->calls.clear();
    ASSERT_EQ(reg(5, 201, v), 0);
    EXPECT_EQ(v[0], 99u);
    EXPECT_TRUE(emu->calls.empty()) << "the host word never reaches the target";
    // These numbers lie outside the accepted groups, some directly beside them, such as 99 below
    // 100 and 202 above 201. The record carries the register number as its address.
    for (std::uint32_t bad : {44u, 99u, 115u, 199u, 202u}) {
        EXPECT_EQ(reg(5, bad, v), -1);
        EXPECT_EQ(last().code, -2030);
        EXPECT_EQ(last().address, bad);
    }
}

// The field starts at bit 28, so its low four bits are the top of the first word (0xA) and its
// high four the bottom of the next (0xB), giving 0xBA. Writing 0x5C puts 0xC into the first word
// and 5 into the second.
TEST_F(Vc33TargetFixture, BitFieldsSpanTwoWords) {
    emu->memory[0x100] = 0xA0000000;
    emu->memory[0x101] = 0x0000000B;
    TargetCommand r;
    std::uint32_t v = 0;
    r.address = 0x100;
    r.bitOffset = 28;
    r.bitLength = 8;
    r.data = &v;
    ASSERT_EQ(target->call(2, &r), 0);
    EXPECT_EQ(v, 0xBAu);
    v = 0x5C;
    ASSERT_EQ(target->call(3, &r), 0);
    EXPECT_EQ(emu->memory[0x100], 0xC0000000u);
    EXPECT_EQ(emu->memory[0x101], 0x00000005u);
}

TEST_F(Vc33TargetFixture, ReadAheadOnlyInsideAReadableRangeAboveTheLowWords) {
    target->setMode(MODE_READ_AHEAD, true);
    ASSERT_EQ(addMap(0x8000, 64, 3), 0);
    ASSERT_EQ(addMap(0x100, 64, 3), 0);
    struct Row {
        std::uint32_t address;
        int reads;
    } rows[] = {{0x8000, 1}, {0x8038, 1}, {0x803A, 4}, {0x100, 4}};
    // One read means the first access fetched the words that the other three then used. 0x8038
    // leaves 8 words to the end of the range at 0x803F and is read ahead; 0x803A leaves 6, so its
    // words are read singly. 0x100 lies in the low words, where nothing is read ahead.
    for (const Row& row : rows) {
        // Drops the words read ahead in the row before; 0x803A would otherwise be answered from
        // what 0x8038 fetched.
        target->setMode(0, true);
        emu->calls.clear();
        for (std::uint32_t i = 0; i < 4; ++i) {
            TargetCommand r;
            std::uint32_t v;
            r.address = row.address + i;
            r.bitLength = 32;
            r.data = &v;
            ASSERT_EQ(target->call(2, &r), 0);
        }
        EXPECT_EQ(emu->calls[EMUOP_BLOCK_READ], row.reads) << std::hex << row.address;
    }
}

// A notice is queued although the call returns 0, so a record in the queue does not by itself mean
// that a command failed.
TEST_F(Vc33TargetFixture, NoticesLeaveTheCommandSuccessful) {
    std::uint32_t v[2] = {1, 0};
    ASSERT_EQ(reg(6, 7, v), 0);
    EXPECT_EQ(last().code, -2140);
    EXPECT_EQ(last().errorClass, ERROR_CLASS_NOTICE);
    EXPECT_EQ(last().address, 7u);
    ASSERT_EQ(write(0x808010, {1, 2}), 0);
    EXPECT_EQ(last().code, -2141);
    EXPECT_EQ(last().address, 0x808010u);
    const auto count = target->errors().size();
    ASSERT_EQ(write(0x808064, {1, 2}), 0);
    EXPECT_EQ(target->errors().size(), count) << "reaches past the peripheral words";
}

TEST_F(Vc33TargetFixture, SixtyErrorsKeptAndTheRestLost) {
    // The codes alternate from 40, so call 60 (i = 59) sends 41 and call 61 sends 40. Finding 41
    // at the back proves that the newest record was dropped and not the oldest.
    for (int i = 0; i < 61; ++i)
        EXPECT_EQ(target->call(40 + i % 2, nullptr), -1) << i;
    ASSERT_EQ(target->errors().size(), 60u);
    EXPECT_EQ(target->errors().back().command, 41) << "the 60th, not the 61st";
}

TEST_F(Vc33TargetFixture, FatalRecordBlocksUntilDequeued) {
    target->setMode(MODE_MAP_CHECK, true);
    ASSERT_EQ(addMap(0x10, 4, 0x403), 0);
    ASSERT_EQ(bp(0x10), -1);
    EXPECT_TRUE(target->fatal());
    std::uint32_t w;
    EXPECT_EQ(read(0x10, &w, 1), -1);
    EXPECT_EQ(target->errors().size(), 1u) << "refused without a record";
    target->dequeue(target->check(-1, -1));
    // The same read that was refused now succeeds: 0x403 allows reading, and only the fatal record
    // stood in the way.
    EXPECT_EQ(read(0x10, &w, 1), 0);
}

TEST_F(Vc33TargetFixture, RunStepsOverTheBreakpointItStoppedOn) {
    emu->memory[0x400] = 0x0C800000;
    ASSERT_EQ(bp(0x400), 0);
    emu->regs[36] = 0x400;
    emu->statusWord = 66;
    TargetCommand s;
    std::uint32_t word = 0;
    s.data = &word;
    // This status tells the command layer that the target stopped on its breakpoint. A run from
    // there has to step over the address first, or the planted trap word would stop it again at
    // once.
    ASSERT_EQ(target->call(16, &s), 0);
    emu->statusWord = 1;
    // Drops the planting and the status query from the log, so front() is the first operation of
    // the run.
    emu->order.clear();
    TargetCommand r;
    ASSERT_EQ(target->call(13, &r), 0);
    EXPECT_EQ(emu->order.front(), EMUOP_STEP_OVER_BP);
    EXPECT_EQ(emu->order.back(), EMUOP_RUN);
    EXPECT_TRUE(target->running());
    EXPECT_EQ(target->call(13, &r), -1);
    EXPECT_EQ(last().code, -2070);
}

TEST_F(Vc33TargetFixture, EmulationLatchWinsOverTheCommandCode) {
    emu->rom.insert(0x500);
    // The command layer's own number for a failed plant is -2042, but the code latched below it
    // says more and is the one queued. The address does not stay in the breakpoint list.
    EXPECT_EQ(bp(0x500), -1);
    EXPECT_EQ(last().code, -1206);
    EXPECT_EQ(last().address, 0x500u);
    EXPECT_TRUE(target->breakpoints().empty());
}

// The process number in the folder name keeps test processes running at the same time out of each
// other's files.
struct BoardFile : ::testing::Test {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vc33board" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string compile(const char* text) {
        const auto cfg = folder / "b.cfg", dat = folder / "b.dat";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the compiler opens the file.
        std::ofstream(cfg) << text;
        EXPECT_EQ(urdo::compileBoardConfig(cfg.string(), dat.string()), 1);
        return dat.string();
    }
};

// Only eight characters count: CPU_ABCDEFG is cut to CPU_ABCD and finds the third entry, while
// CPU_A does not match that longer name. Positions count from 1, and a name that is not found
// leaves the position at 0.
TEST_F(BoardFile, ProcessorFoundByItsFirstEightCharactersInAnyCase) {
    const std::string dat = compile("\"dsp1\" TI320C33xx\n\"CPU_A\" TI320C33xx\n\"cpu_abcd\" TI320C33xx\n");
    struct Row {
        const char* name;
        int result, position;
    } rows[] = {{"CPU_A", 0, 2}, {"cpu_a", 0, 2}, {"CPU_ABCDEFG", 0, 3}, {"DSP1", 0, 1}, {"CPU_B", -2082, 0}};
    for (const Row& row : rows) {
        std::vector<std::uint8_t> block;
        int position = 0;
        EXPECT_EQ(ReadBoardFile(dat.c_str(), row.name, block, position), row.result) << row.name;
        EXPECT_EQ(position, row.position) << row.name;
        if (row.result == 0) {
            // The block is the file less 12 bytes for each of the three processors.
            EXPECT_EQ(block.size(), std::filesystem::file_size(dat) - 3 * 12) << row.name;
        }
    }
}

TEST_F(BoardFile, DamagedOrMissingFilesAreUnreadable) {
    const std::string dat = compile("\"CPU_A\" TI320C33xx\n");
    std::ifstream in(dat, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto variant = [&](const char* name, std::vector<char> b) {
        const auto p = folder / name;
        std::ofstream(p, std::ios::binary).write(b.data(), std::streamsize(b.size()));
        return p.string();
    };
    auto more = bytes;
    more[4] = 2; // two records, one present
    auto big = bytes;
    big[2] = 0x7F; // a block beyond the file
    for (const std::string& path : {(folder / "none.dat").string(), variant("short", {1, 0}),
                                    variant("count", more), variant("block", big)}) {
        std::vector<std::uint8_t> block;
        int position = 0;
        // Damage has its own code, -2081, apart from the -2082 for a readable file without the
        // processor.
        EXPECT_EQ(ReadBoardFile(path.c_str(), "CPU_A", block, position), -2081) << path;
    }
}

TEST_F(BoardFile, StartQueuesTheBoardFailure) {
    TargetContext target(std::make_unique<FakeVc33Emulation>());
    TargetStartBlock start;
    start.cpuName = "CPU_B";
    const std::string dat = compile("\"CPU_A\" TI320C33xx\n");
    start.boardFile = dat.c_str();
    EXPECT_EQ(target.start(start), -1);
    EXPECT_EQ(target.errors().back().code, -2082);
    EXPECT_EQ(target.errors().back().errorClass, 0x200u);
    start.cpuName = "CPU_A";
    // The failed start does not spoil the context: with a name the file contains, the same object
    // starts.
    EXPECT_EQ(target.start(start), 0);
}

TEST_F(BoardFile, AFailedCloseIsQueued) {
    auto emulation = std::make_unique<FakeVc33Emulation>();
    FakeVc33Emulation* emu = emulation.get();
    TargetContext target(std::move(emulation));
    TargetStartBlock start;
    start.cpuName = "CPU_A";
    const std::string dat = compile("\"CPU_A\" TI320C33xx\n");
    start.boardFile = dat.c_str();
    ASSERT_EQ(target.start(start), 0);
    // Set only after the start succeeded, so the failure can come from the close in quit alone;
    // its record can still be read afterwards.
    emu->closeResult = -1;
    EXPECT_EQ(target.quit(), -1);
    ASSERT_FALSE(target.errors().empty());
    EXPECT_EQ(target.errors().back().code, -2157);
    EXPECT_EQ(target.errors().back().errorClass, 0x200u);
}

} // namespace
