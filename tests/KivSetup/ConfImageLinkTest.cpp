/*
 * Runs ConfImageLink against a scripted emulator behind a framed peer, and paramValueOf directly
 * on plain texts. The emulator answers three requests: 0xE2 for the sizes, 0xE0 for the image and
 * 0x82 for the parameter text, and the peer's log of executed requests shows what the link asked
 * for. A test fills in the emulator's image or text, spoils a reply where it needs to, and must do
 * so before the call that sends the request. Images are built with ConfImage itself, so what the
 * link reads back can be compared byte for byte.
 */
#include "ConfImageLink.h"

#include "FramedPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// An emulator holding an image and a parameter text; each reply can be bent per test.
struct Emulator {
    sim::FramedPeer peer{"QVTnet"};
    std::uint16_t capacity = 64;
    Bytes image;
    std::string params;
    int sizeReplyLength = 4;
    int paramReplyShort = 0; // bytes missing from every parameter reply
    bool paramNul = true;

    // The handler keeps this, so the Emulator must stay at the same address for as long as its
    // peer is in use.
    Emulator() {
        peer.Open();
        peer.setHandler([this](const Bytes& request) { return answer(request); });
    }
    sim::FramedResponse answer(const Bytes& request) {
        if (request.size() == 1 && request[0] == 0xE2) {
            // Two 16-bit numbers, low byte first: the capacity, then the image length. A capacity
            // of 64 goes out as 40 00.
            Bytes reply = {std::uint8_t(capacity), std::uint8_t(capacity >> 8), std::uint8_t(image.size()),
                           std::uint8_t(image.size() >> 8)};
            // A length of 3 cuts off the high byte of the image length and 5 adds a zero byte;
            // both make a reply of the wrong size.
            reply.resize(std::size_t(sizeReplyLength));
            return {true, reply};
        }
        if (request.size() == 3 && request[0] == 0xE0) {
            // The requested length comes low byte first. The reply stops at the end of the image,
            // so asking for too much gives a shorter reply rather than a read past the vector.
            std::size_t n = std::size_t(request[1] | request[2] << 8);
            Bytes reply(image.begin(), image.begin() + std::min(n, image.size()));
            return {true, reply};
        }
        if (request.size() == 3 && request[0] == 0x82) {
            std::size_t n = std::size_t(request[1] | request[2] << 8);
            // The filler decides whether the text has an end: NULs follow it, or 'x' when paramNul
            // is off. If the text is at least n long, no filler is left and the reply holds no NUL
            // in either case.
            Bytes reply(n, paramNul ? 0 : 'x');
            std::copy_n(params.begin(), std::min(params.size(), n), reply.begin());
            reply.resize(n - std::size_t(paramReplyShort));
            return {true, reply};
        }
        // Any other request fails with no data.
        return {false, {}};
    }
    // Picks the executed requests that begin with this code, in the order they were sent.
    std::vector<Bytes> requests(unsigned char code) const {
        std::vector<Bytes> out;
        for (const Bytes& r : peer.executed())
            if (!r.empty() && r[0] == code)
                out.push_back(r);
        return out;
    }
};

// The view works directly in the buffer. The buffer starts at full capacity, so that the entries
// have room, and is cut to the used length at the end; its size is then what the emulator reports
// as the image length.
Bytes validImage(std::uint16_t capacity) {
    Bytes buffer(capacity);
    ConfImage view;
    view.attach(buffer.data(), buffer.size());
    view.format();
    // The values show how numbers become text later: the word 0xBEEF reads as unsigned 48879,
    // while the dword 0xFFFFFFFE reads as signed -2.
    const std::uint8_t b = 200;
    const std::uint16_t w = 0xBEEF;
    const std::uint32_t d = 0xFFFFFFFE;
    const std::uint16_t two[2] = {1, 2};
    view.setString("TrModel", "QVTTRC");
    view.setBytes("Board", 1, &b);
    view.setWords("Rate", 1, &w);
    view.setDwords("Offset", 1, &d);
    view.setWords("Pair", 2, two);
    buffer.resize(view.getImageSize());
    return buffer;
}

// The wait for the link's reset while attaching goes to the caller's pause like every later one: a pause
// set through protocol() after construction arrives too late for it.
TEST(ConfImageLink, ThePauseGivenTakesTheWaitWhileAttaching) {
    Emulator emu;
    emu.image = validImage(emu.capacity);
    std::vector<int> pauses;
    ConfImageLink link(&emu.peer, [&](int ms) { pauses.push_back(ms); });
    EXPECT_FALSE(pauses.empty());
    ASSERT_TRUE(link.readImage());
    // Attaching and reading together send one size request.
    EXPECT_EQ(emu.requests(0xE2).size(), 1u);
}

TEST(ConfImageLink, ReadsTheImageByteByByte) {
    Emulator emu;
    emu.image = validImage(emu.capacity);
    ConfImageLink link(&emu.peer);
    ASSERT_TRUE(link.readImage());
    EXPECT_EQ(emu.requests(0xE2), std::vector<Bytes>{Bytes{0xE2}});
    const std::uint16_t length = std::uint16_t(emu.image.size());
    // The length requested is the image length from the size reply, not the capacity of 64.
    EXPECT_EQ(emu.requests(0xE0),
              (std::vector<Bytes>{{0xE0, std::uint8_t(length), std::uint8_t(length >> 8)}}));
    EXPECT_EQ(link.capacity(), 64);
    EXPECT_EQ(link.imageLength(), length);
    ASSERT_NE(link.image(), nullptr);
    std::size_t capacity = 0;
    const std::uint8_t* bytes = link.image()->getBuffer(capacity);
    // The link's buffer has the full capacity, so the comparison below covers just the first
    // length bytes.
    EXPECT_EQ(capacity, 64u);
    EXPECT_EQ(Bytes(bytes, bytes + length), emu.image);

    // Names are found without regard to case. Pair exists but holds two words, and an entry with
    // more than one number gives no text, the same outcome as an unknown name.
    struct Case {
        const char* name;
        bool found;
        const char* text;
    } cases[] = {{"trmodel", true, "QVTTRC"}, {"Board", true, "200"}, {"RATE", true, "48879"},
                 {"Offset", true, "-2"},      {"Pair", false, ""},    {"none", false, ""}};
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(link.getValueText(c.name, text), c.found) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(ConfImageLink, RefusesBadReplies) {
    struct Case {
        const char* what;
        int sizeReply;
        std::uint16_t capacity;
        bool spoilCrc;
    } cases[] = {
        {"size reply of five bytes", 5, 64, false},
        {"size reply of three bytes", 3, 64, false},
        {"image longer than the capacity", 4, 20, false},
        {"checksum does not hold", 4, 64, true},
    };
    for (const Case& c : cases) {
        Emulator emu;
        emu.image = validImage(64);
        // The image is built for 64 bytes and only the announced capacity is lowered, which gives
        // an image longer than the 20 bytes it claims to fit in.
        emu.capacity = c.capacity;
        emu.sizeReplyLength = c.sizeReply;
        if (c.spoilCrc)
            emu.image[0] ^= 1;
        ConfImageLink link(&emu.peer);
        EXPECT_FALSE(link.readImage()) << c.what;
        EXPECT_EQ(link.image(), nullptr) << c.what;
        std::string text;
        EXPECT_FALSE(link.getValueText("TrModel", text)) << c.what;
        // True for the capacity case alone: the sizes already rule that image out, so the link
        // must not ask for its bytes.
        if (c.capacity < emu.image.size()) {
            EXPECT_TRUE(emu.requests(0xE0).empty()) << c.what;
        }
    }
    // An emulator announcing no room at all and an empty image.
    {
        Emulator none;
        none.capacity = 0;
        ConfImageLink link(&none.peer);
        EXPECT_FALSE(link.readImage());
    }
    // A good read after a bad one; a bad one after a good one forgets the image.
    Emulator emu;
    emu.image = validImage(64);
    ConfImageLink link(&emu.peer);
    ASSERT_TRUE(link.readImage());
    // Flipping one bit breaks the checksum. The second read on the same link must then drop the
    // image kept from the first.
    emu.image[0] ^= 1;
    EXPECT_FALSE(link.readImage());
    EXPECT_EQ(link.image(), nullptr);
}

TEST(ConfImageLink, ParameterTextInGrowingRequests) {
    Emulator emu;
    // The text is 100 + 9 = 109 characters long: a reply of 80 bytes is all text, one of 160 bytes
    // ends in 51 NULs.
    emu.params = std::string(100, 'p') + ";Speed=12";
    ConfImageLink link(&emu.peer);
    EXPECT_EQ(link.getParamValue("Speed"), 12);
    // The first 80 bytes hold no NUL, the 160 asked for next do.
    EXPECT_EQ(emu.requests(0x82), (std::vector<Bytes>{{0x82, 80, 0}, {0x82, 160, 0}}));

    emu.paramNul = false;
    EXPECT_EQ(link.getParamValue("Speed"), -1);
    auto asked = emu.requests(0x82);
    // Without a NUL the link starts again at 80 bytes and asks for 80 more each time. It gives up
    // after twelve requests, the last for 12 * 80 = 960 bytes, and returns -1.
    ASSERT_EQ(asked.size(), 2u + 12u);
    EXPECT_EQ(asked.back(), (Bytes{0x82, 0xC0, 0x03})); // 960

    emu.paramNul = true;
    // A reply one byte shorter than requested counts as a failed read, although the text in it
    // would hold Speed.
    emu.paramReplyShort = 1;
    EXPECT_EQ(link.getParamValue("Speed"), -1);
}

// The result is 0 when the name is not found and 100 when it is there without a usable number. The
// first place where the name is followed by '=' counts, even inside a longer name: Speed finds the
// 40 of JtagSpeed if that comes first. SpeedUp does not match, and a number too large is held at
// 2147483647.
TEST(ConfImageLink, ParameterValues) {
    struct Case {
        const char* text;
        const char* name;
        int value;
    } cases[] = {
        {"Speed=12;JtagSpeed=40", "Speed", 12},
        {"JtagSpeed=40;Speed=12", "Speed", 40},
        {"Speed=12;JtagSpeed=40", "JtagSpeed", 40},
        {"SpeedUp;Speed=7", "Speed", 7},
        {"Speed=", "Speed", 100},
        {"Speed=fast", "Speed", 100},
        {"Speed= -3", "Speed", -3},
        {"Speed=99999999999", "Speed", 2147483647},
        {"Board=1;Speed", "Speed", 100},
        {"Board=1", "Speed", 0},
        {"SpeedUp", "Speed", 0},
        {"", "Speed", 0},
        {"Speed=4", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paramValueOf(c.text, c.name), c.value) << c.text << " / " << c.name;
}

} // namespace
