// The call-frame reader over arbitrary ".debug_frame" bytes, loaded as the symbol server loads a raw
// section, then unwound, listed and dumped over a fixed stopped program whose stack words lead back
// into the code.

#include "KivStack/dwarf/OrvCallStack.h"
#include "VioEmu/TableSymbols.h"
#include "core/OrvTerminalBuf.h"
#include "modules/frame/OrvEmuBase.h"

#include "FuzzInputFile.h"

#include <cstdint>
#include <cstring>

namespace {

// Written once for each input; the six rounds below load the same path again, so they differ only
// in processor and options.
FuzzInputFile input("fuzz-debug-frame");

class SnapshotEmu final : public OrvEmuBase {
public:
    // A null `processor` is answered like an unknown name, with 0 and the buffer untouched, which
    // makes the rounds where the emulator names no processor.
    int ParamGetValue(const char* name, char* buffer) override {
        if (std::strcmp(name, "Processor") != 0 || processor == nullptr)
            return 0;
        std::strcpy(buffer, processor);
        return 1;
    }
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* list,
                                std::uint32_t* values) override {
        // Indexed by register number: 13 is the stack pointer 0x20000F00, 14 the return address
        // 0x61 with its Thumb bit set, 15 the program counter 0x50. Register 7 points 16 bytes
        // above the stack pointer, so a frame based on it finds stack words too.
        static const std::uint32_t live[17] = {0, 1,  2,  3,  4,          5,    6,    0x20000F10, 8,
                                               9, 10, 11, 12, 0x20000F00, 0x61, 0x50, 0x01000000};
        for (int i = 0; i < count; ++i) {
            if (list[i] > 16)
                return ORV_EMU_BAD_ARGUMENT;
            values[i] = live[list[i]];
        }
        return ORV_EMU_OK;
    }
    // Stack words point back into the code at 0x40 to 0x100 (Thumb), or hold exception-return values;
    // code reads see pushes, pops, branches and returns; the top of memory fails.
    std::uint32_t MemRead(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        if (addr >= 0xF0000000u)
            return ORV_EMU_LINK_FAILED;
        static const std::uint8_t code[] = {0x90, 0xB5, 0x10, 0xBC, 0x70, 0x47, 0xFD, 0xE3,
                                            0x10, 0x40, 0xBD, 0xE8, 0x1E, 0xFF, 0x2F, 0xE1};
        for (std::uint32_t i = 0; i < len; ++i) {
            const std::uint32_t a = addr + i;
            if (a < 0x20000000u) {
                buf[i] = code[a % sizeof code];
            } else {
                // The remainder is even, even if the product wraps, so the sum stays odd, from
                // 0x41 to 0xFF. At 0x20000F00 the word index leaves 2 when divided by 7 and the
                // product leaves 0, giving 0x41; four words on, at 0x20000F10, the index leaves 6
                // and the word is 0xFFFFFFF9.
                const std::uint32_t word = (a >> 2) % 7 == 6 ? 0xFFFFFFF9u : 0x41u + ((a >> 2) * 6) % 0xC0u;
                // Picks the byte by its own address, lowest first, so unaligned or split reads
                // agree with whole words.
                buf[i] = static_cast<std::uint8_t>(word >> (8 * (a & 3)));
            }
        }
        return ORV_EMU_OK;
    }

    const char* processor = nullptr;
};

class Functions final : public NameOnlySymbols {
public:
    int GetSymbolInfo(const char*, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*) override {
        return 1;
    }
    // Any address is inside a function that starts at the 64-byte boundary below it: 0x50 and 0x61
    // both give 0x40.
    std::uint32_t FindSymbolName(std::uint32_t address, std::uint32_t, std::uint32_t* start, std::uint32_t,
                                 char* name) override {
        *start = address & ~0x3Fu;
        std::strcpy(name, "function");
        return ORV_SYM_FUNCTION;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = input.write(data, size);
    if (path == nullptr)
        return 0;
    SnapshotEmu emu;
    Functions functions;
    for (const char* processor : {static_cast<const char*>(nullptr), "Cortex-M3"}) {
        for (const char* options : {"COMPILER=GNU bin", "COMPILER=IAR bin", "bin"}) {
            emu.processor = processor;
            OrvCallStack stack;
            OrvTerminalBuf<4096> out;
            stack.AttachInterface("IOrvEmu", emu.asInterface());
            stack.AttachInterface("IOrvSym", &functions);
            // A refused load ends the whole input, not just this round.
            if (stack.loadSymbols(path, 0, options) != nullptr)
                return 0;
            // Stack words keep leading back into the code, so the walk need not end by itself;
            // twelve levels bound it.
            for (int level = 0; level < 12; ++level) {
                std::uint32_t value = 0;
                stack.unwind(level, 4, &value);
                if (stack.getFramePC(level) == 0 || stack.getFrameCFA(level) == 0)
                    break;
            }
            stack.Execute("8", &out);
            out.setBuffer(nullptr, 0);
            stack.Execute("dump all", &out);
            out.setBuffer(nullptr, 0);
            stack.Execute("offset 0x10", &out);
            stack.Execute("validate init", &out);
            stack.Execute("validate", &out);
        }
    }
    return 0;
}
