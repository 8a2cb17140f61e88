// The library's by-name exports over its test object, and the broker looked for beside this library
// rather than in whatever folder the calling program stands in.

#include "core/OrvAPILocator.h"
#include "diag/Scantrial/Scantrial.h"
#include "diag/test_interface/TestExportTable.h"

#include <dlfcn.h>

#include <string>

namespace {

struct BaseFolder {
    BaseFolder() {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&scantrial::Scantrial::interpreter), &info) == 0 ||
            !info.dli_fname)
            return;
        const std::string file = info.dli_fname;
        const auto slash = file.rfind('/');
        if (slash != std::string::npos)
            setOrvAPIFolder(file.substr(0, slash).c_str());
    }
};

BaseFolder baseFolder;

} // namespace

ORV_TEST_LIBRARY_EXPORTS(scantrial::Scantrial)
