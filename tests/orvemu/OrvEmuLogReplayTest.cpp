// The call log of a short session with the emulator without hardware, replayed through the interpreter
// of a second proxy in front of a fresh emulator: the same memory and registers, and the same log.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "LogSink.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/OrvEmuLog.h"

namespace {

// One Voidrel behind a logging proxy.
class LoggedVoidrel {
public:
    // The broker creates the object, the object hands out its synchronous interface, and the proxy
    // is placed in front of that. When a step fails, emu stays null and the constructor still
    // finishes, so a test has to check emu before it makes a call.
    LoggedVoidrel() {
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        object = broker != nullptr ? broker->ObjectCreate("IOrvEmu", "Voidrel", "") : nullptr;
        if (object != nullptr)
            emu = static_cast<IOrvEmu*>(static_cast<IOrvEmu*>(object)->AcquireInterface("IOrvEmuSync"));
        proxy.setTarget(emu);
        proxy.setOutput(reinterpret_cast<std::uintptr_t>(&sink), &LogSink::write);
    }
    // Releases the created object, not the interface acquired from it. The body runs before the
    // members are destroyed, so the sink and the proxy still exist at that moment.
    ~LoggedVoidrel() {
        if (object != nullptr)
            broker->ObjectRelease(object);
    }
    // Reads from the emulator directly and not through the proxy, so that checking the memory adds
    // nothing to the log under comparison.
    std::vector<std::uint8_t> memory(std::uint32_t address, std::uint32_t length) {
        std::vector<std::uint8_t> bytes(length);
        EXPECT_EQ(emu->MemRead(0, 1, address, length, bytes.data()), ORV_EMU_OK);
        return bytes;
    }
    // Also goes past the proxy. The count is narrowed to a byte, so at most 255 numbers can be
    // asked for.
    std::vector<std::uint32_t> registers(const std::vector<std::uint32_t>& numbers) {
        std::vector<std::uint32_t> values(numbers.size());
        EXPECT_EQ(
            emu->CpuRegListGet(static_cast<std::uint8_t>(numbers.size()), numbers.data(), values.data()),
            ORV_EMU_OK);
        return values;
    }

    IOrvAPI* broker = nullptr;
    IOrvInterface* object = nullptr;
    IOrvEmu* emu = nullptr;
    LogSink sink;
    OrvEmuLog proxy;
};

TEST(OrvEmuLogReplayTest, ReplayReproducesMemoryRegistersAndLog) {
    LoggedVoidrel first;
    ASSERT_NE(first.emu, nullptr);
    OrvEmuLog& log = first.proxy;
    // This setting is logged like other calls, and that is how the second emulator receives it:
    // nothing sets it there by hand.
    ASSERT_EQ(log.ParamSet("PcIndex", "0x20"), 1);
    ASSERT_EQ(log.CpuReset(), ORV_EMU_OK);
    const std::uint32_t numbers[4] = {0x20, 1, 2, 3};
    const std::uint32_t values[4] = {0x100, 11, 22, 0xCAFEF00D};
    ASSERT_EQ(log.CpuRegListSet(4, numbers, values), ORV_EMU_OK);
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 0xFD, 0xFE, 0xFF, 0};
    ASSERT_EQ(log.MemWrite(0, 1, 0x1000, 8, bytes), ORV_EMU_OK);
    std::uint8_t read[8] = {};
    ASSERT_EQ(log.MemRead(0, 1, 0x1000, 8, read), ORV_EMU_OK);
    const std::uint32_t breaks[2] = {0x100, 0x200};
    ASSERT_EQ(log.BreakSet(0, 2, breaks), ORV_EMU_OK);
    ASSERT_EQ(log.CpuGo(), ORV_EMU_OK);
    std::uint8_t status = 0;
    // The first ten polls answer 0x03 and the eleventh 0x01. One poll fewer would leave the status
    // at 0x03 and fail the check below.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(log.CpuStatus(&status), ORV_EMU_OK);
    ASSERT_EQ(status, 0x01) << "stopped at the breakpoint";
    // With the breakpoints gone, the second run is ended by CpuStop.
    ASSERT_EQ(log.BreakClear(0), ORV_EMU_OK);
    ASSERT_EQ(log.CpuGo(), ORV_EMU_OK);
    ASSERT_EQ(log.CpuStop(), ORV_EMU_OK);
    std::uint32_t pc = 0;
    ASSERT_EQ(log.CpuRegListGet(1, numbers, &pc), ORV_EMU_OK);

    const std::string logged = first.sink.withoutTimes();
    // The line breaks after the fourth byte because it is then 94 characters long, and another
    // "0xfd " would bring it to 99.
    EXPECT_NE(logged.find(
                  " MemWrite space=0x0000 accessSize=0x01 addr=0x00001000 len=0x00000008 buf=0x01 0x02 0x03 "
                  "0x04  \\\n0xfd 0xfe 0xff 0x00 \n~MemWrite ERR_CODE=0x00 \n"),
              std::string::npos)
        << logged;
    EXPECT_NE(
        logged.find(
            " CpuRegListSet count=0x04 indexlist=0x00000020 0x00000001 0x00000002 0x00000003 buf=0x00000100  "
            "\\\n0x0000000b 0x00000016 0xcafef00d \n"),
        std::string::npos)
        << "broken before column 97";
    std::size_t polls = 0;
    for (std::size_t at = logged.find("~CpuStatus ERR_CODE=0x00 status=0x03 \n"); at != std::string::npos;
         at = logged.find("~CpuStatus ERR_CODE=0x00 status=0x03 \n", at + 1))
        ++polls;
    EXPECT_EQ(polls, 10u) << "ten polls while running";
    EXPECT_NE(logged.find("~CpuStatus ERR_CODE=0x00 status=0x01 \n"), std::string::npos);

    LoggedVoidrel second;
    // The script is the raw log, with its times and result lines. The interpreter has to carry out
    // the call lines and pass over the rest; a call made twice or left out would show in the
    // comparison of the logs.
    std::istringstream script(first.sink.text);
    second.proxy.runScript(script);
    EXPECT_EQ(second.sink.withoutTimes(), first.sink.withoutTimes());
    EXPECT_EQ(second.memory(0x1000, 8), first.memory(0x1000, 8));
    const std::vector<std::uint32_t> all = {0x20, 1, 2, 3};
    EXPECT_EQ(second.registers(all), first.registers(all));
}

TEST(OrvEmuLogReplayTest, DamagedLinesStopWithTheirMessageAndCallNothing) {
    LoggedVoidrel target;
    ASSERT_NE(target.emu, nullptr);
    // Three kinds of damage: a value too few for len, a value too large for a byte, and a
    // continuation mark with no line after it. The last leaves one number where two are due.
    std::istringstream script(
        " MemWrite space=0x0000 accessSize=0x01 addr=0x00002000 len=0x00000004 buf=0x01 0x02 0x03 \n"
        " MemWrite space=0x0000 accessSize=0x01 addr=0x00002000 len=0x00000002 buf=0x01 0x100 \n"
        " MemWrite space=0x0000 accessSize=0x01 addr=0x00002000 len=0x00000002 buf=0x01 \\\n");
    target.proxy.runScript(script);
    // Memory that was not written reads as 0xFF here, so even a partly executed line would show.
    EXPECT_EQ(target.memory(0x2000, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_NE(target.sink.text.find("ERROR, Line:1, "), std::string::npos);
    EXPECT_NE(target.sink.text.find(
                  " :: 4 numbers expected for parameter \"buf\" of function \"MemWrite\" instead of 3.\n"),
              std::string::npos);
    // An error ends its own line and not the script, so the second line is still read and
    // reported.
    EXPECT_NE(target.sink.text.find("ERROR, Line:2, "), std::string::npos);
    EXPECT_NE(target.sink.text.find("is out of range <0,255>."), std::string::npos);
    EXPECT_NE(target.sink.text.find(
                  " :: 2 numbers expected for parameter \"buf\" of function \"MemWrite\" instead of 1.\n"),
              std::string::npos)
        << target.sink.text;
    // The messages name the function in quotes, directly after a quotation mark. The blank in
    // front therefore matches a logged call and not an error text.
    EXPECT_EQ(target.sink.text.find(" MemWrite"), std::string::npos) << "no call was made";
}

} // namespace
