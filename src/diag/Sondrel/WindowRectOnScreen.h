#pragma once
// A dialog's stored rectangle brought onto the screen before it is used and before it is stored again, as
// the debugger's windows are kept inside their client: a profile written by another screen, by hand or
// by a damaged run must not open a window larger than any screen, or one on no screen at all.

#include "diag/Sondrel/WindowRect.h"

class QWidget;

namespace sondrel {

// Gives the window the stored rectangle, fitted to the free part of the screen it lies on (else the
// primary screen) and no smaller than the window's least size.
void placeWindow(QWidget& window, const WindowRect& stored);
// The window's rectangle as it is to be stored: fitted the same way.
WindowRect storedRectOf(const QWidget& window);

} // namespace sondrel
