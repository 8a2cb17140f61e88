#pragma once
// The run-state pictures of the status windows and of the main frame's target bar, by the bitmap
// resource that names them (116 Run with a red lamp ... 347 LOCK UP). The program carries no bitmap
// resources: each picture is drawn once, 32 by 32 pixels, with its lettering and its lamp, ball or octagon.

#include <QPixmap>

// The picture of a resource; a null pixmap for a number that names none.
const QPixmap& runStatePicture(int resource);
