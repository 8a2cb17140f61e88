#pragma once
// A debug-resource layer that keeps its user breakpoints in a list, records every set and clear it is
// asked for and refuses the call the test names.

#include <gtest/gtest.h>

#include <vector>

#include "KivDrm/KivLoDrm.h"

class RecordingDrm : public KivLoDrm {
public:
    RecordingDrm() : KivLoDrm("Breaks.drm") { userList = &breaks; }
    ~RecordingDrm() override { shutdown(); }
    struct Call {
        std::int32_t op;
        std::uint32_t address, attribute;
        std::int32_t running;
        bool operator==(const Call&) const = default;
    };
    std::int32_t setBreak(std::int32_t kind, std::int32_t op, std::uint32_t address, std::uint32_t attribute,
                          std::int32_t running) override {
        EXPECT_EQ(kind, UserBreaks);
        calls.push_back({op, address, attribute, running});
        if (static_cast<int>(calls.size()) == refuseCall)
            return 3;
        breaks.set(address, op == 1 ? attribute : 0, nullptr);
        return 0;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t, std::uintptr_t) override {
        return code == 9 && a1 == 0 ? capability : 0;
    }
    KivBreakList breaks;
    std::vector<Call> calls;
    int refuseCall = 0;
    std::int32_t capability = 0x0E;
};
