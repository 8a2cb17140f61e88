// A module library for the broker tests: classes whose names differ from the file's, one whose creation
// fails, and a count of the objects each row destroyed.

#include "core/OrvCom.h"
#include "modules/frame/OrvAPIBase.h"
#include "modules/frame/OrvEmuBase.h"

namespace {

int destroyed[3] = {};

class TestEmuAlpha final : public OrvEmuBase {
public:
    TestEmuAlpha() { setName("TestEmuAlpha"); }
};

class TestLinkBeta final : public OrvCom {
public:
    TestLinkBeta() { setName("TestLinkBeta"); }
};

template <int Row, class T, class Interface> void countedDestroy(IOrvInterface* object) {
    ++destroyed[Row];
    orvDestroyObject<T, Interface>(object);
}

IOrvInterface* createNothing() {
    return nullptr;
}

void registerModuleClasses(OrvAPIBase& record) {
    record.addClass("IOrvEmu", "TestEmuAlpha", orvCreateObject<TestEmuAlpha, IOrvEmu>,
                    countedDestroy<0, TestEmuAlpha, IOrvEmu>);
    record.addClass("IOrvCom", "TestLinkBeta", orvCreateObject<TestLinkBeta, IOrvCom>,
                    countedDestroy<1, TestLinkBeta, IOrvCom>);
    record.addClass("IOrvEmu", "TestEmuFail", createNothing, countedDestroy<2, TestEmuAlpha, IOrvEmu>);
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

extern "C" __attribute__((visibility("default"))) int testDestroyCount(int row) {
    return row >= 0 && row < 3 ? destroyed[row] : -1;
}
