#pragma once
// The answer of a box that nobody answers: the one that lets its caller stop rather than ask again.
// A process without a sink, a "-nogui" connection and a window closed without a button all answer so.

#include "platform/MessageSink.h"

namespace platform {

// Cancel where the box has it, No for Yes/No, Abort for Abort/Retry/Ignore, OK for OK alone.
int dismissAnswer(MessageButtons buttons);

} // namespace platform
