/*
 * Covers the parts of BankManager that need no breakpoints: packing a bank into an address and
 * taking it apart again, refusing impossible windows, and the command texts. The small emulator
 * answers the question for the current bank, or fails it on demand, and run() turns a command into
 * its printed output. Address arithmetic is tested with no emulator attached.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "modules/frame/OrvEmuBase.h"
#include "orvemu/BankManager.h"

namespace {

// An emulator that tells the current bank, or refuses to.
class BankEmulator : public OrvEmuBase {
public:
    // Answers only the two-byte command 0x06 0x01, and only if the caller's buffer holds two
    // bytes. The bank goes out low byte first, so 3 becomes 0x03, 0x00; *outSize is the room on
    // entry and the length on return. On refusal it returns 1 and leaves the results untouched.
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        if (!answers || inSize != 2 || cmd[0] != 0x06 || cmd[1] != 0x01 || *outSize < 2)
            return 1;
        results[0] = static_cast<std::uint8_t>(bank);
        results[1] = static_cast<std::uint8_t>(bank >> 8);
        *outSize = 2;
        return 0;
    }
    bool answers = true;
    std::uint16_t bank = 3;
};

// Callers that do not care about success or the error text leave the pointers out; the error then
// lands in a local string.
std::string run(BankManager& banks, const char* command, bool* ok = nullptr, std::string* error = nullptr) {
    std::ostringstream out;
    std::string text;
    bool result = banks.execCommand(command, error != nullptr ? error : &text, out, true);
    if (ok != nullptr)
        *ok = result;
    return out.str();
}

TEST(BankManagerTest, BankedAddressesAsATable) {
    BankManager banks;
    std::uint32_t area = 99, bank = 99, offset = 99;
    EXPECT_FALSE(banks.splitAddress(0xE000, &area, &bank, &offset)) << "no areas";
    EXPECT_EQ(offset, 0xE000u);
    ASSERT_TRUE(banks.execCommand("@ 0xE000 0x2000", nullptr, std::cout, true));

    // The address is folded into the window by its size: 0x18000 - 0xE000 = 0xA000, a multiple of
    // 0x2000, so it lands on the window's start, 0xE000. Bank 3 is then added from bit 20 up.
    EXPECT_EQ(banks.makeBankedAddress(0x18000, 0, 3),
              (CpuAddress{0x0030E000, CPU_ADDR_BANKED, CPU_SPACE_CODE}));
    EXPECT_EQ(banks.makeBankedAddress(0xE123, 0, 1).value, 0x0010E123u);

    struct Case {
        std::uint32_t address;
        bool result;
        std::uint32_t area, bank, offset;
    } cases[] = {
        {0x0030E000, true, 0, 3, 0x14000}, // a banked address: its bank follows the others
        {0x0FF0E010, true, 0, 0, 0xE010},  // bank 255: no bank
        {0xE010, true, 0, 0, 0xE010},      // a plain address in the window
        {0x12000, true, 0, 2, 0x12000},    // above the window: folded into bank 2
        {0x1000, false, 0, 99, 99},        // below the only window
    };
    // Offsets lay the banks out one after another: bank 3 at 0xE000 gives 0xE000 + 3 * 0x2000 =
    // 0x14000. The other way, 0x12000 lies 0x4000 above the start, which is two windows, hence
    // bank 2.
    for (const Case& c : cases) {
        area = bank = offset = 99;
        EXPECT_EQ(banks.splitAddress(c.address, &area, &bank, &offset), c.result) << std::hex << c.address;
        // The area is compared even when the split fails; bank and offset are not, so the 99s in
        // the last row are never looked at.
        EXPECT_EQ(area, c.area) << std::hex << c.address;
        if (c.result) {
            EXPECT_EQ(bank, c.bank) << std::hex << c.address;
            EXPECT_EQ(offset, c.offset) << std::hex << c.address;
        }
    }
}

TEST(BankManagerTest, AWindowWithoutASizeIsRefused) {
    BankManager banks;
    // Each fails differently. A size of zero puts the end below the start, except at address 0,
    // where 0 + 0 - 1 wraps to 0xFFFFFFFF. The last one runs past 32 bits and would end at 0xFFFF.
    const char* refused[] = {"@ 0xE000 0x0", "@ 0x0 0x0", "@ 0xFFFF0000 0x20000"};
    for (const char* command : refused) {
        bool ok = true;
        std::string error;
        run(banks, command, &ok, &error);
        EXPECT_FALSE(ok) << command;
        EXPECT_EQ(error, "Area (#0) - invalid address range") << command;
        EXPECT_EQ(banks.getAreaCount(), 0u) << command;
    }
}

TEST(BankManagerTest, CommandTexts) {
    BankEmulator emulator;
    BankManager banks;
    banks.setEmulator(&emulator);
    EXPECT_EQ(run(banks, ""), "No banks defined.\n");
    EXPECT_EQ(run(banks, "LIST"), "No banks defined.\n");

    bool ok = false;
    // Leading blanks and the text after the semicolon are ignored; "LIST" and "Sync ON" show that
    // case does not matter either.
    EXPECT_EQ(run(banks, "  @ 0xE000 0x2000 ; the only window", &ok), "");
    ASSERT_TRUE(ok);
    EXPECT_EQ(banks.getAreaCount(), 1u);
    EXPECT_EQ(banks.getAreaStart(0), 0xE000u);
    EXPECT_EQ(banks.getAreaEnd(0), 0xFFFFu);
    EXPECT_EQ(banks.getCurrentBank(0), 3u) << "asked of the emulator";
    // A position past the last area gives a null name and bank 0, not the 0xFFFF of an unknown
    // bank.
    EXPECT_EQ(banks.getAreaName(1), nullptr);
    EXPECT_EQ(banks.getCurrentBank(1), 0u);

    EXPECT_EQ(run(banks, ""), "BankIndex=3\n");
    EXPECT_EQ(run(banks, "list"), "Bank configuration:\n"
                                  "  BankArea\n"
                                  "    BankIndex = 3\n"
                                  "    Range     = 0xE000 .. 0xFFFF\n"
                                  "DONE\n");
    EXPECT_EQ(banks.getSyncFlag(), 0u);
    run(banks, "Sync ON", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(banks.getSyncFlag(), 1u);
    run(banks, "sync maybe", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(banks.getSyncFlag(), 1u) << "another argument leaves the flag";

    std::string error;
    // A missing argument, a longer word that merely starts with a command, numbers without 0x, and
    // an unknown word are all refused, with the text quoted in the error.
    for (const char* wrong : {"sync", "listing", "@ E000 2000", "bank 1"}) {
        run(banks, wrong, &ok, &error);
        EXPECT_FALSE(ok) << wrong;
        EXPECT_EQ(error, std::string("Unrecognized bank command: ") + wrong);
    }
    std::ostringstream out;
    // The last argument false means the command is parsed but not carried out.
    EXPECT_TRUE(banks.execCommand("clear", &error, out, false));
    EXPECT_EQ(banks.getAreaCount(), 1u) << "a syntax check changes nothing";

    emulator.answers = false;
    run(banks, "@ 0x8000 0x4000", &ok);
    // A single entry is printed, so the second "@" replaced the first window instead of adding to
    // it.
    EXPECT_EQ(run(banks, ""), "BankIndex=?\n");
    EXPECT_EQ(run(banks, "clear"), "");
    EXPECT_EQ(banks.getAreaCount(), 0u);
    EXPECT_EQ(banks.getSyncFlag(), 0u) << "no flags without areas";
}

} // namespace
