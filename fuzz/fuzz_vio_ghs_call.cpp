// The reader of a GHS system call's parameter block: R0 to R3 from the first 16 bytes, target memory
// from the rest (names, buffers, console text), the console's typed characters from the memory too.
// Host files land in a scratch folder that is emptied after every call.

#include "KivVio/OrvVio.h"
#include "VioEmu/TableSymbols.h"
#include "interfaces/IOrvTerminal.h"
#include "modules/frame/OrvEmuBase.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace {

constexpr std::uint32_t handler = 0x1F00;

class InputEmu final : public OrvEmuBase {
public:
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* list,
                                std::uint32_t* values) override {
        for (int i = 0; i < count; ++i) {
            // Only R0 to R3 exist here; a list naming another register fails, with the values
            // before it already stored.
            if (list[i] > 3)
                return ORV_EMU_BAD_ARGUMENT;
            values[i] = registers[list[i]];
        }
        return ORV_EMU_OK;
    }
    // Accepted but not stored, so the second stop sees the same registers as the first.
    std::uint32_t CpuRegListSet(std::uint8_t, const std::uint32_t*, const std::uint32_t*) override {
        return ORV_EMU_OK;
    }
    std::uint32_t BreakSetAttr(std::uint8_t, std::uint16_t, const std::uint32_t*,
                               const std::uint32_t*) override {
        return ORV_EMU_OK;
    }
    std::uint32_t BreakClr(std::uint8_t, std::uint16_t, const std::uint32_t*) override { return ORV_EMU_OK; }
    int ParamSet(const char*, const char*) override { return 1; }
    std::uint32_t MemRead(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        // Memory repeats the input; far addresses fail, as unmapped memory does.
        if (addr >= 0x10000000 || memory == nullptr || size == 0)
            return ORV_EMU_LINK_FAILED;
        // Wraps around the input: with 100 bytes of memory, a read at 250 starts at byte 50. The
        // size check above also prevents a modulo by zero when the input is exactly 16 bytes.
        for (std::uint32_t i = 0; i < len; ++i)
            buf[i] = memory[(addr + i) % size];
        return ORV_EMU_OK;
    }
    std::uint32_t MemWrite(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t,
                           const std::uint8_t*) override {
        // Written bytes are dropped, so later reads still return the input.
        return addr >= 0x10000000 ? ORV_EMU_LINK_FAILED : ORV_EMU_OK;
    }

    std::uint32_t registers[4] = {};
    const std::uint8_t* memory = nullptr;
    std::size_t size = 0;
};

class TypedTerminal final : public IOrvTerminal {
public:
    const char* InterfaceName() override { return "IOrvTerminal"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "Fuzz"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Control(int) override { return 0; }
    int PutChar(int) override { return 1; }
    int Write(const char*, int length) override { return length; }
    int Puts(const char* text) override { return static_cast<int>(std::strlen(text)); }
    bool HasInput() override { return false; }
    int GetChar() override { return -1; }
    int Read(char* buffer, int count) override {
        // Hands out at most what is left: with left at 5, a request for 8 gives five 'k'
        // characters and the next gives 0. A negative count is returned as it is, while the clamps
        // to zero below keep it out of the fill size and the subtraction.
        const int n = std::min<int>(count, static_cast<int>(left));
        std::memset(buffer, 'k', static_cast<std::size_t>(std::max(n, 0)));
        left -= static_cast<std::size_t>(std::max(n, 0));
        return n;
    }
    int ReadLine(char*, int) override { return -1; }
    std::size_t left = 0;
};

std::uint32_t le32(const std::uint8_t* p) {
    // Lowest byte first: 78 56 34 12 gives 0x12345678. Widening before the shift keeps a high top
    // byte from overflowing a signed int.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16)
        return 0;
    const std::string folder = fuzz::scratchFile("host");
    std::filesystem::create_directories(folder);
    InputEmu emu;
    for (int i = 0; i < 4; ++i)
        emu.registers[i] = le32(data + 4 * i);
    // Counts are kept small so that a run stays quick; the plug-in bounds them itself.
    emu.registers[3] &= 0x3FFFF;
    emu.memory = data + 16;
    emu.size = size - 16;
    TypedTerminal terminal;
    // Between 0 and 299 characters, so the terminal also runs dry in some inputs.
    terminal.left = size % 300;
    TableSymbols symbols;
    symbols.code = {{"__dotsyscall", handler}};
    {
        // The inner block destroys this object before the folder it works in is removed.
        OrvVio vio;
        vio.AttachInterface("IOrvEmu", emu.asInterface());
        vio.AttachInterface("IOrvSym", &symbols);
        vio.AttachInterface("IOrvTerminal", &terminal);
        vio.setHostFolder(folder);
        vio.Init(0, 0);
        vio.Execute("enable GHS", nullptr);
        vio.HandleStop(handler);
        // The same call again, now on whatever state the first one left in the object.
        vio.HandleStop(handler);
    }
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, so it cannot end the run.
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
