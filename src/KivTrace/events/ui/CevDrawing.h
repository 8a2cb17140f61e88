#pragma once
// Paints the events schematic of an engine onto a device context: the object symbols, their labels and
// texts, and the link lines. The window calls it on every repaint and refresh.

#include <QFont>
#include <cstdint>

#include "ui/Dc.h"

class CevServEngine;

// Nothing happens without a loaded description. Measures the font first, as loading and the line
// routes use its metrics. Both answer how many Info boxes got a new text, which the window then shows.
int cevDraw(ui::Dc& dc, CevServEngine& engine, const QFont& font);
int cevDrawObject(ui::Dc& dc, CevServEngine& engine, std::int32_t index);
