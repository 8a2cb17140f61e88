// An emulator module that connects through KivConnect: it accepts with an information text, or refuses
// with an error, as it was built.

#include <cstring>

#include "modules/frame/OrvAPIBase.h"
#include "modules/frame/OrvEmuBase.h"

namespace {

class ConnectingEmu : public OrvEmuBase {
public:
    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override {
        *flag = std::strcmp(fun, "KivConnect") == 0 ? 1 : 0;
        return ORV_EMU_OK;
    }
    std::uint32_t KivConnect(void*, std::uint8_t, void*, char* info) override {
#ifdef KIV_REFUSE
        std::strcpy(info, "no target power");
        return 1;
#else
        std::strcpy(info, "probe 7");
        return ORV_EMU_OK;
#endif
    }
    std::uint32_t KivInit(void*) override {
        return ORV_EMU_OK;
    }
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ConnectingEmu, IOrvEmu>(record, IORV_EMU_NAME, "ConnectingEmu");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
