/*
 * Supplies what a frame walk needs around its own logic: an age that tells whether memory or
 * registers have changed, reads of up to four bytes put together in the memory's byte order, and a
 * guard against endless walks. The gate form of readStackItem opens the gate and leaves the read
 * to the other form.
 */
#include "KivStack/StackWalk.h"

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "core/KivframeDebug.h"

#include <algorithm>

std::uint32_t stackStateAge(KivGate<KivDataSrc>& memory, KivGate<KivLoCpu>& cpu) {
    std::uint32_t age = 0;
    if (KivKey<KivDataSrc> source(memory); source)
        age = std::max(source->getDataKivAsk(0, 0), source->getAttrKivAsk(0, 0));
    if (KivKey<KivLoCpu> layer(cpu); layer)
        age = std::max(age, layer->getStateAge());
    return age;
}

std::uint32_t readStackItem(KivDataSrc& memory, std::uint32_t address, std::uint32_t count, bool* ok) {
    std::uint8_t bytes[4] = {};
    // Computed in 64 bits and checked before the read to keep it within the four-byte buffer: 2
    // elements of 2 bytes pass, 3 make 6 bytes and are refused.
    const std::uint64_t length = std::uint64_t(count) * memory.getElementSize();
    if (length == 0 || length > sizeof bytes || memory.readData(address, count, bytes, 0) < 0) {
        KIV_LOG(2, "Cannot read memory");
        if (ok != nullptr)
            *ok = false;
        return 0;
    }
    const bool big = memory.isBigEndian(address) == 1;
    std::uint32_t value = 0;
    // Bytes 12 34 (hex) give 0x1234 from big-endian memory and 0x3412 from little-endian memory.
    for (std::uint64_t i = 0; i < length; ++i)
        value |= std::uint32_t(bytes[big ? length - 1 - i : i]) << (8 * i);
    if (ok != nullptr)
        *ok = true;
    return value;
}

std::uint32_t readStackItem(KivGate<KivDataSrc>& memory, std::uint32_t address, std::uint32_t count,
                            bool* ok) {
    KivKey<KivDataSrc> source(memory);
    if (!source) {
        KIV_LOG(2, "No access to KivDataSrc");
        if (ok != nullptr)
            *ok = false;
        return 0;
    }
    return readStackItem(*source, address, count, ok);
}

// The first call compares with the frame given to the constructor, later calls with the frame of
// the call before. A loop through two or more different frames is ended by the depth limit
// instead.
bool StackWalkGuard::step(std::uint32_t pc, std::uint32_t sp) {
    const bool repeats = pc == pc_ && sp == sp_;
    pc_ = pc;
    sp_ = sp;
    if (repeats) {
        KIV_LOG(2, "stack frame repeats its caller: walk ended");
        return false;
    }
    if (++depth_ >= KivStackFrame::listedLevels) {
        KIV_LOG(2, "stack deeper than the listed levels: walk ended");
        return false;
    }
    return true;
}
