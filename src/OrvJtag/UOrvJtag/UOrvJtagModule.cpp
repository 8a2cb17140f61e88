// The module library UOrvJtag: one class, the JTAG configuration user interface.

#include "UOrvJtag.h"
#include "modules/frame/OrvAPIBase.h"
#include "platform/Paths.h"

#include <dlfcn.h>

namespace {

IOrvAPIBase* moduleRecord = nullptr;

// The folder part of the path the host gave the module record; without one, the library's own folder.
std::string folderOfThisModule() {
    std::string path;
    if (moduleRecord && moduleRecord->PathGet())
        path = platform::toHostPath(moduleRecord->PathGet());
    if (path.empty()) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&folderOfThisModule), &info) && info.dli_fname)
            path = info.dli_fname;
    }
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void registerClasses(OrvAPIBase& record) {
    moduleRecord = &record;
    UOrvJtag::setModuleFolderSource(folderOfThisModule);
    registerClass<UOrvJtag, IUOrvJtag>(record, IUORV_JTAG_NAME, "UOrvJtag");
}

} // namespace

ORV_MODULE_RECORD(registerClasses)
