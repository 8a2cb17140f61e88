#pragma once
// The emulator flash module's interface: a 512 KB image of the emulator's own flash in the host, filled
// from an image file or from the emulator, and the operations that erase, program and verify the
// emulator's flash from it over a link the caller has opened. The image's last 4 KB are the
// identification area with the model and production record.

#include "interfaces/IOrvInterface.h"

#include <cstdint>

class IOrvCom;

constexpr const char* IORV_FLASH_ID_NAME = "IOrvFlashID";

class IOrvFlashID : public IOrvInterface {
public:
    // Results are 1 for success and 0 for failure unless said otherwise; LastError says why.
    virtual int AllocImage() = 0;                                    // 6
    virtual int FreeImage() = 0;                                     // 7
    virtual int SetProgressStream(void* stream) = 0;                 // 8: a std::ostream*, or null
    virtual int SetImage(const std::uint8_t* data, int length) = 0;  // 9
    virtual int ReadMainArea(IOrvCom* link, int module) = 0;         // 10
    virtual int ReadImageFile(const char* path) = 0;                 // 11
    virtual int SetIdArea(const std::uint8_t* data, int length) = 0; // 12
    virtual int ReadIdArea(IOrvCom* link, int module) = 0;           // 13
    virtual int ProgramFlash(IOrvCom* link, int module, const char* options) = 0; // 14
    virtual int ProgramIdArea(IOrvCom* link, int module) = 0;                     // 15
    virtual const char* LastError() = 0;                                          // 16
    virtual int MainAreaBounds(int* start, int* size) = 0;                        // 17
    virtual int IdAreaBounds(int* start, int* size) = 0;                          // 18
    virtual int WriteImage(int offset, int length, const std::uint8_t* data) = 0; // 19
    virtual int ReadImage(int offset, int length, std::uint8_t* buffer) = 0;      // 20

    // The identification record in the host image.
    virtual int SetFormatVersion(int version) = 0; // 21: only 0 and 1 are taken
    virtual int FormatVersion() = 0;               // 22
    virtual int RecordTag() = 0;                   // 23
    // 24: inside this object's image (null without one), so pointer-sized.
    virtual std::uint8_t* Record() = 0;
    virtual int SetModel(int number, std::uint32_t date, int time) = 0; // 25
    virtual int Model() = 0;                                            // 26
    virtual std::uint32_t ModelDate() = 0;                              // 27
    virtual int ModelTime() = 0;                                        // 28
    virtual const char* FormatModelRecord() = 0;                        // 29
    virtual int RecordOffset() = 0;                                     // 30
    virtual std::uint8_t* IdArea() = 0;                                 // 31: as Record
    virtual int SetProduction(int number) = 0;                          // 32: -1 clears the stamp
    virtual std::uint32_t Production() = 0;                             // 33
    virtual std::uint32_t ProductionDate() = 0;                         // 34
    virtual int ProductionTime() = 0;                                   // 35
    virtual const char* FormatPrnRecord() = 0;                          // 36
    // 37-41 keep the table at the size callers were built against; each answers 0.
    virtual int Reserved37() = 0;
    virtual int Reserved38() = 0;
    virtual int Reserved39() = 0;
    virtual int Reserved40() = 0;
    virtual int Reserved41() = 0;

protected:
    ~IOrvFlashID() = default;
};

// Where users are sent for upgrades and updates, by this module and the diagnostics program alike.
#define ORV_SUPPORT_ADDRESS_TEXT "support@orvane-systems.example"
constexpr const char* ORV_SUPPORT_ADDRESS = ORV_SUPPORT_ADDRESS_TEXT;

// The text an old Beta controller gets in place of any flash operation.
constexpr const char* ORV_FLASH_BETA_TEXT =
    "This is the Beta version of Strovik.\n"
    "Flash controller version 0 is not supported.\n"
    "Please contact " ORV_SUPPORT_ADDRESS_TEXT " for upgrade details.";
