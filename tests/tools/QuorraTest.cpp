// The flash memory access module as its host sees it: the object's fixed answers, its settings and
// links, its terminals, the configuration at the first access, and how a transfer is split between the
// emulator and the flash programmer.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "QuorraRig.h"
#include "platform/Library.h"
#include "platform/Paths.h"

namespace {

// A fresh fixture, and so a fresh rig, is built for each test, so links, settings and pending
// sectors do not carry over from one test to the next.
class QuorraTest : public ::testing::Test {
protected:
    // The rig's constructor skips KivInit when the broker gave no emulator, but ram() and setRam()
    // use the pointer unchecked. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error; }
    // Returned as the interface, so calls go through the virtual slots a host would use.
    IOrvMemAcc& memAcc() { return rig.quorra; }
    // Reads a setting back as text. The buffer starts zeroed, so a refused read marks the test as
    // failed and still returns a valid, empty string.
    std::string value(const char* name) {
        char buffer[ORV_TEXT_BUFFER_SIZE] = {};
        EXPECT_EQ(memAcc().ParamGetValue(name, buffer), 1) << name;
        return buffer;
    }
    QuorraRig rig;
};

TEST_F(QuorraTest, TheObjectGivesItsNamesAndTheFixedAnswersOfItsOwnSlots) {
    IOrvMemAcc& m = memAcc();
    EXPECT_STREQ(m.InterfaceName(), "IOrvMemAcc");
    EXPECT_EQ(m.InterfaceVersion(), 101);
    EXPECT_STREQ(m.Name(), "Quorra");
    EXPECT_EQ(m.Version(), 111);
    // The object does not hand itself out: asking for its own interface name gives null.
    EXPECT_EQ(m.AcquireInterface("IOrvMemAcc"), nullptr);
    EXPECT_EQ(m.ParamCount(), 3);
    char name[ORV_TEXT_BUFFER_SIZE];
    const char* names[] = {"MemoryMap", "Mode", "ErasePolicy"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m.ParamGetName(i, name), 1);
        EXPECT_STREQ(name, names[i]);
    }
    // Both neighbours of the valid range 0..2 are refused with 0; the name buffer is not checked
    // afterwards.
    EXPECT_EQ(m.ParamGetName(3, name), 0);
    EXPECT_EQ(m.ParamGetName(-1, name), 0);
    EXPECT_EQ(m.InterfaceGetCount(), 0);
    EXPECT_EQ(m.InterfaceGetName(0), nullptr);
    EXPECT_EQ(m.LinkGetCount(), 0);
    EXPECT_EQ(m.LinkGetID(0), 0);
    EXPECT_EQ(m.LinkGetName(0), nullptr);
    EXPECT_EQ(m.LinkGetInterface(0), nullptr);

    // The slots between the memory operations and Flush, through the table as a host reaches them.
    EXPECT_EQ(m.Reserved21(1, 2, 3, 4, 5, 6), -1);
    EXPECT_EQ(m.Reserved22(1, 2), 0);
    EXPECT_EQ(m.Reserved23(1, 2), 0);
    EXPECT_EQ(m.Reserved24(1, 2), 0);
    // The marker value shows which words a call writes. Only the first is put back between the two
    // calls, so the check of record[1] after Reserved26 covers Reserved25 as well: both clear the
    // first word and leave the second.
    std::uint32_t record[2] = {0xDEADBEEF, 0xDEADBEEF};
    EXPECT_EQ(m.Reserved25(record, 1, 2, 3), record);
    EXPECT_EQ(record[0], 0u);
    record[0] = 0xDEADBEEF;
    EXPECT_EQ(m.Reserved26(record, 1), record);
    EXPECT_EQ(record[0], 0u);
    EXPECT_EQ(record[1], 0xDEADBEEFu);
    EXPECT_EQ(m.Reserved27(1, 2), 0);
    for (int result : {m.Reserved28(1, 2), m.Reserved29(1, 2), m.Reserved30(1, 2)})
        EXPECT_EQ(result, -1);
    EXPECT_EQ(m.Reserved31(), 1);
    EXPECT_EQ(m.Reserved32(5), -1);
    EXPECT_EQ(m.Reserved32(0), 0);
    EXPECT_STREQ(m.Reserved33(1), "");
    EXPECT_STREQ(m.Reserved34(1), "");
    EXPECT_EQ(m.Reserved35(1), 1);
    // The 7s reveal a write during a refused call. A nonzero first argument or a null second
    // pointer gives false, and out1 must still be 7 after both; only the complete call with 0
    // stores 0 and -1.
    std::intptr_t out1 = 7, out2 = 7;
    EXPECT_FALSE(m.Reserved36(1, &out1, &out2));
    EXPECT_FALSE(m.Reserved36(0, &out1, nullptr));
    EXPECT_EQ(out1, 7);
    EXPECT_TRUE(m.Reserved36(0, &out1, &out2));
    EXPECT_EQ(out1, 0);
    EXPECT_EQ(out2, -1);
}

// Covers three rules: names match in any letter case, numbers may be decimal or 0x hexadecimal,
// and a refused value leaves the setting as it was.
TEST_F(QuorraTest, SettingsAreReadAndRefusedAsWritten) {
    IOrvMemAcc& m = memAcc();
    EXPECT_EQ(value("Mode"), "0x3");
    struct Case {
        const char* name;
        const char* value;
        int result;
        const char* mode; // Mode afterwards
    };
    // The rows run in order on one object, so the mode column carries over. "16" reads back as
    // "0x10" and "32" as "0x20"; the refused texts after that, and the ErasePolicy rows, leave
    // "0x20" standing. A new row must take the mode left by the row above it into account.
    const Case cases[] = {
        {"Mode", "0x10", 1, "0x10"},
        {"Mode", "16", 1, "0x10"},
        {"MODE", "32", 1, "0x20"},
        {"Mode", "abc", 0, "0x20"},
        {"Mode", "", 0, "0x20"},
        {"Mode", nullptr, 0, "0x20"},
        {"ErasePolicy", "0x5", 1, "0x20"},
        {"ErasePolicy", "1", 1, "0x20"},
        {"ErasePolicy", "none", 0, "0x20"},
        {"Unknown", "1", 0, "0x20"},
    };
    for (const Case& c : cases) {
        // A null value cannot be appended to a std::string, so the trace shows a substitute text
        // for it.
        SCOPED_TRACE(std::string(c.name) + "=" + (c.value != nullptr ? c.value : "(null)"));
        EXPECT_EQ(m.ParamSet(c.name, c.value), c.result);
        EXPECT_EQ(value("Mode"), c.mode);
        // ErasePolicy takes "0x5" and "1" with result 1 but reads back as "2" after each row. The
        // lower-case name also checks that reading ignores case.
        EXPECT_EQ(value("erasepolicy"), "2");
    }
    // The map is given back as the text that was set. Unlike Mode, it accepts an empty string,
    // which then reads back empty.
    EXPECT_EQ(m.ParamSet("MemoryMap", "ram=1K@0"), 1);
    EXPECT_EQ(value("memorymap"), "ram=1K@0");
    EXPECT_EQ(m.ParamSet("MemoryMap", ""), 1);
    EXPECT_EQ(value("MemoryMap"), "");
    char buffer[ORV_TEXT_BUFFER_SIZE];
    EXPECT_EQ(m.ParamGetValue("Other", buffer), 0);
    EXPECT_EQ(m.ParamGetValue("Mode", nullptr), 0);
}

TEST_F(QuorraTest, LinksAreTakenByExactNameAndOnlyFromObjectsOfTheirInterface) {
    IOrvMemAcc& m = memAcc();
    // With the range 0..0xFFFFFFFF, hits() is true for each access of at least one byte. If one of
    // the refused attachments below took effect after all, the next read would fail and show it.
    FaultyEmu other(rig.voidrel.emu);
    other.failFrom = 0;
    other.failTo = 0xFFFFFFFF;
    struct Case {
        const char* link;
        void* object;
        int result;
    };
    // LinkAttach takes a void pointer, which carries no type, so each object is first cast to the
    // interface that the receiver will see at that address. Casting from the derived class
    // straight to void could give a different address.
    const Case cases[] = {
        {"IOrvEmu", static_cast<IOrvTerminal*>(&rig.log), -1}, // a terminal is no emulator
        {"iorvemu", static_cast<IOrvEmu*>(&other), -1},        // link names are exact
        {"IOrvFlash", static_cast<IOrvEmu*>(&other), -1},
        {"OrvTerminalError", static_cast<IOrvEmu*>(&other), -1},
        {"Elsewhere", static_cast<IOrvEmu*>(&other), -1},
        {"IOrvEmu", nullptr, -1},
        {nullptr, static_cast<IOrvEmu*>(&other), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.LinkAttach(c.link, c.object), c.result) << (c.link != nullptr ? c.link : "(null)");
    // Nothing changed: the emulator attached before still serves RAM.
    rig.setRam(0x100, {1, 2, 3});
    std::uint8_t bytes[3] = {};
    EXPECT_EQ(m.MemRead(0, 1, 0x100, 3, bytes), 3);
    EXPECT_EQ(bytes[2], 3);

    EXPECT_EQ(m.LinkRelease("Elsewhere"), -1);
    EXPECT_EQ(m.LinkRelease(nullptr), -1);
    // A release is accepted only under a known link name. From here on there is no emulator, so
    // the next access returns -1 for a failed configuration instead of a byte count.
    EXPECT_EQ(m.LinkRelease("IOrvEmu"), 0);
    // Without an emulator the module cannot be configured.
    EXPECT_EQ(m.MemRead(0, 1, 0x100, 3, bytes), -1);
    EXPECT_EQ(m.LinkAttach("IOrvEmu", static_cast<IOrvEmu*>(&other)), 0);
    // The result is 0 and not -1: configuration succeeds again with an emulator attached, and then
    // the first part of the transfer fails before a byte is delivered.
    EXPECT_EQ(m.MemRead(0, 1, 0x100, 3, bytes), 0); // the new emulator fails everything
}

TEST_F(QuorraTest, TerminalsAreWrittenALineAtATimeOrThroughTheirOwnStream) {
    IOrvMemAcc& m = memAcc();
    // A line longer than the wrapper's 300 characters reaches the terminal in pieces.
    const std::string map = "flash=BOOT," + std::string(300, 'p') + " rom";
    rig.map(map.c_str());
    std::uint8_t byte = 0;
    EXPECT_EQ(m.MemRead(0, 1, 0, 1, &byte), -1);
    const std::string message =
        "Flash config syntax error: Illegal memory type after \"" + map.substr(0, 312) + "\".\n";
    // Fatal on a wrong count, because both pieces are indexed next.
    ASSERT_EQ(rig.errors.pieces.size(), 2u);
    EXPECT_EQ(rig.errors.pieces[0], message.substr(0, 300));
    EXPECT_EQ(rig.errors.pieces[1], message.substr(300));

    // A terminal that is a stream inside the process is written directly.
    class StreamTerminal : public PieceTerminal {
    public:
        // Answers the name "ostream" with the address of its own stream. The module then writes
        // there and bypasses Write, which is why pieces must stay empty below.
        IOrvInterface* AcquireInterface(const char* name) override {
            return std::strcmp(name, "ostream") == 0 ? reinterpret_cast<IOrvInterface*>(&out) : nullptr;
        }
        std::ostringstream out;
    } stream;
    ASSERT_EQ(m.LinkAttach("OrvTerminalError", static_cast<IOrvTerminal*>(&stream)), 0);
    rig.map("rom=1");
    EXPECT_EQ(m.MemRead(0, 1, 0, 1, &byte), -1);
    // The illegal word is the first one in the map, so the quoted text before it is empty.
    EXPECT_EQ(stream.out.str(), "Flash config syntax error: Illegal memory type after \"\".\n");
    EXPECT_TRUE(stream.pieces.empty());
    // Released, the terminal hears nothing more; the programmer was told both times.
    ASSERT_EQ(m.LinkRelease("OrvTerminalError"), 0);
    EXPECT_EQ(rig.programmer.terminal(), nullptr);
    // The map is still wrong, so this access fails as before, but the released stream must not
    // grow by a second message.
    EXPECT_EQ(m.MemRead(0, 1, 0, 1, &byte), -1);
    EXPECT_EQ(stream.out.str(), "Flash config syntax error: Illegal memory type after \"\".\n");
}

// A configuration error is not remembered as final: each access parses the map again and reports
// again, until a valid map is set.
TEST_F(QuorraTest, AFailedConfigurationIsTriedAndReportedAgainAtEveryAccess) {
    IOrvMemAcc& m = memAcc();
    // A digit follows "ram" where the parser wants '=', so the error quotes "ram" as the last text
    // it understood.
    rig.map("ram64K@0");
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(m.MemRead(0, 1, 0x200, 4, bytes), -1);
    EXPECT_EQ(m.MemWrite(0, 1, 0x200, 4, bytes), -1);
    const std::string line = "Flash config syntax error: Expected '=' after \"ram\".";
    EXPECT_EQ(rig.errors.lines(), (std::vector<std::string>{line, line}));
    rig.map("ram=64K@0");
    EXPECT_EQ(m.MemRead(0, 1, 0x200, 4, bytes), 4);
    // Still two lines: the access after the corrected map adds no third report.
    EXPECT_EQ(rig.errors.lines().size(), 2u);
}

TEST_F(QuorraTest, TransfersAreSplitInAddressOrderBetweenEmulatorAndFlash) {
    IOrvMemAcc& m = memAcc();
    rig.map("flash=BOOT flash=AM29");
    // 0x200 bytes from 0xFF80 end at 0x10180: 0x80 bytes of RAM, the 0x100 bytes of BOOT's first
    // sector and 0x80 bytes of its second. BOOT itself runs to 0x10400.
    std::vector<std::uint8_t> data(0x200);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // RAM below BOOT, BOOT's first sector whole, its second in part, RAM above it.
    ASSERT_EQ(m.MemWrite(0, 1, 0xFF80, 0x200, data.data()), 0x200);
    // The first access configures both regions, the programmer's bracket ending with the RAM part.
    EXPECT_EQ(rig.log.lines(), (std::vector<std::string>{
                                   "# Begin(0)",
                                   "# End(0)",
                                   "# Begin(1)",
                                   "--- Write: addr=0xff80, len=0x200 ---",
                                   "    Writing memory at=0xff80",
                                   "# End(1)",
                                   "    Writing flash  at=0x10000, len=0x180",
                                   "    To flash addr=0x10000, len=0x100",
                                   "        FlashWrite",
                                   "# Begin(0)",
                                   "        FlashErase      0x10000  0x100",
                                   "        FlashProgram    0x10000  0x100",
                               }));
    // Drops the lines of the write, so the next comparison holds the read alone. The whole log is
    // compared in order; a changed message or an extra programmer call breaks it.
    rig.log.clear();
    std::vector<std::uint8_t> back(0x200);
    // The second sector was only half written and is still held. Before reading the flash, the
    // module fetches its remaining 0x80 bytes from 0x10180, then erases and programs the full
    // 0x100 at 0x10100; erasing first would lose those bytes.
    ASSERT_EQ(m.MemRead(0, 1, 0xFF80, 0x200, back.data()), 0x200);
    EXPECT_EQ(back, data);
    // The read of the held sector wrote it back first, reading the rest of it from the flash.
    EXPECT_EQ(rig.log.lines(), (std::vector<std::string>{
                                   "--- Read: addr=0xff80, len=0x200 ---",
                                   "    Reading memory at=0xff80",
                                   "# End(0)",
                                   "    Reading flash  at=0x10000, len=0x180",
                                   "        FlashRead    0x10180  0x80",
                                   "# Begin(0)",
                                   "        FlashErase      0x10100  0x100",
                                   "        FlashWrite",
                                   "        FlashProgram    0x10100  0x100",
                                   "        FlashRead    0x10000  0x180",
                               }));
    // The first 0x80 bytes of data went to RAM, so the flash contents start at that offset.
    EXPECT_EQ(rig.state.flash("BOOT", 0x10000, 0x180),
              std::vector<std::uint8_t>(data.begin() + 0x80, data.end()));
    EXPECT_EQ(rig.ram(0xFF80, 0x80), std::vector<std::uint8_t>(data.begin(), data.begin() + 0x80));
    // The read has already written the held sector back, so this flush succeeds with nothing left
    // to do.
    EXPECT_EQ(m.Flush(0), 0);
}

TEST_F(QuorraTest, ANewMapWritesThePendingSectorBackFirst) {
    IOrvMemAcc& m = memAcc();
    rig.map("flash=BOOT");
    const std::vector<std::uint8_t> data(0x40, 0xA5);
    // 0x40 bytes fill only part of the 0x100-byte sector at 0x10100, so the module holds them; a
    // whole sector would be programmed at once.
    ASSERT_EQ(m.MemWrite(0, 1, 0x10100, 0x40, data.data()), 0x40);
    EXPECT_NE(rig.state.flash("BOOT", 0x10100, 0x40), data) << "the sector waits for a flush";
    EXPECT_EQ(rig.quorra.ParamSet("MemoryMap", "flash=AM29"), 1);
    // The write-back must happen under the old map, since the new one no longer describes BOOT.
    EXPECT_EQ(rig.state.flash("BOOT", 0x10100, 0x40), data);
    char map[ORV_TEXT_BUFFER_SIZE] = {};
    ASSERT_EQ(rig.quorra.ParamGetValue("MemoryMap", map), 1);
    EXPECT_STREQ(map, "flash=AM29");
}

TEST_F(QuorraTest, ANewMapIsRefusedWhenThePendingSectorCannotBeWrittenBack) {
    IOrvMemAcc& m = memAcc();
    rig.map("flash=BOOT");
    const std::vector<std::uint8_t> data(0x40, 0x5A);
    ASSERT_EQ(m.MemWrite(0, 1, 0x10100, 0x40, data.data()), 0x40);
    // The fault strikes when the held sector is programmed, which the change of map triggers. The
    // programmer's text ends in a line feed; the module reports it with a full stop in that place.
    rig.state.setFault("Program", "verify error at 0x10100\n");
    EXPECT_EQ(rig.quorra.ParamSet("MemoryMap", "flash=AM29"), 0);
    EXPECT_EQ(rig.errors.lines().back(), "verify error at 0x10100.");
    char map[ORV_TEXT_BUFFER_SIZE] = {};
    ASSERT_EQ(rig.quorra.ParamGetValue("MemoryMap", map), 1);
    EXPECT_STREQ(map, "flash=BOOT") << "the old map stays";
    // The failure was reported once; nothing waits any more, so the map can change now.
    rig.state.setFault("Program", "");
    EXPECT_EQ(rig.quorra.ParamSet("MemoryMap", "flash=AM29"), 1);
    ASSERT_EQ(rig.quorra.ParamGetValue("MemoryMap", map), 1);
    EXPECT_STREQ(map, "flash=AM29");
}

// A transfer that fails midway returns the bytes finished before the failing part, not -1, so a
// caller must compare the result with the length it asked for.
TEST_F(QuorraTest, AFailingPartEndsTheTransferWithTheBytesBeforeIt) {
    IOrvMemAcc& m = memAcc();
    rig.map("flash=BOOT");
    struct Case {
        const char* what;
        std::uint32_t failFrom, failTo;
        int result;
        const char* message;
    };
    // 0xFF00..0x10500: RAM 0x100, flash 0x400, RAM 0x100.
    const Case cases[] = {
        {"RAM before flash", 0xFF00, 0xFF00, 0, "Cannot read RAM memory."},
        {"RAM after flash", 0x10400, 0x10400, 0x500, "Cannot read RAM memory."},
        {"nothing", 1, 0, 0x600, nullptr},
    };
    std::vector<std::uint8_t> buffer(0x600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row is checked against the full list of errors, so those of the row before must go.
        rig.errors.clear();
        rig.emu.failFrom = c.failFrom;
        rig.emu.failTo = c.failTo;
        EXPECT_EQ(m.MemRead(0, 1, 0xFF00, 0x600, buffer.data()), c.result);
        if (c.message != nullptr)
            EXPECT_EQ(rig.errors.lines(), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(rig.errors.lines().empty());
    }
    // The same fault on the write path gives the same count: the flash part is complete before the
    // RAM above it fails.
    rig.emu.failFrom = 0x10400;
    rig.emu.failTo = 0x10400;
    EXPECT_EQ(m.MemWrite(0, 1, 0xFF00, 0x600, buffer.data()), 0x500);
    EXPECT_EQ(rig.errors.lines().back(), "Cannot write RAM memory.");
    // A flash part the programmer refuses.
    rig.emu.failFrom = 1;
    rig.emu.failTo = 0;
    // Only the 0x100 bytes of RAM below the flash count. The trailing carriage return and line
    // feed give way to a full stop.
    rig.state.setFault("Read", "device not responding\r\n");
    EXPECT_EQ(m.MemRead(0, 1, 0xFF00, 0x600, buffer.data()), 0x100);
    EXPECT_EQ(rig.errors.lines().back(), "device not responding.");
    // Flash read as memory, when the programmer offers no block read.
    rig.state.setFeature("ReadBlock", false);
    rig.map("flash=BOOT");
    rig.emu.failFrom = 0x10200;
    rig.emu.failTo = 0x10200;
    rig.errors.clear();
    // The fault lies 0x200 bytes into the flash, yet none of that part counts: it is read as one
    // block of 0x400, the 400 shown in hexadecimal in the second message.
    EXPECT_EQ(m.MemRead(0, 1, 0xFF00, 0x600, buffer.data()), 0x100);
    EXPECT_EQ(rig.errors.lines(), (std::vector<std::string>{"Cannot read RAM memory.",
                                                            "Cannot read 400B of flash memory at 0x.10000"}));
}

TEST_F(QuorraTest, AnEmptyMapSendsEverythingToTheEmulator) {
    IOrvMemAcc& m = memAcc();
    const std::vector<std::uint8_t> data{9, 8, 7, 6};
    EXPECT_EQ(m.Flush(0), 0);
    // 0x400000 is where the rig's AM29 type starts, but no map names it, so the address is plain
    // memory. The flushes before and after the first access both succeed with nothing held.
    ASSERT_EQ(m.MemWrite(0, 1, 0x400000, 4, data.data()), 4);
    EXPECT_EQ(rig.ram(0x400000, 4), data);
    EXPECT_EQ(m.Flush(0), 0);
    EXPECT_TRUE(rig.flashWork().empty());
}

// Here the programmer lives in a shared library, not in the rig. The test opens the same library
// to define a device type and to inspect the flash and the recorded calls through its exported
// functions.
TEST_F(QuorraTest, AProgrammerNotLinkedIsCreatedThroughTheBroker) {
    const std::string path = platform::programFolder() + "/OrvFlashDll.so";
    platform::Library module;
    ASSERT_TRUE(module.open(path)) << module.error();
    auto define = module.function<void (*)(const char*, std::uint32_t, const std::uint32_t*, int)>(
        "flashSimDefineType");
    auto calls = module.function<int (*)(char*, int)>("flashSimCalls");
    auto flash =
        module.function<int (*)(const char*, std::uint32_t, std::uint32_t, std::uint8_t*)>("flashSimFlash");
    ASSERT_TRUE(define && calls && flash);
    // The same three numbers as a geometry entry in the rig: two sectors of 0x100 bytes.
    const std::uint32_t geometry[] = {2, 0x100, 0};
    define("SIM", 0x20000, geometry, 1);
    calls(nullptr, 0);
    {
        // No IOrvFlash is attached, so the module has to obtain a programmer by itself. The scope
        // ends its life before the recorded calls are fetched.
        Quorra own;
        ASSERT_EQ(own.LinkAttach("IOrvEmu", static_cast<IOrvEmu*>(&rig.emu)), 0);
        own.ParamSet("MemoryMap", "flash=SIM");
        const std::vector<std::uint8_t> data(0x100, 0x42);
        ASSERT_EQ(own.MemWrite(0, 1, 0x20000, 0x100, data.data()), 0x100);
        EXPECT_EQ(own.Flush(0), 0);
        std::vector<std::uint8_t> stored(0x100);
        // Reads the simulated flash directly, without going through the module, so the comparison
        // does not depend on the module's own reading.
        ASSERT_EQ(flash("SIM", 0x20000, 0x100, stored.data()), 1);
        EXPECT_EQ(stored, data);
    }
    // The call with a null buffer gives the length of the text; one more byte makes room for the
    // terminator before the second call fills the buffer.
    std::vector<char> text(calls(nullptr, 0) + 1);
    calls(text.data(), static_cast<int>(text.size()));
    // One search for the joined lines checks the order too: the type is configured, then the
    // bracket opened, then the block-read feature asked for.
    EXPECT_NE(std::string(text.data()).find("Configure SIM \nBegin\nHasFeature ReadBlock\n"),
              std::string::npos)
        << text.data();
}

} // namespace
