#include "C3xTargetLibrary.h"

#include <memory>

namespace {

std::unique_ptr<C3xEmulationLayer> makeLayer(C3xScanPath& path, C3xEmulationLayer*& keep) {
    auto layer = std::make_unique<C3xEmulationLayer>(path);
    keep = layer.get();
    return layer;
}

} // namespace

C3xTargetLibrary::C3xTargetLibrary(C3xScanPath& path)
    : emulation_(nullptr), context_(makeLayer(path, emulation_), C3X_RULES) {}

int C3xTargetLibrary::init(const TargetStartBlock& start, void** device) {
    *device = &deviceWord_;
    const int rc = context_.start(start);
    started_ = rc == 0;
    return rc;
}

int C3xTargetLibrary::quit(void*) {
    started_ = false;
    return context_.quit();
}

int C3xTargetLibrary::call(int code, TargetCommand* record, void*) {
    // A host that never initialised the driver (the C3x link module counts a C3x target's controller
    // as ready without it) still gets a started target rather than a layer with no scan memory.
    if (!started_) {
        TargetStartBlock start;
        if (context_.start(start) != 0)
            return -1;
        started_ = true;
        context_.setMode(0x1, false);
        context_.setMode(0x6, true);
    }
    return context_.call(code, record);
}

int C3xTargetLibrary::mode(std::uint16_t mask, int on, void*) {
    context_.setMode(mask, on != 0);
    return 0;
}

TargetError* C3xTargetLibrary::check(int command, int classMask, void*) {
    return context_.check(command, classMask);
}

void C3xTargetLibrary::dequeue(TargetError* record, void*) {
    context_.dequeue(record);
}

void C3xTargetLibrary::failStart(int code, std::uint32_t errorClass, void** device) {
    *device = &deviceWord_;
    context_.failStart(code, errorClass);
}
