// The boot loader client against the simulated unit in-process, on a clock that moves only when the
// client sleeps: wake-up bytes, LOAD frames byte for byte, the unit's faults and the questions they raise.

#include "diag/Sondrel/legacy/LegacyProgrammer.h"
#include "diag/Sondrel/legacy/LegacyImageFile.h"

#include "LegacyUnit.h"
#include "StepClock.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

using sondrel::LegacyProgrammer;

namespace {

// What the client says, and the answers to its questions (2, give up, once they run out).
struct Listener {
    std::vector<std::pair<int, std::string>> lines;
    // Consumed from the front, one for each question, so a test lists its answers in the order the
    // questions are expected.
    std::deque<int> answers;

    // Static so that it can be handed over as a plain function pointer; the cookie brings back the
    // Listener. Level 4 is a question and takes an answer from the queue, while texts of other
    // levels are recorded and leave the queue alone.
    static std::int32_t callback(void* cookie, int level, const char* text) {
        auto* self = static_cast<Listener*>(cookie);
        self->lines.emplace_back(level, text);
        if (level != 4 || self->answers.empty())
            return 2;
        const int answer = self->answers.front();
        self->answers.pop_front();
        return answer;
    }
    std::vector<std::string> at(int level) const {
        std::vector<std::string> texts;
        for (const auto& [l, text] : lines)
            if (l == level)
                texts.push_back(text);
        return texts;
    }
    // Level and whole text must both match, so a line that merely contains the text does not
    // count.
    bool said(int level, const std::string& text) const {
        for (const auto& line : lines)
            if (line == std::pair(level, text))
                return true;
        return false;
    }
};

std::string bytes(const std::vector<unsigned char>& chunk) {
    // Built from the iterator range, not from a C string, so zero bytes inside a frame survive the
    // comparison.
    return std::string(chunk.begin(), chunk.end());
}

// Byte i is i * 7 + 1 modulo 256: 1, 8, 15 and so on. Neighbouring bytes differ, and the pattern
// repeats after 256 bytes.
std::vector<std::uint8_t> counting(std::size_t length) {
    std::vector<std::uint8_t> data(length);
    for (std::size_t i = 0; i < length; ++i)
        data[i] = std::uint8_t(i * 7 + 1);
    return data;
}

class LegacyProgrammerTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit.Open();
        // The first-contact flag is static and outlives a test. Resetting it here keeps the long
        // wake-up sequence out of the tests that count writes, whatever order they run in.
        LegacyProgrammer::setFirstContact(false);
    }
    // Everything the client wrote after the last BOOT, as one text.
    std::string sentSince(std::size_t chunk) {
        // The argument is a count of chunks taken earlier from transmitted().size(). Writes from
        // that index on are joined, so the BOOT that opens a load is part of the text and the
        // borders between writes are lost.
        std::string text;
        const auto all = unit.transmitted();
        for (std::size_t i = chunk; i < all.size(); ++i)
            text += bytes(all[i]);
        return text;
    }

    // The declaration order matters: loader refers into unit, and programmer takes the address of
    // listener and uses clock, so each has to be constructed before its user and destroyed after
    // it.
    sim::LegacyUnit unit{"SPORT"};
    sim::LegacyLoader& loader = unit.enableLoader();
    StepClock clock;
    Listener listener;
    LegacyProgrammer programmer{&listener, &Listener::callback, clock};
};

TEST_F(LegacyProgrammerTest, FirstContactSendsTheWakeUpSequenceThenOnlyBoot) {
    LegacyProgrammer::setFirstContact(true);
    // With two BOOTs ignored, the third is the first to be answered. That gives four wake-up
    // writes and three BOOTs, seven chunks in all.
    loader.ignoreBoots(2); // the wake-up's own BOOT and the one after it
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    const auto chunks = unit.transmitted();
    // The length 6 is given explicitly because the sequence holds a zero byte, at which a plain C
    // string would end.
    const std::vector<std::string> expected = {std::string("\x3F\x01\x00\xF0\x10\xFF", 6),
                                               "\r?01EE00\r",
                                               "\n\n\n",
                                               "\r\r\r",
                                               "BOOT\r\n",
                                               "BOOT\r\n",
                                               "BOOT\r\n"};
    ASSERT_EQ(chunks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(bytes(chunks[i]), expected[i]) << i;
    EXPECT_FALSE(LegacyProgrammer::firstContact());
    // Two SENDING BOOT lines stand against three BOOTs on the wire: the one inside the wake-up is
    // sent without a message.
    EXPECT_EQ(listener.at(1),
              (std::vector<std::string>{"LOOKING FOR EMULATOR", "SENDING BOOT", "WAITING FOR RESPONSE",
                                        "SENDING BOOT", "WAITING FOR RESPONSE", "RESPONSE RECEIVED"}));
    EXPECT_EQ(listener.at(2), std::vector<std::string>{"EMULATOR FOUND"});
}

TEST_F(LegacyProgrammerTest, AnUnansweredBootIsRetriedOnlyWhenTheCallbackSaysSo) {
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    // Both BOOTs of this syncLoader call go unanswered. The queued 1 grants the second try, then
    // the empty queue answers 2 and the call returns 1. The next syncLoader finds the ignore count
    // used up and succeeds.
    loader.ignoreBoots(2);
    listener.answers = {1};
    EXPECT_EQ(programmer.syncLoader(), 1);
    // One retry asked for and granted, then the question again, answered 2.
    EXPECT_EQ(listener.at(4), (std::vector<std::string>{"CANNOT SYNCHRONIZE WITH EMULATOR",
                                                        "CANNOT SYNCHRONIZE WITH EMULATOR"}));
    EXPECT_EQ(loader.boots(), 2 + 2) << "two in the wake-up, two unanswered";
    EXPECT_EQ(programmer.syncLoader(), 0);

    // The default callback never retries.
    LegacyProgrammer quiet(nullptr, nullptr, clock);
    // With a null callback and a unit that never answers, InitProtocol returns 2 and does not keep
    // the link, so link() is null afterwards.
    unit.setSilent(true);
    EXPECT_EQ(quiet.InitProtocol(&unit), 2);
    EXPECT_EQ(quiet.link(), nullptr);
}

TEST_F(LegacyProgrammerTest, LoadFramesAreSplitAtSixteenKilobytes) {
    // The control word goes out in full on the last frame only; earlier frames lose the 0x1200
    // part and carry 0x03. For example, 40000 bytes make two frames of 16384 and one of 7232. A
    // length of zero still produces one frame.
    const struct {
        std::uint32_t length;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> loads; // length, control
    } cases[] = {
        {0, {{0, 0x1203}}},
        {16384, {{16384, 0x1203}}},
        {16385, {{16384, 0x03}, {1, 0x1203}}},
        {40000, {{16384, 0x03}, {16384, 0x03}, {7232, 0x1203}}},
    };
    for (const auto& c : cases) {
        // A new unit for each case keeps loads() free of frames from the case before, so the
        // indices below start at zero.
        sim::LegacyUnit fresh{"SPORT"};
        fresh.Open();
        sim::LegacyLoader& unitLoader = fresh.enableLoader();
        LegacyProgrammer client(&listener, &Listener::callback, clock);
        ASSERT_EQ(client.InitProtocol(&fresh), 0);
        const auto data = counting(c.length);
        ASSERT_EQ(client.legacyLoadBlocks(0x8000, c.length, 0x1203, data.data()), 0) << c.length;
        ASSERT_EQ(unitLoader.loads().size(), c.loads.size()) << c.length;
        // Each frame has to start where the previous one ended: for 40000 bytes the addresses are
        // 0x8000, 0xC000 and 0x10000.
        std::uint32_t address = 0x8000;
        for (std::size_t i = 0; i < c.loads.size(); ++i) {
            const auto& load = unitLoader.loads()[i];
            EXPECT_EQ(load.address, address);
            EXPECT_EQ(load.length, c.loads[i].first);
            EXPECT_EQ(load.control, c.loads[i].second);
            EXPECT_TRUE(load.sumOk);
            address += load.length;
        }
    }
}

TEST_F(LegacyProgrammerTest, LoadFrameBytes) {
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    const std::size_t before = unit.transmitted().size();
    ASSERT_EQ(programmer.legacyLoadBlocks(0x12AB, 0, 1, nullptr), 0);
    // The frame is LOAD, then address, length and control as eight upper-case hexadecimal digits
    // each, then the data and two sum bytes. The sum is zero here although the header is not,
    // since it covers the data alone.
    EXPECT_EQ(sentSince(before), "BOOT\r\nLOAD000012AB0000000000000001" + std::string(2, '\0'));
    EXPECT_TRUE(listener.said(2, "LOAD(ADDR=000012ab, LEN=00000000, CTRL=00000001, BUF=[], SUM=0000)"));

    const std::uint8_t data[] = {0xFF, 0x01, 0x80};
    const std::size_t next = unit.transmitted().size();
    ASSERT_EQ(programmer.legacyLoadBlocks(0xFFFF0000, 3, 3, data), 0);
    // FF + 01 + 80 gives 0x0180, sent low byte first as 80 01. The message below prints the same
    // sum in reading order, with just the first and last data byte.
    EXPECT_EQ(sentSince(next), "BOOT\r\nLOADFFFF00000000000300000003\xFF\x01\x80\x80\x01");
    EXPECT_TRUE(
        listener.said(2, "LOAD(ADDR=ffff0000, LEN=00000003, CTRL=00000003, BUF=[ff ... 80], SUM=0180)"));
    EXPECT_TRUE(listener.said(2, "BLOCK PROGRAMMED OK"));
}

// A QVT unit of loader generation 2 on the parallel port acknowledges each 2048-byte piece.
class SplitLoadTest : public LegacyProgrammerTest {
protected:
    // The base class has to open the unit first, and the loader's answer must be set before
    // getEmulatorInfo, because that answer together with the link's name is what turns split() on.
    void SetUp() override {
        LegacyProgrammerTest::SetUp();
        std::string info = "QVTNET LOADER";
        info.resize(37, ' ');
        info += "02 END";
        loader.setInfo(info);
        loader.setQvt(true);
        loader.setSplit(true);
        ASSERT_EQ(programmer.InitProtocol(&pport), 0);
        std::vector<std::uint8_t> answer(64);
        ASSERT_EQ(programmer.getEmulatorInfo(answer.data(), 64), int(info.size()));
        ASSERT_TRUE(programmer.split());
    }
    // The link object's name decides; the unit behind it is the same.
    struct NamedLink : sim::LegacyUnit {
        // The base class supplies the name PPORT and nothing else that the tests look at.
        // Transfers are forwarded to the wrapped unit, so its transmitted() and its loader see the
        // traffic. The wrapped unit belongs to the base fixture and outlives this link.
        explicit NamedLink(sim::LegacyUnit& unit) : LegacyUnit("PPORT"), to(unit) {}
        int tx(int count, const unsigned char* data) override { return to.tx(count, data); }
        int rx(int size, unsigned char* buffer) override { return to.rx(size, buffer); }
        int rxNoWait(int size, unsigned char* buffer) override { return to.rxNoWait(size, buffer); }
        sim::LegacyUnit& to;
    } pport{unit};
};

TEST_F(SplitLoadTest, PiecesOf2048AreAcknowledgedBeforeTheSum) {
    // Below 2048 data bytes the frame is not split: 28 header bytes, 2047 of data and 2 of sum
    // make 2077, written as 2048 and 29. From 2048 on, header, pieces and sum are separate writes,
    // so 5000 gives pieces of 2048, 2048 and 904.
    const struct {
        std::uint32_t length;
        std::vector<std::size_t> writes; // after BOOT
    } cases[] = {
        {2047, {2048, 28 + 2047 + 2 - 2048}}, // the whole frame, in the link's pieces
        {2048, {28, 2048, 2}},
        {5000, {28, 2048, 2048, 904, 2}},
    };
    for (const auto& c : cases) {
        const auto data = counting(c.length);
        const std::size_t before = unit.transmitted().size();
        ASSERT_EQ(programmer.legacyLoadBlocks(0, c.length, 1, data.data()), 0) << c.length;
        const auto all = unit.transmitted();
        std::vector<std::size_t> writes;
        // Starts one past the earlier count to skip the BOOT that precedes the frame.
        for (std::size_t i = before + 1; i < all.size(); ++i)
            writes.push_back(all[i].size());
        EXPECT_EQ(writes, c.writes) << c.length;
        EXPECT_TRUE(loader.loads().back().sumOk);
    }
}

TEST_F(SplitLoadTest, ABadSplitCodeResynchronisesAndSendsTheBlockAgain) {
    const auto data = counting(4096);
    // The 4096 bytes form two pieces. The first is acknowledged with '+', the second gets '-'
    // (0x2d), which raises the question. Answer 1 repeats the whole block from its header, not
    // just the refused piece.
    loader.queueSplitCode('+');
    loader.queueSplitCode('-');
    listener.answers = {1};
    ASSERT_EQ(programmer.legacyLoadBlocks(0x100, 4096, 1, data.data()), 0);
    EXPECT_EQ(listener.at(4), std::vector<std::string>{"INVALID BLOCK SPLIT CODE 0x2d RECEIVED"});
    // The abandoned attempt is not counted as a load, since the loader lists a frame only once it
    // is complete.
    ASSERT_EQ(loader.loads().size(), 1u);
    EXPECT_EQ(loader.loads()[0].data, data);

    // No code at all: reported as 0x00; the default answer gives up.
    loader.queueSplitCode('\0');
    EXPECT_EQ(programmer.legacyLoadBlocks(0x100, 4096, 1, data.data()), 1);
    EXPECT_EQ(listener.at(4).back(), "INVALID BLOCK SPLIT CODE 0x00 RECEIVED");
}

TEST_F(LegacyProgrammerTest, StatusCharactersDecideBetweenRetryRestartAndFailure) {
    // The answer 1 has two meanings. After codes 1 and 3 the same block is sent again, giving two
    // loads and result 0. After code 4, an unknown character or silence, the call returns 2
    // without resending and leaves the restart to its caller. Answer 2 gives result 1.
    const struct {
        std::string status;
        std::deque<int> answers;
        int result;
        std::string question;
        std::size_t loads;
    } cases[] = {
        {"1", {1}, 0, "CODE 1 RECEIVED", 2}, // resynchronised, the same block again
        {"3", {1}, 0, "CODE 3 RECEIVED", 2},
        {"2", {2}, 1, "CODE 2 RECEIVED", 1},
        {"4", {1}, 2, "CODE 4 RECEIVED", 1}, // the whole programming restarts
        {"5", {2}, 1, "CODE 5 RECEIVED", 1},
        {"X", {1}, 2, "INVALID RETURN CODE 0x58 RECEIVED", 1},
        {"X", {}, 1, "INVALID RETURN CODE 0x58 RECEIVED", 1},
        {"", {1}, 2, "RESPONSE NOT RECEIVED IN 20 SECONDS", 1},
        {"", {}, 1, "RESPONSE NOT RECEIVED IN 20 SECONDS", 1},
    };
    for (const auto& c : cases) {
        sim::LegacyUnit fresh{"SPORT"};
        fresh.Open();
        sim::LegacyLoader& unitLoader = fresh.enableLoader();
        // An empty status makes the loader stay silent after the frame, which leads to the
        // 20-second question.
        unitLoader.queueStatus(c.status);
        Listener heard;
        heard.answers = c.answers;
        // A clock for each case, so that the waiting time checked at the end does not include the
        // cases before it. The check is a lower bound because InitProtocol may have slept on the
        // same clock.
        StepClock steps;
        LegacyProgrammer client(&heard, &Listener::callback, steps);
        ASSERT_EQ(client.InitProtocol(&fresh), 0);
        const auto data = counting(10);
        EXPECT_EQ(client.legacyLoadBlocks(0x40, 10, 1, data.data()), c.result) << c.status;
        EXPECT_EQ(heard.at(4), std::vector<std::string>{c.question}) << c.status;
        EXPECT_EQ(unitLoader.loads().size(), c.loads) << c.status;
        if (c.status.empty()) {
            EXPECT_GE(steps.ms_, 20000) << "the full 20 seconds were waited";
        }
    }
}

TEST_F(LegacyProgrammerTest, DryRunSendsNoLoad) {
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    // The dry run still synchronises with the unit and reports the block as programmed; only the
    // LOAD frame is left out. The success message is therefore no proof that memory was written.
    programmer.setFlags(LegacyProgrammer::FlagDryRun);
    const auto data = counting(100);
    const std::size_t before = unit.transmitted().size();
    EXPECT_EQ(programmer.legacyLoadBlocks(0, 100, 1, data.data()), 0);
    EXPECT_EQ(sentSince(before), "BOOT\r\n");
    EXPECT_TRUE(loader.loads().empty());
    EXPECT_TRUE(listener.said(2, "BLOCK PROGRAMMED OK"));
}

TEST_F(LegacyProgrammerTest, JumpWaitsForTheRestartBanner) {
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    loader.setBanner("\r\nWEX51 V3.1\r\n");
    ASSERT_EQ(programmer.sendJump(1), 0);
    std::string raw;
    // Level 0 carries raw text from the unit, possibly in several pieces, so the pieces are joined
    // before comparing.
    for (const auto& [level, text] : listener.lines)
        if (level == 0)
            raw += text;
    EXPECT_EQ(raw, "\nWEX51 V3.1\n\n") << "carriage returns left out, a final line feed";
    EXPECT_TRUE(listener.said(2, "JUMP SENT"));
    EXPECT_TRUE(listener.said(2, " ** FLASH IS OK **\n"));

    // Silence and an unaccepted banner raise different questions. No answers are queued, so both
    // are answered 2 and sendJump returns 1.
    const struct {
        std::string banner;
        std::string question;
    } faults[] = {{"", "No response from emulator"},
                  {"QVT restarted", "Emulator is not responding correctly"}};
    for (const auto& f : faults) {
        loader.setBanner(f.banner);
        EXPECT_EQ(programmer.sendJump(1), 1);
        EXPECT_EQ(listener.at(4).back(), f.question);
    }
}

TEST_F(LegacyProgrammerTest, AQvtUnitAnswersItsFramedCheckAfterJump) {
    loader.setQvt(true);
    // An answer that cannot be recognised makes the client treat the unit as QVT. The banner is
    // empty on purpose: sendJump succeeds through the framed check and not through restart text.
    loader.setInfo("unrecognised");
    loader.setBanner("");
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    std::uint8_t info[64];
    ASSERT_EQ(programmer.getEmulatorInfo(info, sizeof info), 12);
    ASSERT_TRUE(programmer.qvtUnit());
    EXPECT_EQ(programmer.sendJump(1), 0);
    EXPECT_EQ(bytes(unit.transmitted().back()), std::string("\x3F\x01\x00\xA9\x57\xFF", 6));
    // The first answer begins with '#' but is brief, the second is longer but begins with '!';
    // both are refused.
    for (const std::string answer : {"#short", "!QVTNET FIRM 2.0"}) {
        loader.setQvtCheckAnswer(answer);
        EXPECT_EQ(programmer.sendJump(1), 1) << answer;
        EXPECT_EQ(listener.at(4).back(), "Emulator is not responding correctly");
    }
}

TEST_F(LegacyProgrammerTest, InfoAnswersClassifyTheUnit) {
    // Puts the version digits at offset 37 and then pads or cuts to the length. A length of 39
    // just holds both digits, while 38 cuts off the second.
    auto padded = [](std::string head, const char* version, std::size_t length) {
        head.resize(37, ' ');
        head += version;
        head.resize(length, '.');
        return head;
    };
    // The version is read as hexadecimal, so "1a" gives 0x1A. An answer that is too short or has
    // an unknown name falls back to version 3 and QVT. One programmer serves all the cases, so
    // each call has to replace the earlier classification.
    const struct {
        std::string info;
        int size;
        int stored;
        int version;
        bool qvt;
    } cases[] = {
        {padded("WEX51 LOADER", "04", 40), 64, 40, 4, false},
        {padded("QVTNET LOADER", "1a", 39), 64, 39, 0x1A, true},
        {padded("WEX51 LOADER", "04", 38), 64, 38, 3, true}, // too short to be recognised
        {padded("OTHER", "04", 45), 64, 45, 3, true},
        {padded("WEX51 LOADER", "04", 50), 44, 44, 4, false}, // cut at the buffer
        {padded("WEX51", "02", 48), 48, 48, 2, false},        // no room for the dump: none asked for
    };
    for (const auto& c : cases) {
        loader.setInfo(c.info);
        ASSERT_EQ(programmer.InitProtocol(&unit), 0);
        std::vector<std::uint8_t> buffer(std::size_t(c.size));
        EXPECT_EQ(programmer.getEmulatorInfo(buffer.data(), c.size), c.stored) << c.info;
        EXPECT_EQ(programmer.version(), c.version) << c.info;
        EXPECT_EQ(programmer.qvtUnit(), c.qvt) << c.info;
        EXPECT_FALSE(programmer.split()) << "only on the parallel port";
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.stored),
                  c.info.substr(0, std::size_t(c.stored)));
    }
}

TEST_F(LegacyProgrammerTest, TheOldWex51AddsSixteenBytesFromItsMonitor) {
    std::string info = "WEX51 OLD";
    info.resize(37, ' ');
    // Version 01 at offset 37 selects the extra step. The 48 bytes of the answer are followed by
    // the 16 read from 0x90 to 0x9f, which makes the expected 64.
    info += "01";
    info.resize(48, '.');
    loader.setInfo(info);
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    std::vector<std::uint8_t> buffer(100);
    ASSERT_EQ(programmer.getEmulatorInfo(buffer.data(), 100), 64);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(buffer[std::size_t(48 + k)], std::uint8_t(k * 0x11)) << k;
    // The order counts: JUMP leaves the loader, and only then are the two monitor commands sent.
    EXPECT_NE(loader.received().find("JUMP\r\n#p85\r\ndump 90 9f\r\n"), std::string::npos);
    EXPECT_TRUE(listener.said(1, "RESTORING CONFIG OF WEX51"));
    EXPECT_EQ(programmer.version(), 1);

    // The three dumps have no usable line, three values instead of sixteen, and sixteen values
    // whose last, "fg", is not hexadecimal. Each ends the whole call with -1, although the
    // identification itself was received.
    const struct {
        std::string dump;
        std::string error;
    } faults[] = {
        {"nothing here\r\n", "NO RESPONSE ON DUMP (OLD WEX51)"},
        {"0090   00-11-22\r\n", "TOO SHORT RESPONSE ON DUMP (OLD WEX51)"},
        {"0090   00-11-22-33-44-55-66-77-88-99-aa-bb-cc-dd-ee-fg \r\n",
         "INCORRECT RESPONSE ON DUMP (OLD WEX51)"},
    };
    for (const auto& f : faults) {
        loader.setDump(f.dump);
        EXPECT_EQ(programmer.getEmulatorInfo(buffer.data(), 100), -1) << f.dump;
        EXPECT_EQ(listener.at(5).back(), f.error);
    }
}

// Images for whole programming runs: the boot block in the middle of 0x1000..0x5FFF.
std::string writeProgrammerImage(const TempFolder& folder, const std::string& header,
                                 std::size_t imageBytes) {
    // The header text is filled up with zeros to HeaderSize, and image byte i is i * 13 modulo
    // 256. The number of bytes may be smaller than the range in the header, which is how a
    // truncated file is made. Each call overwrites unit.upg in the folder.
    std::string data = header;
    data.resize(sondrel::LegacyImageFile::HeaderSize, '\0');
    for (std::size_t i = 0; i < imageBytes; ++i)
        data.push_back(char((i * 13) & 0xFF));
    const std::string path = folder.file("unit.upg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
    return path;
}

TEST_F(LegacyProgrammerTest, ProgrammingSendsBootBlockFirstThenTheRestAndStarts) {
    TempFolder folder;
    sondrel::LegacyImageFile image;
    ASSERT_EQ(
        image.open(writeProgrammerImage(folder, "F=1 A=1000-8FFF B=3000-30FF ID=3010-3013", 0x8000).c_str()),
        0);
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    const std::uint8_t patch[] = {'S', 'N', '4', '2'};
    ASSERT_EQ(programmer.legacyProgram(image, patch, 4), 0);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> loads;
    for (const auto& load : loader.loads())
        loads.emplace_back(load.address, load.length, load.control);
    // The boot block at 0x3000 comes first, then the 0x2000 bytes below it, then the 0x5F00 above
    // it as 0x4000 and 0x1F00. Control 3 appears on the very last frame only.
    EXPECT_EQ(loads, (decltype(loads){
                         {0x3000, 0x100, 1}, {0x1000, 0x2000, 1}, {0x3100, 0x4000, 1}, {0x7100, 0x1F00, 3}}));
    // The identification patch went over the file's bytes; the rest came as the file holds it.
    for (std::uint32_t address = 0x1000; address <= 0x8FFF; ++address) {
        // Addresses 0x3010 to 0x3013 lie inside the boot block and must hold S, N, 4 and 2.
        // Elsewhere the byte follows from the offset in the file, so 0x1001 holds 13.
        const std::uint8_t expected = address >= 0x3010 && address <= 0x3013
                                          ? patch[address - 0x3010]
                                          : std::uint8_t(((address - 0x1000) * 13) & 0xFF);
        ASSERT_EQ(loader.memory().at(address), expected) << std::hex << address;
    }
    EXPECT_EQ(loader.inits(), 1);
    EXPECT_EQ(loader.jumps(), 1);
}

TEST_F(LegacyProgrammerTest, CodeFourRestartsTheWholeProgramming) {
    TempFolder folder;
    sondrel::LegacyImageFile image;
    ASSERT_EQ(
        image.open(writeProgrammerImage(folder, "F=1 A=1000-1FFF B=1000-10FF ID=1010-1013", 0x1000).c_str()),
        0);
    ASSERT_EQ(programmer.InitProtocol(&unit), 0);
    // Status 0 accepts the boot block, and 4 meets the block after it. Answer 1 then starts again
    // from the initialisation, so the loads are boot block, rest, boot block, rest.
    loader.queueStatus("0");
    loader.queueStatus("4");
    listener.answers = {1};
    ASSERT_EQ(programmer.legacyProgram(image, nullptr, 0), 0);
    EXPECT_TRUE(listener.said(2, "RETRY PROGRAMMING"));
    EXPECT_EQ(loader.inits(), 2);
    ASSERT_EQ(loader.loads().size(), 4u);
    EXPECT_EQ(loader.loads()[2].address, 0x1000u) << "the boot block again";
}

TEST_F(LegacyProgrammerTest, ProgrammingResultsNameTheStepThatFailed) {
    TempFolder folder;
    // The result tells the step: 4 for reading the boot block, 5 for a LOAD that was given up, 6
    // for reading a later block. The file with 0x800 bytes opens without complaint and its boot
    // block is sent; it fails only when the block after that is read. Case 5 raises a question and
    // no level 5 error, so the error list stays empty.
    const struct {
        std::string header;
        std::size_t bytes;
        std::string status; // the first LOAD's answer
        int result;
        std::string error;
    } cases[] = {
        {"F=1 A=1000-1FFF B=1000-10FF ID=1010-1013", 0x1000, "0", 0, ""},
        // Nothing beyond the boot block: programming ends after it, the unit is started.
        {"F=1 A=1000-10FF B=1000-11FF ID=1010-1013", 0x200, "0", 0, ""},
        {"F=1 A=1000-1FFF B=1000-50FF ID=1010-1013", 0x1000, "0", 4, "Cannot read BOOT BLOCK (code=-1)\n"},
        {"F=1 A=1000-1FFF B=1000-10FF ID=1010-1013", 0x1000, "5", 5, ""},
        {"F=1 A=1000-1FFF B=1000-10FF ID=1010-1013", 0x800, "0", 6, "Cannot read BLOCK (code=-3)\n"},
    };
    for (const auto& c : cases) {
        sim::LegacyUnit fresh{"SPORT"};
        fresh.Open();
        fresh.enableLoader().queueStatus(c.status);
        Listener heard;
        LegacyProgrammer client(&heard, &Listener::callback, clock);
        ASSERT_EQ(client.InitProtocol(&fresh), 0);
        sondrel::LegacyImageFile image;
        ASSERT_EQ(image.open(writeProgrammerImage(folder, c.header, c.bytes).c_str()), 0);
        EXPECT_EQ(client.legacyProgram(image, nullptr, 0), c.result) << c.header;
        EXPECT_EQ(heard.at(5),
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.header;
    }
}

TEST_F(LegacyProgrammerTest, APortThatCannotBeOpenedIsReported) {
    // A link module that cannot be loaded gives result 1 and one level 5 message, and no link is
    // kept.
    EXPECT_EQ(programmer.openPort("NoSuchLinkModule", 1, 0x378), 1);
    EXPECT_EQ(listener.at(5), std::vector<std::string>{"Cannot OPEN PORT\n"});
    EXPECT_EQ(programmer.link(), nullptr);
}

} // namespace
