// The configuration a module target connects with and the predefined variables it publishes: its stored
// selections, the configuration records and processor definitions the connection finds, the
// configuration phase, and the module parameters taken from the definitions.

#include "KivManager/KivTargetOrvEmuConfig.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "KivManager/KivTargetSetup.h"
#include "KivManager/KivTargetUtil.h"
#include "core/DefManager.h"
#include "core/DefRegisterCheck.h"
#include "core/KivPlugInServ.h"
#include "core/KivframeDebug.h"
#include "core/PathFunctions.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvInterface.h"
#include "orvemu/OrvObjectSource.h"
#include "platform/Paths.h"

namespace {

// Finds and holds what a module target needs to connect, and passes it on to the link and emulator
// modules. `findConfigRecords()` locates the family, emulator and interface records,
// `selectProcessor()` adds the processor, and the definition loaders and `chooseConfiguration()`
// build on those handles. Parameters then flow from the records through `configureObject()`, while
// the configuration phase writes the image read by `readEmulatorConfig()`. The handles are
// meaningful only with the tree they came from, so `forgetDefinitions()` drops both together.
// Selections are kept as target properties, and the results are published as predefined variables.
const DefManager* definitionManager = nullptr;

// An extension is a last '.' past the first character that does not open a folder name ("..\a").
bool hasExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    // A trailing dot counts as an extension too, so "name." gets nothing appended.
    return dot + 1 >= name.size() || !isPathSeparator(name[dot + 1]);
}

bool isAbsolute(std::string_view name) {
    if (!name.empty() && isPathSeparator(name[0]))
        return true;
    // "C:\a" and "C:/a" are absolute, while "C:a" is not and goes through the folder search.
    return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
           isPathSeparator(name[2]);
}

// The separator is dropped: "a/b.def" gives "a", and a bare "b.def" gives an empty string.
std::string folderOf(const std::string& file) {
    const std::size_t slash = file.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// Returns the first match in record order, or 0. A record without a "Name" compares as an empty
// name.
DefHandle findNamed(const DefTree& tree, DefHandle record, const char* kind, const std::string& name,
                    bool ignoreCase) {
    DefHandle found = 0;
    defForEachRecord(tree, record, kind, [&](DefHandle child) {
        const char* text = defGetText(tree, child, "Name", "");
        if (ignoreCase ? strcasecmp(text, name.c_str()) == 0 : name == text) {
            found = child;
            return false;
        }
        return true;
    });
    return found;
}

// Shared by the targets and read when `definePredefinedVariables()` runs, so a later
// `setProductVersion()` does not reach variables that are already defined.
std::uint32_t productVersion = 100;

std::string upperBaseName(const std::string& path) {
    std::string base =
        path.substr(path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
    const std::size_t dot = base.rfind('.');
    // Only the last extension goes, and a leading dot is kept: "dir/my.test.cfg" gives "MY.TEST",
    // ".cfg" gives ".CFG".
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base;
}

} // namespace

KivTargetOrvEmuConfig::KivTargetOrvEmuConfig(std::string_view name, const KivTargetKind& kind)
    : KivTargetOrvEmuHost(name, kind) {
    // The default port is set before the stored selections are read, so that a stored port
    // replaces it.
    IpPort = "2000";
    readSelections();
}

KivTargetOrvEmuConfig::~KivTargetOrvEmuConfig() = default;

void KivTargetOrvEmuConfig::setProductVersion(std::uint32_t version) {
    productVersion = version;
}

void KivTargetOrvEmuConfig::applyOption(const char* name, const char* value) {
    if (name == nullptr || value == nullptr || strcasecmp(name, "BUSWIDTH") != 0)
        return;
    // The exact text "16" switches the 16-bit bus on; another value, such as "8", switches it off
    // again.
    coverage16BitBus_ = std::strcmp(value, "16") == 0;
}

void KivTargetOrvEmuConfig::buildCpuModeTable() {
    // Entry 0 is a placeholder, so the modes from the definitions start at index 1. Two "Mode"
    // fields give a count of 3, with 1 and 2 as valid indexes.
    cpuModes_.assign(1, "????");
    for (const DefTree* tree :
         {static_cast<const DefTree*>(cpuDef_.get()), static_cast<const DefTree*>(emuDef_.get())}) {
        // The processor definition is tried before the emulator definition, and the first one with
        // a "CpuMode" field supplies the whole table; the two are not merged.
        if (tree == nullptr || tree->getRoot() == 0 || tree->findField(tree->getRoot(), "CpuMode") == 0)
            continue;
        defForEachRecord(*tree, tree->getRoot(), "CpuMode", [&](DefHandle record) {
            for (DefHandle mode = tree->findField(record, "Mode"); mode != 0; mode = tree->getNextSame(mode))
                if (DefTree::isField(mode) && tree->getValueCount(mode) > 0)
                    cpuModes_.emplace_back(tree->getText(tree->getValue(mode, 0)));
            return true;
        });
        break;
    }
    cpuModeCount_ = static_cast<std::int32_t>(cpuModes_.size());
}

std::string KivTargetOrvEmuConfig::getCpuModeName(std::int32_t index) {
    // A negative count means that the table is not built yet, so the definitions should be loaded
    // before the first name is asked for.
    if (cpuModeCount_ < 0)
        buildCpuModeTable();
    if (index < 1 || index >= cpuModeCount_)
        return "???";
    return cpuModes_[static_cast<std::size_t>(index)];
}

// Sends a record's "Param" entries to the object and stores its "Property" entries on the target.
// For each parameter the sources are tried in order: a "Value" in the record, a nonempty system
// variable, then the processor records. When none gives a value, the object keeps what it has.
void KivTargetOrvEmuConfig::configureObject(IOrvIParam* object, const DefTree& tree, DefHandle record) {
    if (object == nullptr || record == 0)
        return;
    // A parameter named in a processor record: the board record first, the processor record last so that
    // it wins when both give the value.
    auto fromProcessor = [&](const char* parameter, const char* procParam) {
        if (config_ == nullptr)
            return;
        for (DefHandle source : {referenced_, processor_}) {
            if (source == 0)
                continue;
            DefHandle param = findNamed(*config_, source, "Param", procParam, true);
            // Both sources may set the parameter in turn; there is no early exit, so the later
            // processor value replaces the board's.
            if (param != 0 && config_->findField(param, "Value") != 0)
                object->ParamSet(parameter, defGetText(*config_, param, "Value", ""));
        }
    };
    defForEachRecord(tree, record, "Param", [&](DefHandle param) {
        const char* name = defGetText(tree, param, "Name", "");
        // The presence of the field decides, not its text: an empty "Value" is still sent and
        // keeps "Sysvar" and "ProcParam" from being looked at.
        if (tree.findField(param, "Value") != 0) {
            object->ParamSet(name, defGetText(tree, param, "Value", ""));
            return true;
        }
        const char* sysvar = defGetText(tree, param, "Sysvar", "");
        if (*sysvar != 0 && sysVars_ != nullptr) {
            std::string text;
            // An unknown or empty variable falls through to "ProcParam" instead of sending an
            // empty value.
            if (sysVars_->readText(sysvar, text) && !text.empty()) {
                object->ParamSet(name, text.c_str());
                return true;
            }
        }
        if (processor_ != 0 && tree.findField(param, "ProcParam") != 0)
            fromProcessor(name, defGetText(tree, param, "ProcParam", ""));
        return true;
    });
    defForEachRecord(tree, record, "Property", [&](DefHandle property) {
        if (tree.findField(property, "Name") == 0 || tree.findField(property, "Value") == 0)
            return true;
        const char* name = defGetText(tree, property, "Name", "");
        std::string existing;
        // The definition supplies only a default here; a property the target already has is left
        // alone.
        if (!getProperty(name, existing))
            setProperty(name, defGetText(tree, property, "Value", ""));
        return true;
    });
}

// Returns 1 with the file in `path`, or 0. The extension is used only for a name that has none,
// and an absolute name is tested directly without the folder search.
std::int32_t KivTargetOrvEmuConfig::findFile(const char* name, std::string& path, const char* extension) {
    if (name == nullptr || *name == 0)
        return 0;
    const std::string_view ext = extension == nullptr || hasExtension(name) ? std::string_view() : extension;
    if (isAbsolute(name))
        return testFileIn("", name, ext, path) ? 1 : 0;
    std::vector<std::string> folders;
    std::error_code error;
    // The error-code form yields an empty path instead of throwing when the current folder cannot
    // be determined.
    folders.push_back(std::filesystem::current_path(error).string());
    if (!getStartFolder().empty())
        folders.push_back(getStartFolder());
    const std::string& program = getExeFolder();
    folders.push_back(program);
    // The order is the priority, since the first hit ends the search: current folder, start
    // folder, program folder with its processor and family folders, then the plug-ins' folders. A
    // file in the current folder thus hides one of the same name further down.
    folders.push_back(program + "/" + SelectedTarget + "/" + SelectedCpu);
    folders.push_back(program + "/" + SelectedTarget);
    for (int i = 0; i < KivPlugInServ::getCount(); ++i) {
        const std::string plugin = folderOf(KivPlugInServ::getDefinitionFile(i));
        folders.push_back(plugin);
        folders.push_back(plugin + "/" + SelectedTarget);
        folders.push_back(plugin + "/" + SelectedTarget + "/" + SelectedCpu);
    }
    for (const std::string& folder : folders)
        if (testFileIn(folder, name, ext, path))
            return 1;
    return 0;
}

std::int32_t KivTargetOrvEmuConfig::loadProcessorDef(KivDefHolder& holder, const char* kind,
                                                     const DefTree& config, DefHandle family,
                                                     const std::string& processor, std::string* report,
                                                     std::string* openedPath) {
    // Kind "cpu" looks for a "Defcpu" field. The processor record's field comes before the
    // family's, and without either the family's target name is the base; for a target "X" the
    // first attempt is then "X/Xcpu".
    const std::string field = std::string("Def") + kind;
    const char* target = defGetText(config, family, "Target", "");
    std::string base;
    const DefHandle record = findNamed(config, family, "Processor", processor, false);
    if (record != 0 && config.findField(record, field.c_str()) != 0)
        base = defGetText(config, record, field.c_str(), "");
    else if (config.findField(family, field.c_str()) != 0)
        base = defGetText(config, family, field.c_str(), "");
    else
        base = target;
    const DefManager& manager = definitions();
    // The target's own folder first; a file that is there but damaged is reported as it is, not as one
    // that cannot be found elsewhere.
    std::string path;
    holder = manager.load((std::string(target) + "/" + base + kind).c_str(), report, &path);
    // An empty path means that nothing was opened, which is the one case in which the name is
    // tried without the target's folder.
    if (!holder && path.empty())
        holder = manager.load((base + kind).c_str(), report, &path);
    // Filled in on failure too, as `loadTraceDescription()` tells a missing file from a damaged
    // one by it.
    if (openedPath != nullptr)
        *openedPath = path;
    if (holder && std::strcmp(kind, "cpu") == 0) {
        const std::string problem = registerDefinitionProblem(*holder, path);
        if (!problem.empty()) {
            if (report != nullptr)
                *report = problem;
            KIV_LOG(2, problem);
            // A processor definition that parses but fails the register check is dropped, so the
            // caller gets 0 and an empty holder, as after a failed load.
            holder.reset();
        }
    }
    return holder ? 1 : 0;
}

std::int32_t KivTargetOrvEmuConfig::findConfigRecords(const DefTree& config) {
    // Keeps a pointer without owning the tree, so the tree must outlive the handles found below.
    config_ = &config;
    family_ = emulator_ = interface_ = 0;
    bool found = false;
    defForEachRecord(config, config.getRoot(), "CpuFamily", [&](DefHandle family) {
        if (SelectedTarget != defGetText(config, family, "Target", ""))
            return true;
        defForEachRecord(config, family, "Emulator", [&](DefHandle emulator) {
            if (SelectedEmulator != defGetText(config, emulator, "Name", ""))
                return true;
            DefHandle link = 0;
            // A target with a master, or one without a selected interface, matches on the emulator
            // name alone and leaves `interface_` at 0.
            if (!hasMaster() && !SelectedInterface.empty()) {
                link = findNamed(config, emulator, "Interface", SelectedInterface, false);
                if (link == 0)
                    return true;
            }
            family_ = family;
            emulator_ = emulator;
            interface_ = link;
            found = true;
            return false;
        });
        // The inner walk's false ends only that walk; this result stops the outer one as well.
        return !found;
    });
    if (!found)
        return 0;
    EmuConfDll = defGetText(config, emulator_, "EmuConfDll", "");
    EmuConfDef = defGetText(config, emulator_, "EmuConfDef", "");
    return 1;
}

// Needs `family_` from `findConfigRecords()`. Returns 1 when settled, 0 after telling the user
// that the stored name is unknown, and -1 when several processors are offered and none was chosen.
std::int32_t KivTargetOrvEmuConfig::selectProcessor(const DefTree& config) {
    processorName_ = SelectedCpu;
    processor_ = referenced_ = 0;
    const DefHandle first = config.findField(family_, "Processor");
    if (first == 0 || !DefTree::isRecord(first)) {
        // A family without processor records is valid: its target name stands in as the processor
        // name, and `processor_` stays 0.
        processorName_ = defGetText(config, family_, "Target", "");
        return 1;
    }
    if (processorName_.empty()) {
        // A single record is taken without asking.
        if (config.getNextSame(first) == 0) {
            processor_ = first;
        } else {
            processor_ = setup() != nullptr ? setup()->selectProcessor(config, first) : 0;
            if (processor_ == 0)
                return -1;
        }
        processorName_ = defGetText(config, processor_, "Name", "");
    } else {
        processor_ = findNamed(config, family_, "Processor", processorName_, false);
        if (processor_ == 0) {
            showStopBox("Target initialization error",
                        "Wrong name of CPU\nPlease remove target and add it again!");
            return 0;
        }
    }
    // A processor may name another one of its family as its base. That record lands in
    // `referenced_` and serves as the fallback in `configureObject()` and `chooseConfiguration()`.
    const char* variantOf = defGetText(config, processor_, "Processor", "");
    if (*variantOf != 0)
        referenced_ = findNamed(config, family_, "Processor", variantOf, true);
    return 1;
}

std::int32_t KivTargetOrvEmuConfig::loadConfigFile() {
    std::string file;
    if (!getProperty("ConfigFile", file))
        file.clear();
    std::string error;
    configFile_ = definitions().loadSection(file.c_str(), &error);
    if (!configFile_) {
        // The error text separates the two cases: a file that fails to load with a message stops
        // the connection, while no tree and no message simply means that there is no configuration
        // file.
        if (!error.empty()) {
            showStopBox("Definition error in CFG file", error);
            return 0;
        }
        return 1;
    }
    const DefHandle emu = configFile_->findField(configFile_->getRoot(), "Emu");
    if (emu != 0 && DefTree::isRecord(emu)) {
        const char* processor = defGetText(*configFile_, emu, "Processor", "");
        if (*processor != 0) {
            processorName_ = processor;
            // The file's processor overrides the stored one and is saved as the new selection.
            // `selectProcessor()` starts from `SelectedCpu`, so it sees this only when it runs
            // afterwards.
            SelectedCpu = processor;
            setProperty("SelectedCpu", processor);
        }
    }
    setCommLayerConfigured(true);
    return 1;
}

std::int32_t KivTargetOrvEmuConfig::readEmulatorConfig(IOrvEmu* emu, std::string& error) {
    constexpr std::uint16_t firstSize = 1000;
    configImage_.assign(firstSize, 0);
    // `length` goes in as the buffer size and comes back as the size of the configuration. A reply
    // of 1500 leads to a second read into 1500 bytes; a reply of 600 trims the first buffer to
    // 600.
    std::uint16_t length = firstSize;
    std::uint32_t status = emu->KivGetConfig(&configOptions_, &length, configImage_.data());
    if (status == ORV_EMU_OK && length > firstSize) {
        configImage_.assign(length, 0);
        status = emu->KivGetConfig(&configOptions_, &length, configImage_.data());
    }
    if (status != ORV_EMU_OK) {
        char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
        emu->KivGetError(text);
        error = text[0] != 0 ? text : "Cannot read emulator configuration";
        return 0;
    }
    if (length < configImage_.size())
        configImage_.resize(length);
    return 1;
}

// Returns 1 when a configuration is settled or none is offered, 0 with `error` set when the stored
// name is not found, and -1 when the user chose none. The definitions and the processor must have
// been found before, as they are the places searched.
std::int32_t KivTargetOrvEmuConfig::chooseConfiguration(bool useStored, std::string& error) {
    configurationTree_ = nullptr;
    configurationsRecord_ = configuration_ = 0;
    struct Place {
        const DefTree* tree;
        DefHandle record;
    };
    // Listed by priority: emulator definition, configuration file, processor record, then the
    // processor it refers to. The first "Configurations" record ends the search, even when it
    // holds no "Configuration".
    const Place places[] = {{emuDef_.get(), emuDef_ ? emuDef_->getRoot() : 0},
                            {configFile_.get(), configFile_ ? configFile_->getRoot() : 0},
                            {config_, processor_},
                            {config_, referenced_}};
    for (const Place& place : places) {
        if (place.tree == nullptr || place.record == 0)
            continue;
        const DefHandle set = place.tree->findField(place.record, "Configurations");
        if (set == 0 || !DefTree::isRecord(set))
            continue;
        configurationTree_ = place.tree;
        configurationsRecord_ = set;
        configuration_ = place.tree->findField(set, "Configuration");
        break;
    }
    if (configuration_ == 0)
        return 1;
    const DefTree& tree = *configurationTree_;
    if (!useStored) {
        // The user is asked only when there is a choice; a single configuration is taken as it is.
        // Without a setup interface, several configurations count as no choice.
        if (tree.getNextSame(configuration_) != 0) {
            configuration_ = setup() != nullptr ? setup()->selectConfiguration(tree, configuration_) : 0;
            if (configuration_ == 0)
                return -1;
        }
        SelectedConfiguration = defGetText(tree, configuration_, "ConfigName", "");
        return 1;
    }
    DefHandle chosen = 0;
    for (DefHandle record = configuration_; record != 0; record = tree.getNextSame(record)) {
        // An empty selection takes the first record. A record without a "ConfigName" is compared
        // as "Default", so a stored "Default" finds it.
        if (SelectedConfiguration.empty() ||
            SelectedConfiguration == defGetText(tree, record, "ConfigName", "Default")) {
            chosen = record;
            break;
        }
    }
    if (chosen == 0) {
        error = "Selected configuration is not allowed for this emulator";
        return 0;
    }
    configuration_ = chosen;
    return 1;
}

// The order matters, as a later record may set a parameter again: the emulator record first, then
// its configuration, then the configuration file. Handles that are 0 and null objects are skipped
// by `configureObject()`.
void KivTargetOrvEmuConfig::applyParameterRecords(IOrvIParam* link, IOrvIParam* emu, const DefTree& config) {
    configureObject(link, config, interface_);
    configureObject(emu, config, emulator_);
    // A configuration of the targets definition or of the configuration file sets what the board needs;
    // one of the emulator definition describes the image that the configuration phase writes, and its
    // records are the configuration editor's.
    if (configurationTree_ == &config)
        configureObject(emu, config, configuration_);
    if (!configFile_)
        return;
    const DefHandle root = configFile_->findField(configFile_->getRoot(), "Emu");
    if (root != 0 && DefTree::isRecord(root))
        configureObject(emu, *configFile_, root);
    if (configurationTree_ == configFile_.get())
        configureObject(emu, *configFile_, configuration_);
}

void KivTargetOrvEmuConfig::restoreParameters(IOrvIParam* link, IOrvIParam* emu) {
    const bool logStream = logGate().connectedServer() != nullptr;
    auto restore = [&](IOrvIParam* object, const char* prefix, bool skipLog) {
        const int count = object->ParamCount();
        for (int i = 0; i < count; ++i) {
            char name[ORV_TEXT_BUFFER_SIZE] = {};
            if (!object->ParamGetName(i, name))
                continue;
            // While a log stream is connected, the link's stored "_log" value is passed over so
            // that it does not replace the setting in force.
            if (skipLog && std::strcmp(name, "_log") == 0)
                continue;
            std::string value;
            // The property name is the prefix plus the module's own parameter name, so a parameter
            // "speed" of the emulator is read from "OrvEmuParam_speed". Parameters without a
            // stored property keep their value.
            if (getProperty(std::string(prefix) + name, value))
                object->ParamSet(name, value.c_str());
        }
    };
    if (link != nullptr && !SelectedInterface.empty() && !hasMaster())
        restore(link, "OrvComParam_", logStream);
    if (emu != nullptr)
        restore(emu, "OrvEmuParam_", false);
}

void KivTargetOrvEmuConfig::askStartupMacro(std::uint32_t& flags) {
    // A set bit among these means that the question is settled. The answer sets 0x2 for a chosen
    // macro or 0x4 for none, and the flags are saved, so passing them in again does not ask twice.
    if ((flags & 0xE) != 0)
        return;
    const std::string defaultFile = getExeFolder() + "/" + platform::fileNameFrom(SelectedTarget) + "/" +
                                    platform::fileNameFrom(name()) + ".mac";
    std::string chosen;
    if (setup() != nullptr && setup()->selectStartupMacro("Select Startup Macro", defaultFile, chosen)) {
        setProperty("ConfigMacro", chosen);
        flags |= 0x2;
    } else {
        flags |= 0x4;
    }
    setPropertyUInt("ConfigSelect", flags);
}

std::int32_t KivTargetOrvEmuConfig::runConfigurationPhase(IOrvEmu* emu, bool useStored, std::string* error) {
    std::uint8_t implemented = 0;
    if (emu == nullptr || emu->KivIsImplemented("KivGetConfig", &implemented) != ORV_EMU_OK ||
        implemented == 0) {
        // An emulator without this function has no phase to run, which counts as success. Clearing
        // the name makes `defineConfigVariables()` publish an empty configuration.
        SelectedConfiguration.clear();
        return 1;
    }
    // Each retry starts over from the editor, so the user can change the parameters before the
    // image is written again.
    for (;;) {
        if (sysVars_ != nullptr)
            sysVars_->defineText("__CPU_FAMILY__", SelectedTarget);
        const DefHandle params = configuration_ != 0 && configurationTree_ != nullptr
                                     ? configurationTree_->findField(configuration_, "ConfigParam")
                                     : 0;
        if (!useStored && params != 0 && DefTree::isRecord(params)) {
            // The record is handed with the tree that holds it: a handle means nothing in another tree.
            OrvObjectSource source(emu);
            std::string failure;
            const int answer =
                setup() != nullptr
                    ? setup()->editEmulatorConfiguration(name() + " emulator configuration",
                                                         *configurationTree_, params, source, failure)
                    : 1;
            if (answer <= 0) {
                // A negative answer is a failure with its reason; 0 is a cancellation, told to the
                // caller by an empty error text.
                if (error != nullptr)
                    *error = answer < 0 ? failure : std::string();
                return 0;
            }
        }
        const std::uint8_t index =
            configuration_ != 0
                ? static_cast<std::uint8_t>(defGetNumber(*configurationTree_, configuration_, "Index", 0))
                : 0;
        writeSystemLog(name() + ": Emulator configuration phase - START");
        const std::uint32_t status = emu->KivSetConfig(index, configOptions_, 0, 0, configImage_.data());
        char text[ORV_EMU_ERROR_TEXT_SIZE] = {};
        // The text is fetched after a success too, since the emulator may have left a message,
        // which then goes to the system log.
        emu->KivGetError(text);
        if (status == ORV_EMU_OK) {
            if (text[0] != 0)
                writeSystemLog(name() + ": " + text);
            writeSystemLog(name() + ": Emulator configuration phase - DONE");
            return 1;
        }
        // The reason is shown with the retry question and not copied into `error`; declining ends
        // the phase with 0.
        const std::string reason = text[0] != 0 ? text : "Cannot update emulator configuration";
        if (!askRetry(name(), "Error in emulator configuration", reason))
            return 0;
    }
}

void KivTargetOrvEmuConfig::definePredefinedVariables(IOrvIParam* link) {
    if (!connectionDefinesVariables())
        return;
    // The old accessor goes first, or the new one could not take the server name.
    sysVars_.reset();
    sysVars_ = std::make_unique<KivSysVars>(name() + ".KivSymAccSystem");
    KivSysVars& vars = *sysVars_;
    vars.defineNumber("__VERSION__", productVersion);
    vars.defineText("__TARGET_NAME__", name());
    vars.defineText("__CPU_FAMILY__", SelectedTarget);
    // The model is the processor that the selected one refers to; without such a reference it is
    // the selected processor itself.
    const char* model =
        config_ != nullptr && referenced_ != 0 ? defGetText(*config_, referenced_, "Name", "") : "";
    vars.defineText("__CPU_MODEL__", *model != 0 ? std::string(model) : SelectedCpu);
    vars.defineText("__CPU_NAME__", SelectedCpu);
    vars.defineText("__EMULATOR__", SelectedEmulator);
    char product[ORV_TEXT_BUFFER_SIZE] = {};
    if (link != nullptr && link->ParamGetValue("*product", product)) {
        // The part before the first colon is the model and the number after it the serial:
        // "abc:123" gives "abc" and 123, and "abc:x" gives "abc" and 0. Without a colon neither
        // variable is defined.
        if (const char* colon = std::strchr(product, ':')) {
            vars.defineText("__EMULATOR_MODEL__",
                            std::string(product, static_cast<std::size_t>(colon - product)));
            unsigned serial = 0;
            if (std::sscanf(colon + 1, "%u", &serial) != 1)
                serial = 0;
            vars.defineNumber("__EMULATOR_SN__", serial);
        }
    }
    vars.defineText("__INTERFACE__", SelectedInterface);
    // From here the variables are registered with the target instead of a value. `__TEST_ERRORS__`
    // also has a property, which is set to 0 for the new set.
    vars.defineTargetNumber("__CPU_RUNNING__", this);
    for (const char* text : {"__CPU_STATE__", "__CPU_MODE__", "__CPU_STOP_CAUSE__", "__CPU_STOP_ON__"})
        vars.defineTargetText(text, this);
    for (const char* number : {"__DATE__", "__TIME__", "__RUN_TIME__", "__CMD_TIME__",
                               "__RUN_TIME_MICROSECS__", "__VALUE__", "__NUMVALUE__", "__TEST_ERRORS__"})
        vars.defineTargetNumber(number, this);
    setPropertyUInt("__TEST_ERRORS__", 0);
    systemVariablesRenewed();
}

void KivTargetOrvEmuConfig::defineConfigVariables(bool phaseSucceeded) {
    if (sysVars_ == nullptr)
        return;
    std::string path;
    // The configuration file takes precedence over the startup macro; with neither stored, both
    // variables become empty.
    if (!getProperty("ConfigFile", path) || path.empty())
        if (!getProperty("ConfigMacro", path))
            path.clear();
    sysVars_->defineText("__CONFIG_FILE__", path.empty() ? std::string() : upperBaseName(path));
    sysVars_->defineText("__CONFIG_PATH__", path);
    if (phaseSucceeded && !SelectedConfiguration.empty() && configurationTree_ != nullptr) {
        const char* set = defGetText(*configurationTree_, configurationsRecord_, "Name", "");
        // A named set puts its name into the variable: "A" defines `__CONFIGURATION_A__` in place
        // of `__CONFIGURATION__`.
        sysVars_->defineText(*set != 0 ? std::string("__CONFIGURATION_") + set + "__" : "__CONFIGURATION__",
                             SelectedConfiguration);
    } else {
        sysVars_->defineText("__CONFIGURATION__", "");
    }
}

bool KivTargetOrvEmuConfig::findEmulatorObject(const char* kind, const char* objectName,
                                               std::int32_t& index) const {
    // Without an emulator definition the result is false and `index` is left alone.
    return emuDef_ != nullptr && getEmuIndex(kind, objectName, &index, *emuDef_) != 0;
}

const DefManager& KivTargetOrvEmuConfig::definitions() {
    // A manager given through `setDefinitions()` serves every target and is not owned, so it must
    // stay alive while set; null goes back to the program's own.
    return definitionManager != nullptr ? *definitionManager : DefManager::program();
}

bool KivTargetOrvEmuConfig::loadCpuDefinition(const char* file) {
    std::string error;
    // Loaded into a local holder first, so that a failure leaves the current processor definition
    // in place.
    KivDefHolder tree = definitions().load(file, &error);
    if (tree == nullptr) {
        writeSystemLog(name() + ": " + error);
        return false;
    }
    cpuDef_ = std::move(tree);
    return true;
}

void KivTargetOrvEmuConfig::setDefinitions(const DefManager* manager) {
    definitionManager = manager;
}

// Pairs property names with the addresses of this object's members, so that storing and reading go
// through the same list and a new selection is added in one place.
std::array<std::pair<const char*, std::string*>, 8> KivTargetOrvEmuConfig::selections() {
    // The order in which a new target takes its stored selections.
    return {{{"SelectedTarget", &SelectedTarget},
             {"SelectedEmulator", &SelectedEmulator},
             {"SelectedInterface", &SelectedInterface},
             {"SelectedCpu", &SelectedCpu},
             {"SelectedConfiguration", &SelectedConfiguration},
             {"IpAddressUI", &IpAddressUI},
             {"IpAddress", &IpAddress},
             {"IpPort", &IpPort}}};
}

void KivTargetOrvEmuConfig::storeSelections() {
    for (const auto& [property, text] : selections())
        setProperty(property, *text);
}

void KivTargetOrvEmuConfig::readSelections() {
    for (const auto& [property, text] : selections())
        getProperty(property, *text);
}

void KivTargetOrvEmuConfig::reportTraceDescription(const std::string& reason) {
    // The definition reader names the file in its syntax errors, the checker only the line.
    const bool named = !traceDefPath_.empty() && reason.rfind(traceDefPath_, 0) == 0;
    writeSystemLog(name() + ": Trace description " + (named ? reason : traceDefPath_ + ": " + reason));
}

const DefTree* KivTargetOrvEmuConfig::loadConfigTree(std::string& error) {
    // A loaded tree is kept until `forgetDefinitions()`. A failed load leaves the holder empty, so
    // the next call tries again.
    if (!configTree_)
        configTree_ = definitions().load("Config", &error);
    return configTree_.get();
}

std::int32_t KivTargetOrvEmuConfig::loadOwnDefinition(const char* kind, const DefTree& config,
                                                      std::string* report) {
    const std::string_view which = kind;
    // A kind other than "emu" and "cpu" lands in the interface definition's holder. The family and
    // the processor name must be settled before this call.
    KivDefHolder& holder = which == "emu" ? emuDef_ : which == "cpu" ? cpuDef_ : uiDef_;
    return loadProcessorDef(holder, kind, config, family_, processorName_, report);
}

void KivTargetOrvEmuConfig::loadTraceDescription(const DefTree& config) {
    std::string error;
    // A failure here does not stop the caller, as nothing is returned; it is logged, and
    // `traceDefPath_` decides whether it is also reported.
    if (loadProcessorDef(traceDef_, "trace", config, family_, processorName_, &error, &traceDefPath_) != 0)
        return;
    KIV_LOG(1, error);
    // A family without a description has no trace to speak of; one that is there but does not compile is
    // said.
    if (!traceDefPath_.empty())
        reportTraceDescription(error);
}

void KivTargetOrvEmuConfig::forgetDefinitions() {
    configTree_.reset();
    // The plain pointers and handles are cleared along with the trees they point into; one left
    // behind would refer to a released tree. The selections and the processor name stay for the
    // next connection.
    config_ = nullptr;
    family_ = emulator_ = interface_ = processor_ = referenced_ = 0;
    configurationTree_ = nullptr;
    configurationsRecord_ = configuration_ = 0;
    cpuDef_.reset();
    emuDef_.reset();
    uiDef_.reset();
    traceDef_.reset();
    configFile_.reset();
}
