// The batched block write of the TMS320C3x emulation layer against recorded requests: a scan path that
// keeps scan memory and reports what its translates write, and a link that records what is sent.

#include "C3xEmulationLayer.h"
#include "C3xScanLayout.h"

#include "core/OrvCom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A C31 as far as the start needs it; every scan recorded as "DR out 1874 @1536".
struct RecordingPath : C3xScanPath {
    // Addresses are indexes of 16-bit words, so a 32-bit value takes two entries.
    std::vector<std::uint16_t> memory = std::vector<std::uint16_t>(25000, 0);
    std::vector<std::string> requests;
    // While the layer collects, each translate also reports a write into this many further words.
    int extraWords = 0;
    // One past the highest scan-memory word a transfer wrote.
    std::uint32_t highest = 0;

    // Stores the low half at the lower address: 0x200001 becomes 0x0001 followed by 0x0020.
    void put32(std::uint32_t address, std::uint32_t value) {
        memory[address] = std::uint16_t(value);
        memory[address + 1] = std::uint16_t(value >> 16);
    }
    int open(std::uint16_t, std::uint32_t& handle) override {
        handle = 0;
        return 0;
    }
    int close(std::uint32_t) override { return 0; }
    int allocate(std::uint32_t, std::uint32_t& base) override {
        base = 0;
        return 0;
    }
    // Logs the request and moves no real bits. Just two captures deliver data, an instruction
    // capture and a 23-bit data capture, with fixed values; other captures leave the memory as it
    // was.
    int scan(bool ir, bool capture, std::uint32_t bits, std::uint32_t address, int) override {
        requests.push_back(std::string(ir ? "IR" : "DR") + (capture ? " in " : " out ") +
                           std::to_string(bits) + " @" + std::to_string(address));
        if (capture && ir)
            put32(address, 0x200001);
        else if (capture && bits == 23)
            put32(address, 0x180000);
        return 0;
    }
    int execute(int kind, std::uint32_t length, int) override {
        requests.push_back("run " + std::to_string(kind) + " " + std::to_string(length));
        return 0;
    }
    int setState(int) override { return 0; }
    int readState(int, std::uint16_t& observed) override {
        observed = 2;
        return 0;
    }
    int status(std::uint16_t& word) override {
        word = 0x10;
        return 0;
    }
    int stop() override { return 0; }
    int resetController() override { return 0; }
    int readCounter(std::uint32_t& raw) override {
        raw = ~0u;
        return 0;
    }
    int enableEvents() override { return 0; }
    int readRevision(std::uint16_t& revision) override {
        revision = 3;
        return 0;
    }
    int translate(std::uint32_t count, std::uint32_t from, std::uint32_t to, std::uint32_t fromList,
                  std::uint32_t toList) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            // The base is a word address and the list entry a bit offset, so the sum is an
            // absolute bit number: word 100 with offset 5 is bit 1605, found again as word 1605 /
            // 16 = 100, bit 5.
            const std::uint32_t source = from * 16 + memory[fromList + i];
            const std::uint32_t target = to * 16 + memory[toList + i];
            const bool bit = memory[source / 16] >> (source % 16) & 1;
            // Clears the target bit before setting it, so the other 15 bits of the word survive.
            memory[target / 16] =
                std::uint16_t((memory[target / 16] & ~(1u << (target % 16))) | (bit << (target % 16)));
            // The callback receives the absolute bit number, not the word address.
            if (onWritten)
                onWritten(target);
        }
        // Reports the first bit of further words without changing them. The same words are
        // reported on each call, so repeated translates do not add new ones.
        for (int k = 0; k < extraWords && onWritten; ++k)
            onWritten((c3xmem::WORK_IMAGE + 2 + std::uint32_t(k)) * 16);
        return 0;
    }
    int memoryWrite(std::uint32_t bytes, int, const void* host, std::uint32_t address) override {
        // The length is in bytes and the memory in words, hence the halving.
        highest = std::max(highest, address + bytes / 2);
        std::memcpy(&memory[address], host, bytes);
        return 0;
    }
    int memoryRead(std::uint32_t bytes, int, void* host, std::uint32_t address) override {
        std::memcpy(host, &memory[address], bytes);
        return 0;
    }
    int memoryFill(std::uint32_t bytes, int elementSize, const void* host, std::uint32_t address) override {
        // Repeats one element through the area; an element of 4 bytes advances two words per copy.
        for (std::uint32_t i = 0; i < bytes / 2; i += std::uint32_t(elementSize / 2))
            std::memcpy(&memory[address + i], host, std::size_t(elementSize));
        return 0;
    }
    int scansOf(const std::string& request) const {
        return int(std::count(requests.begin(), requests.end(), request));
    }
};

// Keeps each tx call as an entry of its own, so a test can check how the data was split into
// transfers. A read is answered in full with zeros and just counted.
struct RecordingLink : OrvCom {
    std::vector<std::vector<std::uint8_t>> sent;
    int received = 0;
    int IsOpened() override { return 1; }
    int tx(int count, const unsigned char* bytes) override {
        sent.emplace_back(bytes, bytes + count);
        return count;
    }
    int rx(int size, unsigned char* buffer) override {
        received += size;
        std::fill(buffer, buffer + size, 0);
        return size;
    }
};

struct Batch : ::testing::Test {
    RecordingPath path;
    RecordingLink link;
    // Built from path, so path has to be declared above it.
    C3xEmulationLayer emu{path};

    void SetUp() override {
        emu.setBatchLink(&link);
        ASSERT_EQ(emu.start(0x240, 0, 0, {}, 0), 0);
        ASSERT_EQ(emu.model(), 4);
        // Drops the requests made by the start, so that the tests count their own scans only.
        path.requests.clear();
    }
    // Taking the words by value gives the request a writable buffer that lives until the call
    // returns. The length is in bits, so seven words are 224.
    int write(std::uint32_t address, std::vector<std::uint32_t> words, int op = EMUOP_BLOCK_WRITE) {
        TargetCommand r;
        r.address = address;
        r.bitLength = 32 * std::uint32_t(words.size());
        r.data = words.data();
        return emu.call(op, &r);
    }
};

// Lays the values out low byte first, so 100 becomes 0x64, 0x00.
std::vector<std::uint8_t> u16s(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v : values) {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    return bytes;
}

// Bits [first, first + count) of the listed image words 100-102 and 104-108, sent in that order.
std::uint64_t bitsOfListed(const std::vector<std::uint8_t>& values, std::uint32_t first,
                           std::uint32_t count) {
    // Entry k names the image word whose value lies at bytes 2k and 2k + 1 of the sent data. Bit
    // 1621 is bit 5 of word 101, so it is read from byte 2. Bits of unlisted words, such as word
    // 103, read as 0.
    static const std::uint32_t WORDS[8] = {100, 101, 102, 104, 105, 106, 107, 108};
    std::uint64_t out = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t bit = first + i;
        for (int k = 0; k < 8; ++k)
            if (WORDS[k] == bit / 16 && (values[2 * k + (bit % 16) / 8] >> (bit % 8) & 1))
                out |= std::uint64_t(1) << i;
    }
    return out;
}

TEST_F(Batch, SevenWordsMoveOneWordThenABatchAndTheChangedWordsOfTwoPairs) {
    // Seven is odd, so the first word goes alone to 0x809800 and the pairs start at 0x809801,
    // 0x809803 and 0x809805.
    ASSERT_EQ(write(0x809800, {1, 2, 3, 4, 5, 6, 7}), 0);

    // The single word scans; the three pairs go to the box, the first as the batch.
    EXPECT_EQ(path.scansOf("DR out 1874 @1536"), 1);
    EXPECT_EQ(path.requests.back(), "DR out 1874 @1280") << "the saved chain goes back";
    // The four transfers are the batch with the first pair, the changed words of the second and
    // third pairs, and a closing byte.
    ASSERT_EQ(link.sent.size(), 4u);
    const std::vector<std::uint8_t>& batch = link.sent[0];
    // Rounds up to whole words: 1874 bits need 118.
    const std::uint32_t imageWords = (1874 + 15) / 16;
    std::vector<std::uint8_t> head{0x09, 0x02, 0x02};
    for (auto b : u16s({8 + 1, imageWords + 4, 0xFFFF, 0x0002}))
        head.push_back(b);
    head.insert(head.end(), {0x00, 0x03, 0x52, 0x07});
    // The head is 15 bytes, the image 236 and the tail 24, which makes 275.
    ASSERT_EQ(batch.size(), head.size() + 2 * imageWords + 3 + 2 + 16 + 3);
    EXPECT_EQ(std::vector<std::uint8_t>(batch.begin(), batch.begin() + std::ptrdiff_t(head.size())), head);
    // The tail carries the number of changed words and then their indexes, which fix the order of
    // the values in the later transfers.
    std::vector<std::uint8_t> tail{0x03, 0x00, 0x00};
    for (auto b : u16s({8, 100, 101, 102, 104, 105, 106, 107, 108}))
        tail.push_back(b);
    tail.insert(tail.end(), {0x00, 0x02, 0x00});
    EXPECT_EQ(std::vector<std::uint8_t>(batch.end() - std::ptrdiff_t(tail.size()), batch.end()), tail);

    // The image carries the first pair; the later steps only their changed words, in list order.
    const std::uint8_t* image = batch.data() + head.size();
    // The batch holds the full image, so the same eight words are picked out to let one decoder
    // serve all three pairs.
    std::vector<std::uint8_t> firstListed;
    for (std::uint32_t w : {100, 101, 102, 104, 105, 106, 107, 108})
        firstListed.insert(firstListed.end(), image + 2 * w, image + 2 * w + 2);
    const std::uint32_t address = c3x::ADDRESS_AT, data = c3x::DATA_AT;
    const std::uint32_t base = 1584; // the C31's packet, 16-bit aligned: word 99
    auto decode = [&](const std::vector<std::uint8_t>& values, std::uint32_t at, std::uint32_t bits) {
        return bitsOfListed(values, base + at, bits);
    };
    EXPECT_EQ(decode(firstListed, address, 32), 0x809801u);
    // The first word of a pair sits in the low half of the 64 data bits and the second in the high
    // half.
    EXPECT_EQ(decode(firstListed, data, 64), 2u | std::uint64_t(3) << 32);
    // Eight words of two bytes with no header; their positions were given in the batch.
    ASSERT_EQ(link.sent[1].size(), 16u);
    EXPECT_EQ(decode(link.sent[1], address, 32), 0x809803u);
    EXPECT_EQ(decode(link.sent[1], data, 64), 4u | std::uint64_t(5) << 32);
    EXPECT_EQ(decode(link.sent[2], address, 32), 0x809805u);
    EXPECT_EQ(decode(link.sent[2], data, 64), 6u | std::uint64_t(7) << 32);
    EXPECT_EQ(link.sent[3], std::vector<std::uint8_t>{0x0F});
    // One byte is read back for the whole batch, not one per pair.
    EXPECT_EQ(link.received, 1);
}

TEST_F(Batch, WithoutALinkOrForShortBlocksAndFillsEveryPairScans) {
    // The counts in this test add up because the requests are not cleared: two pairs, then three
    // pairs of the fill, then one word and three pairs give 2, 5 and 9.
    ASSERT_EQ(write(0x809800, {1, 2, 3, 4}), 0);
    EXPECT_EQ(path.scansOf("DR out 1874 @1536"), 2) << "four words are not batched";
    ASSERT_EQ(write(0x809800, {9, 0, 0, 0, 0, 0}, EMUOP_BLOCK_FILL), 0);
    EXPECT_EQ(path.scansOf("DR out 1874 @1536"), 5) << "nor is a fill";
    EXPECT_TRUE(link.sent.empty());

    emu.setBatchLink(nullptr);
    // The same seven words are batched when a link is set, so here the missing link alone decides.
    ASSERT_EQ(write(0x809800, {1, 2, 3, 4, 5, 6, 7}), 0);
    EXPECT_EQ(path.scansOf("DR out 1874 @1536"), 9);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(Batch, ALongBlockMovesThroughTheTransferBufferInChunks) {
    emu.setBatchLink(nullptr);
    std::vector<std::uint32_t> words(3001, 0x12345678);
    ASSERT_EQ(write(0x809000, words), 0);
    // The highest mark is one past the last word written, so being equal to the size is still
    // inside.
    EXPECT_LE(path.highest, c3xmem::WORDS) << "inside the layer's scan memory";
    EXPECT_EQ(path.scansOf("DR out 1874 @1536"), 1 + 1500) << "one odd word, then pairs";
}

TEST_F(Batch, MoreThanTwentyChangedWordsFallBackToScans) {
    const struct {
        int extra;
        bool batched;
    } rows[] = {{12, true}, {13, false}};
    // The pairs change eight words themselves, so 12 extra make 20 and still go as a batch, while
    // 13 make 21 and all three pairs are scanned.
    for (const auto& row : rows) {
        path.extraWords = row.extra;
        // The path and the link are shared by both rows, so their records have to be emptied for
        // each.
        path.requests.clear();
        link.sent.clear();
        ASSERT_EQ(write(0x809800, {1, 2, 3, 4, 5, 6}), 0);
        EXPECT_EQ(path.scansOf("DR out 1874 @1536"), row.batched ? 0 : 3) << row.extra;
        EXPECT_EQ(link.sent.size(), row.batched ? 4u : 0u) << row.extra;
    }
}

} // namespace
