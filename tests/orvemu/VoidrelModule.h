#pragma once
// The emulator without hardware, created through the broker of the program folder for one test and
// released at its end; emu is its synchronised interface, null when anything failed (reported in error).

#include <string>

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvEmu.h"

struct VoidrelModule {
    VoidrelModule() {
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        if (broker == nullptr) {
            error = "no broker";
            return;
        }
        object = broker->ObjectCreate("IOrvEmu", "Voidrel", "");
        if (object == nullptr) {
            error = broker->LastError();
            return;
        }
        module = static_cast<IOrvEmu*>(object);
        emu = static_cast<IOrvEmu*>(module->AcquireInterface("IOrvEmuSync"));
        if (emu == nullptr)
            error = "no synchronised interface";
    }
    ~VoidrelModule() {
        if (object != nullptr)
            broker->ObjectRelease(object);
    }
    VoidrelModule(const VoidrelModule&) = delete;
    VoidrelModule& operator=(const VoidrelModule&) = delete;

    IOrvAPI* broker = nullptr;
    IOrvInterface* object = nullptr;
    IOrvEmu* module = nullptr;
    IOrvEmu* emu = nullptr;
    std::string error;
};
