#pragma once
// A status model over a CPU layer of its own: a register file the test fills, a status word it sets, the
// run state that ages with it, and an evaluator of plain numbers; a host that records its message boxes.

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KivStatus/KivStatusModel.h"
#include "StubLoCpu.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

class StatusCpu : public StubLoCpu {
public:
    StatusCpu() : StubLoCpu("T.cpu"), state("T.state") { stateGate().connect(&state); }
    ~StatusCpu() override { stateGate().disconnect(); }
    std::int32_t control(std::int32_t code, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
        if (code == KivLoCpu::STATUS_AVAILABLE)
            return statusValid ? 1 : 0;
        return 0;
    }
    // Go and stop are recorded as 'g' with the mode and 's'.
    std::int32_t go(std::uint32_t mode) override {
        runs.push_back("g" + std::to_string(mode));
        return 0;
    }
    std::int32_t stop() override {
        runs.push_back("s");
        return 0;
    }
    KivState state;
    bool statusValid = true;
    std::vector<std::string> runs;
};

// The 80186 CPU layer's registers, every one 0, and its answers to control requests by code: a valid
// status and power on unless the test says otherwise; the writes it was given, in order.
class Cpu186 : public StatusCpu {
public:
    Cpu186() {
        for (std::uint32_t index : {0x00u, 0x01u, 0x02u, 0x03u, 0x04u, 0x05u, 0x06u, 0x07u, 0x10u, 0x11u,
                                    0x12u, 0x13u, 0x30u, 0x31u})
            registers[index] = 0;
        answers = {{KivLoCpu::STATUS_AVAILABLE, 1}, {KivLoCpu::CPU_POWER, 1}};
    }
    std::int32_t control(std::int32_t code, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
        const auto found = answers.find(code);
        return found != answers.end() ? found->second : 0;
    }
    bool setRegister(std::uint32_t id, std::uint32_t value) override {
        writes.emplace_back(id, value);
        return StatusCpu::setRegister(id, value);
    }
    std::map<std::int32_t, std::int32_t> answers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
};

class NumberEval : public KivEval {
public:
    NumberEval() : KivEval("T.eval") {}
};

struct RecordingStatusHost : KivStatusModel::Host {
    void message(const std::string& text, const std::string& caption) override {
        messages.push_back(text + "|" + caption);
    }
    void cellsChanged() override { ++changes; }
    std::vector<std::string> messages;
    int changes = 0;
};

// A definition file compiled as the program compiles it.
struct CompiledDef {
    explicit CompiledDef(const std::string& text) : source(text) {
        TxtScan scan(source.data(), static_cast<std::int32_t>(source.size()));
        const char* problem = tree.Compile(&scan);
        failed = problem != nullptr;
        if (failed)
            error = problem;
    }
    static std::unique_ptr<CompiledDef> fromFile(const std::string& name) {
        std::ifstream in(std::string(KIV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return std::make_unique<CompiledDef>(text.str());
    }
    std::string source;
    DefComp tree;
    bool failed = false;
    std::string error;
};
