// The C3x emulator object's dynamic configuration: the logic images of a network emulator, its trace board
// and pod, loaded from their lists.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include "modules/emu_c3x/PldLoader.h"

#include <cstdio>
#include <string>

int OrvEmuUrdo::loadPldList(const std::string& list, int slot, void* owner) {
    std::string message = lastError();
    PldLoader loader;
    loader.init(&message, &framing_, owner);
    const int loaded = loader.loadList(list.c_str(), slot);
    setLastError(message);
    return loaded;
}

std::uint32_t OrvEmuUrdo::KivSetConfig(std::uint8_t, std::uint32_t, std::uint32_t, std::uint16_t,
                                       const std::uint8_t*) {
    if (transport_.bridge() || liveCount() > 1)
        return ORV_EMU_OK;
    if (strovik_) {
        traceInstalled_ = false;
        return ORV_EMU_OK;
    }
    if (firmware_ <= 0x1E) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "This firmware version %x does not support QVTnet dynamic configuration.\n",
                      unsigned(firmware_));
        setLastError(lastError() + text);
        return ORV_EMU_OK;
    }
    // The main logic first from slot 0 (its failure fails the step), then the trace board's from slot 2
    // and the pod's from slot 1, both only on a trace board that answered.
    void* owner = verbose_ ? loaderOwner_ : nullptr;
    setLastError({});
    if (!framingReady_ || !loadPldList(pldMain_, 0, owner))
        return ORV_EMU_LINK_FAILED;
    traceInstalled_ = true;
    if (TraceInit() == ORV_EMU_OK) {
        if (!loadPldList(pldTrace_, 2, owner) || !loadPldList(pldPod_, 1, owner))
            traceInstalled_ = false;
    } else {
        traceInstalled_ = false;
    }
    return ORV_EMU_OK;
}
