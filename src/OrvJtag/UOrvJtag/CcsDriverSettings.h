#pragma once
// What a Code Composer Studio driver takes from a JTAG configuration: the "CodeComposer" record below
// the configuration's "JTAG" record.

#include "interfaces/IOrvJtagCfg.h"

#include <string>

struct CcsDriverSettings {
    long accessMethod = 0; // 0 fast, 1 normal, 2 slow memory access
    long useReset = 0;     // EMU0/EMU1 used as CPU reset
    long enableOptions = 0;
    std::string options;

    // From the record's first "CodeComposer" record; the defaults where there is none.
    void load(IOrvJtagCfg* cfg, JtagCfgRecord* jtagRecord);
    // Into the first "CodeComposer" record, added when missing; false when none could be had.
    bool store(IOrvJtagCfg* cfg, JtagCfgRecord* jtagRecord) const;
};
