// A panel's background file read as the panel reads it and drawn as the panel draws it: in its own size
// and stretched, in the design state.

#include "Nyxel/PanelBitmapFile.h"
#include "Nyxel/PanelDrawing.h"
#include "PanelFuzzDc.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<PanelBitmap> picture = readPanelBitmap(data, size);
    if (!picture)
        return 0;
    if (picture->width <= 0 || picture->height <= 0 ||
        picture->pixels.size() != std::size_t(picture->width) * std::size_t(picture->height))
        std::abort();
    IPPanelSettings settings;
    settings.useBitmap = true;
    PanelFuzzDc dc;
    for (bool scale : {false, true}) {
        settings.scaleBitmap = scale;
        drawPanelBackground(dc, settings, &*picture, {0, 0, 640, 480}, true);
    }
    return dc.sum == 1 ? 1 : 0;
}
