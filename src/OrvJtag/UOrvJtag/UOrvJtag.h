#pragma once
// The JTAG configuration user interface object: Configure shows the configuration sheet over the
// database of the chain object it is given.

#include "core/OrvObject.h"
#include "interfaces/IUOrvJtag.h"

#include <string>

class UOrvJtag : public OrvObjectImpl<IUOrvJtag> {
public:
    UOrvJtag();

    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int LinkAttach(const char*, void*) override { return -1; }
    int LinkRelease(const char*) override { return -1; }
    int InterfaceGetCount() override { return 1; }
    const char* InterfaceGetName(int index) override { return index == 0 ? IUORV_JTAG_NAME : nullptr; }

    int Configure(IOrvJtag* jtag, const char* options) override;
    void SetWizardCallback(int32_t callerValue, JtagWizardCallback callback) override;

    // The folder of the module library, where the help document and the predefined initialisations lie.
    // A set folder wins; else the module asks the source (the module record's path, or where the library
    // was loaded from).
    static void setModuleFolder(const std::string& folder);
    static void setModuleFolderSource(std::string (*source)());
    static std::string moduleFolder();

private:
    int32_t callerValue = 0;
    JtagWizardCallback wizard = nullptr;
};
