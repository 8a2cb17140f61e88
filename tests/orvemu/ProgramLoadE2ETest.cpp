// A cross-compiled program converted, opened and loaded by the load worker into the emulator without
// hardware, found through the broker; the emulator's memory then equals the flat binary objcopy makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "KivLoad/KivLoadWorker.h"
#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "VoidrelModule.h"
#include "interfaces/IOrvEmu.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Presents the emulator's memory as a data source, so that the image can be pumped into it and
// read back for verification. ORV_EMU_OK becomes 0 and any other emulator result becomes -1. The
// emulator is borrowed and must outlive this object.
class EmuMemory : public KivDataSrc {
public:
    explicit EmuMemory(IOrvEmu* emu) : KivDataSrc("Load.mem", 1, 0), emu_(emu) {}
    // Calling shutdown() here lets it run while the overrides of this class still exist; in the
    // base destructor virtual calls would no longer reach them.
    ~EmuMemory() override { shutdown(); }
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        return emu_->MemRead(0, 1, address, count, static_cast<std::uint8_t*>(buffer)) == ORV_EMU_OK ? 0 : -1;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        // An empty write succeeds without reaching the emulator, so its answer to a zero length
        // does not matter.
        if (count == 0)
            return 0;
        return emu_->MemWrite(0, 1, address, count, static_cast<const std::uint8_t*>(buffer)) == ORV_EMU_OK
                   ? 0
                   : -1;
    }

private:
    IOrvEmu* emu_;
};

// The real program image and memory behind the worker; the layers that have no part in this load answer
// as absent.
class ImageTarget : public IKivLoadWorkerView, public IKivLoadWorkerTarget {
public:
    // Both references are kept, not copied, so the image and the memory must outlive the target.
    ImageTarget(KivSymDataSrc& image, KivDataSrc& memory) : image_(image), memory_(memory) {}
    void postStatus(const std::string& text) override { status = text; }
    void postProgress(bool) override {}
    void postFlashLog(const std::string&) override {}
    void postIdle() override {}
    bool beforeLoad() override { return true; }
    bool afterLoad(bool) override { return true; }
    std::string flashError() override { return {}; }
    void bindFlashTerminal(IOrvTerminal&) override {}
    void releaseFlashTerminal() override {}
    bool notifyLoad(int) override { return false; }
    // checkFile() reports no memory and transferFile() moves nothing and returns -7, which leaves
    // pumpImage() as the one method here that touches the memory.
    int checkFile(const std::string&) override { return NoMemory; }
    int transferFile(const char*, const std::string&, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, KivPumpCallback, std::uintptr_t, std::optional<std::uint32_t>&) override {
        return -7;
    }
    bool setPcLinear(std::uint32_t) override { return false; }
    bool haveImage() override { return true; }
    std::vector<CpuAddress> codeSpaces() override { return {}; }
    std::optional<bool> spaceOf(const CpuAddress&, std::string&) override { return std::nullopt; }
    // The same start goes in before and after the memory argument, so the image lands at its own
    // addresses and is not relocated. The callback, user value, flags and space are passed through
    // unchanged, and the result of pumpOut() goes straight back to the worker.
    int pumpImage(std::uint32_t start, std::uint32_t count, std::uint32_t flags, std::int32_t space,
                  KivPumpCallback callback, std::uintptr_t user) override {
        return image_.pumpOut(start, &memory_, start, count, callback, user, flags, space);
    }
    bool haveDrm() override { return false; }
    bool drmSupports(int) override { return false; }
    void drmClear(int) override {}
    std::optional<std::vector<std::uint32_t>> lineBitmapStarts() override { return std::nullopt; }
    void drmSetLineBitmap(std::uint32_t) override {}
    void updateRanges() override {}
    bool loadStartPc() override { return true; }
    void refreshAfterLoad() override {}
    bool closeSymbols() override { return true; }
    void changeState(std::uint32_t) override {}
    void openModulesWindow() override {}

    std::string status;

private:
    KivSymDataSrc& image_;
    KivDataSrc& memory_;
};

TEST(ProgramLoadE2E, ObjectFileLoadedIntoTheEmulatorEqualsObjcopy) {
    const std::string elf = std::string(KIV_ORVEMU_FIXTURES) + "/le_O0.elf";
    const std::string converter = std::string(KIV_BIN_DIR) + "/Filverto";
    if (!fs::exists(elf) || !fs::exists(converter))
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    VoidrelModule voidrel;
    ASSERT_NE(voidrel.emu, nullptr) << voidrel.error;
    TempFolder temp;
    bool ok = false;
    captureOutput({converter, elf, "-c" + temp.path().string()}, &ok);
    std::uint32_t base = 0;
    // base is handed over together with the output path and afterwards serves as the address for
    // both the zero fill and the read back, so all three must agree on it.
    const Bytes expected = objcopyFlatBinary(elf, temp.file("flat.bin"), base);
    ASSERT_FALSE(expected.empty());

    KivSymBase symbols{"Load.KivSym"};
    ASSERT_EQ(symbols.open(temp.file("le_O0.kdb")), 0);
    KivSymDataSrc image{"Load", 1, 0};
    // The image gets its data through this gate, so the database has to be open before it is
    // connected. The gate is disconnected at the end of the test, before the locals are destroyed.
    image.symbolGate().connect(&symbols);
    EmuMemory memory(voidrel.emu);
    // A load writes only the sections; the gaps objcopy fills with zeros start out zero here too.
    const Bytes zeros(expected.size(), 0);
    ASSERT_EQ(memory.writeData(base, std::uint32_t(zeros.size()), zeros.data(), 0, 0, 0), 0);
    ImageTarget target(image, memory);
    KivLoadSettings settings;
    settings.fileName = elf;
    // With verification on, the final status has to say verified as well as loaded. Setting the
    // start PC is switched off below, and setPcLinear() of this target would refuse it anyway.
    settings.verifyCode = true;
    settings.setStartPc = false;
    KivLoadRunState run;
    run.busy = true;
    // The worker takes the same object in both roles, as view and as target. The status is read
    // directly afterwards without waiting, so run() must have finished the load when it returns.
    KivLoadWorker(settings, run, target, target).run();
    EXPECT_EQ(target.status, "Code loaded and verified");

    Bytes back(expected.size());
    // This reads from the emulator directly instead of through EmuMemory, so the final comparison
    // does not depend on the adapter that the load itself used.
    ASSERT_EQ(voidrel.emu->MemRead(0, 1, base, std::uint32_t(back.size()), back.data()), ORV_EMU_OK);
    EXPECT_EQ(back, expected);
    image.symbolGate().disconnect();
}

} // namespace
