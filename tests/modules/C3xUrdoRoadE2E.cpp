// The road of a C3x target through the driver bridge: the broker makes the C3x emulator module, which
// makes the bridge's link from the module library, which loads the driver from its own folder and
// reaches the network emulator's scan controller over the emulator's link.

#include "UrdoTestBench.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"

namespace {

TEST(C3xUrdoRoadE2E, TargetThroughBrokerModuleBridgeDriverAndBox) {
    TempFolder folder;
    const std::string bin = folder.file("bin");
    std::filesystem::create_directories(bin + "/C3x");
    // A copy of the module library of its own, so that it finds its drivers in this folder.
    std::filesystem::copy_file(std::string(KIV_BIN_DIR) + "/CUrdo.so", bin + "/CUrdo.so");
    std::filesystem::create_symlink(StubDriver::file("UrdoStubDriver"), bin + "/C3x/UrdoC3xQVTNet.so");
    StubDriver stub;
    for (int i = 0; i < 8; ++i)
        stub.target().setByte(0, 0x100 * 4 + std::uint64_t(i), std::uint8_t(0x10 + i));

    sim::C3xTarget boxTarget(sim::C3xTarget::C3X);
    sim::ScanControllerBox box(boxTarget);
    box.Open();

    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    IOrvInterface* object = broker->ObjectCreate("IOrvEmu", "EUrdo", "");
    ASSERT_NE(object, nullptr) << broker->LastError();
    auto* emu = static_cast<IOrvEmu*>(object);
    const std::string bridge = bin + "/CUrdo.so";
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, const char*>>{{"_UrdoDLL", bridge.c_str()},
                                                          {"_UrdoAPI", "C3x\\UrdoC3xQVTNet"},
                                                          {"_Processor", "C3x"},
                                                          {"_Model", "C31"},
                                                          {"_UrdoFlags", "0"}})
        EXPECT_EQ(emu->ParamSet(name, value), 1) << name;

    char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
    ASSERT_EQ(emu->KivConnect(static_cast<IOrvCom*>(&box), 0, nullptr, error), ORV_EMU_OK) << error;
    ASSERT_EQ(emu->KivInit(nullptr), ORV_EMU_OK);
    std::string calls = stub.calls();
    EXPECT_NE(calls.find("InitCom callbacks -\nGetDevice\n"), std::string::npos) << calls;
    ASSERT_FALSE(box.transfers().empty());
    EXPECT_EQ(box.transfers().front().bytes, (std::vector<std::uint8_t>{1, 29}))
        << "the bridge connected the box";
    EXPECT_EQ(box.wordPort(0x294), 0x7001);

    box.clearTransfers();
    std::uint8_t status = 0;
    ASSERT_EQ(emu->CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status & 0x02, 0) << "stopped";
    std::uint8_t bytes[8] = {};
    ASSERT_EQ(emu->MemRead(0, 4, 0x100, 8, bytes), ORV_EMU_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
              (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
    ASSERT_EQ(emu->CpuGo(), ORV_EMU_OK);
    EXPECT_TRUE(box.led()) << "the run lit the LED";
    ASSERT_EQ(emu->CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status & 0x02, 0x02) << "running";
    ASSERT_EQ(emu->CpuStop(), ORV_EMU_OK);
    EXPECT_FALSE(box.led());
    calls = stub.calls();
    for (const char* call : {"CmdStat", "CmdMBlockRead 0 100 8", "CmdRun 0", "CmdHalt"})
        EXPECT_NE(calls.find(call), std::string::npos) << call << " in\n" << calls;
    // Each request was preceded by the connection check.
    int checks = 0;
    for (const auto& t : box.transfers())
        checks += t.bytes == std::vector<std::uint8_t>{1, 29};
    EXPECT_GE(checks, 5);

    broker->ObjectRelease(object);
    EXPECT_NE(stub.calls().find("SetDevice ours"), std::string::npos) << "the bridge shut the driver down";
}

} // namespace
