// An emulator module that connects through KivConnect: it accepts with an information text, or refuses
// with an error, as it was built; built to ask for a protocol layer, it names the interface of the link
// it was handed and refuses a processor connection over anything but a layer. Built as a JTAG emulator
// it also names its board. It registers with the log sink the target sends it, so a test can see that
// the sink arrived whole. It takes the virtual-I/O handler and the emulator reset without doing anything,
// and keeps the assembler module it is handed for its trace ("Disassembler" and "DisassemblerEscapes"
// read back the last one and how many came).
// Its board can be changed, and the read-only parameter "ParamSets" counts the changes asked of it.

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/OrvLog.h"
#include "interfaces/IOrvMessageBox.h"
#include "interfaces/IOrvProtocol.h"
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
        if (inSize == ORV_ESCAPE_DISASSEMBLER_SIZE && cmd[0] == 0x01 && cmd[1] == 0x01) {
            disassembler_ = orvEscapeAddress(cmd, inSize);
            ++disassemblerEscapes_;
            return ORV_EMU_OK;
        }
        // The virtual-I/O handler and the emulator reset are accepted and do nothing here.
        if ((inSize == ORV_VIO_RECORD_SIZE && cmd[0] == ORV_VIO_REGISTER) || (inSize == 1 && cmd[0] == 0x40))
            return ORV_EMU_OK;
#ifdef KIV_PROTOCOL
        // The host-protocol question: this emulator wants its requests framed by a layer.
        if (inSize == 2 && cmd[0] == 0x02 && cmd[1] == 0x01 && outSize != nullptr && *outSize >= 2) {
            results[0] = 1;
            results[1] = 0;
            *outSize = 2;
            return ORV_EMU_OK;
        }
#endif
        return OrvEmuBase::KivEscape(inSize, cmd, outSize, results);
    }
    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override {
        *flag = std::strcmp(fun, "KivConnect") == 0 ? 1 : 0;
        return ORV_EMU_OK;
    }
    // The program's terminal log stream; "TerminalLog" reads back its address.
    int LinkAttach(const char* name, void* object) override {
        if (std::strcmp(name, "OrvTerminalLog") != 0)
            return OrvEmuBase::LinkAttach(name, object);
        terminalLog_ = object;
        return 1;
    }
    std::uint32_t KivSetCallback(std::uint32_t callback, void* object) override {
        if (callback == 0)
            box_ = static_cast<IOrvMessageBox*>(object);
        return ORV_EMU_OK;
    }
    std::uint32_t KivConnect([[maybe_unused]] void* link, std::uint8_t, void*, char* info) override {
#ifdef KIV_PROTOCOL
        if (box_ != nullptr)
            box_->Show("@E7@ connected through a layer", "OK", 0);
        std::strcpy(info, link != nullptr ? static_cast<IOrvInterface*>(link)->InterfaceName() : "none");
        return ORV_EMU_OK;
#elif defined(KIV_REFUSE)
        std::strcpy(info, "no target power");
        return 1;
#else
        std::strcpy(info, "probe 7");
        return ORV_EMU_OK;
#endif
    }
    std::uint32_t KivInit([[maybe_unused]] void* link) override {
#ifdef KIV_PROTOCOL
        auto* object = static_cast<IOrvInterface*>(link);
        if (object == nullptr || std::strcmp(object->InterfaceName(), IORV_PROTOCOL_NAME) != 0 ||
            static_cast<IOrvProtocol*>(object)->GetCom() == nullptr)
            return 1;
#endif
        return ORV_EMU_OK;
    }
    int ParamGetValue(const char* name, char* buffer) override {
        if (std::strcmp(name, "TerminalLog") == 0) {
            std::snprintf(buffer, 32, "%p", terminalLog_);
            return 1;
        }
        if (std::strcmp(name, "Disassembler") == 0) {
            std::snprintf(buffer, 32, "%p", disassembler_);
            return 1;
        }
        if (std::strcmp(name, "DisassemblerEscapes") == 0) {
            std::snprintf(buffer, 32, "%d", disassemblerEscapes_);
            return 1;
        }
#ifdef KIV_JTAG
        if (std::strcmp(name, "ParamSets") == 0) {
            std::strcpy(buffer, std::to_string(paramSets_).c_str());
            return 1;
        }
        const auto found = board_.find(name);
        if (found == board_.end())
            return 0;
        std::strcpy(buffer, found->second.c_str());
        return 1;
#else
        return 0;
#endif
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
    int ParamSet(const char* name, const char* value) override {
        ++paramSets_;
        const auto found = board_.find(name);
        if (found == board_.end() || value == nullptr || std::strlen(value) >= ORV_TEXT_BUFFER_SIZE)
            return 0;
        found->second = value;
        return 1;
    }
#endif

private:
#ifdef KIV_JTAG
    std::map<std::string, std::string, std::less<>> board_{{"JtagSM", "1"},
                                                           {"BoardCfg", "Board"},
                                                           { "BoardDID",
                                                             "2" }};
    int paramSets_ = 0;
#endif
    OrvLogClient log_;
    IOrvMessageBox* box_ = nullptr;
    void* terminalLog_ = nullptr;
    void* disassembler_ = nullptr;
    int disassemblerEscapes_ = 0;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ConnectingEmu, IOrvEmu>(record, IORV_EMU_NAME, "ConnectingEmu");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
