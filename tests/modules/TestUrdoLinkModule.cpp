// A module library for the C3x module's tests: a driver-bridge link class that the module creates
// through the broker. It records how it was attached, set and opened, and refuses to open when its
// flags say "fail".

#include "UrdoBridge.h"
#include "modules/frame/OrvAPIBase.h"

#include <cstring>
#include <string>

namespace {

std::string calls;
int destroyed = 0;
sim::C3xTarget target(sim::C3xTarget::C3X);

class TestUrdoLink final : public sim::UrdoBridge {
public:
    TestUrdoLink() : UrdoBridge(target, "") {
        setVersion(312);
        setOpened(false);
    }
    ~TestUrdoLink() override { ++destroyed; }
    int LinkAttach(const char* name, void* object) override {
        calls += std::string("LinkAttach ") + name + (object ? " link" : " null") + ";";
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        calls += std::string("ParamSet ") + name + "=" + value + ";";
        if (std::strcmp(name, "_UrdoFlags") == 0)
            flags_ = value;
        return UrdoBridge::ParamSet(name, value);
    }
    int Open() override {
        calls += "Open;";
        if (flags_ == "fail") {
            setErrorText("The driver library cannot be loaded");
            return 0;
        }
        return UrdoBridge::Open();
    }
    int Close() override {
        calls += "Close;";
        return UrdoBridge::Close();
    }
    int Reset() override {
        calls += "Reset;";
        return 1;
    }

private:
    std::string flags_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<TestUrdoLink, IOrvCom>(record, IORV_COM_NAME, "TestUrdoLink");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

// The calls since the last question, and the number of link objects destroyed so far.
extern "C" __attribute__((visibility("default"))) const char* testUrdoCalls() {
    static std::string last;
    last = calls;
    calls.clear();
    return last.c_str();
}
extern "C" __attribute__((visibility("default"))) int testUrdoDestroyed() {
    return destroyed;
}
