/*
 * Checks how board, serial number, trace board and option data are worked out from what the
 * simulated box holds. Each bench joins an emulator to its own box, and a test loads images, port
 * kind or option text into that box before the first query, because an image is read once and then
 * kept. Expected values combine the stored entries with what a probe of the hardware finds.
 */
#include "JtagBench.h"

#include "QvtEmuConf.h"
#include "QvtEmulator.h"

#include "modules/emu_c3x/ConfImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace jtagtest;

// The type decides which of the last two fields is used: text for 'S', value for 'D'.
struct Entry {
    std::string name;
    char type; // 'S' text, 'D' one 32-bit value
    std::string text;
    std::uint32_t value = 0;
};

// A configuration image: CRC-32 over the length field and the entries, then the entries.
Bytes image(const std::vector<Entry>& entries) {
    Bytes area;
    for (const auto& e : entries) {
        area.insert(area.end(), e.name.begin(), e.name.end());
        area.push_back(':');
        area.push_back(std::uint8_t(e.type));
        // Text ends in a zero byte, while a value is a byte 1 and four bytes, lowest first. So
        // Board with text D takes "Board:SD" and a zero, 9 bytes, and SN with value 5 takes "SN:D"
        // and 01 05 00 00 00, also 9.
        if (e.type == 'S') {
            area.insert(area.end(), e.text.begin(), e.text.end());
            area.push_back(0);
        } else {
            area.push_back(1);
            for (int i = 0; i < 4; ++i)
                area.push_back(std::uint8_t(e.value >> (8 * i)));
        }
    }
    // The first six bytes are the header: CRC in 0 to 3, length of the entries in 4 and 5, both
    // lowest byte first. The length has 16 bits, so the entries must stay below 65536 bytes.
    Bytes imageBytes(6);
    imageBytes[4] = std::uint8_t(area.size());
    imageBytes[5] = std::uint8_t(area.size() >> 8);
    imageBytes.insert(imageBytes.end(), area.begin(), area.end());
    // Must come after the length and entries are in place, as it covers both. For 9 bytes of
    // entries it runs over 11 bytes of a 15-byte image.
    const std::uint32_t crc = crc32Of(imageBytes.data() + 4, area.size() + 2);
    for (int i = 0; i < 4; ++i)
        imageBytes[std::size_t(i)] = std::uint8_t(crc >> (8 * i));
    return imageBytes;
}

struct ConfBench : BoxBench {
    QvtEmulator emulator;
    ConfBench() {
        // An empty pause keeps the mode switches of the probe from slowing the tests down.
        emulator.setPause([](int) {});
        emulator.AttachCom(&box);
    }
    // Holds only while the emulator hands out IEmuConf, which a connection of the kind Strovik
    // does not.
    QvtEmuConf& conf() { return *static_cast<QvtEmuConf*>(emulator.GetInterface("IEmuConf")); }
};

TEST(QvtEmuConf, MainBoardFromItsImageAndProbe) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int portKind;
        bool controller;
        int revision, pcb, pport, jtag;
    };
    // Only the first letter of the entry counts, in either case. For D the probe decides: revision
    // 3 with no port, 4 with a port alone, 5 with a controller as well. The A, C and F rows have a
    // port and a controller too, yet keep pport and JTAG at 0. Without a Board entry, every result
    // is -1.
    const std::vector<Case> cases = {
        {"letter c", {{"Board", 'S', "c-board"}}, 1, true, 2, 2, 0, 0},
        {"letter A", {{"Board", 'S', "A"}}, 1, true, 0, 0, 0, 0},
        {"letter F", {{"Board", 'S', "F2"}}, 1, true, 5, 3, 0, 0},
        {"D without a port", {{"Board", 'S', "D"}}, 0, true, 3, 3, 0, 0},
        {"D with a port", {{"Board", 'S', "d"}}, 2, false, 4, 3, 2, 0},
        {"D with a controller", {{"Board", 'S', "D1"}}, 1, true, 5, 3, 1, 7},
        {"no board entry", {{"SN", 'D', "", 5}}, 1, true, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        ConfBench b;
        b.controller.setVersion(6);
        b.box.setPortKind(c.portKind);
        b.box.setControllerPresent(c.controller);
        b.box.setBoardImage(0, image(c.entries));
        EXPECT_EQ(b.conf().BoardRevision(0), c.revision) << c.name;
        EXPECT_EQ(b.conf().PropertyValue(0, 0), c.pcb) << c.name;
        // Board and property names are found whatever their case, here "main" and below "Main".
        EXPECT_EQ(b.conf().FindProperty("main", "pport"), c.pport) << c.name;
        EXPECT_EQ(b.conf().FindProperty("Main", "JTAG"), c.jtag) << c.name;
        EXPECT_EQ(b.box.mode(), sim::QvtJtagBox::Mode::Framed)
            << c.name << ": the probe leaves register mode";
    }
}

TEST(QvtEmuConf, SerialNumberAndImages) {
    ConfBench b;
    b.box.setBoardImage(0, image({{"Board", 'S', "B"}, {"SN", 'D', "", 0x12345678}}));
    EXPECT_STREQ(b.conf().Kind(), "QVTnet");
    EXPECT_EQ(b.conf().SerialNumber(), 0x12345678u);
    int length = 0;
    EXPECT_NE(b.conf().GetImage(0, &length), nullptr);
    // More than 6 means that entries follow the header.
    EXPECT_GT(length, 6);
    EXPECT_EQ(b.conf().GetImage(1, &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(b.conf().BoardCount(), 1);
    EXPECT_STREQ(b.conf().BoardName(0), "Main");
    EXPECT_STREQ(b.conf().BoardName(1), "");
    EXPECT_EQ(b.conf().BoardRevision(1), -1);
    EXPECT_EQ(b.conf().PropertyCount(0), 3);
    EXPECT_STREQ(b.conf().PropertyName(0, 2), "JTAG");
    EXPECT_STREQ(b.conf().PropertyName(0, 3), "");
    // Counted after the images have been fetched, so an unchanged count shows that the second
    // query is answered from the stored copy.
    const auto requests = b.box.executed().size();
    b.conf().SerialNumber();
    EXPECT_EQ(b.box.executed().size(), requests) << "each image is read once";

    // A box without any image still answers: all ones for the serial number and -1 elsewhere.
    ConfBench none;
    EXPECT_EQ(none.conf().SerialNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(none.conf().BoardRevision(0), -1);
    EXPECT_EQ(none.conf().PropertyValue(0, 1), -1);
}

TEST(QvtEmuConf, TraceBoards) {
    struct Case {
        const char* model;
        const char* version;
        int firmware;
        const char* name;
        int revision, trace;
    };
    // For an L2, letter A is revision 0 when no firmware answers and 1 when it does, and C is 3.
    // The QVT row keeps trace at 0 although the box has firmware 0x12.
    for (const Case& c :
         {Case{"L2", "A", 0x12, "TraceL2", 1, 0x12}, Case{"l2", "a", -1, "TraceL2", 0, 0},
          Case{"L2", "C", 0x12, "TraceL2", 3, 0x12}, Case{"QVT", "B", 0x12, "TraceQVT", 1, 0}}) {
        ConfBench b;
        // Gives the link a time-out of its own, so that the test can see it return after the probe
        // has shortened it to 15.
        b.box.setParameter("timeout", "3000");
        b.box.setBoardImage(1, image({{"TrModel", 'S', c.model}, {"TrVer", 'S', c.version}}));
        b.box.setTraceFirmware(c.firmware);
        EXPECT_EQ(b.conf().BoardCount(), 2) << c.model;
        EXPECT_STREQ(b.conf().BoardName(1), c.name);
        EXPECT_EQ(b.conf().BoardRevision(1), c.revision) << c.model << " " << c.version;
        EXPECT_EQ(b.conf().FindProperty(c.name, "trace"), c.trace) << c.model << " " << c.version;
        EXPECT_EQ(b.conf().PropertyCount(1), 2);
        // The time-out is checked for the L2 rows only, whose models start with L or l.
        if (c.model[0] != 'Q') {
            const auto calls = b.box.calls();
            EXPECT_NE(std::find(calls.begin(), calls.end(), "ParamSet timeout=15"), calls.end());
            EXPECT_EQ(calls.back(), "ParamSet timeout=3000") << "the link's time-out is put back";
        }
    }
}

TEST(QvtEmuConf, OptionsFromTheOptionText) {
    ConfBench b;
    b.box.setOptionText("a=1;b=x");
    EXPECT_EQ(b.conf().OptionCount(), 2);
    EXPECT_STREQ(b.conf().OptionName(0), "a");
    EXPECT_STREQ(b.conf().OptionName(1), "b");
    EXPECT_EQ(b.conf().OptionValue(0), 1);
    // A value that is not a number gives -1, the same as an index or name that does not exist.
    EXPECT_EQ(b.conf().OptionValue(1), -1);
    EXPECT_STREQ(b.conf().OptionName(2), "");
    EXPECT_EQ(b.conf().OptionValue(2), -1);
    EXPECT_EQ(b.conf().FindOption("A"), 1);
    EXPECT_EQ(b.conf().FindOption("c"), -1);
    EXPECT_EQ(b.box.executed().back(), (Bytes{0x82, 0xFF, 0x01}));

    ConfBench empty;
    EXPECT_EQ(empty.conf().OptionCount(), 0);
}

} // namespace
