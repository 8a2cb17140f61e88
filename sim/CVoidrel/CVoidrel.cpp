// A link without a peer, for targets whose emulator needs no hardware: it opens and closes, accepts
// every byte sent while open and never receives any.

#include "core/OrvCom.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

constexpr const char* NOT_OPEN = "Link not open";

class CVoidrel final : public OrvCom {
public:
    CVoidrel() {
        setName("CVoidrel");
        setVersion(100);
    }

    int Open() override {
        opened_ = true;
        clearErrorText();
        return 1;
    }
    int Close() override {
        opened_ = false;
        clearErrorText();
        return 1;
    }
    int IsOpened() override { return opened_ ? 1 : 0; }
    int Reset() override {
        clearErrorText();
        return 1;
    }
    int tx(int count, const unsigned char*) override {
        if (!opened_) {
            setErrorText(NOT_OPEN);
            return -1;
        }
        return count < 0 ? -1 : count;
    }
    int rx(int, unsigned char*) override {
        if (!opened_) {
            setErrorText(NOT_OPEN);
            return -1;
        }
        return 0;
    }

private:
    bool opened_ = false;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<CVoidrel, IOrvCom>(record, IORV_COM_NAME, "CVoidrel");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
