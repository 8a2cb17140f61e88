#pragma once
// The 80186 CPU registers as defined symbols under their usual names, case-insensitive; their data age
// is the register stamp of the CPU layer.

#include "KivLo/KivLoCpu.h"
#include "KivSym/KivSymAccWithWrite.h"

class KivSymAccCPU186 : public KivSymAccWithWrite {
public:
    explicit KivSymAccCPU186(std::string_view name);
    ~KivSymAccCPU186();

    std::uint32_t getDataAge(KivExprValue* key) override;

    KivGate<KivLoCpu>& cpuGate() { return cpu_; }

private:
    KivGate<KivLoCpu> cpu_;
};
