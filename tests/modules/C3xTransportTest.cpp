// The C3x module's request frames and reply checks, against a link that records what it is sent and
// answers what the test gives it, and the requests the module builds for each of its operations.

#include "QvtBox.h"
#include "core/OrvCom.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"
#include "modules/emu_c3x/UrdoTransport.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both ways of sending add to the one list sent, so the order of messages is kept across txrx and
// tx. Answers are used up front to back, and with none left txrx fails with -1.
class ScriptedLink : public OrvCom {
public:
    struct Answer {
        int result; // what txrx returns
        Bytes bytes;
    };
    std::vector<Bytes> sent;
    std::deque<Answer> answers;

    int IsOpened() override { return 1; }
    int txrx(int txCount, const unsigned char* txBytes, int rxSize, unsigned char* rxBuffer) override {
        sent.emplace_back(txBytes, txBytes + txCount);
        if (answers.empty())
            return -1;
        // Copied, not referenced, because pop_front destroys the element.
        Answer a = answers.front();
        answers.pop_front();
        // The copy is limited by the caller's buffer and not by result. A test can thus report a
        // count that differs from the bytes it delivers, which the reply checks below depend on.
        std::copy_n(a.bytes.begin(), std::min<std::size_t>(a.bytes.size(), std::size_t(rxSize)), rxBuffer);
        return a.result;
    }
    int tx(int count, const unsigned char* bytes) override {
        sent.emplace_back(bytes, bytes + count);
        return count;
    }
};

// A raw reply: '#', a length, the status, the payload and two trailing bytes.
Bytes rawReply(std::uint8_t status, const Bytes& payload = {}) {
    // The length counts the status and the payload, so 4 payload bytes give a length of 5 and a
    // reply of 3 + 5 + 2 = 10 bytes. The two trailing bytes stay 0 whatever the content is.
    Bytes out = {0x23, std::uint8_t(payload.size() + 1), 0, status};
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

TEST(C3xTransport, RawFramesOfEveryRequest) {
    struct Case {
        std::uint8_t command;
        Bytes payload;
        Bytes frame;
    };
    // The length counts the 0xFF, the command and the payload. The last two bytes are the negated
    // 16-bit sum of those same bytes, low byte first: for STATUS 0xFF + 0x0D = 0x010C, negated
    // 0xFEF4, sent as 0xF4, 0xFE.
    const std::vector<Case> cases = {
        {UrdoTransport::STATUS, {}, {0x3F, 0x02, 0x00, 0xFF, 0x0D, 0xF4, 0xFE}},
        {UrdoTransport::RESYNC, {}, {0x3F, 0x02, 0x00, 0xFF, 0x00, 0x01, 0xFF}},
        {UrdoTransport::GO, {0x01, 0x00}, {0x3F, 0x04, 0x00, 0xFF, 0x0A, 0x01, 0x00, 0xF6, 0xFE}},
        {UrdoTransport::BREAK_SET,
         {0x02, 0x78, 0x56, 0x34, 0x12},
         {0x3F, 0x07, 0x00, 0xFF, 0x08, 0x02, 0x78, 0x56, 0x34, 0x12, 0xE3, 0xFD}},
    };
    for (const Case& c : cases) {
        ScriptedLink link;
        // Six bytes are the whole reply when no payload is expected: '#', two length bytes, the
        // status and the two trailing bytes.
        link.answers.push_back({6, rawReply(1)});
        UrdoTransport transport;
        transport.setLink(&link);
        transport.start(c.command);
        ASSERT_TRUE(transport.append(c.payload.data(), c.payload.size()));
        EXPECT_EQ(transport.exchange(), 0) << int(c.command);
        ASSERT_EQ(link.sent.size(), 1u);
        EXPECT_EQ(link.sent[0], c.frame) << int(c.command);
    }
}

// Every request as the module builds it for the operation that sends it, on the network emulator's raw
// link, where each reply also carries its length and the module checks it: the command and its payload's
// bytes, field by field, and the operation's result, which comes from a reply of the length expected.
TEST(C3xTransport, PayloadWidthsAndReplyLengths) {
    using Sent = std::vector<std::pair<int, Bytes>>;
    sim::C3xTarget target(sim::C3xTarget::C3X);
    sim::QvtBox box(target);
    box.Open();
    OrvEmuUrdo emu;
    emu.ParamSet("_Processor", "C3x");
    char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
    ASSERT_EQ(emu.KivConnect(&box, 0, nullptr, error), ORV_EMU_OK) << error;
    ASSERT_EQ(emu.KivInit(nullptr), ORV_EMU_OK);
    std::uint8_t status = 0;
    ASSERT_EQ(emu.CpuStatus(&status), ORV_EMU_OK);
    // Returns what arrived since the last call and empties the list, so each check sees the
    // requests of its own operation. A bare call, as below, throws away what the setup caused.
    const auto sent = [&] {
        Sent requests;
        for (const sim::C3xTarget::Request& r : target.requests())
            requests.emplace_back(r.command, r.payload);
        target.clearRequests();
        return requests;
    };
    sent();
    // Every look at the status is this pair of requests, both without payload; 13 is
    // UrdoTransport::STATUS.
    const Sent statusRequests = {{3, {}}, {13, {}}};
    const auto then = [](Sent first, const Sent& more) {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    };

    // Register 0x12 in 32 bits: its number (2 bytes), the value (4), the width (1).
    const std::uint32_t r12 = 0x12 << 8 | 32, value = 0x11223344;
    ASSERT_EQ(emu.CpuRegListSet(1, &r12, &value), ORV_EMU_OK);
    EXPECT_EQ(sent(), (Sent{{7, {0x12, 0, 0x44, 0x33, 0x22, 0x11, 32}}}));
    EXPECT_EQ(target.reg(0x12), value);
    std::uint32_t read = 0;
    // Set behind the module's back, so a value remembered from the write above would show up as a
    // wrong result.
    target.setReg(0x12, 0xA1B2C3D4);
    ASSERT_EQ(emu.CpuRegListGet(1, &r12, &read), ORV_EMU_OK);
    EXPECT_EQ(sent(), (Sent{{6, {0x12, 0, 32}}}));
    EXPECT_EQ(read, 0xA1B2C3D4u);

    // Memory: the space (1 byte), the word address (4), the byte count (4), then the bytes written.
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(emu.MemWrite(0, 4, 0x100, 8, data), ORV_EMU_OK);
    EXPECT_EQ(sent(), (Sent{{5, {0, 0, 1, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}}}));
    std::uint8_t back[8] = {};
    ASSERT_EQ(emu.MemRead(0, 4, 0x100, 8, back), ORV_EMU_OK);
    EXPECT_EQ(sent(), (Sent{{4, {0, 0, 1, 0, 0, 8, 0, 0, 0}}}));
    EXPECT_EQ(Bytes(back, back + 8), Bytes(data, data + 8));

    ASSERT_EQ(emu.CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(sent(), statusRequests);

    // The run arms the breakpoint (space, address) after a look at the PC, then goes (0: run).
    const std::uint32_t at = 0x48;
    const auto pc = std::uint8_t(target.pcRegister());
    target.setPc(0x40);
    target.setStatusReadsPerRun(100);
    ASSERT_EQ(emu.BreakSet(0, 1, &at), ORV_EMU_OK);
    // Drops whatever setting the breakpoint sent, so the request that arms it must appear among
    // those of CpuGo below.
    sent();
    ASSERT_EQ(emu.CpuGo(), ORV_EMU_OK);
    // The order matters: the PC is read and the breakpoint armed before the go, since a target
    // already running could pass 0x48 unnoticed.
    EXPECT_EQ(sent(),
              then({{6, {pc, 0, 32}}, {9, {}}, {8, {0, 0x48, 0, 0, 0}}, {10, {0, 0}}}, statusRequests));
    ASSERT_EQ(emu.CpuStop(), ORV_EMU_OK);
    // Stopping sends a single request and does not look at the status; the test asks for that
    // separately.
    EXPECT_EQ(sent(), (Sent{{11, {}}}));
    ASSERT_EQ(emu.CpuStatus(&status), ORV_EMU_OK);
    sent();

    // A step is a go of 1; a reset has no payload.
    ASSERT_EQ(emu.CpuStep(), ORV_EMU_OK);
    EXPECT_EQ(sent(), then({{10, {1, 0}}}, statusRequests));
    ASSERT_EQ(emu.CpuReset(), ORV_EMU_OK);
    EXPECT_EQ(sent(), then({{12, {}}}, statusRequests));
}

TEST(C3xTransport, ReplyChecks) {
    struct Case {
        const char* what;
        bool bridge;
        ScriptedLink::Answer answer;
        int result;
    };
    // Ten bytes with the status 1, the reply that expect(4) below calls for on a raw link.
    const Bytes good = rawReply(1, {1, 2, 3, 4});
    Bytes notHash = good;
    notHash[0] = 0x24;
    // On a raw link a wrong count gives 5, and a bad first byte or a status of 0 gives 4. A bridge
    // reply is only the status and the payload, any status but 0 will do, and a short count passes
    // as long as the status byte is there.
    const std::vector<Case> cases = {
        {"raw good", false, {10, good}, 0},
        {"raw short count", false, {9, good}, 5},
        {"raw long count", false, {11, good}, 5},
        {"raw first byte not '#'", false, {10, notHash}, 4},
        {"raw status 0", false, {10, rawReply(0, {1, 2, 3, 4})}, 4},
        {"link failure", false, {-1, {}}, 4},
        {"other link failure", true, {-7, {}}, 4},
        {"bridge status 0", true, {5, {0, 1, 2, 3, 4}}, 4},
        {"bridge good", true, {5, {9, 1, 2, 3, 4}}, 0},
        {"bridge count not checked", true, {3, {9, 1, 2}}, 0},
        {"bridge without status byte", true, {0, {}}, 4},
    };
    for (const Case& c : cases) {
        ScriptedLink link;
        link.answers.push_back(c.answer);
        UrdoTransport transport;
        transport.setLink(&link);
        transport.setBridge(c.bridge);
        transport.start(UrdoTransport::STATUS);
        transport.expect(4);
        EXPECT_EQ(transport.exchange(), c.result) << c.what;
    }
}

TEST(C3xTransport, TakeReadsThePayloadAndNeverStaleBytes) {
    ScriptedLink link;
    link.answers.push_back({10, rawReply(1, {0x78, 0x56, 0x34, 0x12})});
    // The link reports 3 bytes, the status and two of payload, yet delivers 0xCC and 0xDD as well.
    // takeU32 must go by the reported count and fill up with zeros, or those bytes and the first
    // reply's would leak into the value.
    link.answers.push_back({3, {1, 0xAA, 0xBB, 0xCC, 0xDD}}); // bridge answers two of four bytes
    UrdoTransport transport;
    transport.setLink(&link);
    transport.start(UrdoTransport::STATUS);
    transport.expect(4);
    ASSERT_EQ(transport.exchange(), 0);
    EXPECT_EQ(transport.takeU32(), 0x12345678u);
    transport.setBridge(true);
    transport.start(UrdoTransport::STATUS);
    transport.expect(4);
    ASSERT_EQ(transport.exchange(), 0);
    EXPECT_EQ(transport.takeU32(), 0x0000BBAAu);
}

TEST(C3xTransport, BuffersGrowByTheNeedPlus1024) {
    UrdoTransport transport;
    transport.setBridge(true);
    EXPECT_EQ(transport.replyCapacity(), 16384u);
    transport.start(UrdoTransport::MEM_READ); // the status byte
    ASSERT_TRUE(transport.expect(19999));
    // 19999 expected bytes and the status byte make 20000, plus 1024.
    EXPECT_EQ(transport.replyCapacity(), 21024u);
    Bytes big(20000, 0);
    transport.start(UrdoTransport::MEM_WRITE);
    ASSERT_TRUE(transport.append(big.data(), big.size()));
    // The command byte brings the need to 20001. The check is a range, so the exact reserve for
    // framing is left open.
    EXPECT_GE(transport.requestCapacity(), 20001u);
    EXPECT_LE(transport.requestCapacity(), 20001u + 2 + 1024);
}

TEST(C3xTransport, ProbeByteForByte) {
    ScriptedLink link;
    // Two answers serve three messages, so one of the three has to do without a reply. The last
    // answer must be 0x1E.
    link.answers.push_back({1, {0x00}});
    link.answers.push_back({1, {0x1E}});
    EXPECT_TRUE(probeQvtEmulator(link, std::chrono::milliseconds(0)));
    // The first two are frames built like those above, with a length and a negated sum: 0x70
    // negated is 0xFF90, sent as 0x90, 0xFF. The third goes out bare.
    const std::vector<Bytes> expected = {{0x3F, 0x04, 0x00, 0x70, 0x00, 0x00, 0x00, 0x90, 0xFF},
                                         {0x3F, 0x01, 0x00, 0x80, 0x80, 0xFF},
                                         {0x01, 0x1D}};
    EXPECT_EQ(link.sent, expected);

    struct Case {
        const char* what;
        std::vector<ScriptedLink::Answer> answers;
    };
    // Each list breaks the exchange at one point: no byte after the first message, 0x1D where 0x1E
    // is due, and a link failure at the end. Any of them must make the probe fail.
    for (const Case& c : {Case{"no answer to p", {{0, {}}}}, Case{"wrong last byte", {{1, {0}}, {1, {0x1D}}}},
                          Case{"no last byte", {{1, {0}}, {-1, {}}}}}) {
        ScriptedLink failing;
        failing.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_FALSE(probeQvtEmulator(failing, std::chrono::milliseconds(0))) << c.what;
    }
}

TEST(C3xTransport, PodStatusByte) {
    ScriptedLink link;
    link.answers.push_back({1, {0xC0}});
    link.answers.push_back({0, {}});
    // The byte comes back as 0 to 255 without sign extension, so 0xC0 is 192 and stays distinct
    // from the -1 that means no byte arrived.
    EXPECT_EQ(readPodStatus(link), 0xC0);
    EXPECT_EQ(link.sent[0], Bytes{0x10});
    EXPECT_EQ(readPodStatus(link), -1);
}

} // namespace
