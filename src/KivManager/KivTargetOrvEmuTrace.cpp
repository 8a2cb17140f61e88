// Which trace a module target has: the emulator module's own, or an external trace module that the
// target lends its services to.

#include <string>

#include "KivManager/KivTargetOrvEmu.h"
#include "KivTrace/OrvTrace.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvEmu.h"

namespace {

// The external trace module linked to the emulator and the client, or null; one that does not take its
// "ETM" initialisation is given back at once.
IOrvXTrace* acquireTraceModule(IOrvAPI* broker, IOrvEmu* emulator, IOrvXTraceClient* client) {
    if (broker == nullptr)
        return nullptr;
    auto* module = static_cast<IOrvXTrace*>(broker->ObjectCreate(IORV_XTRACE_NAME, IORV_XTRACE_CLASS, ""));
    if (module == nullptr)
        return nullptr;
    module->Link("IOrvEmu", emulator);
    if (client != nullptr)
        module->Link(IORV_XTRACE_CLIENT_NAME, client);
    if (module->Init("ETM", 0) == nullptr)
        return module;
    module->Term();
    broker->ObjectRelease(module);
    return nullptr;
}

// Shuts the module down; the caller gives it back to the broker.
void releaseTraceModule(IOrvXTrace* module) {
    if (module == nullptr)
        return;
    module->Stop();
    module->Term();
    module->Link(nullptr, nullptr);
}

} // namespace

void KivTargetOrvEmu::giveBackTraceModule() {
    if (traceModule_ != nullptr) {
        releaseTraceModule(traceModule_);
        if (IOrvAPI* broker = getOrvAPI())
            broker->ObjectRelease(traceModule_);
        traceModule_ = nullptr;
    }
    traceClient_.reset();
}

void KivTargetOrvEmu::detectTrace() {
    IOrvEmu* const emu = emulatorInUse();
    if (traceDef() != nullptr) {
        std::uint32_t count = 0;
        std::uint16_t size = 0;
        if (emu != nullptr && emu->TraceInit() == ORV_EMU_OK && emu->TraceMaxCount(&count) == ORV_EMU_OK &&
            count != 0 && emu->TraceSize(&size) == ORV_EMU_OK) {
            writeSystemLog(name() + ": Trace module OK (" + std::to_string((count + 1023) / 1024) +
                           "K samples)");
        } else {
            // Why the emulator's trace did not come up, when the emulator says (a trace file it plays that
            // does not read): the line below alone would leave the user guessing.
            std::uint32_t status = 0;
            std::uint32_t held = 0;
            char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
            if (emu != nullptr && emu->TraceStatus(&status, &held) == ORV_EMU_OK &&
                (status & OrvTrace::MERR) != 0 && emu->KivGetError(error) == ORV_EMU_OK && error[0] != 0)
                writeSystemLog(name() + ": " + error);
            setTraceDef(nullptr);
        }
    }
    if (traceDef() == nullptr && traceModule_ == nullptr) {
        if (traceClient_ == nullptr)
            traceClient_ = std::make_unique<KresXTraceClient>(this);
        traceModule_ = acquireTraceModule(getOrvAPI(), emu, traceClient_.get());
        if (traceModule_ == nullptr) {
            traceClient_.reset();
        } else {
            std::string line = name() + ": Trace module OK";
            if (const char* info = traceModule_->GetInfo(0))
                line += std::string(" (") + info + ")";
            writeSystemLog(line);
        }
    }
    const bool installed = traceDef() != nullptr || traceModule_ != nullptr;
    if (!installed)
        writeSystemLog(name() + ": Trace module not installed");
    if (systemVariables() != nullptr)
        systemVariables()->defineNumber("__TRACE_INSTALLED__", installed ? 1 : 0);
}
