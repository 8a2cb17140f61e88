/*
 * Packs a register-relative address into one word and turns such a word back into a value. resolve
 * takes the fields apart, then calls the virtual readRegister and, for an indirect address,
 * readMemory. ArmStack overrides both to reach the CPU layer and target memory, while the base
 * versions refuse, so a plain RelativeAddr resolves to Failed.
 */
#include "KivStack/RelativeAddr.h"

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "core/KivframeDebug.h"

#include <algorithm>

bool RelativeAddr::readRegister(std::uint32_t, std::uint32_t&) {
    return false;
}

bool RelativeAddr::readMemory(std::uint32_t, std::uint32_t&) {
    return false;
}

RelativeAddr::Result RelativeAddr::resolve(std::uint32_t encoded) {
    Kind kind = FrameSP;
    bool indirect = false;
    std::uint32_t reg = defaultRegister_;
    std::uint32_t offset = encoded;
    const std::uint32_t top = encoded >> 28;
    if (top != 0 && top != 0xF) {
        kind = Kind((encoded >> 29) & 3);
        indirect = ((encoded >> 28) & 1) != 0;
        reg = (encoded >> 24) & 0xF;
        // The 24-bit offset is signed.
        offset = (encoded & 0x00FFFFFFu) ^ 0x00800000u;
        offset -= 0x00800000u;
    }
    Result result;
    std::uint32_t base = 0;
    if (!readRegister(reg, base))
        return result;
    result.value = base + offset;
    // A fresh Result drops the sum already stored, so a failed read gives Failed with value 0.
    if (indirect && !readMemory(result.value, result.value))
        return Result{};
    result.kind = kind;
    return result;
}

// Kind ReturnAddress, indirect, default register 13 and offset -4 give 0xDDFFFFFC. resolve gets
// the same fields back, the offset by 0xFFFFFC ^ 0x800000 = 0x7FFFFC, less 0x800000, which is -4.
std::uint32_t RelativeAddr::encode(Kind kind, bool indirect, int reg, std::int32_t offset) const {
    const std::uint32_t number = reg < 0 ? defaultRegister_ : std::uint32_t(reg);
    return 0x80000000u | ((std::uint32_t(kind) & 3) << 29) | (indirect ? 0x10000000u : 0) |
           ((number & 0xF) << 24) | (std::uint32_t(offset) & 0x00FFFFFFu);
}

bool ArmStack::readRegister(std::uint32_t reg, std::uint32_t& value) {
    return cpu_.getRegister(reg, value);
}

bool ArmStack::readMemory(std::uint32_t address, std::uint32_t& value) {
    const std::uint32_t element = std::max<std::uint32_t>(memory_.getElementSize(), 1);
    std::uint8_t bytes[4] = {};
    if (memory_.readData(address, std::max<std::uint32_t>(4 / element, 1), bytes, 0) < 0) {
        KIV_LOG(2, "Cannot read memory");
        return false;
    }
    const bool big = memory_.isBigEndian(address) == 1;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(bytes[big ? i : 3 - i]) << (8 * (3 - i));
    return true;
}
