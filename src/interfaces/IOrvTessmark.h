#pragma once
// The USB EEPROM library of the emulators, which lies outside this system: it reads, loads and
// programs the image kept in the EEPROM of an emulator's USB interface. Only the slots the diagnostics
// program calls are named; the others keep their places.

#include "interfaces/IOrvInterface.h"

#include <cstdint>

constexpr const char* IORV_TESSMARK_NAME = "IOrvTessmark";

class IOrvTessmark : public IOrvInterface {
public:
    // 6: mode 2 reads, 3 updates the image; nonzero on success.
    virtual int Open(const char* device, int mode, int further) = 0;
    virtual int LoadImageFile(const char* path) = 0;     // 7
    virtual int ReadImage() = 0;                         // 8
    virtual std::uint32_t ImageDate() = 0;               // 9: year 16-31, month 8-15, day 0-7
    virtual std::uint32_t ImageTime() = 0;               // 10: hour 8-15, minute 0-7
    virtual std::uint32_t ImageVersion() = 0;            // 11
    virtual int Reserved12() = 0;                        // 12
    virtual std::uint32_t IdNumber() = 0;                // 13: all ones when not set
    virtual int Reserved14() = 0;                        // 14
    virtual std::uint32_t IdDate() = 0;                  // 15: month 24-31, day 16-23, year 0-15
    virtual std::uint32_t IdTime() = 0;                  // 16: hour 24-31, minute 16-23
    virtual int Reserved17() = 0;                        // 17
    virtual int Program() = 0;                           // 18
    virtual int Reserved19() = 0;                        // 19
    virtual int Reserved20() = 0;                        // 20
    virtual int Reserved21() = 0;                        // 21
    virtual int Reserved22() = 0;                        // 22
    virtual int Reserved23() = 0;                        // 23
    virtual int Reserved24() = 0;                        // 24
    virtual void LastError(char* buffer) = 0;            // 25: a buffer of 256 characters
    virtual void SetOutput(void* stream) = 0;            // 26: a std::ostream*, or null
    virtual int SetHwModel(std::uint16_t model) = 0;     // 27
    virtual std::uint16_t HwModel() = 0;                 // 28
    virtual void SetOptionByte(std::uint8_t option) = 0; // 29
    virtual std::uint8_t OptionByte() = 0;               // 30

protected:
    ~IOrvTessmark() = default;
};
