// A link module whose channel never opens, for the connection's retry and cancel paths.

#include "core/OrvCom.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

class ClosedLink : public OrvCom {
public:
    ClosedLink() { setName("ClosedLink"); }
    int Open() override {
        setErrorText("port busy");
        return 0;
    }
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ClosedLink, IOrvCom>(record, IORV_COM_NAME, "ClosedLink");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
