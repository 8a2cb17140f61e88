/*
 * Builds the four address spaces of an 80186 target and translates between linear addresses and
 * the segment-relative types. getLinearAddress turns a typed address into a number,
 * formatIdsAddress goes the other way with the segment of a reference address, and formatAddress
 * prints what that gives. The frame, data-offset and code-offset types depend on live registers,
 * which segmentOf reads through the CPU gate, so these conversions fail whenever the CPU layer
 * refuses a register read.
 */
#include "KivLoI186/CpuAddressUniverseI186.h"

#include "core/KivframeDebug.h"

namespace {

// The suffix serves twice, as the tail of the space's name and as its second constructor argument.
// A space without a cache of its own gets its source connected again as the cache.
std::unique_ptr<CpuAddressSpace> makeSpace(const char* suffix, std::uint16_t index, KivDataSrc* source,
                                           KivDataSrc* cache) {
    auto space = std::make_unique<CpuAddressSpace>(std::string("CpuAddressI186") + suffix, suffix);
    space->setIndex(index);
    space->dataSrc().connect(source);
    space->cacheDataSrc().connect(cache);
    return space;
}

} // namespace

CpuAddressUniverseI186::CpuAddressUniverseI186(std::string_view name, KivDataSrc* memory,
                                               KivDataSrc* memoryCache, KivDataSrc* io, KivDataSrc* pcb,
                                               KivDataSrc* registers)
    : CpuAddressUniverse(name), memory_(makeSpace("", CPU_SPACE_MEMORY, memory, memoryCache)),
      io_(makeSpace("_IO", CPU_SPACE_IO, io, io)), pcb_(makeSpace("_Pcb", CPU_SPACE_SFR, pcb, pcb)),
      registers_(makeSpace("_Reg", CPU_SPACE_REG, registers, registers)), cpu_(this->name() + "-cpu") {
    // The base class gets plain pointers; the unique_ptr members keep the ownership.
    for (CpuAddressSpace* space : {memory_.get(), io_.get(), pcb_.get(), registers_.get()})
        addSpace(space);
}

CpuAddressUniverseI186::~CpuAddressUniverseI186() {
    // Runs while the spaces and the gate still exist, since the members are destroyed after this
    // body.
    shutdown();
    cpu_.disconnect();
}

std::uint32_t CpuAddressUniverseI186::foldSpace(const CpuAddress& address, std::uint32_t defaultSpace) const {
    std::uint32_t space = address.space;
    // The default is resolved first because it can itself be a code, data or stack space: a
    // default-space address with the stack as defaultSpace becomes CPU_SPACE_STACK and then
    // CPU_SPACE_MEMORY. The I/O, peripheral and register spaces pass through unchanged.
    if (space == CPU_SPACE_DEFAULT)
        space = defaultSpace == CPU_SPACE_DEFAULT ? std::uint32_t{CPU_SPACE_MEMORY} : defaultSpace;
    if (space == CPU_SPACE_CODE || space == CPU_SPACE_DATA || space == CPU_SPACE_STACK)
        space = CPU_SPACE_MEMORY;
    return space;
}

// SS serves frame addresses, DS data offsets, and every other type falls to CS, so callers must
// pass just the segment-relative types. Empty also when the register read is refused.
std::optional<std::uint32_t> CpuAddressUniverseI186::segmentOf(std::uint16_t type) {
    KivKey<KivLoCpu> cpu{cpu_};
    if (!cpu) {
        KIV_LOG(2, "No key to CPU");
        return std::nullopt;
    }
    const std::uint32_t id = type == CPU_ADDR_FRAME         ? KivLoCpu186::SS
                             : type == CPU_ADDR_DATA_OFFSET ? KivLoCpu186::DS
                                                            : KivLoCpu186::CS;
    std::uint32_t segment = 0;
    if (!cpu->getRegister(id, segment))
        return std::nullopt;
    return segment & 0xFFFF;
}

std::optional<std::uint32_t> CpuAddressUniverseI186::getLinearAddress(const CpuAddress& address) {
    switch (address.type) {
    case CPU_ADDR_SEGMENTED:
        // The segment counts in 16-byte steps: 0x12340010 gives 0x12340 + 0x0010 = 0x12350. There
        // is no wrap at 20 bits, so 0xFFFFFFFF gives 0x10FFEF.
        return (address.value >> 16) * 16 + (address.value & 0xFFFF);
    case CPU_ADDR_FRAME: {
        const std::optional<std::uint32_t> ss = segmentOf(address.type);
        if (!ss)
            return std::nullopt;
        KivKey<KivLoCpu> cpu{cpu_};
        std::uint32_t bp = 0;
        if (!cpu || !cpu->getRegister(KivLoCpu186::BP, bp))
            return std::nullopt;
        // The sum with BP wraps inside the segment, which lets a negative displacement work:
        // 0xFFFC with BP 0x0100 gives offset 0x00FC.
        return (*ss << 4) + ((address.value + bp) & 0xFFFF);
    }
    case CPU_ADDR_DATA_OFFSET:
    case CPU_ADDR_CODE_OFFSET: {
        const std::optional<std::uint32_t> segment = segmentOf(address.type);
        if (!segment)
            return std::nullopt;
        return (*segment << 4) + (address.value & 0xFFFF);
    }
    case CPU_ADDR_BANKED:
        return std::nullopt;
    default:
        // The remaining known types already hold a plain number.
        if (address.type > CPU_ADDR_LAST_TYPE)
            return std::nullopt;
        return address.value;
    }
}

CpuAddress CpuAddressUniverseI186::formatIdsAddress(std::uint32_t linear, const CpuAddress& reference) {
    switch (reference.type) {
    case CPU_ADDR_SEGMENTED:
        return segmentedAddress(linear, reference.value >> 16);
    case CPU_ADDR_FRAME:
    case CPU_ADDR_DATA_OFFSET:
    case CPU_ADDR_CODE_OFFSET: {
        const std::optional<std::uint32_t> segment = segmentOf(reference.type);
        if (!segment)
            return CpuAddress{0, 0, CPU_SPACE_DEFAULT};
        return segmentedAddress(linear, *segment);
    }
    case CPU_ADDR_BANKED:
        break;
    default:
        if (reference.type <= CPU_ADDR_LAST_TYPE)
            return CpuAddress{linear, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
        break;
    }
    KIV_LOG(2, "Wrong call to formatIdsAddress");
    return CpuAddress{0, 0, CPU_SPACE_DEFAULT};
}

bool CpuAddressUniverseI186::formatAddress(std::string& text, std::uint32_t value,
                                           const CpuAddress& reference) {
    const auto hex = [](const char* format, std::uint32_t v) {
        return cpuAddressText(format, static_cast<unsigned long>(v));
    };
    switch (reference.type) {
    case CPU_ADDR_LINEAR:
        text = hex("0x%05lX", value);
        return true;
    case CPU_ADDR_SEGMENTED:
    case CPU_ADDR_FRAME:
    case CPU_ADDR_DATA_OFFSET:
    case CPU_ADDR_CODE_OFFSET: {
        // Without a segment, formatIdsAddress answers a zero address, which prints as
        // 0x0000:0x0000 and still counts as success.
        const CpuAddress segmented = formatIdsAddress(value, reference);
        text = hex("0x%04lX", segmented.value >> 16) + ":" + hex("0x%04lX", segmented.value & 0xFFFF);
        return true;
    }
    case CPU_ADDR_16BIT:
    case CPU_ADDR_16BIT_9:
    case CPU_ADDR_16BIT_10:
        text = hex("0x%04lX", value);
        return true;
    case CPU_ADDR_REGISTER:
    case CPU_ADDR_8BIT:
        text = hex("0x%02lX", value);
        return true;
    default:
        return false;
    }
}

bool CpuAddressUniverseI186::getAddressFormat(const CpuAddress& address, CpuAddressFormat& format) {
    switch (address.type) {
    case CPU_ADDR_LINEAR:
        format = {20, 16, true};
        return true;
    case CPU_ADDR_SEGMENTED:
    case CPU_ADDR_FRAME:
    case CPU_ADDR_DATA_OFFSET:
    case CPU_ADDR_CODE_OFFSET:
        format = {32, 33, true};
        return true;
    default:
        return CpuAddressUniverse::getAddressFormat(address, format);
    }
}
