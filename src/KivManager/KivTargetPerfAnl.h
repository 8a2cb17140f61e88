#pragma once
// The performance-analysis engine of a module target, with what it needs of the target: the processor's
// state from the CPU layer, the clock properties, and the target's evaluator while it is active.

#include "KivManager/KivTargetEngineEval.h"
#include "KivTrace/perf/PrfAnl.h"
#include "KivTrace/perf/PrfAnlTarget.h"

class IOrvEmu;
class KivEval;
class KivLoCpu;
class KivTarget;

class KivTargetPerfAnl final : public PrfAnlTarget {
public:
    explicit KivTargetPerfAnl(KivTarget& target);
    ~KivTargetPerfAnl();
    KivTargetPerfAnl(const KivTargetPerfAnl&) = delete;
    KivTargetPerfAnl& operator=(const KivTargetPerfAnl&) = delete;

    PrfAnl& engine() { return engine_; }
    // On every connection, and with null when the connection goes.
    void connect(IOrvEmu* emu) { engine_.connect(emu); }
    // The call log laid over the emulator or taken off: the same emulator, another interface.
    void rebind(IOrvEmu* emu) { engine_.rebind(emu); }
    // The active target's evaluator and CPU layer; null for both at deactivation.
    void bind(KivEval* eval, KivLoCpu* cpu);

    bool isStateEstablished() override;
    bool hasPower() override;
    bool isInReset() override;
    bool isRunning() override;
    bool getPropertyUInt(std::string_view name, std::uint32_t* value) override;

private:
    KivTarget& target_;
    KivLoCpu* cpu_ = nullptr;
    KivTargetEngineEval evaluator_;
    PrfAnl engine_;
};
