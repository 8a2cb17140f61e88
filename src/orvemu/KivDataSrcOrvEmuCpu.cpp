/*
 * Serves CPU registers as array elements: each goes through KivLoCpu as a 32-bit value that is
 * split into bytes, or joined from them, lowest byte first. Reading and writing stop at the first
 * register that fails, so elements before it may already be filled or written.
 */
#include "orvemu/KivDataSrcOrvEmuCpu.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/KivframeDebug.h"

namespace {

std::uint32_t elementSizeOf(std::int32_t bits) {
    // Rounds up to whole bytes: 20 bits give 27 / 8 = 3. A width of zero or less counts as one
    // byte.
    return bits > 0 ? static_cast<std::uint32_t>(bits + 7) / 8 : 1;
}

} // namespace

KivDataSrcOrvEmuCpu::KivDataSrcOrvEmuCpu(std::string_view name, std::int32_t registerWidth)
    : KivDataSrcCpuBase(name, elementSizeOf(registerWidth)) {}

std::int32_t KivDataSrcOrvEmuCpu::readOne(KivLoCpu& cpu, std::uint32_t number, std::uint8_t* element) {
    std::uint32_t value = 0;
    if (!cpu.getRegister(number, value)) {
        KIV_LOG(2, "Cannot read register");
        return -1;
    }
    // The CPU layer carries 32 bits; bytes of wider registers beyond them read as 0.
    const std::uint32_t size = getElementSize();
    std::memset(element, 0, size);
    // With two-byte elements, 0x1234 is stored as 0x34, 0x12.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(size, 4); ++i)
        element[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return 1;
}

std::int32_t KivDataSrcOrvEmuCpu::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                           std::uint32_t) {
    return withCpu([&](KivLoCpu& cpu) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Bit 31 means a pair only when exactly two registers are asked for: 0x80010000 fills the
        // first element from register 0 and the second from register 1.
        if (count == 2 && (address & 0x80000000u) != 0) {
            if (readOne(cpu, address & 0xFFF, out) < 0)
                return -2;
            return readOne(cpu, (address >> 16) & 0xFFF, out + getElementSize());
        }
        // Every register asked for is read, so no element is left unfilled behind a success.
        for (std::uint32_t i = 0; i < count; ++i)
            if (readOne(cpu, address + i, out + std::size_t(i) * getElementSize()) < 0)
                return -1;
        return 1;
    });
}

std::int32_t KivDataSrcOrvEmuCpu::writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                            std::uint32_t, std::uint32_t, std::uint32_t) {
    return withCpu([&](KivLoCpu& cpu) {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        const std::uint32_t size = getElementSize();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t value = 0;
            // Bytes of a wider element beyond the fourth are ignored, matching the zeros that
            // readOne puts there.
            for (std::uint32_t b = 0; b < std::min<std::uint32_t>(size, 4); ++b)
                value |= std::uint32_t(in[std::size_t(i) * size + b]) << (8 * b);
            if (!cpu.setRegister(address + i, value)) {
                KIV_LOG(2, "Cannot write register");
                return -1;
            }
        }
        return 1;
    });
}
