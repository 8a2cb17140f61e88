#pragma once
// Loading and saving a JTAG configuration as a target definition file (.td), a chain file (.cfg) or an
// emulation parameter file (.par): the steps that need no window.

#include "interfaces/IOrvJtagCfg.h"

#include <string>
#include <vector>

namespace jtag_files {

enum Format { TargetDefinition = 0, ChainFile = 1, ParameterFile = 2 };

constexpr const char* AllFiles = "All files (*.*)|*.*||";
constexpr const char* LoadTitle = "Loading Configuration File ...";
constexpr const char* SaveTitle = "Saving Configuration File ...";
constexpr const char* NoDatabaseLoad = "Cannot load (no database)";
constexpr const char* NoDatabaseSave = "Cannot save (no database)";
constexpr const char* LoadWarningCaption = "Configuration Loading Warning";
constexpr const char* LoadErrorCaption = "Configuration Loading Error";
constexpr const char* SaveWarningCaption = "Configuration Saving Warning";
constexpr const char* SaveErrorCaption = "Configuration Saving Error";
constexpr const char* SavedCaption = "Configuration Saved";
constexpr const char* NothingToSave = "There are no user configurations to save - no file was written.";
constexpr const char* ParImport = "Emulation Parameter File import is not implemented yet.";
constexpr const char* ParExport = "Emulation Parameter File export is not implemented yet.";
constexpr const char* SaveWarning = "All settings may only be saved in Target Configuration File.\n"
                                    "Saving in different format may require adjusting some of settings in\n"
                                    "the debugger of debugger driver.\n"
                                    "\n"
                                    "\n"
                                    "Do you want to continue saving the file?"
                                    "\n";
constexpr const char* ManyDevicesOnDap =
    "WARNING: Configuration with many devices on single DAP is not fully supported yet.";
constexpr const char* PortInDap = "WARNING: Port specification in DAP devices is not fully supported yet.";

// A format's filter for the file dialogs, followed by "All files".
std::string fileFilter(Format format);
// The same filter as the file dialog of this window layer takes it: the descriptions, ";;" between.
std::string dialogFilter(const std::string& filter);

// A first step's text that asks the user instead of stopping.
bool isWarning(const std::string& text);
std::string loadQuestion(const std::string& warning);

// Reads a chain file. Without a database it only checks, returning a warning or an error; with one it
// replaces the record's keys by the file's title and devices. Empty when all went well.
std::string importChainFile(const char* path, IOrvJtagCfg* cfg, JtagCfgRecord* record);
// Writes the record's devices as a chain file and reads it back; the reader's error when it refuses it.
std::string exportChainFile(const char* path, IOrvJtagCfg* cfg, JtagCfgRecord* record);

// Where a record sits in the database: its place among its parent's records, from the root down. Used to
// find the same record again after the database was read back from a copy of itself.
std::vector<int> recordPath(IOrvJtagCfg* cfg, JtagCfgRecord* record);
JtagCfgRecord* recordAtPath(IOrvJtagCfg* cfg, const std::vector<int>& path);

// The whole database kept aside in a private file while a load is asked about, so that a refused or
// failed load leaves it as it was.
class DatabaseSnapshot {
public:
    explicit DatabaseSnapshot(IOrvJtagCfg* cfg);
    ~DatabaseSnapshot();
    DatabaseSnapshot(const DatabaseSnapshot&) = delete;
    DatabaseSnapshot& operator=(const DatabaseSnapshot&) = delete;
    bool taken() const { return ok; }
    // Puts the database back as it was; false when it could not be read back.
    bool restore();

private:
    IOrvJtagCfg* cfg;
    std::string folder;
    std::string file;
    bool ok = false;
};

// After a target definition file was loaded: the "JTAG" record of the configuration of that title (the
// first one without a title), made when missing. A configuration that kept the chain's keys itself has
// them moved into its "JTAG" record.
JtagCfgRecord* configurationRecord(IOrvJtagCfg* cfg, const char* title);

} // namespace jtag_files
