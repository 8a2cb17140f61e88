// The module library UOrvJtag: one class, the JTAG configuration user interface.

#include "UOrvJtag.h"
#include "modules/frame/OrvAPIBase.h"
#include "platform/Library.h"
#include "platform/Paths.h"

namespace {

IOrvAPIBase* moduleRecord = nullptr;

// The folder part of the path the host gave the module record; without one, the library's own folder.
std::string folderOfThisModule() {
    const std::string path = moduleRecord && moduleRecord->PathGet()
                                 ? platform::toHostPath(moduleRecord->PathGet())
                                 : std::string();
    if (path.empty())
        return platform::folderOfCode(reinterpret_cast<const void*>(&folderOfThisModule));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void registerClasses(OrvAPIBase& record) {
    moduleRecord = &record;
    UOrvJtag::setModuleFolderSource(folderOfThisModule);
    registerClass<UOrvJtag, IUOrvJtag>(record, IUORV_JTAG_NAME, "UOrvJtag");
}

} // namespace

ORV_MODULE_RECORD(registerClasses)
