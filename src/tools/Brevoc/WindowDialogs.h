#pragma once
// The connection dialogs of a process that shows windows. They live in a plug-in beside the module, so
// that a process without windows never loads the window layer: it keeps connecting as with "-nogui".

#include "tools/Brevoc/EmulatorSearch.h"

#include <string>

namespace brevoc {

// The plug-in's dialogs from its folder beside the module's `folder`, once the process has Qt's widgets and
// an application object; else none.
ConnectDialogs* windowDialogs(const std::string& folder);

} // namespace brevoc
