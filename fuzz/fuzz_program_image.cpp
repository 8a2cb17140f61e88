// The program image of arbitrary database files as a load reads it: code sections read through the image,
// written into a memory and verified, for one- and two-byte units, and the line starts as bitmaps.

#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "KivSymSourceServer/LineStartBitmap.h"

#include "FuzzInputFile.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

FuzzInputFile input("fuzz-image");

// Target memory that keeps what was written, so that a verify compares against it.
class Memory : public KivDataSrc {
public:
    explicit Memory(std::uint32_t elementSize) : KivDataSrc("fuzz.mem", elementSize, 0) {}
    // shutdown() is called here because bytes_ and the overrides still exist at this point; once
    // the base destructor runs, both are gone.
    ~Memory() override { shutdown(); }
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Addresses count units, while bytes_ is keyed by byte. The product needs 64 bits: unit
        // address 0xFFFFFFF0 with two-byte units is byte 0x1FFFFFFE0, which would wrap in 32 bits.
        const std::uint64_t first = std::uint64_t(address) * getElementSize();
        for (std::uint64_t i = 0; i < std::uint64_t(count) * getElementSize(); ++i) {
            const auto found = bytes_.find(first + i);
            // A byte that was never written reads as 0, and the read still reports success.
            out[i] = found == bytes_.end() ? 0 : found->second;
        }
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        const std::uint64_t first = std::uint64_t(address) * getElementSize();
        for (std::uint64_t i = 0; i < std::uint64_t(count) * getElementSize(); ++i)
            bytes_[first + i] = in[i];
        return 0;
    }

private:
    std::unordered_map<std::uint64_t, std::uint8_t> bytes_;
};

std::int32_t goOn(std::uint32_t, std::uint32_t, std::uintptr_t) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One server serves all inputs, so each open() runs on the object that held the previous
    // database.
    static KivSymBase server("fuzz.image.KivSym");
    const char* path = input.write(data, size);
    if (!path || server.open(path) != 0)
        return 0;
    for (std::uint32_t unit : {1u, 2u}) {
        KivSymDataSrc image("fuzz.image", unit, 0);
        image.symbolGate().connect(&server);
        // Image and memory share the unit, so an address means the same place in both. Each unit
        // size starts with an empty memory.
        Memory memory(unit);
        image.pumpOut(0, &memory, 0, 0, &goOn, 0, KivSymDataSrc::Write | KivSymDataSrc::VerifyFirst, -1);
        // Must follow the pump above: it verifies against the bytes that one left in memory.
        image.pumpOut(0, &memory, 0, 0, &goOn, 0, KivSymDataSrc::VerifyAll, -1);
        image.pumpOut(0x8000, &memory, 0x8000, 0x40, &goOn, 0, KivSymDataSrc::Write, 5);
        std::uint8_t bytes[64];
        // The count is in units, so 64 one-byte or 32 two-byte units both fill the buffer exactly.
        // From 0xFFFFFFF0 either count runs past the last 32-bit address.
        for (std::uint32_t address : {0u, 0x8000u, 0x8006u, 0xFFFFFFF0u})
            image.readData(address, sizeof bytes / unit, bytes, 0);
        // The server outlives the image, so the gate is released before the image is destroyed at
        // the end of the turn.
        image.symbolGate().disconnect();
    }
    LineStartBitmap lines(server, 240);
    std::uint32_t start = 0, used = 0;
    // The cap ends the walk even if next() keeps returning 1.
    for (int i = 0; i < 4096 && lines.next(start, used) == 1; ++i) {
    }
    return 0;
}
