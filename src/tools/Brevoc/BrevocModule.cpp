// The connection module's record: the class OrvConnect, and the broker looked for beside this library
// rather than in whatever folder the calling program stands in.

#include "core/OrvAPILocator.h"
#include "modules/frame/OrvAPIBase.h"
#include "tools/Brevoc/OrvConnect.h"

#include <dlfcn.h>

#include <string>

namespace {

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<brevoc::OrvConnect, IOrvConnect>(record, IORV_CONNECT_NAME, "OrvConnect");
}

// The folder of this library file.
struct BaseFolder {
    BaseFolder() {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&registerModuleClasses), &info) == 0 || !info.dli_fname)
            return;
        std::string file = info.dli_fname;
        auto slash = file.rfind('/');
        if (slash != std::string::npos)
            setOrvAPIFolder(file.substr(0, slash).c_str());
    }
};

BaseFolder baseFolder;

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
