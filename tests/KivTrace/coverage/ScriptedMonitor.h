/*
 * Holds coverage as one bit per address in bits, which cover() sets ahead of a walk, and tracks
 * separately in loaded which granules have been read. IsCovered() and FindRange() go through
 * touch(), which marks a granule and counts it in loads the first time; IsRangeLoaded() only looks
 * and loads nothing. The command overrides go through note(), which appends a name to calls and
 * hands back the given result.
 */
#pragma once
// A coverage monitor over a bit per address of the 1 MB space, loading 1 KB granules as the walks touch
// them and counting those loads, with every call of the command language recorded.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StubCvrgMon.h"

class ScriptedMonitor : public StubCvrgMon {
public:
    static constexpr std::uint32_t top = 0xFFFFF;

    void cover(std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t a = first; a <= last; ++a)
            bits->set(a);
    }
    bool granuleLoaded(std::uint32_t address) const { return loaded[address >> 10]; }

    int Refresh() override { return note("Refresh", refreshResult); }
    int Query8() override { return note("IsConfigured", configured); }
    int Enable() override { return note("Enable", enableResult); }
    int Disable() override { return note("Disable", 1); }
    int Query11() override { return note("Suspend", suspendResult); }
    // Forgets the loaded granules but keeps bits and loads, so a granule walked again afterwards
    // is counted a second time.
    int Clear() override {
        loaded.reset();
        return note("ResetData", 1);
    }
    int ClearMap() override {
        loaded.reset();
        return note("ClearCache", 1);
    }
    bool IsRangeLoaded(std::uint32_t first, std::uint32_t last) override {
        if (first > top)
            return false;
        for (std::uint32_t g = first >> 10; g <= (std::min(last, top) >> 10); ++g)
            if (!loaded[g])
                return false;
        return true;
    }
    // The range check must come first, because touch() indexes loaded unchecked: address 0x100000
    // would be granule 1024, one past the end.
    bool IsCovered(std::uint32_t address) override {
        return address <= top && touch(address) && (*bits)[address];
    }
    // Both ends are inclusive, and a from above to walks downwards. The end test precedes the
    // step, so a walk down to 0 stops before the address wraps; on a miss found is left unwritten.
    bool FindRange(bool covered, std::uint32_t from, std::uint32_t to, std::uint32_t* found) override {
        from = std::min(from, top);
        to = std::min(to, top);
        const int step = from <= to ? 1 : -1;
        for (std::uint32_t a = from;; a += step) {
            touch(a);
            if ((*bits)[a] == covered) {
                *found = a;
                return true;
            }
            if (a == to)
                return false;
        }
    }

    std::unique_ptr<std::bitset<top + 1>> bits = std::make_unique<std::bitset<top + 1>>();
    std::bitset<1024> loaded;
    int loads = 0;
    int configured = 1;
    int enableResult = 1;
    int refreshResult = 1;
    int suspendResult = 0;
    std::vector<std::string> calls;

private:
    bool touch(std::uint32_t address) {
        if (!loaded[address >> 10]) {
            loaded.set(address >> 10);
            ++loads;
        }
        return true;
    }
    int note(const char* call, int result) {
        calls.emplace_back(call);
        return result;
    }
};
