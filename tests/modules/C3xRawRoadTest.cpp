// The C3x emulator object on a raw link to the simulated network emulator: firmware check, probe, the
// module's own frames to the target, and the configuration step that loads the logic images.

#include "QvtBox.h"
#include "core/OrvAPILocator.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using sim::C3xTarget;
using sim::QvtBox;

struct RawRoad {
    RawRoad() : target(C3xTarget::C2XX), box(target) { box.Open(); }
    std::uint32_t connect() {
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        const std::uint32_t code = emu.KivConnect(&box, 0, nullptr, error);
        connectError = error;
        return code;
    }
    std::string error() {
        char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
        emu.KivGetError(text);
        return text;
    }
    C3xTarget target;
    QvtBox box;
    OrvEmuUrdo emu;
    std::string connectError;
};

TEST(C3xRawRoad, FirmwareProbeAndTargetRequests) {
    RawRoad road;
    ASSERT_EQ(road.connect(), ORV_EMU_OK) << road.connectError;
    EXPECT_FALSE(road.emu.bridgeMode());
    EXPECT_EQ(road.emu.firmwareVersion(), 0x30);
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK) << road.error();
    EXPECT_EQ(road.emu.kind(), OrvEmuUrdo::C2XX);

    std::uint8_t status = 0;
    ASSERT_EQ(road.emu.CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status, 0x01);
    EXPECT_EQ(road.target.commands(), (std::vector<int>{0, 3, 13})); // resynchronised once
    const std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(road.emu.MemWrite(0, 2, 0x200, 4, data), ORV_EMU_OK);
    std::uint8_t back[4] = {};
    ASSERT_EQ(road.emu.MemRead(0, 2, 0x200, 4, back), ORV_EMU_OK);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);

    // A refused request is 4; a reply that lost a byte is 5.
    road.target.refuse(UrdoTransport::MEM_READ);
    EXPECT_EQ(road.emu.MemRead(0, 2, 0x200, 4, back), ORV_EMU_LINK_FAILED);
    road.box.loseNextResponseByte();
    EXPECT_EQ(road.emu.MemRead(0, 2, 0x200, 4, back), ORV_EMU_CONNECT_FAILED);
}

TEST(C3xRawRoad, ConnectionAndProbeFailures) {
    {
        RawRoad road;
        road.box.setFirmwareVersion(0x23);
        EXPECT_EQ(road.connect(), ORV_EMU_CONNECT_FAILED);
        EXPECT_EQ(road.connectError,
                  "QVTnet emulator firmware ver. 23 is obsolete. Upgrade to ver. 24 or later.");
    }
    {
        RawRoad road;
        road.box.setSilent(true);
        EXPECT_EQ(road.connect(), ORV_EMU_CONNECT_FAILED);
        EXPECT_EQ(road.connectError, "Cannot access QVT emulator");
    }
    {
        RawRoad road;
        road.box.setProbeAnswer(0x00);
        ASSERT_EQ(road.connect(), ORV_EMU_OK);
        EXPECT_EQ(road.emu.KivInit(nullptr), ORV_EMU_CONNECT_FAILED);
        EXPECT_EQ(road.error(), "Cannot initialize the QVTnet or communication error");
        EXPECT_FALSE(road.emu.linkOpen());
    }
}

TEST(C3xRawRoad, StrovikPodStatus) {
    RawRoad road;
    road.emu.ParamSet("Emulator", "Strovik");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK);
    struct Case {
        std::uint8_t pod;
        std::uint8_t status;
    };
    for (const Case& c : {Case{0x40, 8}, Case{0x00, 0}, Case{0x80, 1}, Case{0xA0, 1}}) {
        road.box.setPodStatus(c.pod);
        road.target.clearRequests();
        std::uint8_t status = 0xEE;
        EXPECT_EQ(road.emu.CpuStatus(&status), ORV_EMU_OK);
        EXPECT_EQ(status, c.status) << std::hex << int(c.pod);
        if (c.status == 8 || c.status == 0) {
            EXPECT_TRUE(road.target.requests().empty());
        }
    }
}

class C3xConfigStep : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::path(testing::TempDir()) / "c3x_config";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "pod.bsm", std::ios::binary) << std::string(1500, 'p');
        std::ofstream(folder / "main.bsm", std::ios::binary) << std::string(100, 'm');
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(C3xConfigStep, PodFirstThenTraceBeforeMain) {
    RawRoad road;
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    road.emu.ParamSet("_PLD_POD", (folder / "pod.bsm").c_str());
    road.emu.ParamSet("_PLD_MAIN", (folder / "main.bsm").c_str());
    EXPECT_EQ(road.emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
    // The pod's image went to slot 0; without a trace board the main image is not loaded.
    ASSERT_EQ(road.box.slots().size(), 1u);
    EXPECT_EQ(road.box.slots().count(0), 1u);
    EXPECT_FALSE(road.emu.traceInstalled());
    EXPECT_EQ(road.error(), "POD logic loaded from file " + (folder / "pod.bsm").string() + ".");

    road.emu.ParamSet("_PLD_POD", "missing.bsm");
    EXPECT_EQ(road.emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(road.error(), "Cannot find PLD image file missing.bsm.");
}

TEST_F(C3xConfigStep, OldFirmwareLoadsNothing) {
    RawRoad road;
    road.box.setFirmwareVersion(0x1E);
    ASSERT_EQ(road.connect(), ORV_EMU_CONNECT_FAILED);
    road.emu.ParamSet("_PLD_POD", (folder / "pod.bsm").c_str());
    EXPECT_EQ(road.emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
    EXPECT_EQ(road.error(), "This firmware version 1e does not support QVTnet dynamic configuration.\n");
    EXPECT_TRUE(road.box.slots().empty());
}

} // namespace

// The bridge's link object created by the module through the broker from "_UrdoDLL".
namespace {

class C3xCreatedLink : public testing::Test {
protected:
    void SetUp() override {
        setOrvAPIFolder(KIV_BIN_DIR);
        ASSERT_NE(getOrvAPI(), nullptr);
        ASSERT_TRUE(library.open(MODULE)) << library.error();
        calls = library.function<const char* (*)()>("testUrdoCalls");
        destroyed = library.function<int (*)()>("testUrdoDestroyed");
        ASSERT_TRUE(calls && destroyed);
        calls();
    }
    const std::string MODULE = std::string(KIV_TESTLIB_DIR) + "/testmod_urdolink.so";
    platform::Library library;
    const char* (*calls)() = nullptr;
    int (*destroyed)() = nullptr;
};

TEST_F(C3xCreatedLink, AttachedSetAndOpenedInOrder) {
    RawRoad road;
    road.emu.ParamSet("_UrdoDLL", MODULE.c_str());
    road.emu.ParamSet("_UrdoAPI", "api.so");
    road.emu.ParamSet("_Processor", "C3x");
    road.emu.ParamSet("_Model", "VC33");
    road.emu.ParamSet("BoardCfg", "cfg");
    road.emu.ParamSet("Emulator", "Strovik");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    const int before = destroyed();
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK) << road.error();
    EXPECT_STREQ(calls(), "LinkAttach ComLow link;ParamSet Emulator=Strovik;ParamSet _UrdoAPI=api.so;"
                          "ParamSet _Processor=C3x;ParamSet _Model=VC33;ParamSet BaseAddr=;ParamSet _Led=YES;"
                          "ParamSet BoardCfg=;ParamSet BoardDID=;ParamSet _UrdoFlags=2;Open;");
    EXPECT_TRUE(road.emu.bridgeMode());
    EXPECT_EQ(road.emu.kind(), OrvEmuUrdo::C3X);

    // The Strovik settings pass to the created link; the first power resets it.
    EXPECT_EQ(road.emu.ParamSet("JtagSpeed", "5"), 1);
    EXPECT_STREQ(calls(), "ParamSet urdo.JtagSpeed=5;");
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(road.emu.ParamGetValue("JtagSpeed", value), 1);
    EXPECT_STREQ(value, "5");
    road.box.setPodStatus(0x80);
    std::uint8_t status = 0;
    EXPECT_EQ(road.emu.CpuStatus(&status), ORV_EMU_OK);
    EXPECT_EQ(status, 0x01);
    EXPECT_STREQ(calls(), "Reset;");
    char info[ORV_TEXT_BUFFER_SIZE] = {};
    road.emu.KivInfo(0, info);
    EXPECT_STREQ(info, "QVTnet firmware ver. 0\nUrdo: URDO 3.12\nTrace: N/A");

    // Initialising again gives the old link back to the broker first.
    ASSERT_EQ(road.emu.KivInit(nullptr), ORV_EMU_OK);
    EXPECT_EQ(destroyed(), before + 1);
}

TEST_F(C3xCreatedLink, OpenFailureIsFourWithTheLinksText) {
    RawRoad road;
    road.emu.ParamSet("_UrdoDLL", MODULE.c_str());
    road.emu.ParamSet("_UrdoFlags", "fail");
    road.emu.ParamSet("BoardCfg", "cfg");
    road.emu.ParamSet("BoardDID", "did");
    ASSERT_EQ(road.connect(), ORV_EMU_OK);
    const int before = destroyed();
    EXPECT_EQ(road.emu.KivInit(nullptr), ORV_EMU_LINK_FAILED);
    EXPECT_EQ(road.error(), "The driver library cannot be loaded");
    EXPECT_EQ(destroyed(), before + 1);
    EXPECT_NE(std::string(calls()).find("ParamSet BoardCfg=cfg;ParamSet BoardDID=did;"), std::string::npos);
    EXPECT_FALSE(road.emu.linkOpen());

    road.emu.ParamSet("_UrdoDLL", "NoSuchLink");
    EXPECT_EQ(road.emu.KivInit(nullptr), ORV_EMU_CONNECT_FAILED);
}

} // namespace
