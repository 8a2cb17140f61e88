#pragma once
// Whether the user wants a long operation stopped. The operation asks between its steps; the window it
// runs in answers, keeping itself responsive while it is asked. One answerer for the whole process, so a
// module library asks the window of another library.

#include <functional>

namespace platform {

// Answers true to stop. It may process the window's pending events before it answers.
using UserBreakCheck = std::function<bool()>;

// Installs the answerer and returns the one it replaces; an empty one: nothing is ever stopped.
UserBreakCheck setUserBreakCheck(UserBreakCheck check);
bool userBreakRequested();

} // namespace platform
