#pragma once
// The TMS320C3x target library as a driver's function interface sees it: the command layer under the
// C3x rules over the C3x emulation layer, one target per loaded driver. The device handle is the
// address of the driver's own device word.

#include "C3xEmulationLayer.h"
#include "UrdoFunctions.h"
#include "Vc33Target.h"

#include <cstdint>

class C3xTargetLibrary : public TargetLibrary {
public:
    explicit C3xTargetLibrary(C3xScanPath& path);

    int init(const TargetStartBlock& start, void** device) override;
    int quit(void* device) override;
    int call(int code, TargetCommand* record, void* device) override;
    int mode(std::uint16_t mask, int on, void* device) override;
    TargetError* check(int command, int classMask, void* device) override;
    void dequeue(TargetError* record, void* device) override;
    void failStart(int code, std::uint32_t errorClass, void** device) override;

    C3xEmulationLayer& emulation() { return *emulation_; }
    TargetContext& context() { return context_; }
    bool started() const { return started_; }
    // The handle of the one target, the same before and after Init.
    void* device() { return &deviceWord_; }

private:
    C3xEmulationLayer* emulation_;
    TargetContext context_;
    std::uint32_t deviceWord_ = 0;
    bool started_ = false;
};
