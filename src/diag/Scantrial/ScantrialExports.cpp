// The library's by-name exports over its test object, and the broker looked for beside this library
// rather than in whatever folder the calling program stands in.

#include "core/OrvAPILocator.h"
#include "diag/Scantrial/Scantrial.h"
#include "diag/test_interface/TestExportTable.h"
#include "platform/Library.h"

namespace {

struct BaseFolder {
    BaseFolder() {
        setOrvAPIFolder(
            platform::folderOfCode(reinterpret_cast<const void*>(&scantrial::Scantrial::interpreter))
                .c_str());
    }
};

BaseFolder baseFolder;

} // namespace

ORV_TEST_LIBRARY_EXPORTS(scantrial::Scantrial)
