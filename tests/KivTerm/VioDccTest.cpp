// The DCC channel of the Linux style: words from the target printed on its terminal, input queued with
// the vio command going the other way, and the orvprint service beside it.

#include "VioTestSupport.h"

#include "core/LittleEndian.h"

#include <algorithm>

namespace {

// Packs the values as four little-endian bytes each, in the order the target's DCC words are
// queued. 0x44434241 becomes 41 42 43 44, so the lowest byte is the first character shown: "ABCD".
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::size_t at = 0;
    for (std::uint32_t v : values) {
        putLe32(bytes.data() + at, static_cast<std::int32_t>(v));
        at += 4;
    }
    return bytes;
}

// The reverse of words. Bytes left over after the last full word are ignored, so 10 bytes give two
// words.
std::vector<std::uint32_t> wordsOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
        out.push_back(static_cast<std::uint32_t>(getLe32(bytes.data() + at)));
    return out;
}

constexpr std::uint32_t running = 0x02;
constexpr std::uint32_t stopped = 0x80;
// Header of a console block with one character: the upper half 0xA558 marks the block, the lower
// half is its length in bytes.
constexpr std::uint32_t charHeader = 0xA5580001;

class VioDcc : public VioFixture {
protected:
    // A failed ASSERT here keeps the test body from running, so no case goes on in the wrong
    // style.
    void SetUp() override {
        VioFixture::SetUp();
        ASSERT_EQ(run("enable linuxdcc"), nullptr);
        ASSERT_EQ(vio.style(), OrvVio::Style::LinuxDCC);
    }
    void queue(const std::vector<std::uint8_t>& bytes) {
        module.script->QueueTargetBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    bool drained() {
        return eventually([&] { return module.script->TargetChunksLeft() == 0; });
    }
    // Waits until count words are there but returns all that have come, which may be more, or
    // fewer if the wait runs out. The words are taken out of the script, so a caller that polls
    // must collect them itself; a count of 0 takes what is there.
    std::vector<std::uint32_t> hostWords(std::size_t count) {
        std::vector<std::uint8_t> bytes;
        eventually([&] { return module.script->HostByteCount() >= count * 4; });
        bytes.resize(module.script->HostByteCount());
        bytes.resize(module.script->TakeHostBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        return wordsOf(bytes);
    }
};

// What the terminal shows for the words the target writes; every case ends with the word 'Z', so a
// case is complete when the Z is shown.
TEST_F(VioDcc, TargetWordsAndBlocksArePrinted) {
    struct Case {
        const char* name;
        // Each inner vector is queued as a chunk of its own, which lets a case split one block
        // over two reads.
        std::vector<std::vector<std::uint8_t>> reads;
        const char* shown;
    };
    // Worked through for "block with NULs": the length is 5, the bytes are 00 61 00 62 63, the two
    // NULs are not shown and "abc" remains. In "several in one read" a plain word, a block of two
    // and another plain word follow each other, so the end of the block must be found from its
    // length.
    const std::vector<Case> cases = {
        {"four characters", {words({0x44434241})}, "ABCD"},
        {"top byte zero", {words({0x00434241})}, "ABC"},
        {"line feed", {words({10})}, "\n"},
        {"zero word", {words({0})}, ""},
        {"console block of five", {words({0xA5580005, 0x6C6C6568, 0x0000006F})}, "hello"},
        {"block with NULs", {words({0xA5580005, 0x62006100, 0x00000063})}, "abc"},
        {"block across reads", {words({0xA5580006, 0x64636261}), words({0x00006665})}, "abcdef"},
        {"ethernet while the relay is down", {words({0xA55A0006, 0x72636573, 0x00007465})}, ""},
        {"several in one read", {words({0x41, 0xA5580002, 0x00004342, 0x44})}, "ABCD"},
    };
    status(running);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The DCC thread writes to the same text, hence the lock. Clearing is in order here
            // because the case before has already waited for its Z.
            std::lock_guard guard(terminal.mutex);
            terminal.shown.clear();
        }
        for (const auto& read : c.reads)
            queue(read);
        // Where nothing is to be shown, the Z alone proves that the words before it were consumed.
        queue(words({'Z'}));
        EXPECT_TRUE(eventually([&] { return terminal.text() == std::string(c.shown) + "Z"; }))
            << terminal.text();
    }
}

TEST_F(VioDcc, ReadsAreCounted) {
    EXPECT_EQ(run("stat clear"), nullptr);
    status(running);
    queue(words({0x41}));
    queue(words({0xA5580005, 0x6C6C6568, 0x0000006F}));
    // The reads happen on the DCC thread, so the counters are compared only once both texts are
    // out. The reads are 4 and 12 bytes, 16 together, and only the first is a single word.
    ASSERT_TRUE(eventually([&] { return terminal.text() == "Ahello"; }));
    EXPECT_EQ(vio.counter(OrvVio::dccReads), 2);
    EXPECT_EQ(vio.counter(OrvVio::dccReadBytes), 16);
    EXPECT_EQ(vio.counter(OrvVio::dccReadsOneWord), 1);
    // How often the thread polls in vain depends on timing, so there is only a lower bound.
    EXPECT_GT(vio.counter(OrvVio::dccReadsEmpty), 0);
    EXPECT_EQ(vio.counter(OrvVio::dccReadPackets), 0) << "no relay is up";
}

TEST_F(VioDcc, QueuedInputWaitsForARunningCpuAndGoesOneCharacterAtATime) {
    status(stopped);
    EXPECT_EQ(run("input add ls\\n"), nullptr);
    // That nothing is sent cannot be waited for; the pause gives the thread time to send something
    // if it were going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(module.script->HostByteCount(), 0u) << "nothing goes while the CPU is stopped";
    EXPECT_EQ(vio.pendingInput(), "ls\n");
    status(running);
    // The first character ever sent carries the header, the target has sent none so far.
    EXPECT_EQ(hostWords(4), (std::vector<std::uint32_t>{charHeader, 'l', 's', '\n'}));
    EXPECT_EQ(vio.pendingInput(), "");
}

TEST_F(VioDcc, TargetThatUsesHeadersGetsEveryCharacterInBlockForm) {
    status(running);
    // A block from the target, here '>' with its header, is what turns on the header form. The
    // test waits for the '>' so that this has happened before any input is queued.
    queue(words({0xA5580001, 0x3E}));
    ASSERT_TRUE(eventually([&] { return terminal.text() == ">"; }));
    EXPECT_EQ(run("input add \"a b\""), nullptr);
    // The silent target also gets XON and XOFF now and then; they are not the input.
    std::vector<std::uint32_t> input;
    // The condition collects words on each round, since hostWords removes them. Its result is not
    // needed: if the 'b' never comes, the comparison at the end fails.
    eventually([&] {
        for (std::uint32_t word : hostWords(0))
            input.push_back(word);
        // Words go in pairs: a header read last has its character still to come.
        return std::find(input.begin(), input.end(), std::uint32_t{'b'}) != input.end() &&
               input.size() % 2 == 0;
    });
    // Walks over header and character pairs. After an erase i stays, because the next pair has
    // moved to the same place: {header, 0x11, header, 'a'} loses its first pair and 'a' is then
    // looked at with i still 0.
    for (std::size_t i = 0; i + 1 < input.size();)
        if (input[i] == charHeader && (input[i + 1] == 0x11 || input[i + 1] == 0x13))
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(i),
                        input.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        else
            i += 2;
    EXPECT_EQ(input, (std::vector<std::uint32_t>{charHeader, 'a', charHeader, ' ', charHeader, 'b'}));
}

TEST_F(VioDcc, CharactersAboveSevenBitsAreSignExtended) {
    status(running);
    EXPECT_EQ(run("input add \\xE9"), nullptr);
    // 0xE9 as a signed character is -23, which widened to 32 bits is 0xFFFFFFE9.
    EXPECT_EQ(hostWords(2), (std::vector<std::uint32_t>{charHeader, 0xFFFFFFE9}));
}

TEST_F(VioDcc, SilentTargetThatUsesHeadersGetsXonXoffBeforeQueuedInput) {
    status(running);
    queue(words({0xA5580001, 0x3E}));
    ASSERT_TRUE(eventually([&] { return terminal.text() == ">"; }));
    const auto sent = hostWords(4);
    ASSERT_GE(sent.size(), 4u);
    // Only the first two pairs are compared, as hostWords may return more than the four words
    // asked for.
    EXPECT_EQ(std::vector<std::uint32_t>(sent.begin(), sent.begin() + 4),
              (std::vector<std::uint32_t>{charHeader, 0x11, charHeader, 0x13}));
}

TEST_F(VioDcc, AWriteThatMovesNothingIsRetriedWithTheLengthNegated) {
    status(stopped);
    // Set while the CPU is stopped, so the limit is in place before the first word goes out.
    module.script->LimitWrites(2, 0);
    EXPECT_EQ(run("input add x"), nullptr);
    status(running);
    EXPECT_EQ(hostWords(2), (std::vector<std::uint32_t>{charHeader, 'x'}));
    EXPECT_GE(module.script->NegatedWrites(), 1);
}

TEST_F(VioDcc, TermStopsTheThreadInAnyStyle) {
    EXPECT_TRUE(vio.dccThreadRunning());
    EXPECT_EQ(run("disable"), nullptr);
    EXPECT_TRUE(vio.dccThreadRunning()) << "the thread stays while the style changes";
    const auto start = std::chrono::steady_clock::now();
    vio.Term();
    EXPECT_FALSE(vio.dccThreadRunning());
    // The bound makes a Term that sits out a long wait fail, even if the thread does end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

class VioOrvPrint : public VioFixture {};

TEST_F(VioOrvPrint, PrintsTheTextAtR0AndReturns) {
    symbols.code = {{"orvprint", 0x300}};
    ASSERT_EQ(run("enable orvprint"), nullptr);
    struct Case {
        std::string text;
        std::int32_t result;
    };
    // The last text ends in "end" after 300 other characters, so a text cut short on the way would
    // show.
    const std::vector<Case> cases = {
        {"", ORV_VIO_RETURN},
        {"short", ORV_VIO_RETURN},
        {std::string(300, 'x') + "end", ORV_VIO_RETURN},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard guard(terminal.mutex);
            terminal.shown.clear();
        }
        putText(0x4000, c.text);
        setRegisters(0x4000);
        EXPECT_EQ(vio.HandleStop(0x300), c.result);
        EXPECT_EQ(terminal.text(), c.text);
    }
    // R0 gives the address and the memory there the text, and each has its own result: -2 when the
    // text cannot be read, -1 when R0 cannot.
    module.script->FailMemory(0x4000, 0x4001);
    EXPECT_EQ(vio.HandleStop(0x300), -2);
    module.script->FailRegister(0);
    EXPECT_EQ(vio.HandleStop(0x300), -1);
}

} // namespace
