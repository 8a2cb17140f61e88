#pragma once
// The emulator flash module's object: the host image of the emulator's flash, its identification
// record, and the device operations that bring the image to and from the emulator.

#include "interfaces/IOrvFlashID.h"
#include "tools/OrvFlashID/FlashController.h"
#include "tools/OrvFlashID/FlashImage.h"

#include <ctime>
#include <functional>
#include <ostream>
#include <string>

namespace orvflash {

class OrvFlashID final : public IOrvFlashID {
public:
    static constexpr int VERSION = 204;
    // The local time the production stamp takes.
    using Clock = std::function<std::tm()>;

    OrvFlashID() = default;
    virtual ~OrvFlashID() = default;

    const char* InterfaceName() override { return ""; }
    int InterfaceVersion() override { return 0; }
    const char* Name() override { return name_; }
    int Version() override { return VERSION; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int AllocImage() override;
    int FreeImage() override;
    int SetProgressStream(void* stream) override;
    int SetImage(const std::uint8_t* data, int length) override;
    int ReadMainArea(IOrvCom* link, int module) override;
    int ReadImageFile(const char* path) override;
    int SetIdArea(const std::uint8_t* data, int length) override;
    int ReadIdArea(IOrvCom* link, int module) override;
    int ProgramFlash(IOrvCom* link, int module, const char* options) override;
    int ProgramIdArea(IOrvCom* link, int module) override;
    const char* LastError() override { return error_.c_str(); }
    int MainAreaBounds(int* start, int* size) override;
    int IdAreaBounds(int* start, int* size) override;
    int WriteImage(int offset, int length, const std::uint8_t* data) override;
    int ReadImage(int offset, int length, std::uint8_t* buffer) override;

    int SetFormatVersion(int version) override;
    int FormatVersion() override { return image_.formatVersion(); }
    int RecordTag() override { return image_.recordTag(); }
    std::uint8_t* Record() override { return image_.record(); }
    int SetModel(int number, std::uint32_t date, int time) override;
    int Model() override { return image_.model(); }
    std::uint32_t ModelDate() override { return image_.modelDate(); }
    int ModelTime() override { return image_.modelTime(); }
    const char* FormatModelRecord() override;
    int RecordOffset() override;
    std::uint8_t* IdArea() override { return image_.idArea(); }
    int SetProduction(int number) override;
    std::uint32_t Production() override { return image_.production(); }
    std::uint32_t ProductionDate() override { return image_.productionDate(); }
    int ProductionTime() override { return image_.productionTime(); }
    const char* FormatPrnRecord() override;
    int Reserved37() override { return 0; }
    int Reserved38() override { return 0; }
    int Reserved39() override { return 0; }
    int Reserved40() override { return 0; }
    int Reserved41() override { return 0; }

    // Tests put a counting wait and a fixed clock in place of the real ones; empty ones restore them.
    void setWait(WaitFunction wait);
    void setClock(Clock clock);
    // The controller version and sub-version of the last successful probe.
    int controllerVersion() const { return controllerVersion_; }
    int controllerSubVersion() const { return controllerSubVersion_; }

private:
    bool copyIn(std::uint8_t* to, std::size_t room, const std::uint8_t* data, int length);
    bool rangeUsable(int offset, int length, const void* bytes) const;
    // An image to work on and a link to work over; the text otherwise.
    bool readyFor(IOrvCom* link);
    // Probes and gates; on success the caller runs its steps and leaves through finish().
    bool start(FlashController& controller);
    int finish(FlashController& controller, bool ok);
    int readArea(IOrvCom* link, int module, std::uint8_t pointCommand, std::uint8_t* into, int blocks);
    bool programArea(FlashController& controller, std::uint8_t pointCommand, const char* pointFailure,
                     std::size_t start, std::size_t length);
    FlashController controllerFor(IOrvCom& link, int module);

    FlashImage image_;
    std::ostream* progress_ = nullptr;
    std::string error_;
    std::string modelLine_;
    std::string productionLine_;
    char name_[128] = {};
    int controllerVersion_ = 0;
    int controllerSubVersion_ = 0;
    WaitFunction wait_;
    Clock clock_;
};

} // namespace orvflash
