#pragma once
// An emulator for Get Info and Update Firmware in-process: the Strovik firmware stand-in with a flash
// controller in slot 15 behind a link, the connection module's answers, a broker that hands out the
// flash module, the EEPROM library stand-in through the program's own broker (which finds it by file
// name beside the test programs) and, when a test gives one, the trace board's objects, and the
// dialog's answers scripted.

#include "StrovikFirmware.h"
#include "TempFolder.h"
#include "TessmarkControl.h"
#include "core/OrvAPILocator.h"
#include "diag/Sondrel/DiagContext.h"
#include "tools/OrvFlashID/OrvFlashID.h"

#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace updatebench {

class FakeConnect final : public IOrvConnect {
public:
    std::string emulator = "Strovik";
    std::string connectLine = "Emu=Strovik;Port=USB Strovik:5001";
    int firmware = 14;
    int serial = 5001;
    int disconnects = 0;
    IOrvInterface* found = nullptr; // what Connect hands out

    const char* InterfaceName() override { return IORV_CONNECT_NAME; }
    int InterfaceVersion() override { return IORV_CONNECT_VERSION; }
    const char* Name() override { return "FakeConnect"; }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* Connect(const char*, const char*) override { return found; }
    const char* GetConnectSpec(IOrvInterface* object) override { return object ? connectLine.c_str() : ""; }
    void Disconnect(IOrvInterface*) override { ++disconnects; }
    const char* GetConnectText(IOrvInterface*) override { return ""; }
    int GetFirmwareVersion(int which) override { return which ? firmware : -1; }
    int GetSerialNumber(int which) override { return which ? serial : -1; }
    const char* GetEmulatorName(void* which) override { return which ? emulator.c_str() : ""; }
    const char* GetInfoText() override { return ""; }
    void SetParentWindow(void*) override {}
    void SetLogStream(void*) override {}
    int SetReserved(int first, int) override { return first; }
};

// The program's broker, loaded as the program loads it while a test holds it and given back with the
// last holder, so that a later test of the same program that expects none finds none.
class ProgramBroker {
public:
    ProgramBroker() {
        ++holders();
        setOrvAPIFolder(KIV_BIN_DIR);
        broker_ = getOrvAPI();
        if (broker_) {
            broker_->SetDllFolder(KIV_BIN_DIR);
            broker_->SetBaseFolder(KIV_BIN_DIR);
        }
    }
    ~ProgramBroker() {
        if (--holders() == 0)
            releaseOrvAPI();
    }
    ProgramBroker(const ProgramBroker&) = delete;
    ProgramBroker& operator=(const ProgramBroker&) = delete;
    IOrvAPI* get() const { return broker_; }

private:
    static int& holders() {
        static int count = 0;
        return count;
    }
    IOrvAPI* broker_ = nullptr;
};

// Hands out the flash module, the EEPROM library and the trace board's objects; counts what is still out.
class Broker final : public IOrvAPI {
public:
    sim::TessmarkControl tessmark{KIV_TESSMARK_MODULE};
    ProgramBroker programBroker;
    IOrvAPI* program = programBroker.get();
    IOrvAPI* board = nullptr; // the chain object and the programming module, when a test offers them
    std::vector<std::string> created;
    int live = 0;
    bool offerFlash = true;
    orvflash::OrvFlashID* lastFlash = nullptr;
    IOrvInterface* trace = nullptr;       // the ETM module, when a test offers one
    IOrvConnect* connectModule = nullptr; // the connection module, when a test connects through it

    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "Broker"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* ObjectCreate(const char* interfaceName, const char* className,
                                const char* params) override {
        created.push_back(std::string(interfaceName) + "/" + className);
        if (std::strcmp(interfaceName, "IOrvFlashID") == 0 && offerFlash) {
            ++live;
            lastFlash = new orvflash::OrvFlashID;
            lastFlash->setWait([](int) {});
            lastFlash->setClock([] {
                std::tm t{};
                t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 15, t.tm_hour = 4, t.tm_min = 30;
                return t;
            });
            return static_cast<IOrvFlashID*>(lastFlash);
        }
        if (std::strcmp(interfaceName, "IOrvTessmark") == 0 && program)
            return handedOut(program, program->ObjectCreate(interfaceName, className, params));
        if ((std::strcmp(interfaceName, "IOrvJtag") == 0 ||
             std::strcmp(interfaceName, "IOrvFusewright") == 0) &&
            board)
            return handedOut(board, board->ObjectCreate(interfaceName, className, params));
        if (std::strcmp(interfaceName, "IOrvConnect") == 0 && connectModule) {
            ++live;
            return connectModule;
        }
        if (std::strcmp(interfaceName, "IOrvSETMTrace") == 0 && trace) {
            ++live;
            return trace;
        }
        return nullptr;
    }
    void ObjectRelease(IOrvInterface* object) override {
        --live;
        if (auto from = from_.find(object); from != from_.end()) {
            IOrvAPI* maker = from->second;
            from_.erase(from);
            maker->ObjectRelease(object);
            return;
        }
        if (object == static_cast<IOrvFlashID*>(lastFlash)) {
            delete lastFlash;
            lastFlash = nullptr;
        }
    }
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}

private:
    IOrvInterface* handedOut(IOrvAPI* maker, IOrvInterface* object) {
        if (object) {
            ++live;
            from_[object] = maker;
        }
        return object;
    }
    std::map<IOrvInterface*, IOrvAPI*> from_;
};

// The identification area of a unit of `model`, with a production number unless it is -1.
inline std::vector<std::uint8_t> idArea(int model, int production) {
    orvflash::OrvFlashID flash;
    flash.AllocImage();
    flash.SetFormatVersion(1);
    flash.SetModel(model, 0x20240315, 0x1142);
    if (production != -1)
        flash.SetProduction(production);
    int start = 0, size = 0;
    flash.IdAreaBounds(&start, &size);
    return std::vector<std::uint8_t>(flash.IdArea(), flash.IdArea() + size);
}

struct Bench {
    sim::StrovikFirmware firmware;
    sim::StrovikFlashController* controller;
    sim::StrovikFirmwareLink link{firmware};
    FakeConnect connect;
    Broker broker;
    sondrel::SondrelSettings settings;
    std::ostringstream log;
    sondrel::DiagContext context;
    std::vector<platform::MessageRequest> boxes;
    std::deque<int> answers; // for boxes with a choice; Yes when none is left
    std::vector<std::string> chooserCalls;
    std::optional<std::string> chosen;
    std::optional<std::string> production;
    int productionAsked = 0;
    int linkClosed = 0;
    TempFolder folder;

    explicit Bench(int model = 3, int prn = 0x1234) {
        controller = &firmware.addFlashController(15, 3, 2);
        const std::vector<std::uint8_t> area = idArea(model, prn);
        std::copy(area.begin(), area.end(),
                  controller->flash().begin() + sim::StrovikFlashController::ID_AREA_START);
        link.setParameter("device", "usb-strovik-5001");
        link.setProduct("Strovik");
        link.Open();
        context.broker = &broker;
        context.connect = &connect;
        context.linkObject = static_cast<IOrvCom*>(&link);
        context.log = &log;
        context.settings = &settings;
        context.wait = [](int) {};
        context.message = [this](const platform::MessageRequest& request) {
            boxes.push_back(request);
            if (request.buttons == platform::MessageButtons::Ok)
                return int(platform::AnswerOk);
            if (answers.empty())
                return int(platform::AnswerYes);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        context.chooseManifest = [this](const std::string& initial) {
            chooserCalls.push_back(initial);
            return chosen;
        };
        context.askProduction = [this] {
            ++productionAsked;
            return production;
        };
        context.linkClosed = [this] { ++linkClosed; };
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    bool has(const std::string& text) const { return log.str().find(text) != std::string::npos; }
};

} // namespace updatebench
