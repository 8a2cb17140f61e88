/*
 * Sets the widths of an accessor's basic types from its target model, once, at construction.
 * Derived accessors size symbols and count address units by these members; a model without a row
 * of its own takes the default one.
 */
#include "KivSym/KivSymAcc.h"

namespace {

struct SizeTable {
    std::int32_t charBits, shortBits, longBits, intBits, pointerBits, floatBits, doubleBits, longDoubleBits;
    std::uint32_t pointerAddressKind, c3xFlag;
};

// Basic-type sizes in bits by target model.
SizeTable sizesFor(int model) {
    switch (model) {
    case 1: // 80186
        return {8, 16, 32, 16, 32, 32, 64, 64, 1, 0};
    case 2:  // 16-bit TI DSPs
    case 10: // C54x
        return {16, 16, 32, 16, 16, 32, 32, 32, 0, 0};
    case 3:  // CR32
    case 7:  // TriCore
    case 11: // ARM
        return {8, 16, 32, 32, 32, 32, 64, 64, 0, 0};
    // A char is one address unit, so with 32-bit chars a 32-bit int fills one unit here and four
    // on ARM.
    case 8: // C3x
        return {32, 32, 32, 32, 32, 32, 32, 64, 0, 1};
    default:
        return {8, 16, 32, 16, 16, 32, 32, 32, 0, 0};
    }
}

} // namespace

KivSymAcc::KivSymAcc(std::string_view name, int model, std::uint32_t caseSensitiveFlag)
    : KivServer(name), caseSensitive(caseSensitiveFlag), targetModel(model),
      addressUniverse_(std::string(name) + ".addrUniv") {
    const SizeTable s = sizesFor(model);
    charBits = s.charBits;
    shortBits = s.shortBits;
    longBits = s.longBits;
    intBits = s.intBits;
    pointerBits = s.pointerBits;
    floatBits = s.floatBits;
    doubleBits = s.doubleBits;
    longDoubleBits = s.longDoubleBits;
    pointerAddressKind = s.pointerAddressKind;
    c3xFlag = s.c3xFlag;
}

KivSymAcc::~KivSymAcc() {
    // The body runs before the members are destroyed, so the gate still exists during the
    // shutdown.
    shutdown();
}
