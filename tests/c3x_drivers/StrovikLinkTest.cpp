// The C3x driver's Strovik packet link against a pod stand-in that records every byte it is sent and
// answers from a script.

#include "StrovikLink.h"
#include "JtagBench.h"
#include "StrovikPacketPod.h"

#include "core/OrvCom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The two queues are separate: txrx takes from answers and rx from replies, so a script must fill
// the one its call uses.
class ScriptedPod : public OrvCom {
public:
    // Every send in order; a query answered by txrx is recorded the same way.
    std::vector<Bytes> sent;
    // Answers of the status queries (txrx), one per query; a missing answer gives nothing back.
    std::deque<Bytes> answers;
    // Bytes rx hands out.
    std::deque<std::uint8_t> replies;
    // The send with this index (0 first) goes out one byte short.
    int shortSend = -1;

    int tx(int count, const unsigned char* bytes) override {
        sent.emplace_back(bytes, bytes + count);
        // The whole packet is recorded even when the short count is returned. The index comes from
        // the size of sent, so queries made through txrx count as well, and clearing sent starts
        // the numbering again at 0.
        return int(sent.size() - 1) == shortSend ? count - 1 : count;
    }
    int rx(int size, unsigned char* buffer) override {
        int n = 0;
        // Running out of replies returns what there was, which is how a test makes a short reply.
        while (n < size && !replies.empty()) {
            buffer[n++] = replies.front();
            replies.pop_front();
        }
        return n;
    }
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override {
        sent.emplace_back(txBytes, txBytes + txCount);
        if (answers.empty())
            return 0;
        const Bytes answer = answers.front();
        answers.pop_front();
        // An answer longer than the caller's buffer is cut, and the rest is lost with the popped
        // entry.
        const int n = std::min<int>(rxSize, int(answer.size()));
        std::copy(answer.begin(), answer.begin() + n, rxBuffer);
        return n;
    }
};

struct Bench {
    ScriptedPod pod;
    StrovikLink link;
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    // The link is opened before the pod is set.
    Bench() {
        EXPECT_EQ(link.open(0x240, 0), 0);
        link.setLink(&pod);
    }
};

TEST(StrovikLink, SendingScansStateTheirLengthAndEndState) {
    struct Case {
        const char* name;
        std::uint8_t lead;
        std::uint32_t bits;
        int endState;
        Bytes packet;
    };
    // A length below 64 is one byte, 0x80 plus the length: 63 is 0x3F, so 0xBF. From 64 on it
    // takes two, 0xC0 plus the high five bits and then the low eight: 64 gives 0xC0 0x40, and
    // 0x1FFF gives 0xDF 0xFF, the most that 13 bits can state. In the last byte end state 2 is
    // 0x00 and end state 3 is 0x08.
    for (const Case& c : std::vector<Case>{
             {"63 bits fit one length byte", 0x20, 63, 2, {0x20, 0xBF, 0x00}},
             {"64 bits take two", 0x20, 64, 2, {0x20, 0xC0, 0x40, 0x00}},
             {"an instruction scan ending elsewhere", 0x21, 12, 3, {0x21, 0x8C, 0x08}},
             {"the longest length", 0x20, 0x1FFF, 2, {0x20, 0xDF, 0xFF, 0x00}},
         }) {
        Bench b;
        // The longest scan takes 8191 bits, which is 1024 bytes or 512 words, so 600 words cover
        // it. The first word is 0x0201, whose two bytes differ and so show the byte order.
        for (std::uint32_t i = 0; i < 600; ++i)
            b.link.buffer()[100 + i] = std::uint16_t(0x0201 + 0x0202 * i);
        ASSERT_EQ(b.link.scanPacket(c.lead, c.bits, 100, c.endState), 0) << c.name;
        // The packet and its data go out as two separate sends; the short-send test depends on
        // that numbering.
        ASSERT_EQ(b.pod.sent.size(), 2u) << c.name;
        EXPECT_EQ(b.pod.sent[0], c.packet) << c.name;
        const Bytes& data = b.pod.sent[1];
        ASSERT_EQ(data.size(), (c.bits + 7) / 8) << c.name;
        EXPECT_EQ(data[0], 0x01) << c.name << ": low byte of the first word first";
        EXPECT_EQ(data[1], 0x02) << c.name;
    }
}

TEST(StrovikLink, CapturesAskForTwoBitsMoreAndClearThem) {
    struct Case {
        const char* name;
        std::uint32_t bits;
        Bytes packet;
        std::size_t replyBytes;
        std::vector<std::uint16_t> after; // the words from the address on
    };
    // The packet states bits + 2, so 62 becomes 64 and needs the two-byte length. With 16 bits the
    // reply has 18 bits in 3 bytes: the third lands in the low byte of the next word and loses
    // bits 0 and 1, which turns 0xAAAA into 0xAAFC. With 17 bits the extra ones are bits 1 and 2
    // of the second word, so 0x00FF becomes 0x00F9.
    for (const Case& c : std::vector<Case>{
             {"62 bits ask for 64 and clear bits 62 and 63",
              62,
              {0x20, 0xC0, 0x40, 0x03},
              8,
              {0xFFFF, 0xFFFF, 0xFFFF, 0x3FFF, 0xAAAA}},
             {"16 bits read their word and the low byte of the next",
              16,
              {0x20, 0x92, 0x03},
              3,
              {0xFFFF, 0xAAFC, 0xAAAA}},
             {"17 bits clear the high byte of their second word first",
              17,
              {0x20, 0x93, 0x03},
              3,
              {0xFFFF, 0x00F9, 0xAAAA}},
         }) {
        Bench b;
        // The pattern shows which words and half words the capture leaves alone.
        std::fill(b.link.buffer(), b.link.buffer() + 20, 0xAAAA);
        b.pod.replies.assign(c.replyBytes, 0xFF);
        ASSERT_EQ(b.link.captureScan(0x20, c.bits, 4, 2), 0) << c.name;
        ASSERT_EQ(b.pod.sent.size(), 1u) << c.name;
        EXPECT_EQ(b.pod.sent[0], c.packet) << c.name;
        EXPECT_TRUE(b.pod.replies.empty()) << c.name << ": exactly the reply bytes were read";
        EXPECT_EQ(std::vector<std::uint16_t>(b.link.buffer() + 4, b.link.buffer() + 4 + c.after.size()),
                  c.after)
            << c.name;
        // The word just below the capture address must stay untouched.
        EXPECT_EQ(b.link.buffer()[3], 0xAAAA) << c.name;
    }
}

TEST(StrovikLink, ShortTrafficAndScansPastTheBufferFail) {
    {
        Bench b;
        b.pod.shortSend = 0;
        EXPECT_EQ(b.link.scanPacket(0x20, 8, 0, 2), -1) << "packet short";
    }
    {
        Bench b;
        b.pod.shortSend = 1;
        EXPECT_EQ(b.link.scanPacket(0x20, 8, 0, 2), -1) << "data short";
    }
    {
        Bench b;
        // A 16-bit capture needs 3 bytes, for 18 bits, so 2 are too few.
        b.pod.replies.assign(2, 0);
        EXPECT_EQ(b.link.captureScan(0x20, 16, 0, 2), -1) << "reply short";
    }
    // A capture's reply runs one byte past its area: at the buffer's end it is refused, not written.
    const std::uint32_t last = StrovikLink::BUFFER_WORDS - 1;
    // At the last word, 14 bits ask for 16 and fit its 2 bytes, while 16 bits ask for 18 and need
    // a third byte. One word earlier there are 4 bytes: 30 bits just fit, and 32 bits need 5.
    for (auto [bits, address, result] : std::vector<std::tuple<std::uint32_t, std::uint32_t, int>>{
             {16, last, -1}, {14, last, 0}, {32, last - 1, -1}, {30, last - 1, 0}}) {
        Bench b;
        // Eight bytes are more than any row reads, so a failure here cannot come from a short
        // reply.
        b.pod.replies.assign(8, 0xFF);
        EXPECT_EQ(b.link.captureScan(0x20, bits, address, 2), result) << bits << " bits at " << address;
        EXPECT_EQ(b.pod.sent.empty(), result != 0) << "a refused scan sends nothing";
    }
    {
        Bench b;
        // 32 bits are two words, and only one is left at this address.
        EXPECT_EQ(b.link.scanPacket(0x20, 32, last, 2), -1) << "a send reading past the buffer";
        EXPECT_EQ(b.link.scanPacket(0x20, 0x2000, 0, 2), -1) << "a length the packet cannot state";
        EXPECT_TRUE(b.pod.sent.empty());
    }
}

TEST(StrovikLink, StatusWords) {
    struct Case {
        Bytes answer;
        std::uint16_t word;
    };
    // The first answer byte is the status and the second the pin state. Pin state 142 gives 0x03
    // and 133 gives no low bits; 0x10 is added unless status bit 0x20 is set. Status bit 0x40, a
    // pin state such as 0x05 or a missing second byte makes the whole word 0.
    for (const Case& c : std::vector<Case>{
             {{0x00, 142}, 0x13},
             {{0x20, 142}, 0x03},
             {{0x00, 133}, 0x10},
             {{0x00, 0x05}, 0x00},
             {{0x40, 142}, 0x00},
             {{0x00}, 0x00},
         }) {
        Bench b;
        b.pod.answers.push_back(c.answer);
        // Starting from 0xFFFF proves that the word is written even when the result is 0. The
        // return value is 0 in each row, so a short answer shows only in the word.
        std::uint16_t word = 0xFFFF;
        ASSERT_EQ(b.link.status(word), 0);
        EXPECT_EQ(word, c.word) << int(c.answer[0]);
        EXPECT_EQ(b.pod.sent, (std::vector<Bytes>{{0x10, 0x12}}));
    }
}

TEST(StrovikLink, StateRequestsPulseThePinsAndResetOnce) {
    Bench b;
    std::uint16_t observed = 0xFFFF;
    EXPECT_EQ(b.link.setState(1, observed), 0);
    EXPECT_EQ(observed, 0);
    EXPECT_TRUE(b.pod.sent.empty()) << "only state 2 is asked for";

    // One answer serves one 0x12 query. 142 is read before the pins are pulsed with 0x85 and 0x05,
    // the two 141 answers make the link ask again, and 133 ends the wait. Only then do 0x84 and
    // the three 0x13 commands follow.
    b.pod.answers = {{142}, {141}, {141}, {133}};
    ASSERT_EQ(b.link.setState(2, observed), 0);
    EXPECT_EQ(observed, 2);
    EXPECT_EQ(b.pod.sent, (std::vector<Bytes>{{0x12},
                                              {0x1A, 0x85},
                                              {0x1A, 0x05},
                                              {0x12},
                                              {0x12},
                                              {0x12},
                                              {0x1A, 0x84},
                                              {0x13},
                                              {0x13},
                                              {0x13}}));
    EXPECT_FALSE(b.link.resetPending());

    // The reset commands went once; busy answers are asked again three times at most.
    b.pod.sent.clear();
    // The first answer is taken before the pulse. The four 141 answers are the first query after
    // it and its three repeats, after which the call gives up: it still returns 0, and the failure
    // shows in observed.
    b.pod.answers = {{133}, {141}, {141}, {141}, {141}};
    ASSERT_EQ(b.link.setState(2, observed), 0);
    EXPECT_EQ(observed, 0);
    EXPECT_EQ(b.pod.sent,
              (std::vector<Bytes>{{0x12}, {0x1A, 0x85}, {0x1A, 0x05}, {0x12}, {0x12}, {0x12}, {0x12}}));

    // Makes the reset commands due again, so the next request reaches 0x84.
    b.link.reset();
    b.pod.sent.clear();
    b.pod.answers = {{0}, {133}};
    // Counted from the cleared list: query 0, pulse 1 and 2, query 3, so send 4 is the 0x84
    // command.
    b.pod.shortSend = 4;
    ASSERT_EQ(b.link.setState(2, observed), 0);
    EXPECT_EQ(observed, 0) << "a short reset command fails the sequence";
}

TEST(StrovikLink, RunAndStepOnlyFromTheReadyState) {
    {
        Bench b;
        // Pin state 133 is the ready state. With 141 or 142 both calls return 0 without acting, so
        // a caller cannot tell a refusal from success by the return value.
        b.pod.answers = {{141}};
        EXPECT_EQ(b.link.run(0), 0);
        b.pod.answers = {{142}};
        EXPECT_EQ(b.link.step(1, 0), 0);
        EXPECT_EQ(b.pod.sent, (std::vector<Bytes>{{0x12}, {0x12}})) << "nothing but the queries";
    }
    {
        Bench b;
        b.pod.answers = {{133}};
        EXPECT_EQ(b.link.run(0), 0);
        EXPECT_EQ(b.pod.sent, (std::vector<Bytes>{{0x12}, {0x1A, 0x86}, {0x1A, 0x06}}));
    }
    {
        Bench b;
        b.pod.answers = {{133}};
        // Send 0 is the query, so send 1 is the first half of the run pulse. Unlike a state that
        // is not ready, this failure is returned as -1.
        b.pod.shortSend = 1;
        EXPECT_EQ(b.link.run(0), -1);
    }
    {
        Bench b;
        // The first 133 permits the step, 141 says it is still busy, and the second 133 ends the
        // polling.
        b.pod.answers = {{133}, {141}, {133}};
        EXPECT_EQ(b.link.step(1, 0), 0);
        EXPECT_EQ(b.pod.sent, (std::vector<Bytes>{{0x12}, {0x22, 0x81, 0x0C}, {0x12}, {0x12}}));
    }
    {
        Bench b;
        // The single answer is used up by the query before the step. The later queries get nothing
        // back, so polling stops at its limit: one query, one step and four queries make 6 sends,
        // and the result is still 0.
        b.pod.answers = {{133}};
        EXPECT_EQ(b.link.step(1, 0), 0);
        EXPECT_EQ(b.pod.sent.size(), 6u) << "four queries at most after the step";
    }
}

TEST(StrovikLink, NothingIsSentWithoutALink) {
    // Without a link these calls report success, so a return of 0 does not prove that a pod was
    // reached.
    StrovikLink link;
    ASSERT_EQ(link.open(0x240, 0), 0);
    std::uint16_t word = 7;
    EXPECT_EQ(link.scanPacket(0x20, 8, 0, 2), 0);
    EXPECT_EQ(link.captureScan(0x20, 8, 0, 2), 0);
    EXPECT_EQ(link.status(word), 0);
    EXPECT_EQ(link.setState(2, word), 0);
    EXPECT_EQ(link.run(0), 0);
    EXPECT_EQ(link.step(1, 0), 0);
    EXPECT_EQ(link.workingWords(), 12500u);
}

TEST(StrovikLink, MemoryAndTranslationOnTheScanBuffer) {
    Bench b;
    const std::uint32_t pair[2] = {0x11112222, 0x33334444};
    // The count is in bytes and the address in 16-bit words. Each 32-bit value is stored low word
    // first: 0x11112222 puts 0x2222 in word 10 and 0x1111 in word 11, so word 13 holds the high
    // half of the second value.
    ASSERT_EQ(b.link.memoryWrite(8, 10, pair, 4), 0);
    EXPECT_EQ(b.link.buffer()[10], 0x2222);
    EXPECT_EQ(b.link.buffer()[13], 0x3333);
    std::uint32_t back[2] = {};
    ASSERT_EQ(b.link.memoryRead(8, 10, back, 4), 0);
    EXPECT_EQ(back[1], 0x33334444u);
    const std::uint16_t fill = 0xABCD;
    // Six bytes are words 20 to 22, so word 23 keeps its 0.
    ASSERT_EQ(b.link.memoryFill(6, 20, &fill, 2), 0);
    EXPECT_EQ(b.link.buffer()[22], 0xABCD);
    EXPECT_EQ(b.link.buffer()[23], 0);
    const std::uint32_t fillPair = 0x12345678;
    ASSERT_EQ(b.link.memoryFill(8, 30, &fillPair, 4), 0);
    EXPECT_EQ(b.link.buffer()[32], 0x5678);
    EXPECT_EQ(b.link.buffer()[33], 0x1234);

    // Bits 0-3 of word 10 to bits 4-7 of word 40 through the lists at words 100 and 200.
    const std::uint16_t from[4] = {0, 1, 2, 3}, to[4] = {4, 5, 6, 7};
    ASSERT_EQ(b.link.memoryWrite(8, 100, from, 2), 0);
    ASSERT_EQ(b.link.memoryWrite(8, 200, to, 2), 0);
    b.link.buffer()[40] = 0xFF0F;
    // Word 10 still holds 0x2222 from the write above. Its low four bits, 2, replace bits 4 to 7
    // of 0xFF0F and give 0xFF2F; the other bits of word 40 must survive.
    ASSERT_EQ(b.link.translate(4, 10, 40, 100, 200), 0);
    EXPECT_EQ(b.link.buffer()[40], 0xFF2F);

    const std::uint32_t last = StrovikLink::BUFFER_WORDS - 1;
    EXPECT_EQ(b.link.memoryWrite(4, last, pair, 2), -1);
    EXPECT_EQ(b.link.memoryRead(4, last, back, 2), -1);
    // The limits cover the source data and also the bit lists: in the next call a list of two
    // words starts at the last word and runs out of the buffer.
    EXPECT_EQ(b.link.translate(4, last + 1, 40, 100, 200), -1);
    EXPECT_EQ(b.link.translate(2, 10, 40, last, 200), -1);
    EXPECT_TRUE(b.pod.sent.empty());
}

} // namespace

namespace {

// The packet link against a pod that carries the scans out on a chain.
TEST(StrovikLinkOnAPod, ScansStatusStateRunAndStepReachTheChain) {
    sim::TapChain chain;
    chain.add(jtagtest::makeDevice());
    sim::StrovikPacketPod pod(chain);
    StrovikLink link;
    ASSERT_EQ(link.open(0x240, 0), 0);
    link.setLink(&pod);

    // IDCODE by instruction 1, then a capture of the 32-bit register.
    link.buffer()[10] = 0x0001;
    ASSERT_EQ(link.scanPacket(StrovikLink::INSTRUCTION_SCAN, 8, 10, 2), 0);
    // Word 22 lies past the 32 bits asked for and is preset to show what the reply's extra byte
    // does to it.
    std::fill(link.buffer() + 20, link.buffer() + 23, 0xFFFF);
    ASSERT_EQ(link.captureScan(StrovikLink::DATA_SCAN, 32, 20, 2), 0);
    EXPECT_EQ(link.buffer()[20], 0x567F);
    EXPECT_EQ(link.buffer()[21], 0x1234);
    EXPECT_EQ(link.buffer()[22], 0xFF00) << "the reply's fifth byte, its two extra bits cleared";
    // A 16-bit register ending in Pause, then one more scan from there.
    link.buffer()[10] = 0x0020;
    ASSERT_EQ(link.scanPacket(StrovikLink::INSTRUCTION_SCAN, 8, 10, 2), 0);
    // End state 3 leaves the chain in Pause-DR, where the next capture starts.
    ASSERT_EQ(link.captureScan(StrovikLink::DATA_SCAN, 16, 30, 3), 0);
    EXPECT_EQ(link.buffer()[30], 0xBEEF);
    EXPECT_EQ(chain.state(), sim::TapState::PauseDR);
    ASSERT_EQ(link.captureScan(StrovikLink::DATA_SCAN, 16, 30, 2), 0);
    EXPECT_EQ(link.buffer()[30], 0xFFFF) << "the capture shifted ones in, and they came round";
    EXPECT_EQ(pod.commands, (std::vector<std::string>{"scan IR 8 send idle", "scan DR 34 capture idle",
                                                      "scan IR 8 send idle", "scan DR 18 capture pause",
                                                      "scan DR 18 capture idle"}));
    EXPECT_EQ(pod.shiftedIn.front(), sim::bitsOf(1, 8));

    pod.commands.clear();
    // These are used one per query: before the pulse, while busy, and ready. Later queries are
    // answered from pinState, which is why it is set before each group of calls.
    pod.pinAnswers = {142, 141, 133};
    std::uint16_t observed = 0;
    ASSERT_EQ(link.setState(2, observed), 0);
    EXPECT_EQ(observed, 2);
    pod.pinState = 142;
    std::uint16_t word = 0;
    ASSERT_EQ(link.status(word), 0);
    EXPECT_EQ(word, 0x13);
    // With pin state 142 this run sends only its query; the one after the change to 133 also sends
    // the pulse.
    ASSERT_EQ(link.run(0), 0);
    pod.pinState = 133;
    ASSERT_EQ(link.run(0), 0);
    ASSERT_EQ(link.step(1, 0), 0);
    EXPECT_EQ(pod.commands, (std::vector<std::string>{
                                "pin state", "pins 0x85", "pins 0x05", "pin state", "pin state", "pins 0x84",
                                "extra pins", "extra pins", "extra pins", "status", "pin state", "pin state",
                                "pin state", "pins 0x86", "pins 0x06", "pin state", "step", "pin state"}));
}

} // namespace
