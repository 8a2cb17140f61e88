#pragma once
// The breakpoint set as a sorted array behind an 8192-byte bit filter: address a is represented by bit
// (a & 7) of byte (a & 0x1FFF). A clear bit proves there is no entry with those low bits, so a lookup
// of an address without a breakpoint usually costs one bit test and takes no lock.
//
// Readers share the lock and never block each other; a writer waits until no reader is inside, and readers
// that come while it waits wait behind it, so a stream of lookups cannot keep a change out. A search
// starts at the entry found last (an atomic hint shared by all readers), so the ascending lookups of
// source and disassembly views step once or twice.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "KivDrm/KivBreakSet.h"
#include "platform/SharedMutex.h"

class KivBreakList : public KivBreakSet {
public:
    static constexpr std::size_t filterBytes = 8192;

    KivBreakList();
    ~KivBreakList() override;

    void clear() override;
    void set(std::uint32_t address, std::uint32_t attribute, const char* text) override;
    std::uint32_t find(std::uint32_t address, char* text = nullptr, std::size_t textSize = 0) override;
    std::uint32_t findNext(std::uint32_t* address, char* text = nullptr, std::size_t textSize = 0) override;

    // Whether the filter lets the address through to the list.
    bool filterHas(std::uint32_t address) const {
        return (filter_[address & (filterBytes - 1)].load(std::memory_order_relaxed) &
                (1u << (address & 7))) != 0;
    }

private:
    // Index of the first entry whose address is not below the address; starts at the hint.
    std::size_t lowerBound(std::uint32_t address) const;
    void rebuildFilter();

    // Written only under the exclusive lock; read without a lock by the filter test, which only ever
    // sees a bit of a present entry set.
    std::array<std::atomic<std::uint8_t>, filterBytes> filter_;
    std::atomic<std::size_t> cursor_{0};
    mutable platform::SharedMutex lock_;
    std::vector<KivBreakSpec> entries_;
};
