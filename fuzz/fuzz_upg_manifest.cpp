// Update manifests come from the user's disk or a download: the head check, the INI reader and the
// entries must stay in bounds, every refusal must say why, and no file value the manifest gives may
// name a file outside the manifest's folder.
#include "FuzzInputFile.h"
#include "diag/Sondrel/UpgManifest.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("kiv-fuzz-upg");
    const char* path = input.write(data, size);
    if (!path)
        return 0;
    std::ostringstream log;
    sondrel::UpgManifest manifest;
    const bool ok = sondrel::readUpgManifest(path, log, manifest);
    const std::string text = log.str();
    if (!ok && (text.rfind("ERROR: ", 0) != 0 || text.back() != '\n'))
        std::abort();
    if (ok && !text.empty())
        std::abort();
    const std::string folder = sondrel::upgFolder(path);
    for (const std::string* file : {&manifest.flash, &manifest.eeprom, &manifest.etm}) {
        if (file->empty())
            continue;
        if (file->rfind(folder, 0) != 0 || !sondrel::upgFileAllowed(file->substr(folder.size())))
            std::abort();
    }
    if (manifest.model == 0 || manifest.model < -1)
        std::abort();
    return 0;
}
