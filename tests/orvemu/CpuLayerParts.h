#pragma once
// What the CPU layer's tests share: a debug-resource layer that records the run-control codes it is
// given; the tests wait for what the status thread does with the shared wait (Eventually.h).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "KivDrm/KivBreakList.h"
#include "KivDrm/KivLoDrm.h"

class RecordingDrm : public KivLoDrm {
public:
    RecordingDrm() : KivLoDrm("T.cpu.drm.layer") {
        tempList = &temporaries;
        userList = &users;
    }
    ~RecordingDrm() override { shutdown(); }
    std::int32_t setBreak(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t) override {
        return -1;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return -1; }
    std::int32_t controlExt(std::int32_t code, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t) override {
        std::lock_guard lock(mutex);
        codes.push_back(code);
        return 0;
    }
    std::vector<std::int32_t> takeCodes() {
        std::lock_guard lock(mutex);
        return std::move(codes);
    }
    // How often the layer was told of a stop.
    int afterStops() {
        std::lock_guard lock(mutex);
        int count = 0;
        for (std::int32_t code : codes)
            count += code == 6 ? 1 : 0;
        return count;
    }

    KivBreakList temporaries;
    KivBreakList users;
    std::mutex mutex;
    std::vector<std::int32_t> codes;
};
