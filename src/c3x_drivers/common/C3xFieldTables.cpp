#include "C3xFieldTables.h"

namespace c3x {

namespace {

// Packet template: the tag in word 0, the address in words 2-3, the instruction in words 4-5; the
// top four address bits come from words that stay 0.
constexpr std::uint16_t TEMPLATE_TAG_BIT = 0, TEMPLATE_ADDRESS_BIT = 32, TEMPLATE_ADDRESS_HIGH_BIT = 144,
                        TEMPLATE_INSTRUCTION_BIT = 64;

std::uint16_t registerChainBit(Family f, int n, std::uint32_t j) {
    return std::uint16_t(REGISTER_BASE[f] + registerOffset(f, n) + j);
}

} // namespace

std::array<std::uint16_t, FIELD_TABLE_WORDS> fieldTableA() {
    std::array<std::uint16_t, FIELD_TABLE_WORDS> t{};
    for (std::uint16_t i = 0; i < TAG_BITS; ++i)
        t[FIELD_TAG + i] = std::uint16_t(TEMPLATE_TAG_BIT + i);
    for (std::uint16_t i = 0; i < ADDRESS_BITS; ++i)
        t[FIELD_ADDRESS + i] = i < 32 ? std::uint16_t(TEMPLATE_ADDRESS_BIT + i)
                                      : std::uint16_t(TEMPLATE_ADDRESS_HIGH_BIT + i - 32);
    for (std::uint16_t i = 0; i < 32; ++i) {
        t[FIELD_INSTRUCTION + i] = std::uint16_t(TEMPLATE_INSTRUCTION_BIT + i);
        t[FIELD_DATA + i] = i;
        t[FIELD_DATA2 + i] = std::uint16_t(32 + i);
    }
    return t;
}

std::array<std::uint16_t, FIELD_TABLE_WORDS> fieldTableB(Family f) {
    std::array<std::uint16_t, FIELD_TABLE_WORDS> t{};
    const std::uint32_t base = PACKET_BASE[f];
    for (std::uint32_t i = 0; i < TAG_BITS; ++i)
        t[FIELD_TAG + i] = std::uint16_t(base + TAG_AT + i);
    for (std::uint32_t i = 0; i < ADDRESS_BITS; ++i)
        t[FIELD_ADDRESS + i] = std::uint16_t(base + ADDRESS_AT + i);
    for (std::uint32_t i = 0; i < 32; ++i) {
        t[FIELD_INSTRUCTION + i] = std::uint16_t(base + INSTRUCTION_AT + i);
        t[FIELD_DATA + i] = std::uint16_t(base + DATA_AT + i);
        t[FIELD_DATA2 + i] = std::uint16_t(base + DATA2_AT + i);
    }
    return t;
}

namespace {

// Bit k of the register fields, register by register: in the chain, or in the register-value words.
std::vector<std::uint16_t> registerImage(Family f, bool inChain) {
    std::vector<std::uint16_t> image(REGISTER_IMAGE_WORDS[f], 0);
    std::size_t k = 0;
    for (int n = 0; n < REGISTERS; ++n)
        for (std::uint32_t j = 0; j < registerWidths(f)[n]; ++j)
            image[k++] = inChain ? registerChainBit(f, n, j) : std::uint16_t(32 * n + j);
    return image;
}

} // namespace

std::vector<std::uint16_t> registerImageA(Family f) {
    return registerImage(f, false);
}

std::vector<std::uint16_t> registerImageB(Family f) {
    return registerImage(f, true);
}

std::array<std::uint16_t, TEMPLATE_WORDS> packetTemplate() {
    std::array<std::uint16_t, TEMPLATE_WORDS> t{};
    t[0] = RESET_TAG;
    return t;
}

std::array<std::uint16_t, RESET_IMAGE_WORDS> resetVectorImage(int model) {
    // The registers a reset leaves: all clear but the status register's cache-clear bit (12).
    const Family f = model == 0 ? C30 : familyOf(model);
    std::array<std::uint16_t, RESET_IMAGE_WORDS> image{};
    const std::uint32_t bit = registerChainBit(f, REG_STATUS, 12);
    image[bit / 16] = std::uint16_t(1u << (bit % 16));
    return image;
}

} // namespace c3x
