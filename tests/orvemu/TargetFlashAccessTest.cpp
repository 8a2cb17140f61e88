// Program loads into flash: the flash module is a test module found by the real broker under the name
// "Quorra", linked to the emulator without hardware; it keeps a journal of its calls, holds written
// data back until it is flushed, and fails where a test asks it to. The memory layer is the real one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "KivDataSrc/KivFileDataPump.h"
#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTarget.h"
#include "KivManager/TargetFlashAccess.h"
#include "OracleTool.h"
#include "StubLoCpu.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "VoidrelModule.h"
#include "core/OrvTerminalBuf.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvMemAcc.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/OrvEmuLog.h"
#include "platform/Library.h"
#include "platform/Paths.h"

namespace {

const KivTargetKind flashOrvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

// The stand-in's own exports, reached through the library the broker loaded.
struct StandIn {
    StandIn() {
        library.open(std::string(KIV_TESTLIB_DIR) + "/quorra/Quorra.so");
        journalText = library.function<int (*)(char*, int)>("quorraJournal");
        fault = library.function<void (*)(const char*, int, int)>("quorraFault");
        reset = library.function<void (*)()>("quorraReset");
    }
    // The journal since the last call.
    std::vector<std::string> take() {
        std::vector<char> text(journalText(nullptr, 0) + 1);
        journalText(text.data(), static_cast<int>(text.size()));
        reset();
        std::vector<std::string> lines;
        std::string line;
        for (char c : std::string(text.data()))
            if (c == '\n')
                lines.push_back(std::exchange(line, {}));
            else
                line += c;
        return lines;
    }
    platform::Library library;
    int (*journalText)(char*, int) = nullptr;
    void (*fault)(const char*, int, int) = nullptr;
    void (*reset)() = nullptr;
};

class RecordingDrm : public KivLoDrm {
public:
    RecordingDrm() : KivLoDrm("F.kivLoDrm") {}
    ~RecordingDrm() override { shutdown(); }
    std::int32_t setBreak(std::int32_t kind, std::int32_t op, std::uint32_t, std::uint32_t,
                          std::int32_t) override {
        calls.push_back("setBreak " + std::to_string(kind) + "," + std::to_string(op));
        return 0;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t controlExt(std::int32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t) override {
        return 0;
    }
    std::vector<std::string> calls;
};

// The emulator on its way to Voidrel; BreakClear is seen.
class BreakRecorder : public OrvEmuLog {
public:
    std::uint32_t BreakClear(std::uint8_t bank) override {
        ++breakClears;
        return OrvEmuLog::BreakClear(bank);
    }
    int breakClears = 0;
};

// The target as its memory layer sees it: its flash access decides where a transfer goes.
class Port : public OrvEmuTargetPort {
public:
    Port(IOrvEmu* emu, TargetFlashAccess& flash) : emu_(emu), flash_(flash) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "F"; }
    std::string cpuName() override { return "ARM7TDMI"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}
    IOrvMemAcc* flashPath() override { return flash_.flashPath(); }

private:
    IOrvEmu* emu_;
    TargetFlashAccess& flash_;
};

class TargetFlashAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(voidrel_.emu, nullptr) << voidrel_.error;
        ASSERT_EQ(voidrel_.emu->KivInit(nullptr), ORV_EMU_OK);
        // The stand-in lives among the test libraries; looked for there first, it is found before the
        // module of the program folder.
        voidrel_.broker->SetDllFolder(moduleFolder().c_str());
        ASSERT_NE(standIn_.reset, nullptr) << standIn_.library.error();
        standIn_.reset();
        emu_.setTarget(voidrel_.emu);
        target_.parts().state = &state_;
        target_.parts().loCpu = &cpu_;
        target_.parts().loDrm = &drm_;
        flash_.setTarget(&target_);
        flash_.setShell([this](const char* line, std::ostream& out) {
            hooks_.emplace_back(line);
            out << "ran " << line << "\n";
            return 1;
        });
        cpu_.polling = true;
        flash_.attach(&emu_);
        ASSERT_NE(flash_.module(), nullptr) << voidrel_.broker->LastError();
        memory_ = std::make_unique<KivLoMemoryOrvEmu>(port_, "F.mem", 0, MemoryMapRecord{});
        // The flash range starts out zero, so that what reached it shows.
        const std::vector<std::uint8_t> zeros(0x1000, 0);
        ASSERT_EQ(voidrel_.emu->MemWrite(0, 1, 0x1000, 0x1000, zeros.data()), ORV_EMU_OK);
    }
    void TearDown() override {
        memory_.reset();
        target_.parts() = {};
        flash_.clearTerminal();
        flash_.release();
        voidrel_.broker->SetDllFolder(KIV_BIN_DIR);
    }
    virtual std::string moduleFolder() { return std::string(KIV_TESTLIB_DIR) + "/quorra"; }
    void enableFlash(const char* options) {
        target_.setPropertyUInt(TargetFlashAccess::flashEnableKey, 1);
        target_.setProperty(TargetFlashAccess::flashOptionsKey, options);
        target_.setPropertyUInt(TargetFlashAccess::erasePolicyKey, 1);
        flash_.getFlashEnable();
    }
    std::vector<std::uint8_t> emulatorBytes(std::uint32_t address, std::uint32_t length) {
        std::vector<std::uint8_t> bytes(length);
        EXPECT_EQ(voidrel_.emu->MemRead(0, 1, address, length, bytes.data()), ORV_EMU_OK);
        return bytes;
    }

    VoidrelModule voidrel_;
    StandIn standIn_;
    BreakRecorder emu_;
    KivTarget target_{"F", flashOrvEmuKind};
    KivState state_{"F.state"};
    StubLoCpu cpu_{"F.kivLoCpu"};
    RecordingDrm drm_;
    TargetFlashAccess flash_;
    Port port_{&emu_, flash_};
    std::unique_ptr<KivLoMemoryOrvEmu> memory_;
    std::vector<std::string> hooks_;
    OrvTerminalBuf<4096> terminal_;
};

TEST_F(TargetFlashAccessTest, SettingsAreTargetPropertiesHandedToTheModule) {
    EXPECT_EQ(standIn_.take(), (std::vector<std::string>{"LinkAttach IOrvEmu"}));
    flash_.setFlashEnable(true);
    flash_.setFlashOptions("FLASH 0x0 0x7FFFF");
    flash_.setErasePolicy(2);
    // The module's error link is the setting's own while it may refuse the map with its reason.
    EXPECT_EQ(standIn_.take(),
              (std::vector<std::string>{"LinkAttach OrvTerminalError", "ParamSet MemoryMap=FLASH 0x0 0x7FFFF",
                                        "LinkRelease OrvTerminalError", "ParamSet ErasePolicy=2"}));
    std::string text;
    ASSERT_TRUE(target_.getProperty("FlashOptions", text));
    EXPECT_EQ(text, "FLASH 0x0 0x7FFFF");
    EXPECT_TRUE(flash_.getFlashEnable());
    EXPECT_EQ(flash_.getErasePolicy(), 2u);

    // Bit 0 alone belongs to flash enable; the other bits of the property stay.
    target_.setPropertyUInt("FlashEnable", 6);
    flash_.setFlashEnable(true);
    std::uint32_t value = 0;
    ASSERT_TRUE(target_.getPropertyUInt("FlashEnable", &value));
    EXPECT_EQ(value, 7u);
    flash_.setFlashEnable(false);
    ASSERT_TRUE(target_.getPropertyUInt("FlashEnable", &value));
    EXPECT_EQ(value, 6u);

    // A null text changes nothing, neither the property nor the module.
    flash_.setFlashOptions(nullptr);
    EXPECT_EQ(flash_.getFlashOptions(), "FLASH 0x0 0x7FFFF");
    EXPECT_TRUE(standIn_.take().empty());

    // A text too long for the options is refused, not cut: a number at the cut would change.
    EXPECT_FALSE(flash_.setFlashOptions(std::string(TargetFlashAccess::optionsLimit, 'x').c_str()));
    EXPECT_EQ(flash_.getLastError(), TargetFlashAccess::optionsTooLongText);
    EXPECT_EQ(flash_.getFlashOptions(), "FLASH 0x0 0x7FFFF");
    EXPECT_TRUE(standIn_.take().empty());
    // One stored so by hand is read whole, and a load with it is refused with the same reason.
    target_.setProperty("FlashOptions", std::string(300, 'x'));
    EXPECT_EQ(flash_.getFlashOptions().size(), 300u);
    flash_.setFlashEnable(true);
    EXPECT_FALSE(flash_.beforeLoad());
    EXPECT_EQ(flash_.getLastError(), TargetFlashAccess::optionsTooLongText);
    EXPECT_FALSE(flash_.isFlashLoadActive());
    flash_.afterLoad(false);
    flash_.setFlashEnable(false);
    target_.setProperty("FlashOptions", "FLASH 0x0 0x7FFFF");
    standIn_.take();

    flash_.setTerminal(&terminal_);
    flash_.clearTerminal();
    EXPECT_EQ(standIn_.take(),
              (std::vector<std::string>{"LinkRelease OrvTerminalLog", "LinkRelease OrvTerminalError",
                                        "LinkAttach OrvTerminalError", "LinkRelease OrvTerminalLog",
                                        "LinkRelease OrvTerminalError"}));
}

TEST_F(TargetFlashAccessTest, AFlashLoadGoesThroughTheModuleWithPollingStoppedAndBreakpointsOut) {
    enableFlash("FLASH 0x1000 0x1FFF");
    flash_.setTerminal(&terminal_);
    standIn_.take();
    ASSERT_TRUE(flash_.beforeLoad()) << flash_.getLastError();
    EXPECT_EQ(standIn_.take(), (std::vector<std::string>{
                                   "LinkAttach OrvTerminalError", "ParamSet MemoryMap=FLASH 0x1000 0x1FFF",
                                   "LinkAttach OrvTerminalError", "ParamSet ErasePolicy=1", "Flush"}));
    EXPECT_EQ(hooks_, (std::vector<std::string>{"dodir /optional @[beforeload]"}));
    EXPECT_EQ(state_.getSuspend(), KivState::Suspended);
    EXPECT_EQ(cpu_.stops, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(drm_.calls, (std::vector<std::string>{"setBreak 1,0"}));
    EXPECT_EQ(emu_.breakClears, 1);
    EXPECT_TRUE(flash_.isFlashLoadActive());

    // Written data reach the emulator only when the module completes them.
    const std::vector<std::uint8_t> code{0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(memory_->writeData(0x1000, 4, code.data(), 0, 0, 0), 0);
    EXPECT_EQ(emulatorBytes(0x1000, 4), std::vector<std::uint8_t>(4, 0));
    // A read in the middle of the load (a status poll, a view) goes the same way and leaves the path
    // to the rest of the load.
    std::vector<std::uint8_t> back(4);
    ASSERT_EQ(memory_->readData(0x1000, 4, back.data(), 0), 0);
    EXPECT_EQ(back, code);
    ASSERT_EQ(memory_->writeData(0x1004, 4, code.data(), 0, 0, 0), 0);
    EXPECT_EQ(standIn_.take(), (std::vector<std::string>{"MemWrite 0,0,0x1000,4", "MemRead 0,0,0x1000,4",
                                                         "MemWrite 0,0,0x1004,4"}));

    ASSERT_TRUE(flash_.afterLoad(true)) << flash_.getLastError();
    EXPECT_EQ(standIn_.take(), (std::vector<std::string>{"Flush"}));
    EXPECT_EQ(emulatorBytes(0x1004, 4), code);
    EXPECT_EQ(hooks_.back(), "dodir /optional @[afterload]");
    EXPECT_EQ(state_.getSuspend(), KivState::Flowing);
    EXPECT_EQ(cpu_.starts, 1);
    EXPECT_EQ(drm_.calls, (std::vector<std::string>{"setBreak 1,0", "setBreak 0,0"}));
    EXPECT_EQ(emu_.breakClears, 2);
    EXPECT_FALSE(flash_.isFlashLoadActive());
    // The hooks' output went to the terminal.
    EXPECT_NE(std::string(terminal_.text()).find("ran dodir /optional @[afterload]"), std::string::npos);

    // After the load memory goes to the emulator again.
    ASSERT_EQ(memory_->writeData(0x2000, 4, code.data(), 0, 0, 0), 0);
    EXPECT_TRUE(standIn_.take().empty());
    EXPECT_EQ(emulatorBytes(0x2000, 4), code);
}

TEST_F(TargetFlashAccessTest, WithoutFlashEnableTheLoadOnlyFlushesTheModule) {
    standIn_.take();
    ASSERT_TRUE(flash_.beforeLoad());
    EXPECT_EQ(standIn_.take(), (std::vector<std::string>{"Flush"}));
    EXPECT_TRUE(hooks_.empty());
    EXPECT_TRUE(cpu_.stops.empty());
    EXPECT_EQ(state_.getSuspend(), KivState::Flowing);
    const std::uint8_t byte = 0x5A;
    ASSERT_EQ(memory_->writeData(0x3000, 1, &byte, 0, 0, 0), 0);
    EXPECT_EQ(emulatorBytes(0x3000, 1), std::vector<std::uint8_t>{0x5A});
    ASSERT_TRUE(flash_.afterLoad(true));
    EXPECT_EQ(standIn_.take(), (std::vector<std::string>{"Flush"}));
    EXPECT_TRUE(hooks_.empty());
    EXPECT_EQ(cpu_.starts, 0);
    EXPECT_TRUE(drm_.calls.empty());
}

TEST_F(TargetFlashAccessTest, ARunningProcessorRefusesTheLoadAndAfterLoadStillBalancesIt) {
    enableFlash("FLASH 0x0 0xFFFF");
    cpu_.setStatus(KivLoCpu::STATUS_RUNNING); // and stop() cannot stop it
    EXPECT_FALSE(flash_.beforeLoad());
    EXPECT_EQ(flash_.getLastError(), "Processor is running.");
    EXPECT_EQ(state_.getSuspend(), KivState::Suspended);
    EXPECT_TRUE(drm_.calls.empty());

    EXPECT_TRUE(flash_.afterLoad(false));
    EXPECT_EQ(hooks_,
              (std::vector<std::string>{"dodir /optional @[beforeload]", "dodir /optional @[afterload]"}));
    EXPECT_EQ(state_.getSuspend(), KivState::Flowing);
    EXPECT_EQ(cpu_.starts, 1);
    // A load that did not complete is not flushed.
    EXPECT_EQ(standIn_.take().back(), "ParamSet ErasePolicy=1");
}

TEST_F(TargetFlashAccessTest, AFailedFlashOperationFailsTheLoad) {
    struct Case {
        const char* name;
        int flushesBeforeFault;
        bool beforeLoadSucceeds;
    };
    for (const Case& c : {Case{"before the load", 0, false}, Case{"at its end", 1, true}}) {
        SCOPED_TRACE(c.name);
        standIn_.reset();
        enableFlash("FLASH 0x1000 0x1FFF");
        flash_.setTerminal(&terminal_);
        standIn_.fault("Flush", c.flushesBeforeFault, -1);
        EXPECT_EQ(flash_.beforeLoad(), c.beforeLoadSucceeds);
        if (c.beforeLoadSucceeds) {
            const std::uint8_t byte = 0x77;
            ASSERT_EQ(memory_->writeData(0x1800, 1, &byte, 0, 0, 0), 0);
        } else {
            EXPECT_EQ(flash_.getLastError(), "Outstanding flash operation cannot be completed.");
        }
        // The module's own complaint reaches the terminal; the load is reported as failed.
        EXPECT_FALSE(flash_.afterLoad(true));
        EXPECT_EQ(flash_.getLastError(), "Outstanding flash operation cannot be completed.");
        EXPECT_EQ(state_.getSuspend(), KivState::Flowing);
        EXPECT_FALSE(flash_.isFlashLoadActive());
        if (c.beforeLoadSucceeds) {
            EXPECT_NE(std::string(terminal_.text()).find("Cannot program flash at 0x1800"),
                      std::string::npos);
            EXPECT_EQ(emulatorBytes(0x1800, 1), std::vector<std::uint8_t>{0});
        }
        flash_.clearTerminal();
    }
}

TEST_F(TargetFlashAccessTest, FlashEnabledWithoutTheModuleRefusesTheLoad) {
    enableFlash("FLASH 0x0 0xFFFF");
    flash_.release();
    EXPECT_FALSE(flash_.beforeLoad());
    EXPECT_EQ(flash_.getLastError(), TargetFlashAccess::noModuleText);
    // Nothing was prepared, so nothing is undone and memory was never redirected.
    EXPECT_TRUE(hooks_.empty());
    EXPECT_EQ(state_.getSuspend(), KivState::Flowing);
    EXPECT_TRUE(flash_.afterLoad(true));
    EXPECT_TRUE(hooks_.empty());
    EXPECT_EQ(cpu_.starts, 0);
}

// A program's HEX image loaded into flash and verified on the way: what the emulator then holds is what
// objcopy makes of the program.
class TargetFlashAccessOracle : public TargetFlashAccessTest {};

TEST_F(TargetFlashAccessOracle, AHexImageLoadedIntoFlashEqualsObjcopy) {
    const std::string elf = std::string(KIV_ORVEMU_FIXTURES) + "/le_O0.elf";
    if (!std::ifstream(elf))
        KIV_TOOL_MISSING() << "the cross compiler is not installed";
    TempFolder folder;
    std::uint32_t base = 0;
    const std::vector<unsigned char> expected = objcopyFlatBinary(elf, folder.file("flat.bin"), base);
    ASSERT_FALSE(expected.empty());
    const std::string hex = folder.file("image.hex");
    bool ok = false;
    captureOutput({"arm-none-eabi-objcopy", "-O", "ihex", elf, hex}, &ok);
    ASSERT_TRUE(ok);
    // objcopy fills the gaps between sections with zeros.
    const std::vector<std::uint8_t> zeros(expected.size(), 0);
    ASSERT_EQ(voidrel_.emu->MemWrite(0, 1, base, std::uint32_t(zeros.size()), zeros.data()), ORV_EMU_OK);

    enableFlash("FLASH 0x0 0x1FFFF");
    ASSERT_TRUE(flash_.beforeLoad()) << flash_.getLastError();
    KivFileDataPump pump;
    ASSERT_EQ(pump.transfer(nullptr, hex.c_str(), memory_.get(), 0, 0xFFFFFFFF, 0,
                            KivFileDataPump::Write | KivFileDataPump::VerifyAll),
              0);
    ASSERT_TRUE(flash_.afterLoad(true)) << flash_.getLastError();
    const auto journal = standIn_.take();
    EXPECT_EQ(journal.back(), "Flush");
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(),
                            [](const std::string& line) { return line.rfind("MemWrite", 0) == 0; }));
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(),
                            [](const std::string& line) { return line.rfind("MemRead", 0) == 0; }));
    EXPECT_EQ(emulatorBytes(base, std::uint32_t(expected.size())),
              std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

// The flash programmer stand-in that the flash module of the program folder creates through the
// broker, driven through the stand-in module's own exports.
struct FlashProgrammerModule {
    FlashProgrammerModule() {
        library.open(platform::programFolder() + "/OrvFlashDll.so");
        define = library.function<void (*)(const char*, std::uint32_t, const std::uint32_t*, int)>(
            "flashSimDefineType");
        calls = library.function<int (*)(char*, int)>("flashSimCalls");
        flash = library.function<int (*)(const char*, std::uint32_t, std::uint32_t, std::uint8_t*)>(
            "flashSimFlash");
        clear = library.function<void (*)()>("flashSimClear");
    }
    // The calls since the last take.
    std::vector<std::string> take() {
        std::vector<char> text(calls(nullptr, 0) + 1);
        calls(text.data(), static_cast<int>(text.size()));
        std::vector<std::string> lines;
        std::istringstream in(text.data());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    platform::Library library;
    void (*define)(const char*, std::uint32_t, const std::uint32_t*, int) = nullptr;
    int (*calls)(char*, int) = nullptr;
    int (*flash)(const char*, std::uint32_t, std::uint32_t, std::uint8_t*) = nullptr;
    void (*clear)() = nullptr;
};

std::vector<std::uint8_t> sectionBytes(const std::string& elf, const std::string& file,
                                       std::initializer_list<const char*> sections) {
    std::vector<std::string> argv{"arm-none-eabi-objcopy", "-O", "binary"};
    for (const char* section : sections)
        argv.insert(argv.end(), {"-j", section});
    argv.insert(argv.end(), {elf, file});
    bool ok = false;
    captureOutput(argv, &ok);
    std::ifstream in(file, std::ios::binary);
    return ok ? std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})
              : std::vector<std::uint8_t>{};
}

// The whole road of a flash load: the target's flash access, the flash module of the program folder,
// the flash programmer it creates through the broker, and the emulator without hardware.
class TargetFlashAccessRoadOracle : public TargetFlashAccessTest {
protected:
    std::string moduleFolder() override { return KIV_BIN_DIR; }
};

TEST_F(TargetFlashAccessRoadOracle, AProgramLoadedIntoFlashEqualsObjcopyAndItsDataLandInRam) {
    const std::string elf = std::string(KIV_ORVEMU_FIXTURES) + "/flashload.elf";
    if (!std::ifstream(elf))
        KIV_TOOL_MISSING() << "the cross compiler is not installed";
    FlashProgrammerModule programmer;
    ASSERT_TRUE(programmer.define && programmer.calls && programmer.flash && programmer.clear)
        << programmer.library.error();
    constexpr std::uint32_t flashStart = 0x400000, sector = 0x400, sectors = 16;
    const std::uint32_t geometry[] = {sectors, sector, 0};
    programmer.define("ROAD", flashStart, geometry, 1);
    programmer.clear();

    TempFolder folder;
    const std::vector<std::uint8_t> flashImage =
        sectionBytes(elf, folder.file("flash.bin"), {".text", ".rodata"});
    const std::vector<std::uint8_t> lowRam = sectionBytes(elf, folder.file("low.bin"), {".lowram"});
    const std::vector<std::uint8_t> highRam = sectionBytes(elf, folder.file("high.bin"), {".data"});
    ASSERT_GT(flashImage.size(), 4 * sector);
    ASSERT_FALSE(lowRam.empty());
    ASSERT_FALSE(highRam.empty());
    EXPECT_EQ(nmSymbolAddress(elf, "low"), 0x100000u);
    EXPECT_EQ(nmSymbolAddress(elf, "counter"), 0x20000000u);
    const std::string hex = folder.file("image.hex");
    bool ok = false;
    captureOutput({"arm-none-eabi-objcopy", "-O", "ihex", elf, hex}, &ok);
    ASSERT_TRUE(ok);

    enableFlash("ram=4K@0x20001000 flash=ROAD@0x400000");
    flash_.setTerminal(&terminal_);
    ASSERT_TRUE(flash_.beforeLoad()) << flash_.getLastError();
    KivFileDataPump pump;
    ASSERT_EQ(pump.transfer(nullptr, hex.c_str(), memory_.get(), 0, 0xFFFFFFFF, 0, KivFileDataPump::Write), 0)
        << terminal_.text();
    ASSERT_TRUE(flash_.afterLoad(true)) << flash_.getLastError() << terminal_.text();
    // Only the hooks around the load spoke; the module had nothing to complain about.
    EXPECT_STREQ(terminal_.text(), "ran dodir /optional @[beforeload]\nran dodir /optional @[afterload]\n");

    std::vector<std::uint8_t> flashed(flashImage.size());
    ASSERT_EQ(programmer.flash("ROAD", flashStart, std::uint32_t(flashed.size()), flashed.data()), 1);
    EXPECT_EQ(flashed, flashImage);
    EXPECT_EQ(emulatorBytes(0x100000, std::uint32_t(lowRam.size())), lowRam);
    EXPECT_EQ(emulatorBytes(0x20000000, std::uint32_t(highRam.size())), highRam);

    // Every sector the program touches was erased once and programmed whole.
    std::vector<int> erased(sectors), programmed(sectors);
    for (const std::string& call : programmer.take()) {
        unsigned address = 0, length = 0;
        char what[16] = {};
        if (std::sscanf(call.c_str(), "%15s 0x%X 0x%X", what, &address, &length) != 3 ||
            std::string(what) == "Read")
            continue;
        ASSERT_EQ((address - flashStart) % sector, 0u) << call;
        ASSERT_EQ(length % sector, 0u) << call;
        std::vector<int>& count = std::string(what) == "Erase" ? erased : programmed;
        for (unsigned at = address; at < address + length; at += sector)
            ++count.at((at - flashStart) / sector);
    }
    const std::uint32_t touched = (std::uint32_t(flashImage.size()) + sector - 1) / sector;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        EXPECT_EQ(erased[i], i < touched ? 1 : 0) << "sector " << i;
        EXPECT_EQ(programmed[i], i < touched ? 1 : 0) << "sector " << i;
    }
}

// With the module nowhere to be found a flash load is refused rather than sent to RAM. Run in a process
// of its own, where no module offering the class was loaded before.
void loadWithoutTheModule() {
    VoidrelModule voidrel;
    TempFolder empty;
    // The process ends without running destructors, so the folder goes first: a test run leaves nothing.
    auto leave = [&empty](int code) {
        std::error_code ignored;
        std::filesystem::remove_all(empty.path(), ignored);
        std::_Exit(code);
    };
    if (voidrel.emu == nullptr)
        leave(2);
    voidrel.broker->SetDllFolder(empty.path().string().c_str());
    voidrel.broker->SetBaseFolder(empty.path().string().c_str());
    KivTarget target{"F", flashOrvEmuKind};
    TargetFlashAccess flash;
    flash.setTarget(&target);
    flash.attach(voidrel.emu);
    target.setPropertyUInt(TargetFlashAccess::flashEnableKey, 1);
    target.setProperty(TargetFlashAccess::flashOptionsKey, "flash=ROAD@0x400000");
    flash.getFlashEnable();
    const bool refused = flash.module() == nullptr && !flash.beforeLoad();
    std::fprintf(stderr, "%s\n", flash.getLastError().c_str());
    leave(refused ? 0 : 1);
}

TEST(TargetFlashAccessAbsentModuleTest, FlashEnabledWithTheModuleMissingRefusesTheLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process of its own makes its temporary folders in one of this test's, which it must leave
    // empty. That process runs this body again up to the statement: it finds the folder named.
    constexpr const char* named = "KIV_TEST_FLASH_TMPDIR";
    std::optional<TempFolder> scratch;
    if (std::getenv(named) == nullptr) {
        scratch.emplace();
        ::setenv(named, scratch->path().c_str(), 1);
    }
    const std::string folder = std::getenv(named);
    const std::string tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", folder.c_str(), 1);
    EXPECT_EXIT(loadWithoutTheModule(), ::testing::ExitedWithCode(0),
                "Flash programming is enabled, but the flash module Quorra cannot be loaded\\.");
    if (tmpdir.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
    ::unsetenv(named);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "left in " << folder;
}

} // namespace
