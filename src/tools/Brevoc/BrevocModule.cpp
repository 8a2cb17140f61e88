// The connection module's record: the class OrvConnect, and the broker looked for beside this library
// rather than in whatever folder the calling program stands in. In a process that shows windows the
// connection dialogs come from the plug-in beside it.

#include "core/OrvAPILocator.h"
#include "modules/frame/OrvAPIBase.h"
#include "platform/Library.h"
#include "tools/Brevoc/OrvConnect.h"
#include "tools/Brevoc/WindowDialogs.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<brevoc::OrvConnect, IOrvConnect>(record, IORV_CONNECT_NAME, "OrvConnect");
}

std::string ownFolder() {
    return platform::folderOfCode(reinterpret_cast<const void*>(&registerModuleClasses));
}

brevoc::ConnectDialogs* dialogsBeside() {
    return brevoc::windowDialogs(ownFolder());
}

struct BaseFolder {
    BaseFolder() {
        setOrvAPIFolder(ownFolder().c_str());
        brevoc::setConnectDialogsSource(dialogsBeside);
    }
};

BaseFolder baseFolder;

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
