#pragma once
// The scriptable test emulator as the broker makes it from the test library, with its script side. For
// test programs, which define where the programs and the test libraries lie.

#include "VioEmu/VioEmuScript.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvEmu.h"

#include <string>

struct VioEmuModule {
    VioEmuModule() {
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        if (broker == nullptr)
            return;
        object = broker->ObjectCreate("IOrvEmu", (std::string(KIV_TESTLIB_DIR) + "/VioEmu.so").c_str(), "");
        if (object == nullptr)
            return;
        emu = static_cast<IOrvEmu*>(object);
        script = static_cast<IVioEmuScript*>(emu->AcquireInterface(VIO_EMU_SCRIPT_NAME));
    }
    ~VioEmuModule() {
        if (object != nullptr)
            broker->ObjectRelease(object);
    }
    VioEmuModule(const VioEmuModule&) = delete;
    VioEmuModule& operator=(const VioEmuModule&) = delete;

    std::string calls() {
        char text[8192];
        script->CallLog(text, sizeof text);
        return text;
    }

    IOrvAPI* broker = nullptr;
    IOrvInterface* object = nullptr;
    IOrvEmu* emu = nullptr;
    IVioEmuScript* script = nullptr;
};
