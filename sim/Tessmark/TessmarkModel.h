#pragma once
// The USB EEPROM library as the diagnostics program sees it, answering from a model of one device's
// image and one image file; each operation can be made to fail, with or without a reason. Every object
// of the library shares one state, which a test sets before and reads after the program's calls.

#include "interfaces/IOrvTessmark.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct TessmarkImage {
    std::uint16_t model = 2;
    std::uint8_t option = 0;
    std::uint32_t version = 0;
    std::uint32_t date = 0, time = 0;
    std::uint32_t idNumber = 0xFFFFFFFF, idDate = 0xFFFFFFFF, idTime = 0xFFFFFFFF;
};

struct TessmarkState {
    std::mutex mutex;
    int interfaceVersion = 110;
    int version = 112;
    TessmarkImage device; // what the EEPROM holds
    TessmarkImage file;   // what an image file holds
    std::vector<std::string> calls;
    int programmed = 0;
    int objects = 0; // made and not yet destroyed
    // Operations by name ("Open", "LoadImageFile", "ReadImage", "SetHwModel", "Program") that fail, with
    // the reason LastError then gives (may be empty).
    std::map<std::string, std::string> failures;

    // Back to a device and library as a fresh test expects them.
    void reset();
};

class TessmarkModel : public IOrvTessmark {
public:
    explicit TessmarkModel(TessmarkState& state);
    virtual ~TessmarkModel();
    TessmarkModel(const TessmarkModel&) = delete;
    TessmarkModel& operator=(const TessmarkModel&) = delete;

    const char* InterfaceName() override { return IORV_TESSMARK_NAME; }
    int InterfaceVersion() override;
    const char* Name() override { return "Tessmark"; }
    int Version() override;
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int Open(const char* device, int mode, int further) override;
    int LoadImageFile(const char* path) override;
    int ReadImage() override;
    std::uint32_t ImageDate() override { return current().date; }
    std::uint32_t ImageTime() override { return current().time; }
    std::uint32_t ImageVersion() override { return current().version; }
    int Reserved12() override { return 0; }
    std::uint32_t IdNumber() override { return current().idNumber; }
    int Reserved14() override { return 0; }
    std::uint32_t IdDate() override { return current().idDate; }
    std::uint32_t IdTime() override { return current().idTime; }
    int Reserved17() override { return 0; }
    int Program() override;
    int Reserved19() override { return 0; }
    int Reserved20() override { return 0; }
    int Reserved21() override { return 0; }
    int Reserved22() override { return 0; }
    int Reserved23() override { return 0; }
    int Reserved24() override { return 0; }
    void LastError(char* buffer) override;
    void SetOutput(void* stream) override;
    int SetHwModel(std::uint16_t model) override;
    std::uint16_t HwModel() override { return current().model; }
    void SetOptionByte(std::uint8_t option) override;
    std::uint8_t OptionByte() override { return current().option; }

private:
    bool step(const std::string& call);
    void record(const std::string& call);
    // The image read from the device until an image file is loaded, the prepared one after.
    TessmarkImage current();

    TessmarkState& state_;
    TessmarkImage prepared_; // what Program would write
    bool loaded_ = false;
    std::string lastError_;
};

} // namespace sim
