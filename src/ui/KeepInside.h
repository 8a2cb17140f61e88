#pragma once
// Where a window goes so that the user sees it whole: inside an area (the MDI client, a screen's free
// part), at least as large as it must be to show its content.

#include <QRect>
#include <QSize>

namespace ui {

// The rectangle grown to at least the least size and then moved (never shrunk below that size) so that it
// lies inside the area; a window larger than the area keeps its top left corner at the area's.
QRect keepInside(QRect rect, QSize least, QRect area);

} // namespace ui
