#pragma once
// A chain object on a simulated chain whose devices a configuration's "JTAG" record also lists, by IR
// length; an IR length of 46 is a C6x TAP whose EMU lines follow the controller. The device test's waits
// are skipped while it lives.

#include "C6xTap.h"
#include "ChainBench.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/UOrvJtag/JtagDeviceTest.h"

namespace jtagchain {

struct C6xChainBench : ChainBench {
    OrvJtag jtag;
    OrvJtagCfg cfg;
    JtagCfgRecord* record;
    sim::C6xTap* c6x = nullptr;

    explicit C6xChainBench(const std::vector<int>& irLengths, std::uint32_t status = 0x9,
                           std::uint32_t identification = 0x0007902F) {
        device_test::setPause([](int) {});
        record = cfg.AddRecord(cfg.AddRecord(cfg.GetRoot(), "Configuration", -1), "JTAG", -1);
        for (int ir : irLengths) {
            cfg.SetLong(cfg.AddRecord(record, "Device", -1), "IRLength", ir, 0);
            if (ir == sim::C6xTap::IrLength) {
                c6x = static_cast<sim::C6xTap*>(
                    &chain.add(std::make_unique<sim::C6xTap>(identification, status)));
                c6x->attach(controller);
            } else {
                chain.addBypassDevice(ir);
            }
        }
        jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(link.asInterface()));
    }
    ~C6xChainBench() { device_test::setPause(nullptr); }
    // Whether nothing holds the whole chain.
    bool chainFree() {
        if (!jtag.JtagOpen())
            return false;
        jtag.JtagClose();
        return true;
    }
};

} // namespace jtagchain
