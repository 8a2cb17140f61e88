// An external trace module for tests, created by the broker as class "OrvXTrace": it keeps a journal of
// what the target asks of it and hands the test the client it was linked to. Until a test arms it, it
// refuses its initialisation, so targets of other tests run without it.

#include <atomic>
#include <mutex>
#include <string>

#include "KivTrace/coverage/KivCoverageParts.h"
#include "interfaces/IOrvXTrace.h"
#include "modules/frame/OrvAPIBase.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex lock;
std::string journal;
std::atomic<bool> armed{false};
std::atomic<IOrvXTraceClient*> client{nullptr};
std::atomic<int> live{0};
// What the coverage monitor attached while coverage is enabled.
std::atomic<KivCoverageServer*> coverage{nullptr};

void note(const std::string& line) {
    std::lock_guard guard(lock);
    journal += line + ";";
}

class XTraceStandIn final : public IOrvXTrace {
public:
    XTraceStandIn() { ++live; }
    ~XTraceStandIn() { --live; }

    const char* InterfaceName() override { return IORV_XTRACE_NAME; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return IORV_XTRACE_CLASS; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int Link(const char* name, void* object) override {
        note(std::string("Link(") + (name != nullptr ? name : "null") + (object != nullptr ? ")" : ",null)"));
        if (name == nullptr) {
            client = nullptr;
            coverage = nullptr;
        } else if (std::string(name) == IORV_XTRACE_CLIENT_NAME) {
            client = static_cast<IOrvXTraceClient*>(object);
        } else if (std::string(name) == "IOrvCvrgServer") {
            coverage = static_cast<KivCoverageServer*>(object);
        }
        return 1;
    }
    const char* Init(const char* text, std::uint32_t value) override {
        note(std::string("Init(") + text + "," + std::to_string(value) + ")");
        return armed ? nullptr : "no trace hardware";
    }
    void Term() override { note("Term"); }
    const char* Execute(const char* command, IOrvInterface*) override {
        note(std::string("Execute(") + command + ")");
        return "done";
    }
    int Reserved11(std::uint32_t) override { return 0; }
    int Reserved12(std::uint32_t) override { return 0; }
    void Stop() override { note("Stop"); }
    int Reserved14(std::uint32_t) override { return 0; }
    const char* GetInfo(std::uint32_t item) override {
        note("GetInfo(" + std::to_string(item) + ")");
        return "ETM stand-in";
    }
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<XTraceStandIn, IOrvXTrace>(record, IORV_XTRACE_NAME, IORV_XTRACE_CLASS);
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

// Arms or disarms the module's initialisation and empties the journal.
EXPORT void xtraceArm(int on) {
    armed = on != 0;
    std::lock_guard guard(lock);
    journal.clear();
}
EXPORT void xtraceJournal(char* buffer, int size) {
    std::lock_guard guard(lock);
    const std::size_t taken = std::min<std::size_t>(journal.size(), static_cast<std::size_t>(size - 1));
    journal.copy(buffer, taken);
    buffer[taken] = 0;
}
EXPORT IOrvXTraceClient* xtraceClient() {
    return client;
}
EXPORT int xtraceLive() {
    return live;
}
// Hands the coverage server the executed ranges (first, last pairs) in trace order, as a trace module
// does while the program runs: false when no server is attached.
EXPORT int xtraceReplay(const std::uint32_t* pairs, int count) {
    KivCoverageServer* server = coverage;
    if (server == nullptr)
        return 0;
    for (int i = 0; i < count; ++i)
        server->addRange(pairs[2 * i], pairs[2 * i + 1], 1);
    return 1;
}
