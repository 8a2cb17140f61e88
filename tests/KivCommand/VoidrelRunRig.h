#pragma once
// A target over the emulator without hardware, created through the broker, with the layers that run
// control needs: the CPU layer with its status thread, the debug-resource layer, one memory layer serving
// the memories "Data" (0) and "Code" (5), the evaluator, the run state and a register accessor over the
// CPU layer. Its chain is the head followed by the CPU, breakpoint, bank and mapper sets, linked as the
// target links them. A run stops at the next breakpoint after ten status polls, with the PC on it.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../orvemu/VoidrelModule.h"
#include "Eventually.h"
#include "KivCommand/KivComParserBank.h"
#include "KivCommand/KivComParserBreak.h"
#include "KivCommand/KivComParserCpu.h"
#include "KivCommand/KivComParserMapper.h"
#include "KivDataSrc/CpuAddressSpace.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymAcc.h"
#include "RecordingGuiRequests.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/BankManager.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/KivLoDrmOrvEmu.h"
#include "orvemu/KivLoMemoryOrvEmu.h"

// A module target whose emulator the test chooses, with the bank manager the test gives it.
class RunTarget : public KivTargetOrvEmu {
public:
    RunTarget(const char* name, IOrvEmu* emulator)
        : KivTargetOrvEmu(name, KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}),
          emu(emulator) {}
    ~RunTarget() override { shutdown(); }
    IOrvEmu* emulator() override { return emu; }
    BankManager* bankManager() override { return banks; }

    IOrvEmu* emu;
    BankManager* banks = nullptr;
};

// Registers by name and number as the CPU layer reads them; the ARM registers R0 to R12, SP, LR, PC and
// CPSR unless the test names others.
class CpuRegisterAccessor : public KivSymAcc {
public:
    struct Register {
        std::string name;
        std::uint32_t id;
    };
    CpuRegisterAccessor(const char* name, KivLoCpu& cpu) : KivSymAcc(name, 0, 0), cpu_(cpu) {
        for (std::uint32_t id = 0; id <= 12; ++id)
            list.push_back({"R" + std::to_string(id), id});
        list.insert(list.end(), {{"SP", 13}, {"LR", 14}, {"PC", 15}, {"CPSR", 16}});
    }
    ~CpuRegisterAccessor() { shutdown(); }

    const char* getFirst(KivExprValue* key, std::uint32_t*) override {
        key->joinElement = 0;
        return nameOf(key);
    }
    const char* getNext(KivExprValue* key, std::uint32_t*) override {
        ++key->joinElement;
        return nameOf(key);
    }
    std::uint32_t getSize(KivExprValue*) override { return 32; }
    bool read(KivExprValue* key, void* buffer) override {
        std::uint32_t value = 0;
        if (!cpu_.getRegister(list.at(static_cast<std::size_t>(key->joinElement)).id, value))
            return false;
        const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8),
                                       std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
        std::memcpy(buffer, bytes, 4);
        return true;
    }

    std::vector<Register> list;

private:
    const char* nameOf(KivExprValue* key) {
        const auto index = static_cast<std::size_t>(key->joinElement);
        return index < list.size() ? list[index].name.c_str() : nullptr;
    }
    KivLoCpu& cpu_;
};

// Waits that advance a clock of their own and barely sleep, so that no unit test waits seconds.
struct QuickClock {
    KivComParserCpu::Clock clock() {
        return {[this] { return now; },
                [this](std::uint32_t milliseconds) {
                    sleeps.push_back(milliseconds);
                    now += std::uint64_t{milliseconds} * 1000;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }};
    }
    std::uint64_t now = 0;
    std::vector<std::uint32_t> sleeps;
};

struct VoidrelRunRig {
    static constexpr std::uint32_t pcId = 15;

    explicit VoidrelRunRig(MemoryMapRecord dataRecord = plainRecord(),
                           MemoryMapRecord codeRecord = plainRecord()) {
        if (voidrel.emu == nullptr)
            return;
        voidrel.module->ParamSet("PcIndex", "0x0000000f");
        voidrel.emu->KivInit(nullptr);
        target = std::make_unique<RunTarget>("V", voidrel.emu);
        installTargetDependencies(state);
        dataMemory = std::make_unique<KivLoMemoryOrvEmu>(*target, "V.data", CPU_SPACE_MEMORY, dataRecord);
        codeMemory = std::make_unique<KivLoMemoryOrvEmu>(*target, "V.code", CPU_SPACE_CODE, codeRecord);
        dataMemory->stateGate().connect(&state);
        codeMemory->stateGate().connect(&state);
        data.setIndex(CPU_SPACE_MEMORY);
        data.dataSrc().connect(dataMemory.get());
        code.setIndex(CPU_SPACE_CODE);
        code.dataSrc().connect(codeMemory.get());
        universe.addSpace(&data);
        universe.addSpace(&code);
        eval.addrUniv().connect(&universe);
        drm = std::make_unique<KivLoDrmOrvEmu>("V.drm");
        drm->setTarget(target.get());
        cpu = std::make_unique<KivLoCpuOrvEmu>(*target, "V.cpu");
        cpu->stateGate().connect(&state);
        cpu->drmGate().connect(drm.get());
        cpu->setRegisterIds(pcId, 13, false);
        registers = std::make_unique<CpuRegisterAccessor>("V.regs", *cpu);

        KivTargetParts& parts = target->parts();
        parts.state = &state;
        parts.loCpu = cpu.get();
        parts.loDrm = drm.get();
        parts.symAccCpu = registers.get();
        cpuSet = std::make_unique<KivComParserCpu>("V.KivComParserCpu");
        breakSet = std::make_unique<KivComParserBreak>("V.KivComParserBreak");
        bankSet = std::make_unique<KivComParserBank>("V.KivComParserBank", 0);
        mapperSet = std::make_unique<KivComParserMapper>("V.KivComParserMapper");
        const KivCommandLinks links{&head, &eval, &universe, target.get()};
        head.nextHandler.connect(cpuSet.get());
        cpuSet->nextHandler.connect(breakSet.get());
        breakSet->nextHandler.connect(bankSet.get());
        bankSet->nextHandler.connect(mapperSet.get());
        for (KivComParser* set : sets())
            set->connectLinks(links);
        cpuSet->setClock(quick.clock());
        cpu->startStatusPolling();
    }
    ~VoidrelRunRig() {
        if (!target)
            return;
        for (KivComParser* set : sets())
            set->shutdown();
        head.shutdown();
        mapperSet.reset();
        bankSet.reset();
        breakSet.reset();
        cpuSet.reset();
        target->parts() = {};
        registers.reset();
        cpu.reset();
        drm.reset();
        eval.addrUniv().disconnect();
        data.dataSrc().disconnect();
        code.dataSrc().disconnect();
        dataMemory->stateGate().disconnect();
        codeMemory->stateGate().disconnect();
        dataMemory.reset();
        codeMemory.reset();
        target.reset();
    }

    static MemoryMapRecord plainRecord() {
        MemoryMapRecord record;
        record.min = 0;
        record.max = 0xFFFF;
        return record;
    }
    std::vector<KivComParser*> sets() {
        return {cpuSet.get(), breakSet.get(), bankSet.get(), mapperSet.get()};
    }

    // One line through the chain's head: its result and what it printed.
    std::pair<std::int32_t, std::string> run(const std::string& line, KivCommandInput* input = nullptr) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), input, &out);
        return {result, out.str()};
    }
    void registerGateOff() { cpuSet->registerGate.disconnect(); }
    std::uint32_t pc() {
        std::uint32_t value = 0;
        cpu->getRegister(pcId, value);
        return value;
    }
    bool stopped() {
        return eventually([&] { return !cpu->isBusy(); });
    }

    RecordingGuiRequests gui;
    VoidrelModule voidrel;
    QuickClock quick;
    std::unique_ptr<RunTarget> target;
    KivState state{"V.state"};
    std::unique_ptr<KivLoMemoryOrvEmu> dataMemory;
    std::unique_ptr<KivLoMemoryOrvEmu> codeMemory;
    CpuAddressUniverse universe{"V.univ"};
    CpuAddressSpace data{"V.univ.data", "Data"};
    CpuAddressSpace code{"V.univ.code", "Code"};
    KivEval eval{"V.eval"};
    std::unique_ptr<KivLoDrmOrvEmu> drm;
    std::unique_ptr<KivLoCpuOrvEmu> cpu;
    std::unique_ptr<CpuRegisterAccessor> registers;
    KivCommand head{"V.MainCommandHandler"};
    std::unique_ptr<KivComParserCpu> cpuSet;
    std::unique_ptr<KivComParserBreak> breakSet;
    std::unique_ptr<KivComParserBank> bankSet;
    std::unique_ptr<KivComParserMapper> mapperSet;
};
