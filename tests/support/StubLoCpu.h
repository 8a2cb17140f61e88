#pragma once
// A CPU layer without a CPU: counts the polling requests it is given and answers everything else with
// failure, so tests of the layer base and the target see what the common code does.

#include <cstdint>
#include <vector>

#include "KivLo/KivLoCpu.h"

class StubLoCpu : public KivLoCpu {
public:
    explicit StubLoCpu(std::string_view name) : KivLoCpu(name) {}
    ~StubLoCpu() override { shutdown(); }

    std::int32_t control(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::int32_t reset() override { return -1; }
    std::int32_t go(std::uint32_t) override { return -1; }
    std::int32_t stop() override { return -1; }
    std::int32_t step() override { return -1; }
    std::int32_t emulatorStep() override { return -1; }
    std::int32_t lineStep() override { return -1; }
    bool getRegister(std::uint32_t, std::uint32_t&) override { return false; }
    bool setRegister(std::uint32_t, std::uint32_t) override { return false; }
    bool getPc(CpuAddress&) override { return false; }
    bool getPcLinear(std::uint32_t&) override { return false; }
    bool setPc(const CpuAddress&) override { return false; }
    bool getSp(std::uint32_t&) override { return false; }
    bool setSp(std::uint32_t) override { return false; }
    std::uint32_t getStateAge() override { return 0; }

    bool stopStatusPolling(std::uint32_t wait) override {
        stops.push_back(wait);
        polling = false;
        return true;
    }
    bool startStatusPolling() override {
        ++starts;
        polling = true;
        return true;
    }
    bool isStatusPolling() override { return polling; }

    int starts = 0;
    std::vector<std::uint32_t> stops; // the wait argument of each stop
    bool polling = false;
};
