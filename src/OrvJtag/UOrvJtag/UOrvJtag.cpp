/*
 * Shows the JTAG configuration sheet as a modal dialog over the database of a chain object and
 * writes the outcome back. Configure parses the options, loads the definition database, finds or
 * creates the configuration with its "JTAG" record, and hands these to the devices page in one
 * setup. After an accepted sheet it stores the selected device and, unless nosave is given, saves
 * the files. The module folder is static state shared by all objects, while the wizard callback
 * belongs to one object and must be set before Configure to take part.
 */
#include "UOrvJtag.h"

#include "PropPageCCSDriver.h"
#include "PropPageJtagDevices.h"
#include "UOrvJtagOptions.h"
#include "UOrvJtagPropSheet.h"
#include "ui/Responder.h"

#include <memory>

namespace {

std::string& folderOfModule() {
    static std::string folder;
    return folder;
}

constexpr const char* OptionsFile = "OrvaneOptions.def";

// Returns a reference to a function pointer, so setModuleFolderSource can assign through the call.
std::string (*&folderSource())() {
    static std::string (*source)() = nullptr;
    return source;
}

} // namespace

UOrvJtag::UOrvJtag() {
    setInterface(IUORV_JTAG_NAME, IUORV_JTAG_VERSION);
    setName("UOrvJtag");
    setVersion(109);
}

void UOrvJtag::setModuleFolder(const std::string& folder) {
    folderOfModule() = folder;
}
void UOrvJtag::setModuleFolderSource(std::string (*source)()) {
    folderSource() = source;
}
std::string UOrvJtag::moduleFolder() {
    // The source's answer is not stored: it is asked again on each call for as long as the set
    // folder is empty.
    if (folderOfModule().empty() && folderSource())
        return folderSource()();
    return folderOfModule();
}

void UOrvJtag::SetWizardCallback(int32_t value, JtagWizardCallback callback) {
    callerValue = value;
    wizard = callback;
}

int UOrvJtag::Configure(IOrvJtag* jtag, const char* options) {
    // With a null cfg the sheet still opens, but with a null record, and nothing is loaded or
    // saved.
    IOrvJtagCfg* cfg = jtag ? reinterpret_cast<IOrvJtagCfg*>(jtag->AcquireInterface("IOrvJtagCfg")) : nullptr;
    auto release = [&] {
        if (cfg)
            jtag->ReleaseInterface(reinterpret_cast<IOrvInterface*>(cfg));
    };
    UOrvJtagOptions o = UOrvJtagOptions::parse(options, chainViewLook());

    PropPageJtagDevices::Setup setup;
    setup.jtag = jtag;
    setup.cfg = cfg;
    setup.help = o.help;
    setup.moduleFolder = moduleFolder();
    setup.locked = o.run;
    setup.shortForm = o.nojtagdev;
    setup.codeComposer = o.ccs;
    setup.configuration = o.useconf;

    JtagCfgRecord* configuration = nullptr;
    const char* useconf = o.useconf.empty() ? nullptr : o.useconf.c_str();
    if (cfg) {
        if (!o.noloaddb) {
            if (o.definitionFile.empty())
                o.definitionFile = DefaultDefinitionFile;
            // LoadDatabases returns null on success and an error text otherwise. This path leaves
            // before the sheet is built, so it has to release the interface itself.
            if (const char* error = cfg->LoadDatabases(o.definitionFile.c_str())) {
                ui::messageBox(nullptr, {error, o.definitionFile, platform::MessageButtons::Ok,
                                         platform::MessageIcon::Error});
                release();
                return 0;
            }
        }
        configuration = cfg->FindConfiguration(useconf);
        if (!configuration)
            configuration = cfg->NewConfiguration(o.ccs ? 1 : -1, nullptr, useconf);
        if (configuration) {
            // The older layout kept the chain's keys in the configuration itself.
            if (cfg->HasKey(configuration, "JtagHeader"))
                cfg->RemoveKey(configuration, "*", -1);
            setup.record = cfg->GetRecord(configuration, "JTAG", 0);
            if (!setup.record)
                setup.record = cfg->AddRecord(configuration, "JTAG", -1);
        }
    }

    auto sheet = std::make_unique<UOrvJtagPropSheet>(o.caption());
    // The sheet is the page's parent, so the page still exists for the selectedDevice call after
    // the dialog has closed.
    auto* page = new PropPageJtagDevices(setup, sheet.get());
    sheet->addPage(page);
    // Built with the sheet's page but never added to it: the sheet does not offer the driver settings.
    PropPageCCSDriver driverPage(jtag, cfg, nullptr);
    driverPage.setRecord(setup.record);
    sheet->setWizard(callerValue, wizard);
    if (cfg && !o.nosave)
        cfg->DumpDatabase(nullptr);
    bool accepted = ui::execModal(*sheet) == QDialog::Accepted;
    int result = 0;
    // Result 1 needs both an accepted sheet and a definition file name.
    if (accepted && !o.definitionFile.empty()) {
        result = 1;
        if (cfg) {
            // Looked up by name once more, so nothing rests on the record pointers taken before
            // the sheet ran.
            JtagCfgRecord* again = cfg->FindConfiguration(useconf);
            if (again) {
                JtagCfgRecord* record = cfg->GetRecord(again, "JTAG", 0);
                if (!record)
                    record = cfg->AddRecord(again, "JTAG", -1);
                cfg->SetLong(record, "SelectedDevice", page->selectedDevice(), 0);
            }
            if (!o.nosave) {
                cfg->DumpDatabase(nullptr);
                if (JtagCfgRecord* settings = cfg->GetRecord(cfg->GetRoot(), "Options", 0))
                    cfg->Save(OptionsFile, settings);
                cfg->DumpDatabase(o.saveName().c_str());
            }
        }
    } else if (cfg && !o.nosave) {
        cfg->DumpDatabase(nullptr);
    }
    release();
    return result;
}
