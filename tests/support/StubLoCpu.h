#pragma once
// A CPU layer without a CPU: counts the polling requests it is given, keeps a register file the test
// fills (a register that is not in it cannot be read or written) and answers everything else with
// failure, so tests of the layer base, the target and the data sources see what the common code does.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "KivLo/KivLoCpu.h"

template <class Base> class StubLoCpuOf : public Base {
public:
    explicit StubLoCpuOf(std::string_view name) : Base(name) {}
    ~StubLoCpuOf() override { this->shutdown(); }

    std::int32_t control(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::int32_t reset() override { return -1; }
    std::int32_t go(std::uint32_t) override { return -1; }
    std::int32_t stop() override { return -1; }
    std::int32_t step() override { return -1; }
    std::int32_t emulatorStep() override { return -1; }
    std::int32_t lineStep() override { return -1; }
    bool getRegister(std::uint32_t id, std::uint32_t& value) override {
        registerReads.push_back(id);
        auto found = registers.find(id);
        if (found == registers.end())
            return false;
        value = found->second;
        return true;
    }
    bool setRegister(std::uint32_t id, std::uint32_t value) override {
        auto found = registers.find(id);
        if (found == registers.end())
            return false;
        found->second = value;
        return true;
    }
    bool getPc(CpuAddress&) override { return false; }
    bool getPcLinear(std::uint32_t&) override { return false; }
    bool setPc(const CpuAddress&) override { return false; }
    bool getSp(std::uint32_t& address) override {
        if (!sp)
            return false;
        address = *sp;
        return true;
    }
    bool setSp(std::uint32_t) override { return false; }
    std::uint32_t getStateAge() override { return stateAge; }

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
    std::map<std::uint32_t, std::uint32_t> registers;
    std::vector<std::uint32_t> registerReads;
    std::optional<std::uint32_t> sp;
    std::uint32_t stateAge = 0;
};

using StubLoCpu = StubLoCpuOf<KivLoCpu>;
