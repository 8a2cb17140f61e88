// The JTAG configuration as a manager program without a user meets it: it writes what it was handed
// and whether the chain behind it answers to the file named by KIV_UORVJTAG_LOG, and answers as
// KIV_UORVJTAG_ANSWER says (1, OK, when unset).

#include "interfaces/IUOrvJtag.h"
#include "modules/frame/OrvAPIBase.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Configure does the work here; the other methods give fixed answers that describe an object with
// one interface, no parameters and no links.
class RecordingUOrvJtag final : public IUOrvJtag {
public:
    virtual ~RecordingUOrvJtag() = default;
    const char* InterfaceName() override { return IUORV_JTAG_NAME; }
    int InterfaceVersion() override { return IUORV_JTAG_VERSION; }
    const char* Name() override { return "UOrvJtag"; }
    int Version() override { return 1; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 0; }
    int ParamGetName(int, char*) override { return 0; }
    int ParamGetValue(const char*, char*) override { return 0; }
    int ParamSet(const char*, const char*) override { return 0; }
    int LinkAttach(const char*, void*) override { return -1; }
    int LinkRelease(const char*) override { return -1; }
    int InterfaceGetCount() override { return 1; }
    // Index 0 is the sole valid one, in step with the count of 1 above.
    const char* InterfaceGetName(int index) override { return index == 0 ? IUORV_JTAG_NAME : nullptr; }
    int LinkGetCount() override { return 0; }
    int LinkGetID(int) override { return -1; }
    const char* LinkGetName(int) override { return nullptr; }
    void* LinkGetInterface(int) override { return nullptr; }

    int Configure(IOrvJtag* jtag, const char* options) override {
        bool answers = false;
        if (jtag) {
            // A non-null result counts as an answering chain. The close runs only after a
            // successful open, so the two stay paired; a null jtag is logged as no chain.
            answers = jtag->JtagOpen() != nullptr;
            if (answers)
                jtag->JtagClose();
        }
        // Append mode keeps the lines of earlier calls, and the temporary stream closes at the end
        // of the statement, so the line is written out before Configure returns. Null options give
        // "Configure (null) no chain" when there is no chain either.
        if (const char* log = std::getenv("KIV_UORVJTAG_LOG"))
            std::ofstream(log, std::ios::app) << "Configure " << (options ? options : "(null)")
                                              << (answers ? " chain answers" : " no chain") << "\n";
        // Read on every call, so a changed variable takes effect at the next Configure. Text that
        // does not start with a number becomes 0 through atoi.
        const char* answer = std::getenv("KIV_UORVJTAG_ANSWER");
        return answer ? std::atoi(answer) : 1;
    }
    // The callback is dropped and never called.
    void SetWizardCallback(int32_t, JtagWizardCallback) override {}
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<RecordingUOrvJtag, IUOrvJtag>(record, IUORV_JTAG_NAME, "UOrvJtag");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
