// The trace board's model against a board stand-in: recognition, visible samples and their skip counts,
// widened reads, searches across the ring's wrap and the escapes.

#include "C3xFakeProtocol.h"
#include "core/OrvCom.h"
#include "modules/emu_c3x/ConfImage.h"
#include "modules/emu_c3x/OrvTraceQVT.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Nothing is overridden here, because ModelBoard answers in TxRx itself; the link only has to
// exist so that link_ has an object to point to.
class QuietLink : public OrvCom {};

// Appends the low width bytes of v, lowest first, and drops the higher ones: put(b, 0x1234, 2)
// appends 0x34, 0x12.
void put(Bytes& b, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
// The inverse of put. There is no bounds check, so b must hold at least at + width bytes.
std::uint32_t get(const Bytes& b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t(b[at + std::size_t(i)]) << (8 * i);
    return v;
}

// Builds an image that Init can check: a 4-byte CRC, a 2-byte length, then the area. Type 'S' ends
// the name with a zero, any other type puts a length byte before it. For "qvttrc" and 'S' the area
// is 9 + 6 + 1 = 16 bytes and the image 22.
Bytes confImage(const std::string& model, char type) {
    Bytes area = {'T', 'r', 'M', 'o', 'd', 'e', 'l', ':', std::uint8_t(type)};
    if (type == 'S') {
        area.insert(area.end(), model.begin(), model.end());
        area.push_back(0);
    } else {
        area.push_back(std::uint8_t(model.size()));
        area.insert(area.end(), model.begin(), model.end());
    }
    Bytes out(6);
    // Only the low length byte is filled in and out[5] stays 0, so the area must stay below 256
    // bytes.
    out[4] = std::uint8_t(area.size());
    out.insert(out.end(), area.begin(), area.end());
    // The CRC starts at offset 4, so it covers the length and the area but not itself. Both must
    // be in place before this line; for a 16-byte area it runs over 18 bytes.
    const std::uint32_t crc = crc32Of(out.data() + 4, area.size() + 2);
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = std::uint8_t(crc >> (8 * i));
    return out;
}

// The board: a configuration image, one format of 16-byte samples, a status, a record buffer, and a
// ring whose sample i holds i in byte 0 and the Gray code of i in bytes 8-9. Find requests are
// recorded and answered from a queue of {result, found index, matches still missing}.
class ModelBoard : public C3xFakeProtocol {
public:
    static constexpr std::uint16_t SIZE = 16;
    // A test that wants another board replaces this before it calls Init, since Init is what
    // fetches the image.
    Bytes image = confImage("qvttrc", 'S');
    std::uint32_t depth = 1000;
    std::uint16_t flags = 0;
    // These go out in the status reply as they stand. Setting them changes nothing in the model
    // until it asks for the status again.
    std::uint32_t pointer = 0, count = 0, overflow = 0;
    Bytes records;
    TimeStampDescr descr;
    struct FindAnswer {
        std::uint16_t result;
        std::uint32_t found;
        std::uint16_t missing;
    };
    // Taken from the front, one for each find request. An empty queue makes the request fail, so a
    // search the test did not plan for gets no usable answer.
    std::deque<FindAnswer> finds;
    std::uint8_t queryAnswer = 0x21;
    std::vector<Bytes> requests;
    QuietLink link;

    // The member link is already constructed when the body runs, so its address can be handed to
    // the base here.
    ModelBoard() : C3xFakeProtocol("Board") { link_ = &link; }
    // The sub-codes of the recorded requests.
    std::vector<int> codes() const {
        // Requests that start with 'q' are told apart by their second byte, the others by their
        // first, so the two kinds share one list of numbers.
        std::vector<int> out;
        for (const Bytes& r : requests)
            out.push_back(r[0] == 'q' ? r[1] : r[0]);
        return out;
    }
    // data_ carries the request in and the reply out, which is why the request is copied before
    // anything is written. The result is the reply's length, 0 for a bare acknowledgement and -1
    // for a failure.
    int TxRx(int length, int) override {
        const Bytes r(data_, data_ + length);
        // Answered before the recording below, so this exchange does not show up in the request
        // lists that the tests compare.
        if (r.size() == 1 && r[0] == 0xCC) {
            data_[0] = 31, data_[1] = 0;
            return 2;
        }
        requests.push_back(r);
        Bytes reply;
        // The three requests Init needs to get at the image: a one-byte reply of 1, the image's
        // size in 4 bytes, and the image itself in one piece.
        if (r[0] == 0xE3)
            reply = {1};
        else if (r[0] == 0xE2)
            put(reply, std::uint32_t(image.size()), 4);
        else if (r[0] == 0xE0)
            reply = image;
        else if (r[0] == 'q') {
            switch (r[1]) {
            case 0: // formats
                // A count of 1, then the sample size and the depth. The depth comes back as the
                // model's MaxCount.
                reply = {1};
                put(reply, SIZE, 2), put(reply, depth, 4);
                break;
            case 1:
            case 3:
            case 5:
            case 6:
            case 7:
            case 8:
                return 0;
            case 2: { // samples
                // The first sample's number is at offset 2 and the number of samples at offset 6,
                // after 'q' and the sub-code.
                const std::uint32_t first = get(r, 2, 4), n = get(r, 6, 2);
                put(reply, n, 2);
                for (std::uint32_t i = 0; i < n; ++i) {
                    Bytes sample(SIZE, 0);
                    sample[0] = std::uint8_t(first + i);
                    // Neighbouring Gray codes differ in one bit: sample 5 carries 5 ^ 2 = 7. Byte
                    // 0 holds the plain number modulo 256, so a test can tell which sample it got
                    // without undoing the code.
                    const std::uint32_t gray = (first + i) ^ ((first + i) >> 1);
                    sample[8] = std::uint8_t(gray), sample[9] = std::uint8_t(gray >> 8);
                    reply.insert(reply.end(), sample.begin(), sample.end());
                }
                break;
            }
            case 4:
                // The order and widths are the reply's layout, 14 bytes in all; a changed width
                // would shift every field after it.
                put(reply, flags, 2), put(reply, pointer, 4), put(reply, count, 4), put(reply, overflow, 4);
                break;
            case 11: {
                if (finds.empty())
                    return -1;
                const FindAnswer a = finds.front();
                finds.pop_front();
                put(reply, a.result, 2), put(reply, a.found, 4), put(reply, a.missing, 2);
                break;
            }
            case 10: // query: the board's answer byte
                reply = {queryAnswer, 0};
                break;
            case 13:
                // The record description takes 2 + 4 + 2 + 4 + 4 + 4 + 2 = 22 bytes in this order.
                put(reply, descr.length, 2), put(reply, descr.start, 4), put(reply, descr.wrapped, 2);
                put(reply, descr.total, 4), put(reply, descr.lastSample, 4), put(reply, descr.lastTime, 4);
                put(reply, descr.records, 2);
                break;
            case 14: {
                // The offset and the length come from the request unchecked, so records must cover
                // the range that descr announces.
                const std::uint32_t offset = get(r, 2, 2), n = get(r, 4, 2);
                reply.assign(records.begin() + offset, records.begin() + offset + n);
                break;
            }
            default:
                return -1;
            }
        }
        std::memcpy(data_, reply.data(), reply.size());
        return int(reply.size());
    }
};

// The board is declared before the model, so it is constructed first and destroyed last, and the
// model's pointer to it stays valid throughout. The status log is reached through the class and
// not through an object, so it is reset for each new Model.
struct Model {
    Model() {
        TraceFirm::resetStatusLog();
        model.SetProtocol(&board);
    }
    ModelBoard board;
    OrvTraceQVT model;
};

TEST(C3xTraceModel, InitRecognisesTheBoard) {
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t result;
    };
    // The name is accepted in lower case, and an image whose name has a length byte instead of a
    // closing zero is refused. A refused board must leave the size and the depth at 0.
    const Case cases[] = {{"lower case model", confImage("qvttrc", 'S'), 1},
                          {"other model", confImage("QVTTRX", 'S'), 0},
                          {"model as bytes", confImage("QVTTRC", 'B'), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        m.board.image = c.image;
        EXPECT_EQ(m.model.Init(), c.result);
        // The board's samples have 16 bytes; the model hands out 26, with the added fields from
        // byte 16 on.
        EXPECT_EQ(m.model.Size(), c.result ? 26 : 0);
        EXPECT_EQ(m.model.MaxCount(), c.result ? 1000u : 0u);
    }
    // Without a protocol Init has nobody to ask and must return 0.
    OrvTraceQVT alone;
    EXPECT_EQ(alone.Init(), 0u);
    Model m;
    ASSERT_EQ(m.model.Init(), 1u);
    // Format, selection, then stop and start conditions.
    const std::vector<int> codes = m.board.codes();
    // Only the last four codes are compared, so the requests that recognise the board may change
    // without breaking this check.
    EXPECT_EQ(std::vector<int>(codes.end() - 4, codes.end()), (std::vector<int>{0, 1, 6, 5}));
}

TEST(C3xTraceModel, StatusSkipCountsAndReads) {
    Model m;
    ASSERT_EQ(m.model.Init(), 1u);
    // Escape 4: the code byte, then the number of oldest samples to hide (100) and of newest ones
    // (50), 4 bytes each. The length passed with it is 8 because it leaves out the code byte.
    const std::uint8_t skips[] = {4, 100, 0, 0, 0, 50, 0, 0, 0};
    ASSERT_EQ(m.model.TraceEscape(8, 0, Bytes(skips, skips + 9).data()), 1u);
    m.board.count = 1000;
    std::uint32_t count = 0;
    EXPECT_EQ(m.model.Status(&count), 0u);
    // 1000 recorded, less 100 and 50 hidden.
    EXPECT_EQ(count, 850u);
    std::vector<std::uint8_t> buffer(3 * 26);
    m.board.requests.clear();
    ASSERT_EQ(m.model.GetSamples(0, 3, buffer.data()), 3);
    EXPECT_EQ(get(m.board.requests.back(), 2, 4), 100u) << "reads from absolute sample 100";
    // The second sample starts at byte 26, and its number is 100 + 1.
    EXPECT_EQ(buffer[26], 101);
    // The newest visible samples are the board's 947 to 949; a read beyond them is refused.
    ASSERT_EQ(m.model.GetSamples(847, 3, buffer.data()), 3);
    EXPECT_EQ(get(m.board.requests.back(), 2, 4), 947u);
    EXPECT_EQ(buffer[2 * 26], 949 & 0xFF);
    // Samples 848 to 850 would end one past the last visible sample, 849. The read is refused as a
    // whole, not shortened to two samples.
    EXPECT_EQ(m.model.GetSamples(848, 3, buffer.data()), 0);
    // Beyond the visible samples nothing is read.
    m.board.requests.clear();
    EXPECT_EQ(m.model.GetSamples(850, 1, buffer.data()), 0);
    // Adding the 100 hidden samples to this start wraps in 32 bits to 84, a number that looks
    // valid. The start must therefore be checked against the visible count before the addition.
    EXPECT_EQ(m.model.GetSamples(0xFFFFFFF0, 1, buffer.data()), 0);
    EXPECT_TRUE(m.board.requests.empty());

    // Recording: active, the hidden counts are kept; overflow shows and hides no oldest samples.
    m.board.flags = 1;
    EXPECT_EQ(m.model.Status(&count), OrvTrace::MACTIVE);
    // With overflow set, the 100 hidden oldest samples count as visible again and only the 50
    // newest stay hidden: 1000 - 50 = 950.
    m.board.flags = 0, m.board.overflow = 5;
    EXPECT_EQ(m.model.Status(&count), OrvTrace::MFULL);
    EXPECT_EQ(count, 950u);
    EXPECT_EQ(m.model.leading(), 0u);
    // Too many to hide: none hidden.
    const std::uint8_t many[] = {4, 0xE8, 3, 0, 0, 1, 0, 0, 0};
    m.model.TraceEscape(8, 0, Bytes(many, many + 9).data());
    m.board.overflow = 0;
    EXPECT_EQ(m.model.Status(&count), 0u);
    EXPECT_EQ(count, 1000u);
    m.board.requests.clear();
    // An empty trace, with the oversized skip counts still set: the status must not fail and
    // sample 0 must not be readable.
    m.board.count = 0;
    EXPECT_EQ(m.model.Status(&count), 0u);
    EXPECT_EQ(m.model.GetSamples(0, 1, buffer.data()), 0);
}

TEST(C3xTraceModel, SamplesCarryTheirRecordTimes) {
    Model m;
    ASSERT_EQ(m.model.Init(), 1u);
    m.board.count = 7;
    m.board.records = {0x04, 0x02, 0x00, 0x0A, 0x03, 0x05};
    // The total and the last sample agree with the count of 7 set above, and the length with the 6
    // record bytes. Time 1000 belongs to the newest record; older ones are worked out backwards
    // from it.
    m.board.descr.length = 6, m.board.descr.total = 7, m.board.descr.lastSample = 7;
    m.board.descr.lastTime = 1000, m.board.descr.records = 3;
    std::uint32_t count = 0;
    ASSERT_EQ(m.model.Status(&count), 0u);
    ASSERT_EQ(m.model.index().entries(), 3u);
    // Escape 6 with the value 1 makes the model turn the Gray code into a plain number. The board
    // sends sample 6 as 6 ^ 3 = 5, and bytes 8-9 must read 6 again.
    const std::uint8_t binary[] = {6, 1, 0};
    m.model.TraceEscape(2, 0, Bytes(binary, binary + 3).data());
    std::vector<std::uint8_t> buffer(7 * 26);
    ASSERT_EQ(m.model.GetSamples(0, 7, buffer.data()), 7);
    for (std::uint32_t j = 0; j < 7; ++j) {
        const std::uint8_t* w = buffer.data() + 26 * j;
        EXPECT_EQ(w[0], j);
        EXPECT_EQ(w[8] | w[9] << 8, int(j)) << "binary stamp";
        // Samples 4 to 6 belong to the newest record and samples 0 to 3 to one that is 5 earlier.
        const std::uint32_t time = j >= 4 ? 1000 : 995;
        const bool newest = j == 6 || j == 3;
        // The low 12 bits of the time, with 0x4000 added on the last sample of each group: sample
        // 3 gives 0x43E3 and sample 6 gives 0x43E8.
        EXPECT_EQ(w[16] | w[17] << 8, int((time & 0xFFF) | (newest ? 0x4000 : 0))) << j;
        // The upper half holds the time and the lower half the sample's number: sample 3 gives
        // 0x03E30003.
        EXPECT_EQ(get(Bytes(w + 18, w + 22), 0, 4), time << 16 | j) << j;
    }
    // A record buffer that starts beyond its length gives an empty index, not a huge one.
    m.board.descr.start = 9;
    ASSERT_EQ(m.model.Status(&count), 0u);
    EXPECT_EQ(m.model.index().entries(), 1u);
}

TEST(C3xTraceModel, SearchesMapVisibleAndPhysicalPositions) {
    struct Case {
        const char* name;
        bool next;
        // The pointer and overflow are set on the board and the skip counts through escape 4. The
        // start position from is a visible number, while the answers and the expected searches use
        // places in the ring.
        std::uint32_t pointer, overflow, skipFirst, skipLast, from, nth;
        std::vector<ModelBoard::FindAnswer> answers;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> searches; // start, span
        std::uint32_t result;
    };
    constexpr std::uint32_t NONE = OrvTrace::NOT_FOUND;
    // After an overflow the oldest sample lies at the pointer, so visible v is at (pointer + v)
    // mod 1000. With pointer 300, a backward search from 800 starts at 100 and covers 101 places
    // down to 0, then goes on at 999 for 700 places down to 300. A match at 990 is visible sample
    // 990 - 300 = 690. The second search follows when the first fails or still misses matches.
    const Case cases[] = {
        {"prev, no overflow", false, 0, 0, 100, 50, 10, 1, {{0, 105, 0}}, {{110, 11}}, 5},
        {"prev, overflow, at or above the pointer",
         false,
         300,
         1,
         0,
         0,
         10,
         1,
         {{0, 305, 0}},
         {{310, 11}},
         5},
        {"prev, overflow, wraps to the top",
         false,
         300,
         1,
         0,
         0,
         800,
         2,
         {{0, 50, 1}, {0, 990, 0}},
         {{100, 101}, {999, 700}},
         690},
        {"prev, overflow, first search fails",
         false,
         300,
         1,
         0,
         0,
         800,
         1,
         {{1, 0, 0}, {0, 990, 0}},
         {{100, 101}, {999, 700}},
         690},
        {"prev, not found", false, 0, 0, 0, 0, 10, 1, {{1, 0, 1}}, {{10, 11}}, NONE},
        {"next, no overflow", true, 0, 0, 100, 50, 10, 1, {{0, 120, 0}}, {{110, 850}}, 20},
        {"next, overflow, below the pointer", true, 300, 1, 0, 20, 750, 1, {{0, 60, 0}}, {{50, 230}}, 760},
        {"next, overflow, above, one search", true, 300, 1, 0, 300, 0, 1, {{0, 400, 0}}, {{300, 700}}, 100},
        {"next, overflow, above, wraps",
         true,
         300,
         1,
         0,
         10,
         500,
         3,
         {{0, 990, 2}, {0, 5, 0}},
         {{800, 200}, {0, 290}},
         705},
        {"next, overflow, above, first search fails",
         true,
         300,
         1,
         0,
         10,
         500,
         3,
         {{1, 0, 0}, {0, 5, 0}},
         {{800, 200}, {0, 290}},
         705},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        ASSERT_EQ(m.model.Init(), 1u);
        Bytes skips = {4};
        put(skips, c.skipFirst, 4), put(skips, c.skipLast, 4);
        m.model.TraceEscape(8, 0, skips.data());
        m.board.count = 1000, m.board.pointer = c.pointer, m.board.overflow = c.overflow;
        std::uint32_t count = 0;
        // The searches send nothing but find requests, as the loop below asserts, so what they
        // know of the ring's count, pointer and overflow must come from this call. It has to
        // follow the board's settings.
        m.model.Status(&count);
        m.board.finds.assign(c.answers.begin(), c.answers.end());
        m.board.requests.clear();
        const std::uint32_t found =
            c.next ? m.model.FindNext(c.from, c.nth) : m.model.FindPrev(c.from, c.nth);
        EXPECT_EQ(found, c.result);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> searches;
        for (const Bytes& r : m.board.requests) {
            ASSERT_EQ(r[1], 11);
            // Start and span are 4 bytes each, at offsets 2 and 6; byte 12 gives the direction, 1
            // for forward.
            searches.emplace_back(get(r, 2, 4), get(r, 6, 4));
            EXPECT_EQ(r[12], c.next ? 1 : 0);
        }
        // Comparing whole lists also catches a search too many, as when one search suffices but
        // the model goes on across the wrap.
        EXPECT_EQ(searches, c.searches);
    }
}

TEST(C3xTraceModel, EscapesAndTheirLengths) {
    Model m;
    ASSERT_EQ(m.model.Init(), 1u);
    struct Case {
        const char* name;
        Bytes buffer;
        std::uint32_t length, result;
    };
    // The length leaves out the code byte. Code 1 has 8 bytes of fields and then its data, so one
    // data byte calls for exactly 9, and both 7 and 10 are refused. Code 2 announces 3 bytes after
    // a 2-byte count, which needs 5, not 4.
    const Case cases[] = {
        {"code 1 too short", {1, 0, 0, 0, 0, 1, 0, 1, 0, 9}, 7, 0},
        {"code 1 length not matching the data", {1, 0, 0, 0, 0, 1, 0, 1, 0, 9}, 10, 0},
        {"code 2 shorter than its bytes", {2, 3, 0, 1, 2}, 4, 0},
        {"code 3 too short", {3, 1, 0, 0}, 3, 0},
        {"code 4 too short", {4, 0, 0, 0, 0, 0, 0, 0}, 7, 0},
        {"code 5 too short", {5, 0}, 1, 0},
        {"code 6 too short", {6, 0}, 1, 0},
        {"unknown code", {7, 0, 0}, 2, 0},
        {"code 0", {0, 0, 0}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because an accepted escape writes its answer into the same buffer; comparing
        // with the original shows that a refused one does not.
        Bytes buffer = c.buffer;
        m.board.requests.clear();
        EXPECT_EQ(m.model.TraceEscape(c.length, 0, buffer.data()), c.result);
        EXPECT_EQ(buffer, c.buffer) << "nothing written";
        EXPECT_TRUE(m.board.requests.empty());
    }
    // A 4-byte 7, a 2-byte 1 and a 2-byte data length of 2, then the data: 8 + 2 = 10. The answer
    // overwrites the front of the buffer, and the board gets the fields without the data length.
    Bytes write = {1, 7, 0, 0, 0, 1, 0, 2, 0, 0xAB, 0xCD, 0, 0, 0, 0};
    EXPECT_EQ(m.model.TraceEscape(10, 0, write.data()), 1u);
    EXPECT_EQ(write[0] | write[1] << 8, 1);
    EXPECT_EQ(get(write, 2, 4), 1u);
    EXPECT_EQ(m.board.requests.back(), (Bytes{'q', 3, 7, 0, 0, 0, 1, 0, 0xAB, 0xCD}));
}

TEST(C3xTraceModel, QueriesReachTheBoardCompiled) {
    Model m;
    ASSERT_EQ(m.model.Init(), 1u);
    const Bytes query = {0, 2, 2, 1, 1, 1, 0, 0x0F, 0xF0, 0x12, 0x34, 0};
    m.board.requests.clear();
    EXPECT_EQ(m.model.SetQuery(std::uint32_t(query.size()), query.data()), 0x21);
    ASSERT_EQ(m.board.requests.size(), 1u);
    const Bytes& r = m.board.requests[0];
    // The sub-code, then the compiled length of 17 in two bytes, low byte first.
    EXPECT_EQ(Bytes(r.begin() + 1, r.begin() + 4), (Bytes{10, 17, 0}));
    // After the first byte come two runs of eight. The query's pair 0x0F, 0xF0 lands two bytes
    // into the first run and 0x12, 0x34 two bytes into the second, matching its condition on bytes
    // 2-3.
    EXPECT_EQ(Bytes(r.begin() + 4, r.end()),
              (Bytes{0x14, 0, 0, 0x0F, 0xF0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0}));
    // What cannot be compiled never reaches the board.
    const Bytes far = {0, 2, 10, 1, 0, 1, 0, 0xAA, 0xBB, 0};
    m.board.requests.clear();
    EXPECT_EQ(m.model.SetQuery(std::uint32_t(far.size()), far.data()), 0);
    EXPECT_TRUE(m.board.requests.empty());
}

TEST(C3xTraceModel, AQueryThatLostConditionsIsNeverPassedOnAsExact) {
    Model m;
    ASSERT_EQ(m.model.Init(), 1u);
    // Bytes 2-3 compile; the condition on bytes 10-11 lies beyond what the board compares.
    const Bytes partial = {0, 2, 2, 1, 0, 1, 0, 0x12, 0x34, 2, 10, 1, 0, 1, 0, 0x56, 0x78, 0};
    const Bytes whole = {0, 2, 2, 1, 0, 1, 0, 0x12, 0x34, 0};
    struct Case {
        const Bytes* query;
        std::uint8_t board;
        std::uint16_t passed;
    };
    // Only the answer 4 is lowered, to 3, and only when a condition was dropped. Weaker answers
    // pass unchanged, and so does a 4 for a query that reached the board whole.
    const Case cases[] = {
        {&partial, 4, 3}, // exact for what it saw: only a candidate for the whole query
        {&partial, 3, 3}, {&partial, 1, 1}, {&whole, 4, 4}, {&whole, 3, 3},
    };
    for (const Case& c : cases) {
        m.board.queryAnswer = c.board;
        EXPECT_EQ(m.model.SetQuery(std::uint32_t(c.query->size()), c.query->data()), c.passed)
            << (c.query == &partial ? "partial " : "whole ") << int(c.board);
    }
}

} // namespace
