// A ".pnl" file read as the panel opens it, its controls laid out on the panel's grid and drawn, their
// values taken and shown, and the panel written again: what was read must write and read back unchanged.

#include "Nyxel/PanelDrawing.h"
#include "Nyxel/PanelFile.h"
#include "PanelFuzzDc.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PanelFile panel;
    try {
        panel = readPanelFile(data, size, PanelSize{8, 8});
    } catch (const PanelFormatError&) {
        return 0;
    }
    const IPPanelSettings& s = panel.settings;
    PanelFuzzDc dc;
    for (auto& control : panel.controls) {
        drawControl(*control, dc, control->rect);
        control->snapSize(control->rect.width(), control->rect.height(), s.gridCx, s.gridCy);
        IPControlModel::snapToGrid(control->rect.left, s.gridCx);
        IPControlModel::snapToGrid(control->rect.top, s.gridCy);
        control->takeAnswer(control->valueExpr);
        control->litSegments();
        control->lcdText();
        control->logLines("00:00:00");
        for (std::int32_t second = 0; second < 3; ++second)
            control->addSample(second);
        drawControl(*control, dc, control->rect);
    }
    const std::vector<std::uint8_t> written = writePanelFile(panel);
    const PanelFile again = readPanelFile(written.data(), written.size(), PanelSize{8, 8});
    if (writePanelFile(again) != written)
        std::abort();
    return 0;
}
