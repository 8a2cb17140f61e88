// The loader of logic images against an emulator stand-in that keeps one image per slot and answers the
// 'r' requests; its recorded requests are the check.

#include "C3xFakeProtocol.h"
#include "core/OrvCom.h"
#include "modules/emu_c3x/ConfImage.h"
#include "modules/emu_c3x/PldLoader.h"
#include "modules/frame/FormatString.h"
#include "platform/MessageSink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The link beneath the protocol: only its "timeout" parameter matters here.
class TimeoutLink : public OrvCom {
public:
    std::string timeout = "5";
    std::vector<std::string> timeoutsSeen;
    // Returning 0 for other names leaves the buffer untouched. The value travels as text, so the
    // tests can compare the timeout before, during and after programming as plain strings.
    int ParamGetValue(const char* name, char* buffer) override {
        if (std::strcmp(name, "timeout") != 0)
            return 0;
        std::strcpy(buffer, timeout.c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        if (std::strcmp(name, "timeout") != 0)
            return 0;
        timeout = value;
        return 1;
    }
};

// A request holds 'r' in byte 0, the sub-code in byte 1 and 16-bit values, low byte first, from
// byte 2. Replies are built in the same data_ buffer, so a request has to be read or copied before
// its answer is written.
class PldPeer : public C3xFakeProtocol {
public:
    struct Slot {
        std::uint32_t crc = 0;
        std::string signature;
    };
    std::map<int, Slot> slots;
    std::vector<Bytes> requests;
    // Kept after a release, so a test can still compare the assembled bytes with the file.
    Bytes reserved;
    bool reservedNow = false;
    // The sub-code is read from an unsigned byte, so -1 matches no request and leaves this failure
    // and the next one switched off.
    int failSubCode = -1;    // answers 0 to this sub-code
    int shortSubCode = -1;   // answers one byte to this sub-code
    std::string failureText; // sub-code 5
    TimeoutLink link;
    std::string timeoutDuringProgram;

    PldPeer() : C3xFakeProtocol("PldPeer") { link_ = &link; }

    int TxRx(int length, int expected) override {
        // Copied first because the reply below overwrites data_; the tests would otherwise find
        // answers among the recorded requests.
        requests.emplace_back(data_, data_ + length);
        const int sub = data_[1];
        // The shift binds tighter than the OR: bytes C4 09 give 0xC4 | 0x0900 = 2500.
        const auto u16 = [&](int at) { return data_[at] | data_[at + 1] << 8; };
        // A short reply leaves before the switch, so the request is recorded but changes nothing:
        // a short PROGRAM neither fills a slot nor notes the timeout.
        if (sub == shortSubCode)
            return 1;
        // For the two-byte replies a failure is a complete answer whose word is 0, which differs
        // from the one-byte reply that stands for a communication error.
        const bool fail = sub == failSubCode;
        int word = fail ? 0 : 1;
        switch (sub) {
        case PldLoader::RESERVE:
            // Zero-filled to the announced size, so the stored image depends on the pieces that
            // really arrive.
            reserved.assign(std::size_t(u16(2)), 0);
            reservedNow = !fail;
            break;
        case PldLoader::SEND:
            // Bytes 2-3 are the offset, 4-5 the length, and the data starts at 6. Offset plus
            // length must stay within the reserved size, as in 2048 + 452 = 2500.
            if (!fail)
                std::memcpy(reserved.data() + u16(2), data_ + 6, std::size_t(u16(4)));
            break;
        case PldLoader::PROGRAM:
            // Noted before the outcome is decided, so a refused programming also shows which
            // timeout was in force.
            timeoutDuringProgram = link.timeout;
            // The CRC comes from the reassembled bytes rather than from the file, so it matches
            // the file's CRC when the pieces were put together correctly.
            if (!fail)
                slots[u16(2)] = {crc32Of(reserved.data(), reserved.size()), signatureFor_};
            break;
        case PldLoader::RELEASE:
            reservedNow = false;
            break;
        case PldLoader::SIGNATURE: {
            // There are three outcomes: a failure returns length 0, an empty slot returns the six
            // header bytes with CRC 0 and no text, and a filled slot returns its CRC and
            // signature.
            const auto it = slots.find(u16(2));
            if (it == slots.end() || fail)
                return fail ? 0 : 6 + put(0, "");
            return 6 + put(it->second.crc, it->second.signature);
        }
        case PldLoader::ERROR_TEXT:
            // The length goes into one byte with a zero above it, so the text has to stay below
            // 256 characters.
            data_[0] = std::uint8_t(failureText.size());
            data_[1] = 0;
            std::memcpy(data_ + 2, failureText.data(), failureText.size());
            return 2 + int(failureText.size());
        }
        // Signature and error text replies vary in length and have already returned, so the
        // expected length is checked just for the fixed two-byte answers.
        EXPECT_EQ(expected, 2);
        data_[0] = std::uint8_t(word);
        data_[1] = 0;
        return 2;
    }
    // The signature the next programmed slot reports.
    void programAs(std::string signature) { signatureFor_ = std::move(signature); }

private:
    // Lays out the CRC in bytes 0-3, the text length in 4-5 and the text from 6. It returns the
    // text length alone, so callers add the 6 header bytes: "POD1" makes a reply of 10.
    int put(std::uint32_t crc, const std::string& signature) {
        for (int i = 0; i < 4; ++i)
            data_[i] = std::uint8_t(crc >> (8 * i));
        data_[4] = std::uint8_t(signature.size());
        data_[5] = 0;
        std::memcpy(data_ + 6, signature.data(), signature.size());
        return int(signature.size());
    }
    std::string signatureFor_ = "POD1";
};

class C3xPldLoader : public testing::Test {
protected:
    void SetUp() override {
        // One folder per test: ctest runs the tests of this suite side by side.
        folder_ = std::filesystem::path(testing::TempDir()) /
                  (std::string("c3x_pld_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left, since a stale file could make a
        // missing-file case pass the wrong way.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // The sink captures this fixture, so TearDown must put the previous one back before the
        // fixture goes. It reads answer at each call, which lets a test change the reply between
        // loads.
        previous_ = platform::setMessageSink([this](const platform::MessageRequest& r) {
            boxes.push_back(r.caption + "|" + r.text);
            return answer;
        });
    }
    void TearDown() override {
        platform::setMessageSink(previous_);
        std::filesystem::remove_all(folder_);
    }
    // Returns the written bytes so a test can work out the CRC itself. The content depends on the
    // size alone: two files of 10 bytes are identical, both starting with 10, 17, 24.
    Bytes write(const std::string& name, std::size_t size) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = std::uint8_t(i * 7 + size);
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
        return bytes;
    }
    // Each call makes a new loader on the shared peer and message, so what carries over between
    // loads is the peer's slots and requests and the report text. A null owner means no message
    // boxes.
    PldLoader loader(void* owner = nullptr) {
        PldLoader l;
        l.init(&message, &peer, owner, folder_.string());
        return l;
    }
    std::vector<int> subCodes() const {
        std::vector<int> out;
        for (const Bytes& r : peer.requests)
            out.push_back(r[1]);
        return out;
    }

    std::filesystem::path folder_;
    platform::MessageSink previous_;
    PldPeer peer;
    std::string message;
    std::vector<std::string> boxes;
    int answer = platform::AnswerNo;
};

TEST_F(C3xPldLoader, ListItemsTakeTheirSlots) {
    write("a.bsm", 10), write("b.bsm", 10), write("c.bsm", 10);
    // The first item takes the start slot 2, the prefix "7:" moves b.bsm to slot 7, and c.bsm
    // continues from there with 8.
    EXPECT_EQ(loader().loadList("a.bsm;7:b.bsm;c.bsm", 2), 1);
    std::vector<int> programmed;
    for (const Bytes& r : peer.requests)
        if (r[1] == PldLoader::PROGRAM)
            programmed.push_back(r[2] | r[3] << 8);
    EXPECT_EQ(programmed, (std::vector<int>{2, 7, 8}));
    EXPECT_EQ(message, "POD logic loaded from file a.bsm.\nPOD logic loaded from file b.bsm.\n"
                       "POD logic loaded from file c.bsm.");

    peer.requests.clear();
    message.clear();
    // An empty list counts as success and must not touch the emulator or the message.
    EXPECT_EQ(loader().loadList("", 0), 1);
    EXPECT_TRUE(peer.requests.empty());
    EXPECT_TRUE(message.empty());
}

TEST_F(C3xPldLoader, ImageTravelsInPiecesOf1024) {
    const Bytes image = write("big.bsm", 2500);
    ASSERT_EQ(loader().loadImage(3, "big.bsm"), 1);
    // The order is the signature query, the reservation, three pieces, programming and the
    // release.
    EXPECT_EQ(subCodes(), (std::vector<int>{4, 0, 1, 1, 1, 2, 3}));
    const Bytes& reserve = peer.requests[1];
    // 2500 is 0x09C4, sent low byte first.
    EXPECT_EQ(reserve, (Bytes{'r', 0, 0xC4, 0x09}));
    const int offsets[] = {0, 1024, 2048}, lengths[] = {1024, 1024, 452};
    for (int i = 0; i < 3; ++i) {
        const Bytes& piece = peer.requests[std::size_t(2 + i)];
        EXPECT_EQ(piece[2] | piece[3] << 8, offsets[i]);
        EXPECT_EQ(piece[4] | piece[5] << 8, lengths[i]);
        EXPECT_EQ(piece.size(), 6u + std::size_t(lengths[i]));
    }
    EXPECT_EQ(peer.reserved, image);
    EXPECT_EQ(peer.slots[3].crc, crc32Of(image.data(), image.size()));
    EXPECT_FALSE(peer.reservedNow);
}

TEST_F(C3xPldLoader, UpToDateImageIsSkippedUnlessTheOwnerSaysYes) {
    const Bytes image = write("POD1main.bsm", 300);
    // The skip needs both matches: the stored CRC equals the file's, and the file name begins with
    // the stored signature.
    peer.slots[0] = {crc32Of(image.data(), image.size()), "POD1"};

    ASSERT_EQ(loader().loadImage(0, "POD1main.bsm"), 1);
    EXPECT_EQ(message, "POD logic POD1 is up-to-date. No loading.");
    EXPECT_EQ(subCodes(), std::vector<int>{4});
    EXPECT_TRUE(boxes.empty());

    // Its value is not used; the address merely gives the loader a non-null owner, which turns the
    // boxes on.
    int owner = 0;
    message.clear();
    peer.requests.clear();
    answer = platform::AnswerNo;
    ASSERT_EQ(loader(&owner).loadImage(0, "POD1main.bsm"), 1);
    EXPECT_EQ(message, "POD logic POD1 is up-to-date. No loading.");
    char crcText[64];
    std::snprintf(crcText, sizeof crcText, "Stored CRC=%lx, new CRC=%lx",
                  (unsigned long)crc32Of(image.data(), image.size()),
                  (unsigned long)crc32Of(image.data(), image.size()));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], std::string("POD signature|Signature = POD1, ") + crcText);
    EXPECT_EQ(boxes[1], "POD signature|This is the same PLD image. Load anyway?");

    message.clear();
    boxes.clear();
    answer = platform::AnswerYes;
    ASSERT_EQ(loader(&owner).loadImage(0, "POD1main.bsm"), 1);
    EXPECT_EQ(message, "POD logic loaded from file POD1main.bsm.");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2], "Loading pod PLD|Loading PLD from file POD1main.bsm");

    // Same CRC under another name, or a signature too long for its buffer: loaded.
    for (const std::string& signature : {std::string("XXXX"), std::string(13, 'P')}) {
        // Set again in each round, because the load before it left the slot with the signature
        // "POD1", which would make the next load a skip.
        peer.slots[0] = {crc32Of(image.data(), image.size()), signature};
        message.clear();
        ASSERT_EQ(loader().loadImage(0, "POD1main.bsm"), 1);
        EXPECT_EQ(message, "POD logic loaded from file POD1main.bsm.") << signature;
    }
}

TEST_F(C3xPldLoader, EveryFailureReport) {
    write("x.bsm", 100);
    // One byte more than a 16-bit length can express.
    write("huge.bsm", 65536);
    struct Case {
        const char* what;
        const char* path;
        int failSubCode, shortSubCode;
        std::string failureText;
        const char* report;
    };
    const std::vector<Case> cases = {
        {"missing file", "none.bsm", -1, -1, "", "Cannot find PLD image file none.bsm."},
        {"64 KB", "huge.bsm", -1, -1, "",
         "PLD image file huge.bsm is too large (65536 bytes; at most 65535)."},
        {"reserve", "x.bsm", 0, -1, "", "No room on ICE for PLD image x.bsm."},
        {"send", "x.bsm", 1, -1, "", "Error in sending the PLD image x.bsm to the ICE."},
        {"program with text", "x.bsm", 2, -1, "fuse blown",
         "fuse blown\nError in programming PLD device from x.bsm."},
        {"program without text", "x.bsm", 2, -1, "", "Error in programming PLD device from x.bsm."},
        {"program short reply", "x.bsm", -1, 2, "",
         "PLD programming error - communication error\nError in programming PLD device from x.bsm."},
        {"release", "x.bsm", 3, -1, "", "Error in releasing space used on the ICE for PLD image x.bsm."},
        {"signature fails: loads", "x.bsm", 4, -1, "", "POD logic loaded from file x.bsm."},
    };
    for (const Case& c : cases) {
        // A fresh peer for each case keeps slots, requests and injected failures from reaching the
        // next one.
        PldPeer fresh;
        fresh.failSubCode = c.failSubCode;
        fresh.shortSubCode = c.shortSubCode;
        fresh.failureText = c.failureText;
        message.clear();
        PldLoader l;
        l.init(&message, &fresh, nullptr, folder_.string());
        // The word "loads" in the case's name marks the one that must succeed: a failed signature
        // query does not prevent loading.
        EXPECT_EQ(l.loadImage(1, c.path), std::string(c.what).find("loads") != std::string::npos ? 1 : 0)
            << c.what;
        EXPECT_EQ(message, c.report) << c.what;
        // The raised timeout must be put back after a failed programming too, not just after a
        // good one.
        EXPECT_EQ(fresh.link.timeout, "5") << c.what;
        // The short-reply case is left out, as the peer answers it before noting the timeout.
        if (c.failSubCode == 2) {
            EXPECT_EQ(fresh.timeoutDuringProgram, "60");
        }
    }
}

// A report line names the whole path of a long one, up to the formatter's limit, where it is cut.
TEST_F(C3xPldLoader, AReportLineKeepsALongPathUpToTheFormattersLimit) {
    // 429 repeats of seven characters give 3003, and the file name makes 3011. With the words
    // around it the report has 3039 characters and must fit; the second path adds 2000 and must
    // not.
    std::string longPath;
    while (longPath.size() < 3000)
        longPath += "folder/";
    longPath += "none.bsm";
    ASSERT_EQ(loader().loadImage(0, longPath), 0);
    EXPECT_EQ(message, "Cannot find PLD image file " + longPath + ".");
    message.clear();
    const std::string tooLong = longPath + std::string(2000, 'x');
    ASSERT_EQ(loader().loadImage(0, tooLong), 0);
    EXPECT_EQ(message.size(), std::size_t(FORMAT_TEXT_LIMIT - 1));
    EXPECT_EQ(message, ("Cannot find PLD image file " + tooLong).substr(0, FORMAT_TEXT_LIMIT - 1));
}

TEST_F(C3xPldLoader, FailingSecondItemStopsTheList) {
    write("a.bsm", 10);
    // The third item exists, so a single filled slot shows that the list stopped at the second.
    // The first image stays programmed.
    ASSERT_EQ(loader().loadList("a.bsm;b.bsm;a.bsm", 0), 0);
    EXPECT_EQ(message, "POD logic loaded from file a.bsm.\nCannot find PLD image file b.bsm.");
    EXPECT_EQ(peer.slots.size(), 1u);
}

TEST_F(C3xPldLoader, ReportsFollowTextThatIsAlreadyThere) {
    write("a.bsm", 10);
    // The separating newline depends on text being there already; with an empty message the report
    // starts directly.
    message = "earlier";
    ASSERT_EQ(loader().loadImage(0, "a.bsm"), 1);
    EXPECT_EQ(message, "earlier\nPOD logic loaded from file a.bsm.");
}

} // namespace
