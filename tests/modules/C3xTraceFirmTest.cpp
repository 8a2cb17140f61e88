// The trace board's firmware client against a board stand-in that records each request and answers
// what the test tells it; the recorded requests are the check.

#include "C3xFakeProtocol.h"
#include "core/OrvCom.h"
#include "modules/emu_c3x/TraceFirm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Knows the one parameter "timeout" and refuses other names with 0. `readable` makes reading fail
// while setting still works, and `seen` keeps the values set, so a test can tell a time-out that
// was restored from one that was not touched.
class TimeoutLink : public OrvCom {
public:
    std::string timeout = "3";
    bool readable = true;
    std::vector<std::string> seen;
    int ParamGetValue(const char* name, char* buffer) override {
        if (std::strcmp(name, "timeout") || !readable)
            return 0;
        std::strcpy(buffer, timeout.c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        if (std::strcmp(name, "timeout"))
            return 0;
        timeout = value;
        seen.push_back(value);
        return 1;
    }
};

// Answers with a reply the test computes from the request; -1 when it gives none.
class Board : public C3xFakeProtocol {
public:
    using Answer = std::function<int(const Bytes& request, int expected, Bytes& reply)>;
    // Holds what was sent after the version query, which TxRx answers without recording it; lists
    // compared by the tests therefore do not contain the exchange made by Attach.
    std::vector<Bytes> requests;
    std::vector<int> expectations;
    std::vector<std::string> timeoutsDuring;
    Answer answer;
    std::uint16_t version = 31;
    TimeoutLink link;

    // The base class gets the address of a member, so a copied Board would still point at the link
    // of the original.
    Board() : C3xFakeProtocol("Board") { link_ = &link; }
    int TxRx(int length, int expected) override {
        // Request and reply share `data_`, so the request has to be copied before the answer
        // overwrites it.
        const Bytes request(data_, data_ + length);
        if (request.size() == 1 && request[0] == 0xCC) {
            data_[0] = std::uint8_t(version), data_[1] = std::uint8_t(version >> 8);
            return 2;
        }
        requests.push_back(request);
        expectations.push_back(expected);
        // The value in force during the exchange; the client puts the old one back afterwards, so
        // it could not be seen once the call has returned.
        timeoutsDuring.push_back(link.timeout);
        Bytes reply;
        // Without an answer function, a request that expects a reply fails with -1 and one that
        // expects none succeeds with 0. The returned length comes from the test and need not match
        // the reply. After a -1 with an empty reply, `data_` still holds the request.
        const int n = answer ? answer(request, expected, reply) : (expected > 0 ? -1 : 0);
        if (!reply.empty())
            std::memcpy(data_, reply.data(), std::min(reply.size(), sizeof data_));
        return n;
    }
};

struct Fixture {
    Fixture() {
        // The memory of the last logged status is shared between clients, so it is cleared here to
        // keep the tests independent of their order.
        TraceFirm::resetStatusLog();
        firm.SetLog([this](int, const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(firm.Attach(&board), 1);
    }
    Board board;
    TraceFirm firm;
    std::vector<std::string> lines;
};

int u16(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}

// Answers a sample read with as many samples as asked (or `limit`), each sample's bytes its index.
Board::Answer samples(int size, int limit = 1 << 30) {
    // `size` and `limit` are captured by value because the function outlives this call. The asked
    // count is at bytes 6 and 7 of the request; the reply is a 16-bit count followed by the
    // samples, filled with 0x5A, so tests using it look at counts and requests rather than
    // content.
    return [=](const Bytes& r, int, Bytes& reply) {
        const int n = std::min(u16(r, 6), limit);
        reply = {std::uint8_t(n), std::uint8_t(n >> 8)};
        reply.resize(2 + std::size_t(n * size), 0x5A);
        return int(reply.size());
    };
}

TEST(C3xTraceFirm, RequestBytesPerSubCode) {
    Fixture f;
    // Replies with zeros of exactly the expected length, which the client takes as success, and
    // with 0 bytes where no reply is expected.
    f.board.answer = [](const Bytes&, int expected, Bytes& reply) {
        reply.assign(std::size_t(std::max(expected, 0)), 0);
        return std::max(expected, 0);
    };
    std::uint8_t result = 0;
    int nth = 2, test = 0;
    std::uint32_t found = 0, clock = 0;
    const std::uint8_t query[3] = {1, 2, 3}, filter[2] = {7, 8};
    const std::uint16_t words[2] = {0x1111, 0x2222};
    std::uint32_t descr[7];
    EXPECT_EQ(f.firm.SelectFormat(3), 1);
    EXPECT_EQ(f.firm.DefineStart(1, 0x102), 1);
    EXPECT_EQ(f.firm.DefineStop(2, 5), 1);
    EXPECT_EQ(f.firm.Start(), 1);
    EXPECT_EQ(f.firm.Stop(), 1);
    EXPECT_EQ(f.firm.SetQuery(3, query, result), 1);
    EXPECT_EQ(f.firm.Find(0x10, 0x20, nth, 1, found), 1);
    EXPECT_EQ(f.firm.TimeStampDescr(descr), 1);
    EXPECT_EQ(f.firm.RunTest(9, test, 2, words), 1);
    EXPECT_EQ(f.firm.SetFilter(2, filter), 1);
    EXPECT_EQ(f.firm.SetClock(0x01020304, clock), 1);
    // Numbers go out low byte first: event 0x102 becomes 2, 1 and the clock 0x01020304 becomes 4,
    // 3, 2, 1. The query, the test words and the filter are preceded by a 16-bit length, which for
    // the test counts words, not bytes.
    const std::vector<Bytes> expected = {
        {'q', 1, 3},
        {'q', 5, 1, 0, 2, 1},
        {'q', 6, 2, 0, 5, 0},
        {'q', 7},
        {'q', 8},
        {'q', 10, 3, 0, 1, 2, 3},
        {'q', 11, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 2, 0, 1},
        {'q', 13},
        {'q', 15, 9, 0, 2, 0, 0x11, 0x11, 0x22, 0x22},
        {'q', 16, 2, 0, 7, 8},
        {'q', 17, 4, 3, 2, 1},
    };
    EXPECT_EQ(f.board.requests, expected);
    // A 0 marks a request that is answered without data. The order is that of the calls above: the
    // query result takes 2 bytes, Find 8, the record description 22, the test 2 and the clock 4.
    EXPECT_EQ(f.board.expectations, (std::vector<int>{0, 0, 0, 0, 0, 2, 8, 22, 2, 0, 4}));
    // Format selection, the test and the clock write no lines; the filter only a failure.
    EXPECT_EQ(f.lines,
              (std::vector<std::string>{
                  "TraceFirm::DefineStart(modet=1, event=258)", "TraceFirm::DefineStart()=TRUE OK",
                  "TraceFirm::DefineStop(modet=2, event=5)", "TraceFirm::DefineStop()=TRUE OK",
                  "TraceFirm::Start()", "TraceFirm::Start()=TRUE OK", "TraceFirm::Stop()",
                  "TraceFirm::Stop()=TRUE OK", "TraceFirm::SetQuery(len=3, query=010203)",
                  "TraceFirm::SetQuery()=TRUE OK", "TraceFirm::Find(start=16, count=32, nth=2, direction=1)",
                  "TraceFirm::Find(nth=0, found_index=0)=TRUE OK", "TraceFirm::TimeStampDescr()",
                  "TraceFirm::TimeStampDescr()=TRUE OK", "TraceFirm::SetFilter()"}));
    f.lines.clear();
    // Start expects no data, yet must fail here: the client has to tell an exchange of 0 bytes
    // from one that returned a negative length.
    f.board.answer = [](const Bytes&, int, Bytes&) { return -1; }; // nothing comes back
    EXPECT_EQ(f.firm.SetFilter(2, filter), 0);
    EXPECT_EQ(f.firm.Start(), 0);
    EXPECT_EQ(f.firm.TimeStampDescr(descr), 0);
    EXPECT_EQ(f.firm.SetQuery(3, query, result), 0);
    EXPECT_EQ(f.lines,
              (std::vector<std::string>{
                  "TraceFirm::SetFilter()", "TraceFirm::SetFilter()=FALSE **ERROR**", "TraceFirm::Start()",
                  "TraceFirm::Start()=FALSE **ERROR**", "TraceFirm::TimeStampDescr()",
                  "TraceFirm::TimeStampDescr()=FALSE **ERROR**", "TraceFirm::SetQuery(len=3, query=010203)",
                  "TraceFirm::SetQuery()=FALSE **ERROR**"}));
}

TEST(C3xTraceFirm, SampleTransfersInChunks) {
    Fixture f;
    f.board.answer = samples(10);
    std::vector<std::uint8_t> buffer(450 * 10);
    int count = 450;
    ASSERT_EQ(f.firm.MemRead(1000, count, 10, buffer.data()), 1);
    EXPECT_EQ(count, 450);
    // Pairs of first sample, from bytes 2 to 5, and count, from bytes 6 and 7. A read of 450
    // splits into 200, 200 and 50, and the first sample moves on by what was read before.
    std::vector<std::pair<long, int>> chunks;
    for (const Bytes& r : f.board.requests)
        chunks.push_back({long(r[2] | r[3] << 8 | r[4] << 16 | r[5] << 24), u16(r, 6)});
    EXPECT_EQ(chunks, (std::vector<std::pair<long, int>>{{1000, 200}, {1200, 200}, {1400, 50}}));
    EXPECT_EQ(f.lines.front(), "TraceFirm::MemRead(first=1000, count=450, size=10, ...)");
    EXPECT_EQ(f.lines.back(), "TraceFirm::MemRead(count=450)=TRUE OK");

    // A chunk that answers 150 of 200 ends the read with what came.
    Fixture g;
    // The second request is the one that gets 150 samples. The read ends at 200 + 150 = 350 and
    // sends no third request; it returns 0, but `count` still tells how much of the buffer is
    // valid.
    int calls = 0;
    g.board.answer = [&](const Bytes& r, int e, Bytes& reply) {
        return samples(10, ++calls == 2 ? 150 : 1 << 30)(r, e, reply);
    };
    count = 450;
    EXPECT_EQ(g.firm.MemRead(0, count, 10, buffer.data()), 0);
    EXPECT_EQ(count, 350);
    EXPECT_EQ(g.board.requests.size(), 2u);
    EXPECT_EQ(g.lines.back(), "TraceFirm::MemRead()=FALSE **ERROR**");

    // Sizes the chunk cannot hold are refused before anything is sent; so is an answer claiming more
    // samples than it holds.
    for (int size : {0, 501, -3}) {
        Fixture h;
        count = 4;
        EXPECT_EQ(h.firm.MemRead(0, count, size, buffer.data()), 0) << size;
        EXPECT_TRUE(h.board.requests.empty());
    }
    Fixture k;
    // The reply claims 10 samples, which at 10 bytes each would need 100 bytes behind the count,
    // but holds 3. Trusting the number would copy stale bytes into the caller's buffer.
    k.board.answer = [](const Bytes&, int, Bytes& reply) {
        reply = {10, 0, 1, 2, 3};
        return 5;
    };
    count = 10;
    EXPECT_EQ(k.firm.MemReadChunk(0, count, 10, buffer.data()), 0);
    EXPECT_EQ(count, 0);
}

TEST(C3xTraceFirm, FindSendsTheCountOnlyToNewerFirmware) {
    for (std::uint16_t version : {30, 31}) {
        Fixture f;
        f.board.version = version;
        // The fixture has already attached with version 31. The client learns the version when it
        // attaches, so a changed one takes effect after a second Attach.
        ASSERT_EQ(f.firm.Attach(&f.board), 1);
        f.board.answer = [](const Bytes&, int, Bytes& reply) {
            // The reply holds a 16-bit result, the found index in 32 bits and `nth` in 16 bits,
            // low byte first.
            reply = {0, 0, 0x44, 0x33, 0x22, 0x11, 3, 0};
            return 8;
        };
        int nth = 1;
        std::uint32_t found = 0;
        ASSERT_EQ(f.firm.Find(5, 6, nth, 0, found), 1);
        // The older form leaves out the four bytes of the count: 2 for the head, 4 for the start,
        // 2 for `nth` and 1 for the direction make 9; with the count it is 13.
        EXPECT_EQ(f.board.requests.back().size(), version == 30 ? 9u : 13u);
        EXPECT_EQ(found, 0x11223344u);
        EXPECT_EQ(nth, 3);
        EXPECT_EQ(f.lines.back(), "TraceFirm::Find(nth=3, found_index=287454020)=TRUE OK");
    }
    Fixture f;
    f.board.answer = [](const Bytes&, int, Bytes& reply) {
        // A complete reply with a non-zero result, here 2, is a failure too. The index and `nth`
        // are still decoded and appear in the log line.
        reply = {2, 0, 9, 0, 0, 0, 4, 0};
        return 8;
    };
    int nth = 1;
    std::uint32_t found = 0;
    EXPECT_EQ(f.firm.Find(5, 6, nth, 0, found), 0);
    EXPECT_EQ(f.lines.back(), "TraceFirm::Find(nth=4, found_index=9, result=2)=FALSE **ERROR**");
}

TEST(C3xTraceFirm, TimeStampBufferInChunksOf1024) {
    Fixture f;
    f.board.answer = [](const Bytes& r, int, Bytes& reply) {
        // Fills a chunk with its offset divided by 1024, so that the last byte of the buffer, 2,
        // proves that the third chunk landed behind the other two. The offset is at bytes 2 and 3
        // of the request and the length at 4 and 5.
        reply.assign(std::size_t(u16(r, 4)), std::uint8_t(u16(r, 2) >> 10));
        return int(reply.size());
    };
    std::vector<std::uint8_t> buffer(3000);
    ASSERT_EQ(f.firm.TimeStampData(3000, buffer.data()), 1);
    std::vector<std::pair<int, int>> chunks;
    for (const Bytes& r : f.board.requests)
        chunks.push_back({u16(r, 2), u16(r, 4)});
    EXPECT_EQ(chunks, (std::vector<std::pair<int, int>>{{0, 1024}, {1024, 1024}, {2048, 952}}));
    EXPECT_EQ(buffer[2999], 2);
    EXPECT_EQ(f.firm.TimeStampData(10, nullptr), 0);
    EXPECT_EQ(f.lines.back(), "TraceFirm::TimeStampData()=FALSE **No buffer for time stamp data**");
}

TEST(C3xTraceFirm, TimeoutsForFormatsAndTests) {
    Fixture f;
    f.board.answer = [](const Bytes& r, int, Bytes& reply) {
        if (r[1] == 0) {
            // One byte for the number of formats, then 6 bytes per format: a 16-bit sample size
            // and a 32-bit depth. Three formats make 1 + 3 * 6 = 19 bytes. The caller's arrays
            // have two places, so the third format must not be stored.
            reply = {3, 10, 0, 0, 1, 0, 0, 16, 0, 0, 2, 0, 0, 26, 0, 0, 4, 0, 0};
            return 19;
        }
        return -1; // the test never answers
    };
    int count = 0;
    std::uint16_t sizes[2] = {};
    std::uint32_t depths[2] = {};
    ASSERT_EQ(f.firm.ReadFormats(2, count, sizes, depths), 1);
    EXPECT_EQ(count, 2); // three offered, two asked for
    EXPECT_EQ(sizes[1], 16);
    EXPECT_EQ(depths[1], 0x200u);
    // A test whose reply never comes did not run: the data area would otherwise be read as its result.
    int result = 7;
    EXPECT_EQ(f.firm.RunTest(1, result, 0, nullptr), 0);
    EXPECT_EQ(result, 0);
    // The format request runs with 15 and the test with 60. The link is back at 3 afterwards, even
    // though the test failed.
    EXPECT_EQ(f.board.timeoutsDuring, (std::vector<std::string>{"15", "60"}));
    EXPECT_EQ(f.board.link.timeout, "3");

    // A time-out that cannot be read is left alone by the test, not by the format request.
    f.board.link.readable = false;
    f.board.link.seen.clear();
    f.board.answer = [](const Bytes&, int, Bytes& reply) {
        reply = {1, 0, 0x10, 0, 0, 0, 0, 0};
        return int(reply.size());
    };
    EXPECT_EQ(f.firm.RunTest(2, result, 0, nullptr), 0); // 8 bytes where 2 were expected
    EXPECT_EQ(f.firm.ReadFormats(1, count, sizes, depths), 1);
    // Both entries come from ReadFormats. The RunTest before it added none, and neither does the
    // successful one below.
    EXPECT_EQ(f.board.link.seen, (std::vector<std::string>{"15", ""}));
    f.board.answer = [](const Bytes&, int, Bytes& reply) {
        reply = {0x34, 0x12};
        return 2;
    };
    EXPECT_EQ(f.firm.RunTest(2, result, 0, nullptr), 1);
    EXPECT_EQ(result, 0x1234);
    EXPECT_EQ(f.board.link.seen, (std::vector<std::string>{"15", ""}));
}

TEST(C3xTraceFirm, StatusLineOnlyOnAChange) {
    Fixture f;
    // Flags in 2 bytes, then pointer, count and overflow in 4 bytes each, 14 in all. The answer
    // function captures this by reference, so changing the flags further down changes the next
    // reply.
    Bytes status = {1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    f.board.answer = [&](const Bytes&, int, Bytes& reply) {
        reply = status;
        return 14;
    };
    std::uint16_t flags;
    std::uint32_t pointer, count, overflow;
    TraceFirm other;
    other.SetLog([&](int, const std::string& line) { f.lines.push_back(line); });
    ASSERT_EQ(other.Attach(&f.board), 1);
    ASSERT_EQ(f.firm.GetStatus(flags, pointer, count, overflow), 1);
    // Reads the same values through another client and adds no line, although its log goes to the
    // same list. Three calls therefore leave two lines, the second one after the flags changed
    // from 1 to 5.
    ASSERT_EQ(other.GetStatus(flags, pointer, count, overflow), 1);
    status[0] = 5;
    ASSERT_EQ(f.firm.GetStatus(flags, pointer, count, overflow), 1);
    EXPECT_EQ(f.lines, (std::vector<std::string>{
                           "TraceFirm::GetStatus(flags=1, pointer=2, count=3, overflow=0)=TRUE OK",
                           "TraceFirm::GetStatus(flags=5, pointer=2, count=3, overflow=0)=TRUE OK"}));
}

TEST(C3xTraceFirm, ConfigurationImage) {
    const Bytes good = {0x93, 0x88, 0x5E, 0x44, 0x0D, 0x00, 0x54, 0x72, 0x4D, 0x6F,
                        0x64, 0x65, 0x6C, 0x3A, 0x53, 0x41, 0x42, 0x43, 0x00};
    for (bool damaged : {false, true}) {
        Fixture f;
        Bytes image = good;
        if (damaged)
            image.back() = 'X';
        f.board.answer = [&](const Bytes& r, int, Bytes& reply) {
            switch (r[0]) {
            case 0xE3:
                reply = {1};
                return 1;
            case 0xE2:
                // The size goes out as four bytes, low byte first, and comes back in the read
                // request that follows, as 19, 0.
                reply = {std::uint8_t(image.size()), 0, 0, 0};
                return 4;
            case 0xE0:
                reply = image;
                return int(image.size());
            }
            return -1;
        };
        const ConfImage* view = f.firm.ReadConfImage();
        std::vector<int> codes;
        for (const Bytes& r : f.board.requests)
            codes.push_back(r[0]);
        // 0xE3 is sent ahead of both the size request and the read. The sequence is the same for
        // the damaged image, since the changed last byte can be noticed no earlier than after the
        // whole image has arrived.
        EXPECT_EQ(codes, (std::vector<int>{0xE3, 0xE2, 0xE3, 0xE0}));
        EXPECT_EQ(f.board.requests[3], (Bytes{0xE0, 19, 0}));
        if (damaged) {
            EXPECT_EQ(view, nullptr);
        } else {
            ASSERT_NE(view, nullptr);
            char text[4];
            EXPECT_EQ(view->getString("trmodel", text), 1);
            EXPECT_STREQ(text, "ABC");
        }
    }
}

TEST(C3xTraceFirm, NothingWithoutAProtocol) {
    // No log function is set here either, so Start, which writes lines in the tests above, also
    // has to cope without a receiver. After the refused Attach, calls must return 0 or a null
    // pointer instead of using the missing protocol.
    TraceFirm firm;
    EXPECT_EQ(firm.Attach(nullptr), 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(firm.SetFilter(1, &byte), 0);
    EXPECT_EQ(firm.Start(), 0);
    EXPECT_EQ(firm.ReadConfImage(), nullptr);
}

} // namespace
