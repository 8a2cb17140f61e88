#pragma once
// What a panel and each kind of control draw, through the panel's drawing interface, so that the
// pictures are the same on a screen, in an image and in a recording.

#include "Nyxel/IPDrawDc.h"
#include "Nyxel/PanelFile.h"

// The control's picture in its client rectangle.
void drawControl(const IPControlModel& control, IPDrawDc& dc, const PanelRect& rect);

// The panel's background in its client area: the colour, or the bitmap in its own size or stretched,
// and the corner mark in the design state.
void drawPanelBackground(IPDrawDc& dc, const IPPanelSettings& settings, const PanelBitmap* bitmap,
                         const PanelRect& client, bool designState);
