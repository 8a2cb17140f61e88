#include "KivStack/StackTargetAccess.h"

#include <algorithm>

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "core/KivframeDebug.h"

bool readStackItem(KivDataSrc& memory, std::uint32_t address, std::uint32_t itemBytes, std::uint32_t& value) {
    const std::uint32_t element = std::max<std::uint32_t>(memory.getElementSize(), 1);
    const std::uint32_t bytes = std::clamp<std::uint32_t>(itemBytes, 1, 4);
    // A source of wider elements than the item hands over a whole element; the item is its first bytes
    // in the order of the target.
    const std::uint32_t count = std::max<std::uint32_t>(bytes / element, 1);
    std::uint8_t buffer[16] = {};
    if (std::size_t(count) * element > sizeof buffer || memory.readData(address, count, buffer, 0) < 0)
        return false;
    const bool big = memory.isBigEndian(address) == 1;
    value = 0;
    for (std::uint32_t i = 0; i < bytes; ++i)
        value = (value << 8) | buffer[big ? i : bytes - 1 - i];
    return true;
}

bool cpuStopped(const KivKey<KivLoCpu>& cpu, bool& running) {
    if (!cpu) {
        KIV_LOG(2, "No access to KivLoCpu");
        running = true;
        return false;
    }
    running = cpu->isRunning();
    return !running;
}
