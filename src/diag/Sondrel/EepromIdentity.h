#pragma once
// The USB EEPROM of the emulators: reading which emulator is attached, examining an image file and
// updating the image, through the outside EEPROM library that the broker loads.

#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvTessmark.h"

#include <cstdint>
#include <ostream>

namespace sondrel {

struct EepromIdentity {
    std::uint32_t serial = 0xFFFFFFFF;
    std::uint16_t model = 0;
    std::uint8_t option = 0;
    std::uint8_t reserved = 0;
    std::uint32_t version = 0;
};

// The library's object, or null with the reason in the log (an old library is given back first).
IOrvTessmark* loadTessmark(IOrvAPI* broker, std::ostream* log);

// Each loads the library, does its work and gives the object back whatever the outcome; nonzero on
// success.
int readIdentity(const char* device, IOrvAPI* broker, std::ostream* log, int further,
                 EepromIdentity& identity);
int examineImageFile(unsigned model, const char* path, const char* device, IOrvAPI* broker, std::ostream* log,
                     int further);
int updateImage(unsigned defaultModel, const char* path, EepromIdentity& identity, const char* device,
                IOrvAPI* broker, std::ostream* log, int further);

} // namespace sondrel
