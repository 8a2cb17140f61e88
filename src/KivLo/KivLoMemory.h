#pragma once
// A memory layer: the data source that moves one memory space of the target through the emulator and
// keeps that space's attribute map. Each emulator family derives its own; what they share is that
// every change they make to target memory or its attributes makes the run state's memory age newer,
// which is how caches and views learn that what they hold is stale.

#include <cstdint>
#include <string_view>

#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLo.h"

class KivLoMemory : public KivLo, public KivDataSrc {
public:
    KivLoMemory(std::string_view name, std::uint32_t elementSize, std::uint32_t byteOrder)
        : KivLo(name), KivDataSrc(name, elementSize, byteOrder) {}

    // Memory layers do not search; the caller searches what it read.
    std::int32_t findData(std::uint32_t, std::uint32_t, const void*, std::uint32_t, std::uint32_t,
                          std::uint32_t*) override {
        return 0;
    }
    // Every attribute of the table is kept.
    std::uint16_t getAttrMask(std::int32_t index) override {
        return index >= 0 && index < kivAttrCount ? kivAttrNames[index].bit : 0;
    }
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override { return memoryAge(); }
    std::uint32_t getAttrKivAsk(std::uint32_t, std::uint32_t) override { return memoryAge(); }

protected:
    // Unless the caller asked for no notification.
    void notifyMemoryChange(std::uint32_t noNotify) {
        if (noNotify != 0)
            return;
        if (KivKey<KivState> state{stateGate()})
            state->change(KivState::MEMORY_STATE);
    }
    std::uint32_t memoryAge() {
        KivKey<KivState> state{stateGate()};
        return state ? state->getAge(KivState::MEMORY_STATE) : 0;
    }
};
