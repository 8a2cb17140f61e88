// Get Info: the lines for a Strovik (flash, version, EEPROM, the identification dump, the trace
// module's lines) and for the other kinds, and the hexadecimal dump's rows.

#include "diag/Sondrel/GetInfo.h"

#include "UpdateBench.h"
#include "interfaces/IOrvSETMTrace.h"

#include <gtest/gtest.h>

namespace {

using namespace updatebench;

const std::string RULE = "\n" + std::string(73, '-') + "\n";

TEST(GetInfo, HexDumpRows) {
    std::vector<std::uint8_t> bytes(20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(0x3E + i);
    // The first and last bytes are replaced by unprintable values, which the text column must show
    // as dots. The rest run from 3F to 50, so the second row holds 20 - 16 = 4 bytes.
    bytes[0] = 0x0A;
    bytes[19] = 0x80;
    std::ostringstream out;
    sondrel::hexDump(out, "  >", 20, bytes.data());
    // The prefix stands on the first row only; later rows get blanks of the same width. The 12
    // missing bytes are padded with three blanks each, which keeps the text column aligned.
    EXPECT_EQ(out.str(), "  >0A 3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D   .?@ABCDEFGHIJKLM\n"
                         "   4E 4F 50 80 " +
                             std::string(12 * 3, ' ') + "  NOP.\n");
    std::ostringstream none;
    // A zero or negative length prints nothing, not even the prefix.
    sondrel::hexDump(none, "  ", 0, bytes.data());
    sondrel::hexDump(none, "  ", -1, bytes.data());
    EXPECT_EQ(none.str(), "");
}

TEST(GetInfo, OtherKindsShowSerialAndFirmware) {
    struct Case {
        int firmware, serial;
        std::string lines;
    } cases[] = {
        {0x2A, 1234, "  Serial number: 1234\n  Firmware version: 2a\n"},
        {1, 0, "  In flash programming mode\n"},
        {0, -1, ""},
    };
    for (const Case& c : cases) {
        Bench bench;
        bench.connect.emulator = "QVTnet";
        bench.connect.firmware = c.firmware;
        bench.connect.serial = c.serial;
        sondrel::onGetInfo(bench.context, "QVTnet on LPT1");
        EXPECT_EQ(bench.log.str(),
                  "Get info:" + RULE + "Emulator: QVTnet on LPT1\n\n" + c.lines + RULE + "END OF Get info\n");
        // These kinds are reported from the connection's own fields, without asking the broker for
        // an interface.
        EXPECT_TRUE(bench.broker.created.empty());
    }
    Bench unconnected;
    // Without a link object the title and the emulator line are left out too; only the closing
    // rule and end line remain.
    unconnected.context.linkObject = nullptr;
    sondrel::onGetInfo(unconnected.context, "Not connected");
    EXPECT_EQ(unconnected.log.str(), RULE + "END OF Get info\n");
}

// The ETM module: answers its check with a text, or none.
class TraceStandIn final : public IOrvSETMTrace {
public:
    // A text such as "no trace board" appears in the log as the hardware error. CheckHardware
    // returns a pointer into this string, so it is valid only until the string changes.
    std::string problem;
    // Attach and release calls in the order they came, so a test can see that they pair up.
    std::vector<std::string> calls;
    const char* InterfaceName() override { return IORV_SETM_TRACE_NAME; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvTraceSETM"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 0; }
    int ParamGetName(int, char*) override { return 0; }
    int ParamGetValue(const char*, char*) override { return 0; }
    int ParamSet(const char*, const char*) override { return 0; }
    int LinkAttach(const char* name, void*) override {
        return calls.push_back(std::string("attach ") + name), 1;
    }
    int LinkRelease(const char* name) override { return calls.push_back(std::string("release ") + name), 1; }
    int InterfaceGetCount() override { return 0; }
    const char* InterfaceGetName(int) override { return nullptr; }
    int LinkGetCount() override { return 0; }
    int LinkGetID(int) override { return 0; }
    const char* LinkGetName(int) override { return nullptr; }
    void* LinkGetInterface(int) override { return nullptr; }
    const char* CheckHardware(int) override { return problem.c_str(); }
    const char* GetInfo(int) override { return "ETM board rev C"; }
};

struct StrovikInfo : testing::Test {
    Bench bench;
    TraceStandIn trace;
    // Read when the callback runs, so a test can change it between two calls of onGetInfo.
    std::uint8_t moduleVersion = 9;
    StrovikInfo() {
        sim::TessmarkImage eeprom;
        eeprom.model = 3;
        eeprom.idNumber = 4711;
        bench.broker.tessmark.setDevice(eeprom);
        // The version is derived from the model: the EEPROM's model 3 gives 13, which differs from
        // the connection module's 14 and so shows which source was used.
        bench.context.readModuleVersion = [](IOrvCom*, std::ostream*, unsigned model,
                                             std::uint16_t& version) {
            version = std::uint16_t(model + 10);
            return true;
        };
        bench.context.setModuleMode = [this](IOrvCom*, int mode, std::uint8_t* version) {
            EXPECT_EQ(mode, 0);
            *version = moduleVersion;
            return std::optional<std::string>();
        };
        bench.broker.trace = &trace;
    }
    // Points into the simulated flash itself, so writes change what onGetInfo reads. Offsets 0 to
    // 15 are the hardware record, 16 to 45 the identification record when one is defined, and the
    // data runs on to 4095.
    std::uint8_t* area() {
        return bench.controller->flash().data() + sim::StrovikFlashController::ID_AREA_START;
    }
};

TEST_F(StrovikInfo, IdentificationWithDumpEepromAndTrace) {
    // Data after the record: "AB" and then erased bytes to the end of the area.
    area()[46] = 'A';
    area()[47] = 'B';
    // An impossible level, so the 14 expected below must have been stored by the call.
    bench.settings.firmwareLevel = -1;
    sondrel::onGetInfo(bench.context, "Strovik on USB");
    const std::string log = bench.log.str();
    EXPECT_EQ(bench.settings.firmwareLevel, 14);
    EXPECT_NE(log.find("Get info:" + RULE + "Emulator: Strovik on USB\n\nCurrent FLASH:\n  "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  Version:           13\n"), std::string::npos) << log;
    // The record's first byte, 1E, equals its length of 30.
    EXPECT_NE(
        log.find("\n  Binary Dump:\n    HW_Record[16]\n      EMPTY (16 bytes)\n    ID_Record[30]\n      1E "),
        std::string::npos)
        << log;
    // 4096 - 16 - 30 leaves 4050 data bytes; after the two letters, 4048 erased ones are summed up
    // in one line.
    EXPECT_NE(log.find("    Data[4050]\n      41 42 " + std::string(14 * 3, ' ') +
                       "  AB\n      EMPTY (4048 bytes)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\nCurrent EEPROM:\n  Model: Strovik-USB "), std::string::npos) << log;
    EXPECT_EQ(bench.context.eepromModel, 3);
    EXPECT_EQ(bench.context.eepromSerial, 4711u);
    EXPECT_NE(log.find("\nETM:\n  ETM board rev C\n" + RULE + "END OF Get info\n"), std::string::npos) << log;
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"attach ComLink", "release ComLink"}));
    EXPECT_EQ(bench.broker.live, 0);
}

TEST_F(StrovikInfo, DumpOfARecordThatIsNotDefinedAndOfAZeroHardwareRecord) {
    std::fill(area(), area() + 16, 0x00);
    // With no record the data starts right here, at offset 16: 4096 - 16 = 4080 bytes, the first
    // being this FF. Being a single byte, it is dumped as it is.
    area()[16] = 0xFF; // the record's tag: no record
    std::fill(area() + 17, area() + 4096, 0x55);
    area()[4095] = 0x00; // a run of one byte is not summed up
    trace.problem = "no trace board";
    sondrel::onGetInfo(bench.context, "Strovik");
    const std::string log = bench.log.str();
    EXPECT_NE(
        log.find(
            "    HW_Record[16]\n      EMPTY 00 (16 bytes)\n    ID_Record\n      NOT DEFINED\n    Data[4080]\n"
            "      FF 55 55"),
        std::string::npos)
        << log;
    // The search starts at the data heading, so lines about the earlier records don't count.
    EXPECT_EQ(log.find("EMPTY (", log.find("Data[")), std::string::npos) << log;
    EXPECT_NE(log.find("\nETM Hardware ERROR: no trace board\n"), std::string::npos) << log;
}

TEST_F(StrovikInfo, NoTraceLinesForOldFirmwareOrWithoutTheModule) {
    for (std::uint8_t version : {7, 14}) {
        moduleVersion = version;
        bench.log.str("");
        sondrel::onGetInfo(bench.context, "Strovik");
        // The cast makes a failure print a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(bench.log.str().find("ETM"), std::string::npos) << int(version);
    }
    moduleVersion = 9;
    trace.problem = " board busy"; // a text that begins with a blank is not reported
    bench.log.str("");
    sondrel::onGetInfo(bench.context, "Strovik");
    EXPECT_EQ(bench.log.str().find("ETM"), std::string::npos);
    // The link is released even when the check's text leads to no output.
    EXPECT_EQ(trace.calls.back(), "release ComLink");

    bench.broker.trace = nullptr;
    bench.log.str("");
    sondrel::onGetInfo(bench.context, "Strovik");
    EXPECT_EQ(bench.log.str().find("ETM"), std::string::npos);
    // The module is still asked for when the broker has none; its absence just leaves the lines
    // out.
    EXPECT_EQ(bench.broker.created.back(), "IOrvSETMTrace/OrvTraceSETM");
}

TEST_F(StrovikInfo, LevelTenTakesTheFirmwareLevelFromTheModuleVersion) {
    for (int level : {0, 10}) {
        bench.settings.internalLevel = level;
        // The second pass must replace the 14 stored by the first with 3 + 10 = 13.
        sondrel::onGetInfo(bench.context, "Strovik");
        // The connection module reports 14; the module version read here is 13.
        EXPECT_EQ(bench.settings.firmwareLevel, level == 10 ? 13 : 14) << level;
    }
}

TEST_F(StrovikInfo, UnreadableFlashStopsBelowLevelTenAndWarnsAbove) {
    bench.firmware.setFault(2, sim::StrovikFirmware::Fault::NoReply);
    bench.controller->shortenRead(0);
    sondrel::onGetInfo(bench.context, "Strovik");
    EXPECT_NE(bench.log.str().find("\n  ERROR: "), std::string::npos) << bench.log.str();
    EXPECT_EQ(bench.log.str().find("Current EEPROM"), std::string::npos);
    // Stopping early must still give back every interface acquired.
    EXPECT_EQ(bench.broker.live, 0);

    // A fresh bench without the fixture's additions or the fault set above; only the level and the
    // shortened read matter here. The failed read becomes a warning and the report goes on to the
    // EEPROM.
    Bench high;
    high.settings.internalLevel = 10;
    high.controller->shortenRead(0);
    sondrel::onGetInfo(high.context, "Strovik");
    EXPECT_NE(high.log.str().find("\n  WARNING: cannot read FLASH configuration\n\n\nCurrent EEPROM:\n"),
              std::string::npos)
        << high.log.str();
}

} // namespace
