// The SWO controller inside the program, reached through the maintenance set after "SWO KRES": the
// bytes it sends to the receiver behind a raw link, what it prints, the TPIU words in the memory of the
// emulator without hardware, and the link lock it holds only while it talks.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../orvemu/VoidrelModule.h"
#include "CommandFakes.h"
#include "FramedPeer.h"
#include "KivCommand/KivComParserDebug.h"
#include "KivCommand/KivSwoBuiltin.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "SwoReceiver.h"
#include "core/ComProtocolDummy.h"
#include "core/KivIfaceLock.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Counts what is taken and given back, so that a test sees every path leave the lock as it found it.
class CountingProtocol : public ComProtocolDummy {
public:
    OrvLockHandle LockCreate() override {
        ++created;
        return ComProtocolDummy::LockCreate();
    }
    void LockDestroy(OrvLockHandle lock) override {
        ++destroyed;
        ComProtocolDummy::LockDestroy(lock);
    }
    int LockWait(OrvLockHandle lock, int timeoutMs) override {
        waitTimeout = timeoutMs;
        const int taken = ComProtocolDummy::LockWait(lock, timeoutMs);
        // Only a wait that succeeded counts as held, so a release after a failed wait would bring
        // the count below zero and show up in the check for 0.
        held += taken != 0 ? 1 : 0;
        return taken;
    }
    void LockRelease(OrvLockHandle lock) override {
        --held;
        ComProtocolDummy::LockRelease(lock);
    }
    int created = 0, destroyed = 0, held = 0, waitTimeout = 0;
};

// A target whose emulator and protocol are the ones the test passes in; both are borrowed, may be
// null, and must outlive it.
class SwoTarget : public KivTargetOrvEmu {
public:
    SwoTarget(IOrvEmu* emulator, IOrvProtocol* protocol)
        : KivTargetOrvEmu("S", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}),
          emu_(emulator), protocol_(protocol) {}
    // The shutdown runs here because the overrides below still apply; once this destructor has
    // ended, virtual calls reach the base class versions.
    ~SwoTarget() override { shutdown(); }
    IOrvEmu* emulator() override { return emu_; }
    IOrvProtocol* getProtocol() override { return protocol_; }

private:
    IOrvEmu* emu_;
    IOrvProtocol* protocol_;
};

class SwoBuiltinTest : public ::testing::Test {
protected:
    // Builds the path a command takes: head passes the line on to the set, the set reaches the
    // link through the target's protocol, and the bytes arriving at the peer go to the receiver,
    // whose return value is the answer. The last step, SWO KRES, chooses the controller that the
    // tests then talk to.
    void SetUp() override {
        ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
        peer.setRawHandler([this](const Bytes& bytes) { return receiver(bytes); });
        protocol.Attach(&peer);
        set.connectLinks({&head, &eval, nullptr, &target});
        head.nextHandler.connect(&set);
        ASSERT_EQ(run("SWO KRES"), std::make_pair(1, std::string()));
    }
    void TearDown() override {
        head.nextHandler.disconnect();
        set.shutdown();
    }
    std::pair<std::int32_t, std::string> run(const std::string& line) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), nullptr, &out);
        return {result, out.str()};
    }
    // What the peer received since the last call, as one run of bytes.
    Bytes sent() {
        Bytes all;
        const auto chunks = peer.transmitted();
        // Starts after the chunks that earlier calls returned; without seen_ the bytes of one
        // command would be compared again with the next.
        for (std::size_t i = seen_; i < chunks.size(); ++i)
            all.insert(all.end(), chunks[i].begin(), chunks[i].end());
        seen_ = chunks.size();
        return all;
    }
    std::uint32_t word(std::uint32_t address) {
        std::uint8_t bytes[4] = {};
        voidrel.emu->MemRead(0, 4, address, 4, bytes);
        // Puts the bytes together lowest first. The top byte is widened to unsigned before the
        // shift, since as an int a value from 0x80 up would run into the sign bit.
        return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
    }
    void setWord(std::uint32_t address, std::uint32_t value) {
        const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8),
                                       std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
        voidrel.emu->MemWrite(0, 4, address, 4, bytes);
    }
    // Both checks use counts kept over the whole life of the protocol object, so the call fits
    // after any finished command: nothing is held, and as many locks were destroyed as made.
    void expectLockGivenBack(const std::string& line) {
        EXPECT_EQ(protocol.held, 0) << line;
        EXPECT_EQ(protocol.created, protocol.destroyed) << line;
    }

    VoidrelModule voidrel;
    sim::FramedPeer peer;
    sim::SwoReceiver receiver;
    CountingProtocol protocol;
    // Takes voidrel.emu and the protocol when it is constructed, so both must stay declared above
    // it; members being destroyed in reverse order, the target also goes before them.
    SwoTarget target{voidrel.emu, &protocol};
    FakeEval eval;
    KivCommand head{"S.MainCommandHandler"};
    KivComParserDebug set{"S.KivComParserDebug"};
    std::size_t seen_ = 0;
};

TEST_F(SwoBuiltinTest, CommandsSendTheirRegisterBytesAndReport) {
    receiver.registers[9] = 0x5A;
    // A register write goes out as 0x1F, 0x20 plus the index, value; a refused line sends nothing.
    // For SWO ENABLE GEN a 0 leaves its register alone, so GEN 5 0 sends 6 bytes where GEN 10
    // sends 9. A speed becomes steps of 10 ns without the fraction: 24 Mhz/2 is 12 MHz or 83.3 ns,
    // hence 8 steps, reported as 80 ns and 12.5 MHz. A number without a unit is the step count
    // itself, so 2.5 sends 2, and 3000 does not fit.
    struct Case {
        const char* line;
        std::int32_t result;
        Bytes bytes;
        std::string output;
    } cases[] = {
        {"SWO ENABLE GEN 10",
         1,
         {0x1F, 0x23, 0x0A, 0x1F, 0x24, 0x0A, 0x1F, 0x20, 0x07},
         "Setting FRAMER option =|enable,1:check,23:fail,gen|\nCOM TX[9]: 1F 23 0A 1F 24 0A 1F 20 07\n"},
        {"SWO ENABLE GEN 5 0",
         1,
         {0x1F, 0x23, 0x05, 0x1F, 0x20, 0x07},
         "Setting FRAMER option =|enable,1:check,23:fail,gen|\nCOM TX[6]: 1F 23 05 1F 20 07\n"},
        {"SWO ENABLE GEN 300",
         -1,
         {},
         "SWO ERROR: Generator counter must be in range 0 .. 0xFF (0 means - do not change)\n"},
        {"SWO ENABLE GEN 1 256",
         -1,
         {},
         "SWO ERROR: Generator gap must be in range 0 .. 0xFF (0 means - do not change)\n"},
        {"SWO ENABLE",
         1,
         {0x1F, 0x20, 0x15},
         "Setting FRAMER option =|enable,1:skip,23:fail|\nCOM TX[3]: 1F 20 15\n"},
        {"SWO ENABLE AUTO", -1, {}, "SWO ERROR: AUTO mode not implemented yet\n"},
        {"SWO ENABLE FAST", -1, {}, "SWO ERROR: Unknown SWO mode\n"},
        {"SWO UART 100 ns",
         1,
         {0x1F, 0x22, 0x0A},
         "Setting SWO speed =10steps=100ns=10.0MHz\nCOM TX[3]: 1F 22 0A\n"},
        {"SWO ENABLE NRZ 24 Mhz/2",
         1,
         {0x1F, 0x20, 0x0D, 0x1F, 0x22, 0x08},
         "Setting FRAMER option =|enable,1:skip,23:fail|\nSetting SWO speed =8steps=80ns=12.5MHz\n"
         "COM TX[6]: 1F 20 0D 1F 22 08\n"},
        {"SWO UART 2.5",
         1,
         {0x1F, 0x22, 0x02},
         "Setting SWO speed =2steps=20ns=50.0MHz\nCOM TX[3]: 1F 22 02\n"},
        {"SWO UART 0 Mhz", -1, {}, "SWO ERROR: Incorrect SWO speed format.\n"},
        {"SWO UART 24 Mhz/x", -1, {}, "SWO ERROR: Incorrect SWO speed format.\n"},
        // The speed register holds one byte: more steps are refused rather than sent modulo 256.
        {"SWO UART 3000", -1, {}, "SWO ERROR: Incorrect SWO speed format.\n"},
        {"SWO UART fast", -1, {}, "SWO ERROR: SWO speed must start from digit\n"},
        // No steps at all: nothing is written and nothing is wrong.
        {"SWO UART -5", 1, {}, ""},
        {"SWO UART -5 ns", 1, {}, ""},
        {"SWO PIN TRACECLK", 1, {0x1F, 0x21, 0x02}, "COM TX[3]: 1F 21 02\n"},
        {"SWO PIN tracedata[0]", 1, {0x1F, 0x21, 0x01}, "COM TX[3]: 1F 21 01\n"},
        {"SWO PIN 6 and the rest", 1, {0x1F, 0x21, 0x00}, "COM TX[3]: 1F 21 00\n"},
        {"SWO PIN 7",
         -1,
         {},
         "SWO ERROR: Specify number 6, 12, 14 or TDO or TRACEDATA[0] or TRACECLK as SWO pin\n"},
        {"SWO RD 9",
         1,
         {0x1E, 0x31},
         "COM TX[2]: 1E 31\nCOM RX[1]:  5A\nSWO Registers:\n  Reg1[0x31] = 0x5A = 90\n"},
        {"SWO RD 16", -1, {}, "SWO ERROR: SWO register index must be in range 0 .. 0xF\n"},
        {"SWO RD", -1, {}, "SWO ERROR: Register index expected\n"},
        {"SWO WR 3 0x44", 1, {0x1F, 0x23, 0x44}, "COM TX[3]: 1F 23 44\n"},
        {"SWO WR 3", -1, {}, "SWO ERROR: Register index expected\n"},
        {"SWO WR 3 0x100", -1, {}, "SWO ERROR: Register value must be in range 0 .. 0xFF\n"},
        {"SWO ENABLE MAN EXTRA", -1, {}, "SWO ERROR: SWO command too long - use SWO HELP for syntax\n"},
        {"SWO TPIU DIV 0x2000", -1, {}, "SWO ERROR: SWO TPIU DIV is out of range\n"},
        {"SWO TPIU DIV 0x1FFF", 1, {}, "WR TPIU addr=0xe0040010 v=0x1fff\n"},
        {"SWO TPIU DIV", -1, {}, "SWO ERROR: Divider is expected\n"},
        {"SWO TPIU UART", 1, {}, "WR TPIU addr=0xe0040304 v=0x100\nWR TPIU addr=0xe00400f0 v=0x2\n"},
        {"SWO TPIU SWAP", -1, {}, "SWO ERROR: Unknown SWO command - use SWO HELP for syntax\n"},
        {"SWO ITM 32 HEX", -1, {}, "SWO ERROR: Incorrect ITM channel number (0..31 is allowed)\n"},
        {"SWO ITM HEX", -1, {}, "SWO ERROR: ITM channel number expected\n"},
        {"SWO ITM 3 OCTAL", -1, {}, "SWO ERROR: Incorrect ITM mode (NONE, HEX, TEXT is allowed).\n"},
        {"SWO JUMP", -1, {}, "SWO ERROR: Unknown SWO command - use SWO HELP for syntax\n"},
    };
    // The cases share one receiver and one memory and run in table order, so the checks after the
    // loop see what the last accepted write left.
    for (const Case& c : cases) {
        const auto [result, text] = run(c.line);
        EXPECT_EQ(result, c.result) << c.line;
        EXPECT_EQ(text, c.output) << c.line;
        EXPECT_EQ(sent(), c.bytes) << c.line;
        expectLockGivenBack(c.line);
    }
    // Left by SWO WR 3 0x44, after the generator lines had put 0x0A and 5 there; the refused 0x100
    // changed nothing.
    EXPECT_EQ(receiver.registers[3], 0x44);
    EXPECT_EQ(receiver.registers[1], 0);
    EXPECT_EQ(word(KivSwoBuiltin::tpiuPrescaler), 0x1FFFu);
    EXPECT_EQ(word(KivSwoBuiltin::tpiuPinProtocol), 2u);
    EXPECT_EQ(word(KivSwoBuiltin::tpiuFormatter), 0x100u);
    // The lock is waited for without a time limit.
    EXPECT_EQ(protocol.waitTimeout, -1);
    // Without this the comparison of created with destroyed could pass as 0 with 0 because no lock
    // was ever made.
    EXPECT_GT(protocol.created, 0);
}

TEST_F(SwoBuiltinTest, ItmModesChangeOnlyTheirBitsOfTheLinkLog) {
    // 0x61 has both 0x20 and 0x40 set. TEXT clears 0x20 and keeps 0x40, giving 0x41; the low bit,
    // which is not part of the mode, stays.
    peer.setParameter("_log", "0x61");
    EXPECT_EQ(run("SWO ITM 3 TEXT"), std::make_pair(1, std::string()));
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    peer.ParamGetValue("_log", value);
    EXPECT_STREQ(value, "0x41");
    peer.setParameter("_log", "3");
    // HEX adds 0x20 to 3, giving 0x23, and the word after the mode is ignored. Channel 31 is the
    // highest allowed; its number leaves no trace in the value.
    EXPECT_EQ(run("SWO ITM 31 HEX skipped"), std::make_pair(1, std::string()));
    peer.ParamGetValue("_log", value);
    EXPECT_STREQ(value, "0x23");
    // NONE for channel 0 takes away the 0x20 that channel 31 set, so this parameter holds one mode
    // for the link and not one per channel.
    EXPECT_EQ(run("SWO ITM 0 NONE"), std::make_pair(1, std::string()));
    peer.ParamGetValue("_log", value);
    EXPECT_STREQ(value, "0x3");
    EXPECT_TRUE(sent().empty());
}

TEST_F(SwoBuiltinTest, TpiuShowReadsTheIdentificationDividerAndProtocol) {
    // 0x8A0 has bit 11 (0x800) set and bit 10 (0x400) clear, so the report has to show one
    // supported mode and one that is not.
    setWord(KivSwoBuiltin::tpiuDeviceId, 0x8A0);
    setWord(KivSwoBuiltin::tpiuPrescaler, 0x17);
    setWord(KivSwoBuiltin::tpiuPinProtocol, 1);
    EXPECT_EQ(run("SWO TPIU"), std::make_pair(1, std::string("Device ID    = 0x8a0\n"
                                                             "   B11=1 - UART supported\n"
                                                             "   B10=0 - Manchester not supported\n"
                                                             "Output Div   = 0x17\n"
                                                             "Pin Protocol = 0x1\n")));
    EXPECT_EQ(run("SWO TPIU SHOW"), run("SWO TPIU"));
}

TEST_F(SwoBuiltinTest, DisableDrainsWhatTheReceiverStillSends) {
    // These bytes are still waiting when the receiver is told to stop; left unread, they could be
    // taken for the answer to a later read.
    receiver.buffered = Bytes(100, 0x55);
    EXPECT_EQ(run("SWO DISABLE"),
              std::make_pair(1, std::string("Setting FRAMER option =|disable|\nCOM TX[4]: 1F 20 00 10\n")));
    EXPECT_EQ(sent(), (Bytes{0x1F, 0x20, 0x00, 0x10}));
    unsigned char rest[8];
    EXPECT_EQ(peer.rxNoWait(sizeof rest, rest), 0);
    const auto calls = peer.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ParamSet framer=disable"), calls.end());
}

TEST_F(SwoBuiltinTest, StatWithoutStreamStillExchangesEveryRegister) {
    for (std::uint8_t i = 0; i < 16; ++i)
        receiver.registers[i] = i;
    // Called directly, since run passes a stream in every case and this test needs none.
    KivSwoBuiltin controller(target);
    EXPECT_EQ(controller.execute("STAT", nullptr), nullptr);
    // Seven reads of two bytes each: 0x20 to 0x24 are indexes 0 to 4, 0x30 and 0x31 are 8 and 9.
    // Indexes 5 to 7 and 10 to 15 are not asked for.
    EXPECT_EQ(sent(),
              (Bytes{0x1E, 0x20, 0x1E, 0x21, 0x1E, 0x22, 0x1E, 0x23, 0x1E, 0x24, 0x1E, 0x30, 0x1E, 0x31}));
    unsigned char rest[8];
    EXPECT_EQ(peer.rxNoWait(sizeof rest, rest), 0) << "all seven answers were read";
    const auto calls = peer.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ParamSet dump="), calls.end());
    expectLockGivenBack("STAT");
}

TEST_F(SwoBuiltinTest, SilentReceiverFailsTheReadAndGivesTheLockBack) {
    peer.setSilent(true);
    // The command has gone out and been printed before the read fails, so the text holds both the
    // TX line and the error.
    EXPECT_EQ(run("SWO RD 0"),
              std::make_pair(-1, std::string("COM TX[2]: 1E 20\nSWO ERROR: Cannot read data.\n")));
    // The failing read leaves the controller by another way than a finished command, and the lock
    // must be given back there too.
    expectLockGivenBack("RD");
}

TEST_F(SwoBuiltinTest, HelpAndUnloadNeedNoLink) {
    const auto [result, text] = run("SWO HELP");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(text,
              "  SWO HELP                       - This help\n"
              "  SWO ENABLE [MAN]               - Enable SWO in Manchester mode\n"
              "  SWO ENABLE UART|NRZ [<speed>]  - Enable SWO in UART/NRZ mode (with optional speed)\n"
              "  SWO ENABLE GEN [<cnt>] [<gap>] - Enable SWO generator (for bandwidth testing)\n"
              "  SWO DISABLE                    - Disable SWO\n"
              "  SWO UART [<speed>]             - Change SWO UART mode speed\n"
              "  SWO PIN [<index>|<name>]       - Set SWO pin. Allowed: 6=TDO, 14=TRACEDATA[0], 12=TRACECLK\n"
              "  SWO ITM <channel> ... NONE     - Do not display data for ITM channel\n"
              "  SWO ITM <channel> ... HEX|TEXT - Define ITM channel display mode (channel is 0..31)\n"
              "  SWO STAT                       - Display SWO statistics and settings\n"
              "  SWO WR <reg> <value>           - Write single SWO register (0..0xFF)\n"
              "  SWO RD <reg>                   - Read single SWO register (0..0xFF)\n");
    EXPECT_EQ(protocol.created, 0);
    EXPECT_EQ(run("SWO /unload"), std::make_pair(1, std::string()));
    // Back to the module: it is created anew for the next command.
    set.setBrokerSource([]() -> IOrvAPI* { return nullptr; });
    EXPECT_EQ(run("SWO RD 1"), std::make_pair(-1, std::string("SWO is not allowed for this target.\n")));
}

TEST(SwoBuiltin, TargetWithoutProtocolHasNoLink) {
    SwoTarget target(nullptr, nullptr);
    KivSwoBuiltin controller(target);
    EXPECT_STREQ(controller.execute("ENABLE", nullptr), "No communication link");
}

TEST(KivIfaceLock, HoldsUntilReleasedAndHoldsNothingWithoutProtocol) {
    CountingProtocol protocol;
    {
        KivIfaceLock lock(&protocol);
        EXPECT_TRUE(lock.isHeld());
        EXPECT_EQ(protocol.held, 1);
        // A first lock that was forgotten here would leave the count at 2.
        lock.attach(&protocol);
        EXPECT_EQ(protocol.held, 1) << "attaching again gives the first lock back";
    }
    EXPECT_EQ(protocol.held, 0);
    EXPECT_EQ(protocol.created, protocol.destroyed);
    KivIfaceLock none(nullptr);
    EXPECT_FALSE(none.isHeld());
    none.detach();
}

TEST(KivIfaceLock, AHeldLockPassesToItsNewHolderOnce) {
    CountingProtocol protocol;
    KivIfaceLock heir;
    {
        KivIfaceLock first(&protocol);
        // The move has to empty first. Otherwise its end would release the lock while heir still
        // counts on it, held would drop to 0, and the release below would bring it to -1.
        heir = std::move(first);
        EXPECT_FALSE(first.isHeld());
    }
    EXPECT_TRUE(heir.isHeld());
    EXPECT_EQ(protocol.held, 1) << "the first holder's end did not give back what it handed over";
    heir.release();
    EXPECT_EQ(protocol.held, 0);
    EXPECT_EQ(protocol.created, protocol.destroyed);
}

} // namespace
