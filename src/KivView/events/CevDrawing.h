#pragma once
// Paints the events schematic of an engine onto a device context: the object symbols, their labels and
// texts, and the link lines. The window calls it on every repaint and refresh.

#include <QFont>
#include <QPoint>
#include <cstdint>

#include "ui/Dc.h"

class CevServEngine;

// Nothing happens without a loaded description. Measures the font first, as loading and the line
// routes use its metrics. Both answer how many Info boxes got a new text, which the window then shows.
int cevDraw(ui::Dc& dc, CevServEngine& engine, const QFont& font);
int cevDrawObject(ui::Dc& dc, CevServEngine& engine, std::int32_t index);

// The changeable link between two objects, either way round, that a drop of one on the other toggles;
// -1 when there is none.
std::int32_t cevDragLink(const CevServEngine& engine, std::int32_t from, std::int32_t over);
// While a link is dragged from an object: the changeable links it may toggle, thin and blue (white with
// an unavailable end), then the band inverted over the picture, from the start to the pointer or, over
// an object such a link reaches, along that link's route.
void cevDrawDrag(ui::Dc& dc, const CevServEngine& engine, const QFont& font, std::int32_t dragObject,
                 QPoint start, QPoint at);
