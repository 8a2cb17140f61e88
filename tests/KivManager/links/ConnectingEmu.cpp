// An emulator module that connects through KivConnect: it accepts with an information text, or refuses
// with an error, as it was built. It registers with the log sink the target sends it, so a test can see
// that the sink arrived whole. It takes the virtual-I/O handler and the emulator reset without doing
// anything. Built as a JTAG emulator it also names its board.

#include <cstring>

#include "core/OrvLog.h"
#include "interfaces/OrvEmuEscapes.h"
#include "interfaces/OrvVioCallback.h"
#include "modules/frame/OrvAPIBase.h"
#include "modules/frame/OrvEmuBase.h"

namespace {

class ConnectingEmu : public OrvEmuBase {
public:
    ~ConnectingEmu() override {
        if (log_.sink != nullptr)
            log_.sink->RemoveModule(log_.index);
    }
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        if (inSize == ORV_ESCAPE_LOG_SIZE && cmd[0] == 0xFF) {
            if (log_.sink != nullptr)
                log_.sink->RemoveModule(log_.index);
            log_.sink = static_cast<OrvLog*>(orvEscapeAddress(cmd, inSize));
            log_.index = log_.sink != nullptr ? log_.sink->AddModule(&log_, "ConnectingEmu") : -1;
            return ORV_EMU_OK;
        }
        // The virtual-I/O handler and the emulator reset are accepted and do nothing here.
        if ((inSize == ORV_VIO_RECORD_SIZE && cmd[0] == ORV_VIO_REGISTER) || (inSize == 1 && cmd[0] == 0x40))
            return ORV_EMU_OK;
        return OrvEmuBase::KivEscape(inSize, cmd, outSize, results);
    }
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
#ifdef KIV_JTAG
    // A JTAG emulator on a configured board.
    int ParamCount() override {
        return 3;
    }
    int ParamGetName(int index, char* buffer) override {
        static constexpr const char* names[] = {"JtagSM", "BoardCfg", "BoardDID"};
        if (index < 0 || index >= 3)
            return 0;
        std::strcpy(buffer, names[index]);
        return 1;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        static constexpr const char* values[][2] = {{"JtagSM", "1"},
                                                    {"BoardCfg", "Board"},
                                                    { "BoardDID",
                                                      "2" }};
        for (const auto& [key, value] : values)
            if (std::strcmp(name, key) == 0) {
                std::strcpy(buffer, value);
                return 1;
            }
        return 0;
    }
#endif

private:
    OrvLogClient log_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ConnectingEmu, IOrvEmu>(record, IORV_EMU_NAME, "ConnectingEmu");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
