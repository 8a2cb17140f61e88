// The C3x module's request frames and reply checks, against a link that records what it is sent and
// answers what the test gives it.

#include "core/OrvCom.h"
#include "modules/emu_c3x/UrdoTransport.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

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
        Answer a = answers.front();
        answers.pop_front();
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

TEST(C3xTransport, PayloadWidthsAndReplyLengths) {
    // Request payload bytes and expected reply payload bytes of each command, as the module builds them.
    struct Case {
        std::uint8_t command;
        std::size_t payload, reply;
    };
    const std::vector<Case> cases = {{0, 0, 0},  {3, 0, 0},  {4, 9, 16}, {5, 9 + 16, 0},
                                     {6, 3, 4},  {7, 7, 0},  {8, 5, 0},  {9, 0, 0},
                                     {10, 2, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 4}};
    for (const Case& c : cases) {
        for (bool bridge : {false, true}) {
            ScriptedLink link;
            Bytes reply = bridge ? Bytes(1 + c.reply, 1) : rawReply(1, Bytes(c.reply, 0x5A));
            link.answers.push_back({int(reply.size()), reply});
            UrdoTransport transport;
            transport.setLink(&link);
            transport.setBridge(bridge);
            transport.start(c.command);
            const Bytes payload(c.payload, 0x11);
            transport.append(payload.data(), payload.size());
            transport.expect(c.reply);
            EXPECT_EQ(transport.exchange(), 0);
            ASSERT_EQ(link.sent.size(), 1u);
            EXPECT_EQ(link.sent[0].size(), bridge ? 1 + c.payload : 7 + c.payload) << int(c.command);
            EXPECT_EQ(link.sent[0][bridge ? 0 : 4], c.command);
        }
    }
}

TEST(C3xTransport, ReplyChecks) {
    struct Case {
        const char* what;
        bool bridge;
        ScriptedLink::Answer answer;
        int result;
    };
    const Bytes good = rawReply(1, {1, 2, 3, 4});
    Bytes notHash = good;
    notHash[0] = 0x24;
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
    EXPECT_EQ(transport.replyCapacity(), 21024u);
    Bytes big(20000, 0);
    transport.start(UrdoTransport::MEM_WRITE);
    ASSERT_TRUE(transport.append(big.data(), big.size()));
    EXPECT_GE(transport.requestCapacity(), 20001u);
    EXPECT_LE(transport.requestCapacity(), 20001u + 2 + 1024);
}

TEST(C3xTransport, ProbeByteForByte) {
    ScriptedLink link;
    link.answers.push_back({1, {0x00}});
    link.answers.push_back({1, {0x1E}});
    EXPECT_TRUE(probeQvtEmulator(link, std::chrono::milliseconds(0)));
    const std::vector<Bytes> expected = {{0x3F, 0x04, 0x00, 0x70, 0x00, 0x00, 0x00, 0x90, 0xFF},
                                         {0x3F, 0x01, 0x00, 0x80, 0x80, 0xFF},
                                         {0x01, 0x1D}};
    EXPECT_EQ(link.sent, expected);

    struct Case {
        const char* what;
        std::vector<ScriptedLink::Answer> answers;
    };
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
    EXPECT_EQ(readPodStatus(link), 0xC0);
    EXPECT_EQ(link.sent[0], Bytes{0x10});
    EXPECT_EQ(readPodStatus(link), -1);
}

} // namespace
