#pragma once
// Which of the keyboard's lock keys are on, as the display's keyboard reports them: the status bar's
// indicators show the name of each key that is on.

#include <optional>

struct LockKeyStates {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

namespace ui {

// The lock keys of the display's keyboard; nothing when the display has none to ask (offscreen).
std::optional<LockKeyStates> lockKeyStates();

} // namespace ui
