/*
 * Runs a C3xCardForm against a simulated card and scan chain, and judges it by the register writes
 * it makes, the bits that reach the chain's device and its return codes. The fixture installs the
 * card as the port backend before a test and removes it afterwards. A usual scan test opens the
 * form, sets the port options, loads scan memory with request 9, scans with request 1 and reads
 * the result back with request 8. Board type 2 takes the same requests but keeps the words in the
 * card's own memory. Faults are provoked by setting busy or full states on the simulator.
 */
#include "C3xCardForm.h"
#include "C3xRequests.h"
#include "Xds510Card.h"

#include "platform/IoPorts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using W = sim::Reg8990::Write;
using Writes = std::vector<W>;

constexpr std::uint16_t CARD_BASE = 0x240;
// A write is a register offset and a value. This one occurs during set-up, at the end of a reset
// and at the start of a scan.
constexpr W CARD_LATCH{20, 0x6044};

// The setting for the tests' card, restored afterwards.
class PortSetting {
public:
    explicit PortSetting(const char* value) {
        // The old text is copied before the variable is changed, because setenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv(platform::IO_PORTS_SETTING))
            saved_ = old;
        set(value);
    }
    ~PortSetting() { set(saved_ ? saved_->c_str() : nullptr); }
    // Static, so a test can change the setting halfway while the fixture's object still restores
    // the original. A null value removes the variable.
    static void set(const char* value) {
        if (value)
            ::setenv(platform::IO_PORTS_SETTING, value, 1);
        else
            ::unsetenv(platform::IO_PORTS_SETTING);
    }

private:
    // Empty means that the variable was not set, which differs from being set to an empty text;
    // the destructor then unsets it.
    std::optional<std::string> saved_;
};

// A chain of one device whose data register holds 48 bits.
struct Chain {
    sim::TapChain chain;
    // Points into the chain, which owns the device after the move, so it is valid only as long as
    // the chain.
    sim::TapDevice* device;
    Chain() {
        auto d = std::make_unique<sim::TapDevice>(4);
        // The 48 bits are exactly three scan-memory words, which is why the scan tests move three
        // at a time.
        d->addRegister(0xF, 48);
        device = &chain.add(std::move(d));
    }
};

struct Card : ::testing::Test {
    Chain chain;
    // The card is given a pointer to the chain, so the chain has to be declared before it and
    // destroyed after it.
    sim::Xds510Card card{CARD_BASE, &chain.chain};
    // The range has to reach 0xA40, because register offset 2048 is added to the base 0x240. It
    // must also be in place before PortOpen is called.
    PortSetting setting{"0x200-0xAFF"};
    C3xCardForm form;
    std::int64_t clock = 0;
    int handle = -1;

    void SetUp() override {
        platform::IoPorts::setBackend(&card);
        // Each look at the clock is one second later: a board that never answers is given up at once.
        form.readyWait().seconds = [this] { return clock++; };
    }
    // The card is destroyed with the fixture, so the backend must stop pointing at it first.
    void TearDown() override { platform::IoPorts::setBackend(nullptr); }
    sim::Reg8990& reg() { return card.controller(); }
    void open() {
        ASSERT_EQ(form.PortOpen(CARD_BASE, &handle), 0) << form.portRefusal();
        // Removes the set-up writes from the log, so that a test sees only what its own requests
        // write.
        reg().clearWrites();
    }
    int call(int number, C3xScRequest request) { return form.call(number, request); }
    // The direction goes into the upper half of the flags, so 0x300 becomes 0x3000000. The tests
    // use 0x300 to send, 0x500 to receive, 0x600 to receive while the register keeps its value,
    // and 0x700 for both ways.
    int scan(std::uint32_t direction, std::uint32_t length, std::uint32_t source, std::uint32_t destination,
             int number = 1) {
        C3xScRequest r;
        r.flags = direction << 16;
        r.length = length;
        r.source = source;
        r.destination = destination;
        return form.call(number, r);
    }
    // The number picks the operation: 8 reads scan memory into the host words, 9 writes them into
    // it, 10 fills and 11 copies inside it. The side that is host memory is passed as address 0.
    int move(int number, std::uint32_t source, std::uint32_t destination, std::uint32_t length,
             void* host = nullptr) {
        return call(number, c3xrequest::move(source, destination, length, host));
    }
};

TEST(IoPortRange, SettingTexts) {
    struct Row {
        const char* text;
        bool ok;
        std::uint32_t first, last;
    };
    // Decimal and hexadecimal both work and spaces are allowed: 576 is 0x240. Refused are a
    // reversed range, a missing end, a bad digit and a port above 0xFFFF.
    for (const Row& row : {Row{"0x240-0x2FF", true, 0x240, 0x2FF}, Row{" 576 - 767 ", true, 576, 767},
                           Row{"0x300-0x240", false, 0, 0}, Row{"0x240", false, 0, 0}, Row{"-", false, 0, 0},
                           Row{"0x10000-0x10001", false, 0, 0}, Row{"0x24g-0x300", false, 0, 0}}) {
        const auto range = platform::parseIoPortRange(row.text);
        ASSERT_EQ(range.has_value(), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(range->first, row.first);
            EXPECT_EQ(range->last, row.last);
        }
    }
}

TEST_F(Card, PortsAreRefusedUnlessTheSettingCoversThemAndTheProcessMayUseThem) {
    struct Row {
        const char* setting;
        bool refuse;
        const char* why;
    };
    // The rows cover a missing setting, a range that ends before the card's upper registers, a
    // malformed text, and a good range that the process may not use. All give -141, so the refusal
    // text is what tells them apart.
    for (const Row& row : {Row{nullptr, false, "no port range"}, Row{"0x240-0x2FF", false, "outside"},
                           Row{"0x300-", false, "malformed"}, Row{"0x240-0xA41", true, "may not"}}) {
        PortSetting::set(row.setting);
        card.refusePorts(row.refuse);
        EXPECT_EQ(form.PortOpen(CARD_BASE, &handle), -141) << row.why;
        EXPECT_NE(form.portRefusal().find(row.why), std::string::npos) << form.portRefusal();
        EXPECT_TRUE(reg().writes().empty());
        EXPECT_EQ(reg().readsOf(1030), 0) << "nothing touched the card";
    }
    card.refusePorts(false);
    PortSetting::set("0x240-0xA41");
    // The setting is the one from the last row, so the permission alone made the difference. Its
    // end 0xA41 is the second byte of the 16-bit register at 0xA40.
    EXPECT_EQ(form.PortOpen(CARD_BASE, &handle), 0);
    EXPECT_EQ(card.strayAccesses(), 0);
}

TEST_F(Card, OpenSetsTheLinkUpAndResetProgramsTheCard) {
    // The type has to be set before the open, which reads it.
    reg().setBoardType(1);
    ASSERT_EQ(form.PortOpen(CARD_BASE, &handle), 0);
    EXPECT_EQ(form.boardType(), 1);
    // Taken from the card after the open, so the expected writes follow the value in use and do
    // not repeat it as a constant.
    const std::uint16_t board = card.controller().boardRegister();
    EXPECT_EQ(
        reg().writes(),
        (Writes{{2, 5}, {2, 0}, {10, 0x0C0C}, {2048, board}, CARD_LATCH, {8, 0x2085}, {4, 3}, {6, 0x710}}));
    reg().clearWrites();
    C3xScRequest reset;
    reset.flags = 3;
    EXPECT_EQ(call(0, reset), 0);
    // The comparison is exact, order included. Bit 0x100 of the board register is raised and
    // dropped, and offset 10 loses and regains bit 2 twice. After that offsets 4, 6 and 8 get the
    // values they had from the open, and the latch comes last.
    EXPECT_EQ(reg().writes(), (Writes{{20, 0x7001},
                                      {2048, std::uint16_t(board | 0x100)},
                                      {2048, board},
                                      {2048, board},
                                      {10, 0x0C0C},
                                      {10, 0x0C08},
                                      {10, 0x0C0C},
                                      {10, 0x0C08},
                                      {10, 0x0C0C},
                                      {4, 3},
                                      {6, 0x710},
                                      {8, 0x2085},
                                      CARD_LATCH}));
    reg().setBoardBusy(true);
    EXPECT_EQ(call(0, reset), -141);

    // A busy board at set-up has CNTL5 bit 2 pulsed and is waited for.
    C3xCardForm other;
    // The wait belongs to the form, so a second form needs the stepping clock too, or it would
    // wait in real time.
    other.readyWait().seconds = [this] { return clock++; };
    EXPECT_EQ(other.PortOpen(CARD_BASE, &handle), -141);
}

TEST_F(Card, StatusAndRevisionReadTheBoard) {
    open();
    reg().setRevision(5);
    std::uint16_t word = 0;
    C3xScRequest r;
    // Both requests of this test return their result through this one word.
    r.host = &word;
    EXPECT_EQ(call(21, r), 0);
    EXPECT_EQ(word, 6);
    reg().setStat(0, 0x2);
    reg().setStat(1, 0);
    reg().setBoardBusy(true);
    EXPECT_EQ(call(5, r), 0);
    // The value 0x2 set in the first status register appears shifted up by 5, as 0x40, and with
    // 0x8 the word is 0x48.
    EXPECT_EQ(word, 0x8 | 0x2 << 5);
    reg().setBoardBusy(false);
    // Written straight to the simulated register, not through the form. Together with the cleared
    // busy state it adds 0x4 and 0x10, so the word becomes 0x5C.
    reg().write(2048, 0x100);
    EXPECT_EQ(call(5, r), 0);
    EXPECT_EQ(word, 0x8 | 0x2 << 5 | 0x4 | 0x10);
}

TEST_F(Card, FifoScansRoundTripThroughTheChain) {
    open();
    form.SetPortOptions(0, 0xFFFF, false);
    // Three words sent into the 48-bit register, then captured back.
    std::uint16_t out[3] = {0x1234, 0x5678, 0x9ABC};
    ASSERT_EQ(move(9, 0, 10, 3, out), 0);
    reg().clearWrites();
    EXPECT_EQ(scan(0x300, 48, 10, 0), 0);
    EXPECT_EQ(reg().writes().front(), CARD_LATCH);
    // The eight writes after the latch must come in this order. Offset 24 receives 47, one less
    // than the 48 bits to move.
    EXPECT_EQ((Writes{reg().writes().begin() + 1, reg().writes().begin() + 9}), (Writes{{20, 0x001F},
                                                                                        {20, 0x10FF},
                                                                                        {22, 0x3000},
                                                                                        {8, 0x2BA5},
                                                                                        {26, 0},
                                                                                        {24, 47},
                                                                                        {20, 0x6001},
                                                                                        {20, 0x4080}}));
    // The first word sent ends in the lowest 16 bits, so the words read from right to left here.
    EXPECT_EQ(sim::valueOf(chain.device->registerValue(0xF)), 0x9ABC56781234u);
    // Recirculated, the register keeps its value.
    EXPECT_EQ(scan(0x600, 48, 0, 20), 0);
    std::uint16_t in[3] = {};
    ASSERT_EQ(move(8, 20, 0, 3, in), 0);
    EXPECT_EQ(in[0], 0x1234);
    EXPECT_EQ(in[2], 0x9ABC);
    // Both ways at once: the old value comes out as the new goes in.
    std::uint16_t next[3] = {0x1111, 0x2222, 0x3333};
    ASSERT_EQ(move(9, 0, 30, 3, next), 0);
    EXPECT_EQ(scan(0x700, 48, 30, 40), 0);
    ASSERT_EQ(move(8, 40, 0, 3, in), 0);
    // The host gets the old middle word 0x5678, while the register already holds the new words.
    EXPECT_EQ(in[1], 0x5678);
    EXPECT_EQ(sim::valueOf(chain.device->registerValue(0xF)), 0x333322221111u);
    EXPECT_EQ(scan(0x400, 48, 0, 0), -110);
}

TEST_F(Card, ContinuedReceiveCountsSixteenMoreBitsAndStoresOneWordFewer) {
    open();
    // The calls with 0xFFFF turn these two bits off as well. Left on, they lengthen a receive by
    // 16 bits.
    form.SetPortOptions(0, 0xFFCF, false); // 0x30 stay on
    // A recognisable value in the target shows which words the receive leaves alone.
    std::uint16_t marks[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    ASSERT_EQ(move(9, 0, 50, 4, marks), 0);
    reg().clearWrites();
    EXPECT_EQ(scan(0x500, 32, 0, 50), 0);
    // For 32 bits the counter would be 31; the extra 16 make it 47, which is three words.
    EXPECT_EQ(reg().counter1(), 31u + 16u);
    std::uint16_t in[4] = {};
    ASSERT_EQ(move(8, 50, 0, 4, in), 0);
    EXPECT_NE(in[1], 0xEEEE);
    EXPECT_EQ(in[2], 0xEEEE) << "three words read, the first dropped, two stored";
    // The dropped word still has to be read from the FIFO, or it would be left there for the next
    // scan.
    EXPECT_FALSE(reg().wordReady());
    // A send is not lengthened.
    EXPECT_EQ(scan(0x300, 32, 0, 0), 0);
    EXPECT_EQ(reg().counter1(), 31u);
}

TEST_F(Card, InstructionStatusExchangesTheHostWordsInPlace) {
    open();
    form.SetPortOptions(0, 0xFFFF, false);
    reg().clearWrites();
    std::uint16_t words[3] = {0x000A, 0, 0};
    C3xScRequest r;
    // The upper part is direction 0x700, both ways at once, so the host words are sent and then
    // overwritten by what was captured.
    r.flags = 0x7000000 | 0x8 | 0x2;
    r.length = 4;
    r.host = words;
    EXPECT_EQ(call(23, r), 0);
    // Index 1, because the latch write comes first.
    EXPECT_EQ(reg().writes()[1], (W{22, 0x1007}));
    EXPECT_EQ(chain.device->instruction(), 0xAu);
    EXPECT_EQ(words[0], 0x1) << "the instruction capture of the device";
}

TEST_F(Card, AnInstructionStatusOfNoBitsMovesNoHostWords) {
    open();
    form.SetPortOptions(0, 0xFFFF, false);
    reg().clearWrites();
    // Nonzero values would show an overwrite. The counter takes the length minus one, so a length
    // of 0 has to be caught before a scan is programmed.
    std::uint16_t words[2] = {0x1234, 0x5678};
    C3xScRequest r;
    r.flags = 0x7000000 | 0x8 | 0x2;
    r.length = 0;
    r.host = words;
    EXPECT_EQ(call(23, r), 0);
    EXPECT_TRUE(reg().writes().empty()) << "no scan programmed";
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0x5678);
}

TEST_F(Card, NotReadyIsReportedAfterTheWait) {
    open();
    reg().setBusy(true);
    EXPECT_EQ(scan(0x300, 16, 0, 0), -140);
    C3xScRequest r;
    EXPECT_EQ(call(2, r), -140);
    reg().setBusy(false);
    reg().setFifoFull(true);
    EXPECT_EQ(scan(0x300, 16, 0, 0), -140);
    reg().setFifoFull(false);
    // The simulator is no longer busy or full, yet the scan that was given up left the controller
    // in the middle of a transfer. Only after the reset below do scans work again.
    EXPECT_EQ(scan(0x300, 16, 0, 0), -140) << "the controller still waits for the data";
    C3xScRequest reset;
    reset.flags = 1;
    EXPECT_EQ(call(0, reset), 0);
    // A send stores nothing, so a destination of 20000 does not matter. The source is checked: 48
    // bits from word 19999 would need two words past it.
    EXPECT_EQ(scan(0x300, 16, 0, 19999 + 1), 0);
    EXPECT_EQ(scan(0x300, 48, 19999, 0), -120) << "no word is sent from past the scan memory";
}

TEST_F(Card, BoardTypeTwoRunsOnTheCommandProcessor) {
    reg().setBoardType(2);
    // A pattern other than zero, so that the clearing at open can be seen.
    card.boardMemory().assign(0x10000, 0x5A5A);
    ASSERT_EQ(form.PortOpen(CARD_BASE, &handle), 0);
    EXPECT_EQ(card.boardMemory()[0], 0) << "the board memory is cleared at open";
    EXPECT_EQ(card.boardMemory()[65534], 0);
    form.SetPortOptions(0, 0xFFFF, false);

    std::uint16_t out[3] = {0xCAFE, 0xF00D, 0x0001};
    EXPECT_EQ(move(9, 0, 0x100, 3, out), 0);
    EXPECT_EQ(card.boardMemory()[0x101], 0xF00D);
    std::uint16_t fill = 0x00FF;
    EXPECT_EQ(move(10, 0, 0x200, 3, &fill), 0);
    EXPECT_EQ(move(11, 0x100, 0x300, 3), 0);
    std::uint16_t in[3] = {};
    EXPECT_EQ(move(8, 0x300, 0, 3, in), 0);
    EXPECT_EQ(in[0], 0xCAFE);
    EXPECT_EQ(in[2], 0x0001);

    // Masked compare on the card: the host word is the processor's bit 9.
    std::uint16_t any = 7;
    // Source, second, mask and destination are all addresses; the mask is the block of 0x00FF
    // words filled in at 0x200 above. The host word starts as 7 to show that it is written even
    // when nothing differs.
    C3xScRequest m;
    m.source = 0x100;
    m.second = 0x300;
    m.mask = 0x200;
    m.destination = 0x400;
    m.length = 3;
    m.host = &any;
    EXPECT_EQ(call(15, m), 0);
    EXPECT_EQ(any, 0);
    // The words at 0x500 are still zero from the open. The first difference is 0xCAFE, and masked
    // with 0x00FF it leaves 0x00FE at the destination.
    m.second = 0x500;
    EXPECT_EQ(call(15, m), 0);
    EXPECT_EQ(any, 1);
    EXPECT_EQ(card.boardMemory()[0x400], 0x00FE);

    // Scans move board memory through the FIFO.
    EXPECT_EQ(scan(0x300, 48, 0x100, 0), 0);
    EXPECT_EQ(sim::valueOf(chain.device->registerValue(0xF)), 0x0001F00DCAFEu);
    EXPECT_EQ(scan(0x500, 48, 0, 0x600), 0);
    EXPECT_EQ(card.boardMemory()[0x600], 0xCAFE);
    EXPECT_EQ(card.boardMemory()[0x602], 0x0001);

    // Bit translation on the card.
    std::uint16_t lists[2] = {1, 16};
    EXPECT_EQ(move(9, 0, 0x700, 2, lists), 0);
    C3xScRequest x;
    x.source = 0x100; // 0xCAFE: bit 1 set; bit 16 = bit 0 of 0xF00D set
    x.sourceList = 0x700;
    x.destination = 0x800;
    // Added to every destination offset: bit 1 lands on bit 5 of 0x800, and bit 16 on bit 20,
    // which is bit 4 of 0x801. One list serves for both sides.
    x.destinationBit = 4;
    x.destinationList = 0x700;
    x.length = 2;
    EXPECT_EQ(call(14, x), 0);
    EXPECT_EQ(card.boardMemory()[0x800], 1 << 5);
    EXPECT_EQ(card.boardMemory()[0x801], 1 << 4);

    EXPECT_EQ(card.blocks(), (std::vector<std::uint32_t>{64, 140, 140, 0x40, 0x80, 0}));

    // Memory moves and scans both depend on the processor here, so both end with -140.
    card.setProcessorBusy(true);
    EXPECT_EQ(move(8, 0x300, 0, 3, in), -140);
    EXPECT_EQ(scan(0x300, 48, 0x100, 0), -140);
    C3xScRequest slot;
    EXPECT_EQ(call(24, slot), -111);
    // Number 28 is refused, while 16 accepts a handler whose return value call passes on
    // unchanged, even with the processor still marked busy.
    EXPECT_EQ(form.InstallScHandler(28, [](C3xScRequest&, std::uint16_t) { return 0; }), -110);
    EXPECT_EQ(form.InstallScHandler(16, [](C3xScRequest&, std::uint16_t) { return 7; }), 0);
    EXPECT_EQ(call(16, slot), 7);
}

} // namespace

namespace {

// Element size 4 moves the scan-memory words in pairs, low word first: the host area holds as many
// bytes as the words moved, and nothing past it is read or written.
TEST_F(Card, HeapMemoryMovesPairsOfWordsForElementSizeFour) {
    open();
    const std::uint32_t out[2] = {0x22221111, 0x44443333};
    C3xScRequest w;
    w.destination = 0x40;
    // The length counts scan-memory words, not elements: four words are two 32-bit values, or 8
    // bytes.
    w.length = 4;
    w.elementSize = 4;
    // The host pointer serves both directions and is not const, so constant data needs a cast even
    // though request 9 takes its words from it.
    w.host = const_cast<std::uint32_t*>(out);
    ASSERT_EQ(form.call(9, w), 0);
    EXPECT_EQ(form.scanMemory()[0x40], 0x1111);
    EXPECT_EQ(form.scanMemory()[0x41], 0x2222);
    EXPECT_EQ(form.scanMemory()[0x43], 0x4444);
    // The third value is a guard behind the 8 bytes the read may fill.
    std::uint32_t in[3] = {0, 0, 0xDEADBEEF};
    C3xScRequest r;
    r.source = 0x40;
    r.length = 4;
    r.elementSize = 4;
    r.host = in;
    ASSERT_EQ(form.call(8, r), 0);
    EXPECT_EQ(in[0], 0x22221111u);
    EXPECT_EQ(in[1], 0x44443333u);
    EXPECT_EQ(in[2], 0xDEADBEEFu) << "nothing past the pairs";
}

} // namespace
