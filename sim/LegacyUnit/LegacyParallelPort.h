#pragma once
// The host's end of the cable to a simulated unit's parallel port, as a link object: what is written
// reaches the unit's test firmware, and what the firmware loops back arrives on the unit's line. It
// opens only in EPP mode ("epp" = "1"); a unit powered down refuses every write.

#include "core/OrvCom.h"

namespace sim {

class LegacyUnit;

class LegacyParallelPort : public OrvCom {
public:
    explicit LegacyParallelPort(LegacyUnit& unit);

    // The unit is switched off after this many further writes have reached it.
    void powerDownAfter(long writes) { writesLeft_ = writes; }
    long writes() const { return writes_; }

    const char* Name() override { return "CDolvan"; }
    int ParamSet(const char* name, const char* value) override;
    int Open() override;
    int Close() override;
    int IsOpened() override { return opened_ ? 1 : 0; }
    int Reset() override { return opened_ ? 1 : 0; }
    int tx(int count, const unsigned char* bytes) override;

private:
    LegacyUnit& unit_;
    bool epp_ = false;
    bool opened_ = false;
    long writes_ = 0;
    long writesLeft_ = -1;
};

} // namespace sim
