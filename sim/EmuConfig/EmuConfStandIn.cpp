// A configuration library of an emulator, for the tests of the CONFIG command: it flips the last byte of
// the image (and leaves the header alone), answers 1 when the definition it is given is a
// "DefEmuConf", and remembers how it was called in the environment variable that the test reads.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DefTree.h"

// The library without the export is the same code with the function kept inside.
#ifdef EMU_CONF_WITHOUT_EXPORT
#define EMU_CONF_VISIBILITY "hidden"
#else
#define EMU_CONF_VISIBILITY "default"
#endif

extern "C" __attribute__((visibility(EMU_CONF_VISIBILITY))) int
QVTNetConfig(void* mainWindow, const DefTree* definition, std::uint8_t* image, std::uint32_t imageSize,
             std::int32_t mode) {
    const char* ident =
        definition != nullptr ? defGetText(*definition, definition->getRoot(), "Ident", "") : "";
    char call[160];
    std::snprintf(call, sizeof call, "window=%s ident=%s size=%u mode=%d",
                  mainWindow != nullptr ? "set" : "none", ident, imageSize, mode);
    ::setenv("KIV_EMU_CONF_CALL", call, 1);
    if (std::strcmp(ident, "DefEmuConf") != 0 || image == nullptr || imageSize <= 6)
        return 0;
    image[imageSize - 1] ^= 0xFF;
    return 1;
}
