#pragma once
// The C3x emulator module as the debugger makes it: through the broker, by class, with the driver bridge
// from the program folder. Declared after what its driver talks to, so that it is released first, on
// every way out and while the process still runs: the driver then closes its target.

#include "ScTestSupport.h"

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace c3xroad {

struct EmulatorModule {
    IOrvAPI* broker = nullptr;
    IOrvInterface* object = nullptr;
    IOrvEmu* emu = nullptr;

    EmulatorModule() {
        useOwnNamedObjectFolder();
        setOrvAPIFolder(KIV_BIN_DIR);
        broker = getOrvAPI();
        if (!broker)
            return;
        object = broker->ObjectCreate("IOrvEmu", "EUrdo", "");
        emu = static_cast<IOrvEmu*>(object);
    }
    ~EmulatorModule() {
        if (object)
            broker->ObjectRelease(object);
    }
    EmulatorModule(const EmulatorModule&) = delete;
    EmulatorModule& operator=(const EmulatorModule&) = delete;

    // A C3x of the given model behind the bridge, with the parameters that follow, reached over com.
    void connect(IOrvCom* com, const char* model,
                 const std::vector<std::pair<const char*, const char*>>& more = {}) {
        ASSERT_NE(emu, nullptr) << (broker ? broker->LastError() : "no broker");
        const std::string bridge = std::string(KIV_BIN_DIR) + "/CUrdo.so";
        std::vector<std::pair<const char*, const char*>> parameters = {
            {"_UrdoDLL", bridge.c_str()}, {"_Processor", "C3x"}, {"_Model", model}};
        parameters.insert(parameters.end(), more.begin(), more.end());
        for (const auto& [name, value] : parameters)
            EXPECT_EQ(emu->ParamSet(name, value), 1) << name;
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(emu->KivConnect(com, 0, nullptr, error), ORV_EMU_OK) << error;
        ASSERT_EQ(emu->KivInit(nullptr), ORV_EMU_OK) << (emu->KivGetError(error), error);
    }
};

} // namespace c3xroad
