#pragma once
// The firmware-update manifest (".upg"): a short text file that names the image files of one update,
// each relative to the manifest's own folder, and the device model they are for.

#include <ostream>
#include <string>

namespace sondrel {

struct UpgManifest {
    // Full paths; empty when the manifest does not name the file.
    std::string flash;
    std::string eeprom;
    std::string etm;
    int model = -1; // -1 when no usable "MODEL=" was given
};

// The manifest's folder: everything up to its last separator, the separator included.
std::string upgFolder(const std::string& manifestPath);

// Whether a file value may be used: one that is absolute or climbs out of the manifest's folder could
// make the emulator be programmed from any file on the machine.
bool upgFileAllowed(const std::string& value);

// Reads and checks the manifest; on a refusal the reason goes to the log and the result is false. The
// model is checked by the caller, which may first forget the FLASH file.
bool readUpgManifest(const std::string& path, std::ostream& log, UpgManifest& manifest);

} // namespace sondrel
