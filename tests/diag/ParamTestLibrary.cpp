// A test library for the client and export-table tests: an object with the parameters p and q that
// records every ParamSet, and whose Execute("hold") stays a while so tests can see which calls overlap.

#include "diag/test_interface/OrvTestBase.h"
#include "diag/test_interface/TestExportTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<int> active{0};
std::atomic<int> mostActive{0};

class ParamTestObject : public OrvTestBase {
public:
    ParamTestObject() { setIdentity("ParamTest", 7); }
    int ParamCount() override { return 2; }
    int ParamGetName(int index, char* buffer) override {
        if (index < 0 || index > 1)
            return 0;
        std::strcpy(buffer, index == 0 ? "p" : "q");
        return 1;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        const std::string& value = std::strcmp(name, "p") == 0 ? p_ : q_;
        std::strcpy(buffer, value.c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        (std::strcmp(name, "p") == 0 ? p_ : q_) = value;
        return 1;
    }
    int Count() override { return mostActive.load(); }
    int Execute(const char* command) override {
        if (std::strcmp(command, "hold") != 0) {
            setError(command);
            return 0;
        }
        const int now = ++active;
        int seen = mostActive.load();
        while (now > seen && !mostActive.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        --active;
        return 1;
    }

private:
    std::string p_ = "1";
    std::string q_ = "x,y";
};

} // namespace

ORV_TEST_LIBRARY_EXPORTS(ParamTestObject)
