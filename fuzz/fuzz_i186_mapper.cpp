// The 80186 emulator's mapper reply as the memory layer takes it into its attribute map: whatever the
// reply says, every address stays readable, writable and present, and belongs to exactly one of target
// or emulation memory.

#include <cstddef>
#include <cstdint>

#include "KivDataSrc/KivAttrMap.h"
#include "KivLoI186/KivLoMemoryI186.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The layer asks for at most 300 bytes; the record protocol delivers no more.
    if (size > 300)
        return 0;
    KivAttrMap map;
    const std::uint16_t initial = KIV_ATTR_PRESENT | KIV_ATTR_READ | KIV_ATTR_WRITE | KIV_ATTR_USER;
    map.setAttr(0, KivLoMemoryI186::lastAddress, initial);
    const auto taken = KivLoMemoryI186::takeMapperReply(map, data, size);
    if ((size == 0) != (taken == KivLoMemoryI186::MapperReply::Empty))
        __builtin_trap();
    std::uint32_t address = 0;
    for (;;) {
        std::uint16_t word = 0;
        map.getAttr(address, 1, &word);
        const std::uint16_t mapped = word & (KIV_ATTR_USER | KIV_ATTR_KIV);
        if ((word & 0x7) != 0x7 || (mapped != KIV_ATTR_USER && mapped != KIV_ATTR_KIV))
            __builtin_trap();
        std::uint32_t first = 0, last = 0;
        map.findAttrRange(address, 0xFFFF, word, &first, &last);
        if (last < address || last >= KivLoMemoryI186::lastAddress)
            break;
        address = last + 1;
    }
    return 0;
}
