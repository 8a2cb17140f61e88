// A cross-compiled program loaded into the emulator without hardware, found through the broker, the way
// the load window does it: the request converts it with the real converter through the symbol cache,
// opens the database and reloads the banks, the worker runs on its own thread and reaches the memory,
// CPU and flash through the target's own layers. Memory then equals the flat binary objcopy makes and
// the PC holds the program's start.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>

#include "KivDataSrc/CpuAddressSpace.h"
#include "KivDrm/KivLoDrm.h"
#include "KivExpr/KivEval.h"
#include "KivFiles/SymCache.h"
#include "KivLo/KivState.h"
#include "KivLoad/KivLoadServers.h"
#include "KivLoad/KivLoadThread.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/TargetFlashAccess.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "OracleTool.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "StandInFlashAccess.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "VoidrelModule.h"
#include "orvemu/BankManager.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"
#include "orvemu/OrvEmuLog.h"

// The target's own flash access is what a load reaches in the program; it must keep offering what the
// load calls.
template class KivLoadFlashOf<TargetFlashAccess>;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};
constexpr std::uint32_t pcRegister = 15;
constexpr std::uint32_t spRegister = 13;

// The emulator's escapes on their way, so the load's begin and end notifications can be seen.
class EscapeRecorder : public OrvEmuLog {
public:
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* answer) override {
        escapes.emplace_back(cmd, cmd + inSize);
        return OrvEmuLog::KivEscape(inSize, cmd, outSize, answer);
    }
    std::vector<Bytes> escapes;
};

// A module target bound to the emulator without going through a connection.
class VoidrelTarget : public KivTargetOrvEmu {
public:
    explicit VoidrelTarget(IOrvEmu* emu) : KivTargetOrvEmu("E2E", orvEmuKind), emu_(emu) {}
    IOrvEmu* emulator() override { return emu_; }
    BankManager* bankManager() override { return &banks; }
    BankManager banks;

private:
    IOrvEmu* emu_;
};

// Debug resources that mark line starts: what was cleared, and every address the bitmaps mark.
class LineMarkDrm : public KivLoDrm {
public:
    LineMarkDrm() : KivLoDrm("E2E.drm") {}
    ~LineMarkDrm() override { shutdown(); }
    std::int32_t isSupported(std::int32_t feature) override { return feature == HardwareLines ? 1 : 0; }
    std::int32_t setBreak(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t) override {
        return -1;
    }
    std::int32_t clearBreaks(std::int32_t kind, std::int32_t) override {
        cleared.push_back(kind);
        return 0;
    }
    std::int32_t controlExt(std::int32_t code, std::uintptr_t start, std::uintptr_t bitmap,
                            std::uintptr_t bytes, std::uintptr_t, std::uintptr_t) override {
        if (code != 4)
            return -1;
        ++bitmaps;
        const auto* bits = reinterpret_cast<const std::uint8_t*>(bitmap);
        const std::uint32_t base = static_cast<std::uint32_t>(start) & ~7u;
        for (std::uint32_t i = 0; i < bytes * 8; ++i)
            if (bits[i / 8] & (1u << (i % 8)))
                marked.insert(base + i);
        return 0;
    }
    std::vector<std::int32_t> cleared;
    int bitmaps = 0;
    std::set<std::uint32_t> marked;
};

// The load window without widgets: it starts the worker's thread and keeps what was posted to it.
class Window : public IKivLoadView, public IKivLoadWorkerView {
public:
    Window(KivLoadSettings& settings, KivLoadRunState& run, KivLoadServers& servers)
        : settings_(settings), run_(run), servers_(servers) {}
    void clearStatus() override {}
    void setStatus(const std::string&) override {}
    void messageBox(const std::string& text, const std::string&, Icon) override { boxes.push_back(text); }
    void refreshControls() override {}
    void startWorker() override { EXPECT_TRUE(thread.start(settings_, run_, *this, servers_)); }
    void postStatus(const std::string& text) override {
        std::lock_guard lock(mutex_);
        status = text;
    }
    void postProgress(bool) override {}
    void postFlashLog(const std::string& text) override {
        std::lock_guard lock(mutex_);
        flashLog = text;
    }
    void postIdle() override {
        std::lock_guard lock(mutex_);
        idle = true;
        idleSeen_.notify_all();
    }
    bool waitIdle() {
        std::unique_lock lock(mutex_);
        return idleSeen_.wait_for(lock, std::chrono::seconds(60), [&] { return idle; });
    }
    std::string finalStatus() {
        std::lock_guard lock(mutex_);
        return status;
    }

    std::vector<std::string> boxes;
    std::string status, flashLog;
    bool idle = false;
    KivLoadThread thread; // last: joined before anything it uses goes

private:
    KivLoadSettings& settings_;
    KivLoadRunState& run_;
    KivLoadServers& servers_;
    std::mutex mutex_;
    std::condition_variable idleSeen_;
};

class LoadThroughServersE2E : public ::testing::Test {
protected:
    void SetUp() override {
        elf = std::string(KIV_SYM_FIXTURES) + "/le_O0.elf";
        if (!fs::exists(elf) || !fs::exists(std::string(KIV_BIN_DIR) + "/Filverto"))
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
        ASSERT_EQ(voidrel.emu->KivInit(nullptr), ORV_EMU_OK);
        emu.setTarget(voidrel.emu);
        expected = objcopyFlatBinary(elf, temp.file("flat.bin"), base);
        ASSERT_FALSE(expected.empty());
        // A load writes only the sections; the gaps objcopy fills with zeros start out zero here too.
        const Bytes zeros(expected.size(), 0);
        ASSERT_EQ(voidrel.emu->MemWrite(0, 1, base, std::uint32_t(zeros.size()), zeros.data()), ORV_EMU_OK);

        fs::create_directories(temp.path() / "cache");
        ASSERT_EQ(cache.setDirectory(temp.file("cache").c_str()), nullptr);
        installTargetDependencies(state);
        memory.stateGate().connect(&state);
        cpu.setRegisterIds(pcRegister, spRegister, false);
        image.symbolGate().connect(&symbols);
        code.setIndex(CPU_SPACE_CODE);
        code.dataSrc().connect(&memory);
        code.cacheDataSrc().connect(&memory);
        data.setIndex(CPU_SPACE_DATA);
        data.dataSrc().connect(&memory);
        data.cacheDataSrc().connect(&memory);
        // Code and initialised data lie in spaces of their own, both served by the one memory.
        universe.addSpace(&code);
        universe.addSpace(&data);
        target.symGate().connect(&symbols);
        KivTargetParts& parts = target.parts();
        parts.state = &state;
        parts.memory[0] = &memory;
        parts.loCpu = &cpu;
        parts.addressUniverse = &universe;
        parts.symServer = &symbols;
        parts.symDataSrc = &image;
        parts.eval = &eval;
        parts.loDrm = &drm;
        servers.connect(&target);
        servers.setConverter(ObjectFileConverter(&cache, KIV_BIN_DIR));
        servers.setFlash(&flashAccess);
    }
    void TearDown() override {
        window.thread.join();
        servers.disconnect();
        target.parts() = {};
        target.symGate().disconnect();
        code.dataSrc().disconnect();
        code.cacheDataSrc().disconnect();
        data.dataSrc().disconnect();
        data.cacheDataSrc().disconnect();
        image.symbolGate().disconnect();
        memory.stateGate().disconnect();
    }
    Bytes emulatorMemory(std::uint32_t address, std::size_t count) {
        Bytes back(count);
        EXPECT_EQ(voidrel.emu->MemRead(0, 1, address, std::uint32_t(count), back.data()), ORV_EMU_OK);
        return back;
    }
    std::uint32_t pc() {
        std::uint32_t number = pcRegister, value = 0;
        EXPECT_EQ(voidrel.emu->CpuRegListGet(1, &number, &value), ORV_EMU_OK);
        return value;
    }
    // The addresses where the compiler's line table enters a line: a row that continues the line of
    // the row before it starts nothing.
    std::set<std::uint32_t> lineStarts() {
        std::istringstream lines(captureOutput({"arm-none-eabi-objdump", "--dwarf=decodedline", elf}));
        std::set<std::uint32_t> starts;
        std::string previous;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string file, number, address;
            if (!(words >> file >> number >> address) || !address.starts_with("0x"))
                continue;
            const std::string here = file + ":" + number;
            if (number.find_first_not_of("0123456789") == std::string::npos && here != previous)
                starts.insert(std::uint32_t(std::stoul(address, nullptr, 16)));
            previous = here;
        }
        return starts;
    }
    std::uint32_t elfEntry() {
        const std::string header = captureOutput({"arm-none-eabi-readelf", "-h", elf});
        const std::size_t at = header.find("Entry point address:");
        return at == std::string::npos ? 0 : std::uint32_t(std::stoul(header.substr(at + 20), nullptr, 16));
    }
    void load() {
        run.busy = false;
        KivLoadRequest(settings, run, window, servers).onLoad();
        ASSERT_TRUE(window.boxes.empty()) << window.boxes.front();
        ASSERT_TRUE(window.waitIdle());
        window.thread.join();
    }

    // First: it turns the gates' locking on for the others and off again after them.
    RecordingGuiRequests gui;
    ProgramLogCapture log;
    std::string elf;
    Bytes expected;
    std::uint32_t base = 0;
    TempFolder temp;
    SymCache cache;
    VoidrelModule voidrel;
    EscapeRecorder emu;
    VoidrelTarget target{&emu};
    KivState state{"E2E.state"};
    KivLoMemoryOrvEmu memory{target, "E2E.mem", 0, MemoryMapRecord{}};
    KivLoCpuOrvEmu cpu{target, "E2E.cpu"};
    KivSymBase symbols{"E2E.KivSym"};
    KivSymDataSrc image{"E2E.KivSymDataSrc", 1, 0};
    KivEval eval{"E2E.KivEval"};
    LineMarkDrm drm;
    CpuAddressUniverseOrvEmu universe{"ARM7TDMI", "E2E.univ"};
    CpuAddressSpace code{"E2E.Code", "Code"};
    CpuAddressSpace data{"E2E.Data", "Data"};
    StandInFlashAccess flash;
    KivLoadFlashOf<StandInFlashAccess> flashAccess{flash};
    KivLoadServers servers;
    KivLoadSettings settings;
    KivLoadRunState run;
    Window window{settings, run, servers};
};

TEST_F(LoadThroughServersE2E, ObjectFileIsConvertedLoadedVerifiedAndStarted) {
    settings.fileName = elf;
    settings.fileKind = 0; // linker output
    settings.verifyCode = true;
    settings.setStartPc = true;
    settings.autoClose = true;
    settings.hardwareLines = true;
    settings.keepBreakpoints = false;
    settings.openModules = true;
    load();
    EXPECT_EQ(window.finalStatus(), "Code loaded and verified");
    EXPECT_FALSE(run.busy);
    EXPECT_EQ(run.autoCloseCountdown, 2);
    EXPECT_EQ(emulatorMemory(base, expected.size()), expected);
    EXPECT_EQ(pc(), elfEntry() & ~1u);
    // The emulator heard that a load began and ended; the flash programmer was asked around the pass of
    // each address space, code and data, and its output bound to the load only for its time.
    EXPECT_EQ(emu.escapes, (std::vector<Bytes>{{0x0A, 0x01}, {0x0A, 0x02}}));
    EXPECT_EQ(flash.calls, (std::vector<std::string>{"setTerminal", "beforeLoad", "afterLoad ok",
                                                     "beforeLoad", "afterLoad ok", "clearTerminal"}));
    // Breakpoints and line marks cleared, never complex events; then the line starts marked anew.
    EXPECT_EQ(drm.cleared,
              (std::vector<std::int32_t>{KivLoDrm::UserBreaks, KivLoDrm::LineMarks, KivLoDrm::LineMarks}));
    EXPECT_GE(drm.bitmaps, 1);
    EXPECT_EQ(drm.marked, lineStarts());
    EXPECT_EQ(target.banks.getAreaCount(), 0u) << "a program without bank definitions has no banks";
    EXPECT_EQ(gui.ofCode(1), (std::vector<RecordingGuiRequests::Request>{{1, "E2E:MODULE", 0}}));
    std::int32_t start = 0;
    EXPECT_GE(symbols.getAttributeNumber("STARTPC", &start), 0) << "the database stays open";
}

TEST_F(LoadThroughServersE2E, HexFileWithinARangeSetsThePcFromItsStartRecord) {
    const std::string hex = temp.file("prog.hex");
    bool ok = false;
    captureOutput({"arm-none-eabi-objcopy", "-O", "ihex", elf, hex}, &ok);
    ASSERT_TRUE(ok);
    settings.fileName = temp.file("prog"); // found with its extension
    settings.fileKind = 1;                 // no custom kinds: 0 linker output, 1 hex
    settings.verifyCode = true;
    settings.setStartPc = true;
    settings.limitRange = true;
    settings.fromText = std::to_string(base);
    settings.toText = "0x0FFFFFFF";
    load();
    EXPECT_EQ(window.finalStatus(), "File loaded and verified");
    EXPECT_EQ(emulatorMemory(base, expected.size()), expected);
    EXPECT_EQ(pc(), elfEntry());

    // A processor that cannot be stopped refuses the load; its reason is the programming log.
    flash.refuse = "Processor is running.";
    window.idle = false;
    load();
    EXPECT_EQ(window.finalStatus(), "Write error at 0x0. ");
    EXPECT_EQ(window.flashLog, "Programming log:\n\nProcessor is running.\n");
}

} // namespace
