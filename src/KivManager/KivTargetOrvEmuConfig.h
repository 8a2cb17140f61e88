#pragma once
// The configuration a module target connects with: the stored selections of family, emulator,
// interface, processor and configuration, the records of the "Config" definition that they name, the
// processor's definition files, the emulator configuration and its configuration phase, the module
// parameters the definitions give, and the predefined variables that macros and expressions read.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KivManager/KivSysVars.h"
#include "KivManager/KivTargetOrvEmuHost.h"
#include "core/DefComp.h"

class DefManager;
class IOrvEmu;
class IOrvIParam;
class KivEval;

// A definition file as the connection holds it: loaded once, read by handle.
using KivDefHolder = std::unique_ptr<DefComp>;

class KivTargetOrvEmuConfig : public KivTargetOrvEmuHost {
public:
    ~KivTargetOrvEmuConfig() override;

    // Where definition files are looked for; null restores the program's own folders.
    static void setDefinitions(const DefManager* manager);
    static const DefManager& definitions();
    // The product version as (major * 100 + minor) * 100 + build; 100 until the program sets it.
    static void setProductVersion(std::uint32_t version);

    // Selections, each stored as the target property of the same name.
    std::string SelectedTarget;
    std::string SelectedEmulator;
    std::string SelectedInterface;
    std::string SelectedCpu;
    std::string SelectedConfiguration;
    std::string IpAddressUI;
    std::string IpAddress;
    std::string IpPort;
    // Writes the selections back into the property list, or reads them from it.
    void storeSelections();
    void readSelections();

    // Whether this target reaches its emulator over another target's link: it then names no interface
    // record and restores no link parameters of its own.
    virtual bool hasMaster() const = 0;
    // The emulator's configuration library and definition file as its description names them; "" when
    // it names none.
    virtual std::string emuConfDll() const { return EmuConfDll; }
    virtual std::string emuConfDef() const { return EmuConfDef; }
    // The emulator's configuration was rewritten: the system monitor deactivates the target, which clears
    // the mark.
    void markConfigUpdated() { configUpdated_ = true; }
    bool isConfigUpdated() const { return configUpdated_; }
    bool takeConfigUpdated() { return configUpdated_.exchange(false); }

    virtual KivSysVars* sysVars() { return sysVars_.get(); }
    // False for a target that defines its own system variables at activation (the 80186): its connection
    // then makes no accessor that the activation's would have to take the name of.
    virtual bool connectionDefinesVariables() const { return true; }
    const DefTree* emuDef() const { return emuDef_.get(); }
    // The chosen configuration and the tree that holds it; null and 0 without one.
    const DefTree* configurationTree() const { return configurationTree_; }
    DefHandle configurationRecord() const { return configuration_; }
    const DefTree* cpuDef() const { return cpuDef_.get(); }
    const DefTree* uiDef() const { return uiDef_.get(); }
    // The trace description the connection found for the processor; null without one.
    const DefTree* traceDef() const { return traceDef_.get(); }
    void setEmuDef(KivDefHolder def) { emuDef_ = std::move(def); }
    void setCpuDef(KivDefHolder def) { cpuDef_ = std::move(def); }
    void setUiDef(KivDefHolder def) { uiDef_ = std::move(def); }
    void setTraceDef(KivDefHolder def) { traceDef_ = std::move(def); }
    DefHandle familyRecord() const { return family_; }
    DefHandle emulatorRecord() const { return emulator_; }
    DefHandle interfaceRecord() const { return interface_; }
    DefHandle processorRecord() const { return processor_; }
    DefHandle referencedProcessor() const { return referenced_; }
    const std::string& processorName() const { return processorName_; }
    const DefTree* configTree() const { return configTree_.get(); }
    const std::vector<std::uint8_t>& configImage() const { return configImage_; }
    std::int32_t cpuModeCount() const { return cpuModeCount_; }
    bool coverage16BitBus() const { return coverage16BitBus_; }
    // "BUSWIDTH" sets the coverage map's 16-bit-bus flag; anything else is ignored.
    void applyOption(const char* name, const char* value) override;
    // Selects the processor type of a family whose processors come in types; the module family has none
    // and ignores it.
    virtual void setCpuType(const char* type) { (void)type; }
    // "???" for an index below 1 or beyond the table; the table is built on first use.
    std::string getCpuModeName(std::int32_t index);
    // A trace description that is there but cannot be used, in the system log with its file: the
    // reason holds the line where the description says where.
    void reportTraceDescription(const std::string& reason);

    void configureObject(IOrvIParam* object, const DefTree& tree, DefHandle record);
    std::int32_t findFile(const char* name, std::string& path, const char* extension);
    // openedPath, when given, receives the file found (empty when none was).
    std::int32_t loadProcessorDef(KivDefHolder& holder, const char* kind, const DefTree& config,
                                  DefHandle family, const std::string& processor, std::string* report,
                                  std::string* openedPath = nullptr);

    // Configuration selection, in the order a connection runs it. Each answers 1 on success, 0 on a
    // failure (reported), -1 when a dialog was cancelled (nothing reported).
    std::int32_t findConfigRecords(const DefTree& config);
    std::int32_t selectProcessor(const DefTree& config);
    std::int32_t loadConfigFile();
    std::int32_t readEmulatorConfig(IOrvEmu* emu, std::string& error);
    std::int32_t chooseConfiguration(bool useStored, std::string& error);
    // The parameter records of the interface, the emulator, the chosen configuration and the
    // configuration file's "Emu" record, each to the module it configures.
    void applyParameterRecords(IOrvIParam* link, IOrvIParam* emu, const DefTree& config);
    void restoreParameters(IOrvIParam* link, IOrvIParam* emu);
    void askStartupMacro(std::uint32_t& flags);
    // error receives the editor's text when it could not start (a cancel leaves it empty).
    std::int32_t runConfigurationPhase(IOrvEmu* emu, bool useStored, std::string* error = nullptr);
    // Mirrors the addresses and values of the configuration's "ConfigParam" variables into the emulator's
    // N"Addr" and N"Value" parameters.
    void syncConfigVariables(IOrvIParam* emulator, KivEval* evaluator, const DefTree* tree, DefHandle record);
    // The system-variable accessor and the variables the connection fixes.
    void definePredefinedVariables(IOrvIParam* link);
    void defineConfigVariables(bool phaseSucceeded);

protected:
    KivTargetOrvEmuConfig(std::string_view name, const KivTargetKind& kind);

    // Loads the named processor definition as the target's own; false, reported to the system log, when
    // it cannot be read.
    bool loadCpuDefinition(const char* file);
    // The "Config" definition, loaded on first use; null with the reason in error.
    const DefTree* loadConfigTree(std::string& error);
    // The processor's definition of the kind ("emu", "cpu" or "ui") as the target's own.
    std::int32_t loadOwnDefinition(const char* kind, const DefTree& config, std::string* report);
    // The processor's trace description, when its family has one; one that is there but does not compile
    // is said in the system log, and the target goes on without it.
    void loadTraceDescription(const DefTree& config);
    // The emulator's "Index" of a named object of the kind ("Cpu", "Memory"), when its definition has one.
    bool findEmulatorObject(const char* kind, const char* name, std::int32_t& index) const;
    // The accessor of the system variables this target's connection defined, whatever sysVars answers.
    KivSysVars* systemVariables() const { return sysVars_.get(); }
    void dropSystemVariables() { sysVars_.reset(); }
    // The definitions, records and configuration found go; the selections stay.
    void forgetDefinitions();
    void forgetConfigImage() { configImage_.clear(); }
    // Called when the connection made a new system-variable accessor.
    virtual void systemVariablesRenewed() {}

private:
    std::array<std::pair<const char*, std::string*>, 8> selections();
    void buildCpuModeTable();

    // The configuration records the connection found.
    const DefTree* config_ = nullptr;
    DefHandle family_ = 0;
    DefHandle emulator_ = 0;
    DefHandle interface_ = 0;
    DefHandle processor_ = 0;
    DefHandle referenced_ = 0;
    std::string processorName_;
    KivDefHolder configTree_;
    KivDefHolder emuDef_;
    KivDefHolder cpuDef_;
    KivDefHolder uiDef_;
    KivDefHolder traceDef_;
    // The file of the trace description, found or not loaded; empty when the family has none.
    std::string traceDefPath_;
    KivDefHolder configFile_;
    std::string EmuConfDll;
    std::string EmuConfDef;
    std::atomic<bool> configUpdated_{false};
    const DefTree* configurationTree_ = nullptr;
    DefHandle configurationsRecord_ = 0;
    DefHandle configuration_ = 0;
    std::uint32_t configOptions_ = 0;
    std::vector<std::uint8_t> configImage_;
    std::unique_ptr<KivSysVars> sysVars_;
    std::vector<std::string> cpuModes_;
    std::int32_t cpuModeCount_ = -1;
    bool coverage16BitBus_ = false;
};
