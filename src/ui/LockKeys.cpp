#include "ui/LockKeys.h"

#include <QGuiApplication>

// After Qt: the X headers define names (None, Bool, Status) that Qt's own headers use.
#include <X11/XKBlib.h>

namespace ui {

std::optional<LockKeyStates> lockKeyStates() {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    // The keyboard's indicators by name: which bit carries which lamp differs from keyboard to keyboard.
    const auto on = [display](const char* name) {
        const Atom atom = XInternAtom(display, name, True);
        Bool lit = False;
        return atom != 0 && XkbGetNamedIndicator(display, atom, nullptr, &lit, nullptr, nullptr) && lit;
    };
    return LockKeyStates{on("Caps Lock"), on("Num Lock"), on("Scroll Lock")};
}

} // namespace ui
