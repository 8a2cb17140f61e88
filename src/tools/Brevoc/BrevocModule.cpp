// The connection module's record: the class OrvConnect, and the broker looked for beside this library
// rather than in whatever folder the calling program stands in.

#include "core/OrvAPILocator.h"
#include "modules/frame/OrvAPIBase.h"
#include "platform/Library.h"
#include "tools/Brevoc/OrvConnect.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<brevoc::OrvConnect, IOrvConnect>(record, IORV_CONNECT_NAME, "OrvConnect");
}

struct BaseFolder {
    BaseFolder() {
        setOrvAPIFolder(
            platform::folderOfCode(reinterpret_cast<const void*>(&registerModuleClasses)).c_str());
    }
};

BaseFolder baseFolder;

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
