/*
 * Drives a C3xHostForm against a simulated 8990 and checks it by the register writes it makes, in
 * exact order, and by the codes it returns. The bench supplies the entries through which the form
 * reaches registers, waits and scans, and it records that traffic. A request goes in by function
 * number, and answers come back through its host pointer or land in the form's scan memory. State
 * carries on within a test, so most checks first clear the recorded writes or scans, and later
 * expectations build on earlier calls.
 */
#include "C3xRequests.h"
#include "HostBoardBench.h"

#include "C3xHostForm.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hostbench::Bench;
using hostbench::ScanCall;
using W = sim::Reg8990::Write;
using Writes = std::vector<W>;

constexpr std::uint16_t BASE = 0x240;
// Writing 0x6044 to offset 20 latches the status. It comes before a status or register is read, so
// it leads many of the expected lists below.
constexpr W LATCH{20, 0x6044};

struct HostForm : ::testing::Test {
    // The bench is declared before the form, so it is destroyed after it and the entries outlive
    // their user.
    Bench bench{sim::Reg8990::Board::C3x, BASE};
    C3xHostForm form;
    int handle = -1;

    // The entries must be set before PortOpen, which already writes registers through them. Writes
    // and waits are then cleared so that a test counts only its own traffic.
    void SetUp() override {
        form.setEntries(bench.entries());
        ASSERT_EQ(form.PortOpen(BASE, &handle), 0);
        bench.reg.clearWrites();
        bench.waits = 0;
    }
    int call(int number, C3xScRequest request) { return form.call(number, request); }
    int move(int number, std::uint32_t source, std::uint32_t destination, std::uint32_t length,
             void* host = nullptr) {
        return call(number, c3xrequest::move(source, destination, length, host));
    }
    // The low and high halves of the flags carry different things: a run takes its kind from bit
    // 16 up, a scan its direction.
    int call(int number, std::uint32_t flags, std::uint32_t length = 0, void* host = nullptr,
             std::uint16_t index = 0) {
        return call(number, c3xrequest::withFlags(flags, length, host, index));
    }
};

TEST(HostFormPorts, OpenChecksTheBoardThenSetsThePortUp) {
    Bench bench{sim::Reg8990::Board::C3x, BASE};
    bench.reg.setBoardType(2);
    C3xHostForm form;
    form.setEntries(bench.entries());
    // The handle starts at -1, and is put back to it before the second open, so the 0 checked
    // afterwards must have been stored by that call, even when it returns an error.
    int handle = -1;
    EXPECT_EQ(form.PortOpen(BASE, &handle), 0);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(form.boardType(), 2);
    // CNTLn sits at offset 2n, so after the two writes to offset 2 these set CNTL4, CNTL3 and
    // CNTL2, in that order.
    EXPECT_EQ(bench.reg.writes(), (Writes{{2, 5}, {2, 0}, {8, 0x3082}, {6, 0x710}, {4, 3}}));
    EXPECT_EQ(form.options(), 0xFFFF);

    // A second open of the same base keeps the port and says so, with its handle.
    handle = -1;
    EXPECT_EQ(form.PortOpen(BASE, &handle), -102);
    EXPECT_EQ(handle, 0);
    // Another base finds no free entry.
    EXPECT_EQ(form.PortOpen(BASE + 0x400, &handle), -100);
    EXPECT_EQ(form.PortClose(1), -101);
    EXPECT_EQ(form.PortClose(0), 0);
    EXPECT_EQ(form.PortClose(0), -101);
    C3xScRequest r;
    EXPECT_EQ(form.call(5, r), -101) << "a closed port takes no calls";
    // Opening works again because the close freed the only entry.
    EXPECT_EQ(form.PortOpen(BASE, &handle), 0);
}

TEST_F(HostForm, ResetAndOptionsProgramTheirRegisters) {
    // CNTL4 and CNTL3 are moved off their opening values first, so the reset is seen to restore
    // them.
    bench.reg.write(8, 0x3FFF);
    bench.reg.write(6, 0);
    bench.reg.clearWrites();
    EXPECT_EQ(call(0, 1), 0);
    EXPECT_EQ(bench.reg.writes(),
              (Writes{{20, 0x7001}, {4, 3}, {8, 0x3082}, {6, 0x710}, {10, 0x808}, {10, 0x800}}));
    bench.reg.clearWrites();
    EXPECT_EQ(call(0, 0), 0);
    EXPECT_EQ(bench.reg.writes().front(), (W{4, 3})) << "without flag bit 0 the controller is not reset";

    bench.reg.clearWrites();
    // Clearing options 0x13 sets bits 0x0820 in CNTL4, giving 0x38A2. Setting them again clears
    // those bits and also bit 0x0400 of CNTL3, which takes it from 0x0710 to 0x0310, not back to
    // its value after the open.
    form.SetPortOptions(0, 0x13, false);
    EXPECT_EQ(bench.reg.cntl(3), 0x0710);
    EXPECT_EQ(bench.reg.cntl(4), 0x3082 | 0x0820);
    EXPECT_EQ(form.options(), 0xFFFF & ~0x13);
    form.SetPortOptions(0, 0x13, true);
    EXPECT_EQ(bench.reg.cntl(3), 0x0310);
    EXPECT_EQ(bench.reg.cntl(4), 0x3082 & ~0x0820);
    EXPECT_EQ(form.options(), 0xFFFF);
}

TEST_F(HostForm, RunKindsProgramCounterAndMode) {
    struct Row {
        std::uint32_t kind, length;
        std::uint16_t cntl8;
        std::uint32_t counter;
    };
    // Kind 4 with length 9 loads the counter with 8, one less than the length. Kind 0 loads 0
    // although its length is 5. The counter is 32 bits wide and goes out low half first, to
    // offsets 24 and 26.
    for (const Row& row : {Row{1, 0, 22, 0}, Row{4, 9, 18, 8}, Row{8, 0, 20, 0xFFFFFFFF}, Row{0, 5, 18, 0}}) {
        bench.reg.clearWrites();
        // The low flag bits pass into the word for offset 22: 0x20C0 with flag 0x2 gives 0x20C2.
        EXPECT_EQ(call(2, row.kind << 16 | 0x2, row.length), 0);
        EXPECT_EQ(bench.reg.writes(), (Writes{LATCH,
                                              {20, 0x7008},
                                              {22, 0x20C2},
                                              {24, std::uint16_t(row.counter)},
                                              {26, std::uint16_t(row.counter >> 16)},
                                              {20, 0x6001},
                                              {16, row.cntl8},
                                              {20, 0x5088}}))
            << "kind " << row.kind;
    }
    // Kind 2 steps: the run command again after each further ready wait.
    bench.reg.clearWrites();
    bench.waits = 0;
    // Three steps program the mode, counter and CNTL8 once; steps two and three are only a latch
    // and the run command. That makes three waits, one before each run.
    EXPECT_EQ(call(2, 0x20000, 3), 0);
    EXPECT_EQ(bench.reg.writes(), (Writes{LATCH,
                                          {20, 0x7008},
                                          {22, 0x20C0},
                                          {24, 0},
                                          {26, 0},
                                          {20, 0x6001},
                                          {16, 22},
                                          {20, 0x5088},
                                          LATCH,
                                          {20, 0x5088},
                                          LATCH,
                                          {20, 0x5088}}));
    EXPECT_EQ(bench.waits, 3);
    // Clearing the writes does not reset the run count, so the four runs of the loop are still in
    // it.
    EXPECT_EQ(bench.reg.runs(), 4 + 3);

    // Without option bit 3 a running operation is stopped first.
    form.SetPortOptions(0, 0x8, false);
    bench.reg.clearWrites();
    EXPECT_EQ(call(2, 0), 0);
    // The slice leaves out the first write and compares the next three, the stop sequence that
    // comes ahead of the mode and counter.
    EXPECT_EQ((Writes{bench.reg.writes().begin() + 1, bench.reg.writes().begin() + 4}),
              (Writes{{20, 0x7008}, {20, 0x001F}, {20, 0x10FF}}));

    // A controller that stays busy makes the run give up with -140.
    bench.reg.setBusy(true);
    EXPECT_EQ(call(2, 0), -140);
}

TEST_F(HostForm, StateModifyAndRegisters) {
    std::uint16_t word = 0xAAAA;
    EXPECT_EQ(call(3, 0x30000 | 0x6, 0, &word), 0);
    EXPECT_EQ(bench.reg.writes(), (Writes{LATCH, {22, 0x1006}, {20, 0x4080}, LATCH}));
    EXPECT_EQ(word, 2) << "STAT2's TAP state bits";

    // Modify does nothing but latch the status while no operation runs.
    bench.reg.clearWrites();
    EXPECT_EQ(call(4, 1), 0);
    EXPECT_EQ(bench.reg.writes(), (Writes{LATCH}));
    bench.reg.setBusy(true);
    // The flag bits do not map straight onto the command's low bits: flag 1 gives 0x5002 and flag
    // 2 gives 0x5001, while flag 4 gives 0x5004.
    for (const auto& [flags, command] : {std::pair{1u, 0x5002}, {2u, 0x5001}, {4u, 0x5004}}) {
        bench.reg.clearWrites();
        EXPECT_EQ(call(4, flags), 0);
        EXPECT_EQ(bench.reg.writes(), (Writes{LATCH, {20, std::uint16_t(command)}}));
    }
    bench.reg.setBusy(false);

    // Offset 0x1000 is CNTL4's low five bits; every other offset a register.
    bench.reg.write(8, 0xABE0 | 0x05);
    // Only the low five bits of 0xFFF3 are used, 0x13. They replace the 0x05 in CNTL4, and the
    // upper bits 0xABE0 stay.
    word = 0xFFF3;
    EXPECT_EQ(call(7, 0, 0, &word, 0x1000), 0);
    EXPECT_EQ(bench.reg.cntl(4), 0xABE0 | 0x13);
    word = 0x1234;
    EXPECT_EQ(call(7, 0, 0, &word, 14), 0);
    EXPECT_EQ(bench.reg.cntl(7), 0x1234);
    bench.reg.clearWrites();
    word = 0;
    EXPECT_EQ(call(6, 0, 0, &word, 14), 0);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(bench.reg.writes(), (Writes{LATCH}));
}

TEST_F(HostForm, EventsCounterStatusAndRevision) {
    // CNTL5 events: bit e from flag bit 18, bit 8 + e from flag bit 17.
    bench.reg.write(10, 0);
    // Flag bit 16 selects the CNTL5 events; without it the calls below go to the numbered ones.
    // Event 3 with bits 17 and 18 set gives bit 11 and bit 3, 0x0808.
    EXPECT_EQ(call(18, 0x70000, 0, nullptr, 3), 0);
    EXPECT_EQ(bench.reg.cntl(5), 0x0808);
    EXPECT_EQ(call(19, 0x10000, 0, nullptr, 3), 0);
    EXPECT_EQ(bench.reg.cntl(5), 0x0008) << "disabling clears only the enable bit";
    EXPECT_EQ(call(20, 0x10000, 0, nullptr, 3), 0);
    EXPECT_EQ(bench.reg.cntl(5), 0x0000);
    // The numbered events of CNTL0, CNTL6 and CNTL7.
    bench.reg.write(14, 0xAAAA);
    // Event 3 takes the high byte of CNTL7, so 0x55 goes in and the low 0xAA is kept. Event 0
    // takes the low byte of CNTL6. Enabling sets bit e of CNTL0.
    EXPECT_EQ(call(18, 0x55, 0, nullptr, 3), 0);
    EXPECT_EQ(bench.reg.cntl(0), 0x8);
    EXPECT_EQ(bench.reg.cntl(7), 0x55AA);
    EXPECT_EQ(call(18, 0x33, 0, nullptr, 0), 0);
    EXPECT_EQ(bench.reg.cntl(6), 0x0033);
    EXPECT_EQ(call(19, 0, 0, nullptr, 3), 0);
    EXPECT_EQ(bench.reg.cntl(0), 0x1);
    EXPECT_EQ(bench.reg.cntl(7), 0x00AA);
    bench.reg.clearWrites();
    // Clearing a numbered event writes its bit to the command register: event 2 gives 1 << 2 = 4.
    EXPECT_EQ(call(20, 0, 0, nullptr, 2), 0);
    EXPECT_EQ(bench.reg.writes(), (Writes{{20, 4}}));

    bench.reg.setCapture(0x87654321);
    bench.reg.clearWrites();
    // The two words serve both ways: they are loaded into offsets 28 and 30, then overwritten with
    // the captured counter, low half first.
    std::uint16_t words[2] = {0x1111, 0x2222};
    EXPECT_EQ(call(22, 64, 0, words, 2), 0);
    EXPECT_EQ(bench.reg.writes(),
              (Writes{{2, 10}, {2, 0}, {28, 0x1111}, {30, 0x2222}, {18, 0x628 | 0x80}, {20, 0x6030}}));
    EXPECT_EQ(words[0], 0x4321);
    EXPECT_EQ(words[1], 0x8765);

    std::uint16_t status = 0;
    bench.reg.setStat(0, 0x5);
    bench.reg.setStat(1, 0x4000);
    EXPECT_EQ(call(5, 0, 0, &status), 0);
    // STAT0's 5 moves up five bits to 0xA0, so the whole word is 0xB9.
    EXPECT_EQ(status, 0x1 | 0x8 | 0x10 | 0x5 << 5) << "bit 4 always set, bit 2 never";

    std::uint16_t revision = 0;
    bench.reg.setRevision(5);
    EXPECT_EQ(call(21, 0, 0, &revision), 0);
    EXPECT_EQ(revision, 1);

    int offset = 0;
    std::uint16_t value = 0;
    EXPECT_EQ(C3xHostForm::QueryWaitOutput(&offset, &value), &offset);
    EXPECT_EQ(offset, 20);
    EXPECT_EQ(value, 0x6044);
}

TEST_F(HostForm, ScansGoToTheEntryOfTheirDirection) {
    struct Row {
        std::uint32_t direction;
        const char* entry;
    };
    // The direction is the upper half of the flags. Bits 0x100 and 0x200 together send, 0x400 with
    // either one receives, and all three do both. 0x400 alone has no entry and is refused with
    // -110 below.
    for (const Row& row : {Row{0x000, "none"}, Row{0x100, "none"}, Row{0x200, "none"}, Row{0x300, "send"},
                           Row{0x500, "receive"}, Row{0x600, "receive"}, Row{0x700, "both"}}) {
        bench.scans.clear();
        EXPECT_EQ(call(1, row.direction << 16 | 0x0D, 40), 0);
        EXPECT_EQ(bench.scans,
                  (std::vector<ScanCall>{{row.entry, 0xFFFF, 0x0D, std::uint16_t(row.direction), 40}}));
    }
    EXPECT_EQ(call(1, 0x4000000, 40), -110);
    bench.scanResult = -7;
    EXPECT_EQ(call(1, 0x3000000, 40), -7) << "the entry's result is the scan's";

    // A receive lands in scan memory at the destination.
    bench.scanResult = 0;
    bench.answer = {0xBEEF, 0x1234};
    C3xScRequest r;
    r.flags = 0x5000000;
    r.length = 32;
    r.destination = 100;
    EXPECT_EQ(call(1, r), 0);
    EXPECT_EQ(form.scanMemory()[100], 0xBEEF);
    EXPECT_EQ(form.scanMemory()[101], 0x1234);
    // 32 bits need two words, so this scan would also touch word 20000.
    r.destination = 19999;
    EXPECT_EQ(call(1, r), -120) << "a scan running past the scan memory is refused";

    std::uint16_t irWords[2] = {};
    bench.scans.clear();
    EXPECT_EQ(call(23, 0x7000008, 20, irWords), 0);
    EXPECT_EQ(bench.scans, (std::vector<ScanCall>{{"ir", 0xFFFF, 0x08, 0x700, 20}}));
}

TEST_F(HostForm, ScanListsAnswerWithTheirFirstElement) {
    const C3xScanElement list[3] = {{0x3000000, 16, 0, 0}, {0x4000000, 16, 0, 0}, {0x5000000, 16, 0, 0}};
    // The port's option 0x20 is off, yet the first scan is handed it set and the last one clear:
    // the list turns it on for elements that have a successor. Two scans are recorded because the
    // middle element, direction 0x400, is refused before any entry and the list goes on.
    form.SetPortOptions(0, 0x20, false);
    bench.scans.clear();
    C3xScRequest r;
    r.length = 3;
    r.host = const_cast<C3xScanElement*>(list);
    EXPECT_EQ(call(17, r), 0) << "the failing second element does not count";
    ASSERT_EQ(bench.scans.size(), 2u);
    EXPECT_EQ(bench.scans[0].options & 0x20, 0x20);
    EXPECT_EQ(bench.scans[1].options & 0x20, 0);
    bench.scanResult = -9;
    EXPECT_EQ(call(17, r), -9);
}

TEST_F(HostForm, MemoryFunctionsAndMaskedCompare) {
    std::uint16_t data[3] = {0x00FF, 0x0F0F, 0x1234}, second[3] = {0x00F0, 0x0F0F, 0x1234}, fill = 0x0F00;
    // Function 9 copies host words in, 10 fills with one host word, 11 copies within scan memory
    // and 8 copies out to the host.
    EXPECT_EQ(move(9, 0, 10, 3, data), 0);
    EXPECT_EQ(move(10, 0, 20, 3, &fill), 0);
    EXPECT_EQ(move(11, 10, 30, 3), 0);
    EXPECT_EQ(move(9, 0, 40, 3, second), 0);
    // (a XOR b) AND mask into the destination; the host word says whether any bit differs.
    std::uint16_t any = 7;
    C3xScRequest m;
    m.source = 30;
    m.second = 40;
    // The mask is a scan memory address too. Word 0 differs by 0x00FF ^ 0x00F0 = 0x000F; the fill
    // 0x0F00 at 20 hides that, and the 0x00FF at 10, used next, lets it through.
    m.mask = 20;
    m.destination = 50;
    m.length = 3;
    m.host = &any;
    EXPECT_EQ(call(15, m), 0);
    EXPECT_EQ(any, 0) << "the differing bits lie outside the mask";
    EXPECT_EQ(form.scanMemory()[50], 0);
    m.mask = 10;
    EXPECT_EQ(call(15, m), 0);
    EXPECT_EQ(form.scanMemory()[50], 0x000F);
    EXPECT_EQ(any, 1);
    std::uint16_t back[3] = {};
    EXPECT_EQ(move(8, 10, 0, 3, back), 0);
    EXPECT_EQ(back[2], 0x1234);
    EXPECT_EQ(move(8, 19999, 0, 3, back), -120);

    // Bit translation: bit (base × 16 + offset + list entry) to bit (base × 16 + offset + list entry).
    std::uint16_t lists[2] = {1, 17};
    EXPECT_EQ(move(9, 0, 60, 2, lists), 0);
    C3xScRequest x;
    x.source = 10; // 0x00FF: bit 1 set; bit 17 of 10..11 = bit 1 of 0x0F0F set
    x.sourceBit = 0;
    x.sourceList = 60;
    x.destination = 70;
    x.destinationBit = 2;
    x.destinationList = 60;
    x.length = 2;
    // List entry 17 reads bit 10 × 16 + 17 = 177, which is bit 1 of word 11, and writes bit 70 ×
    // 16 + 2 + 17 = 1139, bit 3 of word 71.
    EXPECT_EQ(call(14, x), 0);
    EXPECT_EQ(form.scanMemory()[70], 1 << 3);
    EXPECT_EQ(form.scanMemory()[71], 1 << 3);

    std::uint16_t at = 0;
    EXPECT_EQ(call(12, 0, 100, &at), 0);
    EXPECT_EQ(at, 0);
    // With 100 words already handed out at 0, a further 19900 no longer fit.
    EXPECT_EQ(call(12, 0, 19900, &at), -120);
    EXPECT_EQ(call(13, 1), -121);
    EXPECT_EQ(call(13, 0), 0);
    EXPECT_EQ(call(16, 0), -111);
    EXPECT_EQ(call(24, 0), -111);
    EXPECT_EQ(call(28, 0), -110);
}

} // namespace
