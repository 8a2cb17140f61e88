// The target manager's module record: the one class OrvTManager, with the broker looked for beside this
// library rather than in whatever folder the calling program stands in.

#include "core/OrvAPILocator.h"
#include "modules/frame/OrvAPIBase.h"
#include "platform/Library.h"
#include "tools/OrvTManager/OrvTManager.h"

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<orvtm::OrvTManager, IOrvTManager>(record, IORV_TMANAGER_NAME, "OrvTManager");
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
