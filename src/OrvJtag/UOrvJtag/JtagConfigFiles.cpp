/*
 * Moves a JTAG chain between the database and files, and supports undoing a load. An import
 * without a database is a dry run that yields a warning or error text; an import with a record
 * clears that record and fills it from the file. An export writes the name and model of each
 * device and loads the result again as a check. A snapshot and a record path taken before a load
 * let the database be put back and the same record found in it. configurationRecord finds or makes
 * the "JTAG" record and brings an older layout into it.
 */
#include "JtagConfigFiles.h"

#include "JtagPinRules.h"
#include "OrvJtag/JtagChainFile.h"
#include "platform/UserFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

namespace jtag_files {

namespace {

// What a configuration of the older layout may keep itself and its "JTAG" record keeps now.
constexpr const char* ChainKeys[] = {
    "JtagSpeed",     "JtagHeader",   "XPinFixedMask", "PinFixedMask", "XPinFixedValue", "PinFixedValue",
    "XPinReset",     "XPinPowerUp",  "PinPowerUp",    "TrstMode",     "DeviceCount",    "TotalIR",
    "JtagSpeedAuto", "PinDefaults",  "ResetTime",     "TrstTime",     "InitDelay",      "JtagInitMode",
    "JtagInitTitle", "JtagInitFile", "JtagInitCmd",   "SwdMode",      "SelectedDevice", "ExtraOptions"};
constexpr const char* DeviceKeys[] = {"Name",     "Part", "Family", "Model",       "Description",
                                      "IRLength", "IsID", "ID",     "Manufacturer"};

std::string fieldText(IOrvJtagCfg* cfg, JtagCfgRecord* record, const char* key) {
    const char* value = cfg->GetText(record, key, "", 0);
    return value ? value : "";
}

// A key missing in the source leaves the target's value alone, and a key that holds a record is
// skipped, since just texts are copied here.
void copyTexts(IOrvJtagCfg* cfg, JtagCfgRecord* from, JtagCfgRecord* to, const auto& keys) {
    for (const char* key : keys) {
        if (cfg->HasKey(from, key) && !cfg->GetRecord(from, key, 0))
            cfg->SetText(to, key, fieldText(cfg, from, key).c_str(), 0);
    }
}

// Import and the check after an export share this reader, so an exported file is held to the same
// module types and limit as an imported one.
JtagChainFile chainReader() {
    return JtagChainFile(JtagChainFile::configModuleTypes(), JtagChainFile::ConfigModuleLimit);
}

} // namespace

std::string fileFilter(Format format) {
    const char* filter = formatFilterText(format);
    return std::string(filter != nullptr ? filter : "") + AllFiles;
}

// Splits at "|" and keeps the even fields, which are the descriptions: "All files (*.*)|*.*||" has
// the fields "All files (*.*)", "*.*" and an empty one, and gives "All files (*.*)".
std::string dialogFilter(const std::string& filter) {
    std::string out;
    size_t start = 0;
    for (int field = 0; start < filter.size(); ++field) {
        size_t end = filter.find('|', start);
        if (end == std::string::npos)
            end = filter.size();
        if (field % 2 == 0 && end > start)
            out += (out.empty() ? "" : ";;") + filter.substr(start, end - start);
        start = end + 1;
    }
    return out;
}

bool isWarning(const std::string& fieldText) {
    return fieldText.starts_with("WARNING: ");
}

std::string loadQuestion(const std::string& warning) {
    return warning + "\n\n" + "Do you want to continue loading the file?" + "\n";
}

std::string importChainFile(const char* path, IOrvJtagCfg* cfg, JtagCfgRecord* record) {
    if (!path || !*path)
        return "INTERNAL ERROR: No file";
    JtagChainFile file = chainReader();
    if (const char* error = file.load(path))
        return error;
    int count = file.getDeviceCount();
    if (!cfg || !record) {
        file.getProperty("JTAGINIT");
        // A chain longer than the table would be configured in part: the user decides.
        if (file.getLeftOut() > 0)
            return "WARNING: " + file.leftOutText();
        std::string warning;
        for (int i = 0; i < count; ++i) {
            const JtagChainDevice* device = file.device(i);
            // This warning replaces a port warning found earlier, while a port warning is set only
            // when none stands yet, so the many-devices text wins in either order.
            if (device->irLength == 0)
                warning = ManyDevicesOnDap;
            else if (device->type.find(':') != std::string::npos && warning.empty())
                warning = PortInDap;
        }
        return warning;
    }
    // From here on the record is changed in place: a failure to add a device returns with the old
    // keys gone and the earlier devices added, so undoing is up to the caller.
    cfg->RemoveKey(record, "*", -1);
    std::string title = file.getProperty("TITLE");
    if (!title.empty())
        cfg->SetText(record, "Title", title.c_str(), 0);
    long totalIr = 0;
    int selected = -1;
    for (int i = 0; i < count; ++i) {
        const JtagChainDevice* device = file.device(i);
        JtagCfgRecord* added = cfg->AddRecord(record, "Device", -1);
        if (!added)
            return "Cannot add new devices to the JTAG chain.";
        cfg->SetText(added, "Name", device->name.c_str(), 0);
        cfg->SetText(added, "Model", device->type.c_str(), 0);
        cfg->SetLong(added, "IRLength", device->irLength, 0);
        totalIr += device->irLength;
        // The first device whose type begins with neither BYPASS nor ETB is selected: for the
        // types BYPASS, ETB11, ARM9 that is index 2. With no such device -1 is stored.
        if (selected < 0 && strncasecmp(device->type.c_str(), "BYPASS", 6) != 0 &&
            strncasecmp(device->type.c_str(), "ETB", 3) != 0)
            selected = i;
    }
    cfg->SetLong(record, "DeviceCount", count, 0);
    cfg->SetLong(record, "TotalIR", totalIr, 0);
    cfg->SetLong(record, "SelectedDevice", selected, 0);
    return "";
}

std::string exportChainFile(const char* path, IOrvJtagCfg* cfg, JtagCfgRecord* record) {
    if (!path || !*path || !cfg)
        return "INTERNAL ERROR: No file or no database";
    if (!record)
        return "INTERNAL ERROR: No configuration in database";
    // Counted before the file is opened for writing, so an empty chain does not truncate an
    // existing file.
    int count = cfg->CountKeys(record, "Device");
    if (count == 0)
        return "No JTAG devices defined";
    // Never in place of a folder, a FIFO or a device; through a link, where it leads.
    FILE* out = platform::openFileStream(path, "w");
    if (!out)
        return "Cannot create JTAG Configuration File";
    std::fprintf(out, "; File %s\n", path);
    std::fprintf(out, "\n");
    for (int i = 0; i < count; ++i) {
        JtagCfgRecord* device = cfg->GetRecord(record, "Device", i);
        std::fprintf(out, "\"%s\" \"%s\"\n", fieldText(cfg, device, "Name").c_str(),
                     fieldText(cfg, device, "Model").c_str());
    }
    std::fprintf(out, "\n");
    std::fprintf(out, "; End of %s file\n", path);
    // A full disk shows only when the buffered text is written out.
    bool written = std::ferror(out) == 0;
    // fclose stands first in the condition so that the stream is closed even after a failed write;
    // the error flag had to be read before, while the stream still existed.
    if (std::fclose(out) != 0 || !written)
        return "Cannot create file";
    JtagChainFile check = chainReader();
    const char* error = check.load(path);
    return error ? error : "";
}

namespace {

// The n-th key of the record that holds a record; texts may come back in another place, records keep
// their order.
JtagCfgRecord* nthRecord(IOrvJtagCfg* cfg, JtagCfgRecord* record, int n) {
    int keys = cfg->CountKeys(record, "*");
    for (int i = 0; i < keys; ++i) {
        JtagCfgRecord* sub = cfg->GetRecord(record, "*", i);
        if (sub && n-- == 0)
            return sub;
    }
    return nullptr;
}

} // namespace

// Climbs from the record to the root and counts, at each level, the record siblings in front. The
// second record under the root's first one gives {0, 1}. A null record, the root itself and a
// record whose line of parents breaks off all give an empty path, which recordAtPath resolves to
// the root.
std::vector<int> recordPath(IOrvJtagCfg* cfg, JtagCfgRecord* record) {
    std::vector<int> path;
    for (JtagCfgRecord* r = record; r && r != cfg->GetRoot();) {
        JtagCfgRecord* parent = cfg->GetParent(r);
        if (!parent)
            return {};
        int n = 0;
        JtagCfgRecord* sub;
        while ((sub = nthRecord(cfg, parent, n)) && sub != r)
            ++n;
        if (!sub)
            return {};
        path.insert(path.begin(), n);
        r = parent;
    }
    return path;
}

JtagCfgRecord* recordAtPath(IOrvJtagCfg* cfg, const std::vector<int>& path) {
    JtagCfgRecord* r = cfg->GetRoot();
    for (int n : path) {
        if (!r)
            return nullptr;
        r = nthRecord(cfg, r, n);
    }
    return r;
}

DatabaseSnapshot::DatabaseSnapshot(IOrvJtagCfg* database) : cfg(database) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "uorvjtag-XXXXXX").string();
    // The folder is the user's alone: the copy holds the user's whole database.
    if (!cfg || error || !::mkdtemp(pattern.data()))
        return;
    // Set only once mkdtemp has made the folder and filled in the X's of the pattern, so the
    // destructor never removes a folder this object did not make.
    folder = pattern;
    file = folder + "/database.def";
    ok = cfg->Save(file.c_str(), cfg->GetRoot()) == nullptr;
}

DatabaseSnapshot::~DatabaseSnapshot() {
    if (folder.empty())
        return;
    // Given an error code, remove_all reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

bool DatabaseSnapshot::restore() {
    return ok && cfg->Load(file.c_str(), nullptr) == nullptr;
}

JtagCfgRecord* configurationRecord(IOrvJtagCfg* cfg, const char* title) {
    const char* wanted = title && *title ? title : nullptr;
    JtagCfgRecord* configuration = cfg->FindConfiguration(wanted);
    if (!configuration)
        configuration = cfg->NewConfiguration(-1, nullptr, wanted);
    if (!configuration)
        return nullptr;
    JtagCfgRecord* record = cfg->GetRecord(configuration, "JTAG", 0);
    if (!record)
        record = cfg->AddRecord(configuration, "JTAG", -1);
    // A "JtagHeader" key in the configuration marks the older layout. It is among the keys removed
    // at the end, so a later call returns here and moves nothing again.
    if (!record || !cfg->HasKey(configuration, "JtagHeader"))
        return record;
    // The older layout: the chain's keys and devices lie in the configuration itself.
    copyTexts(cfg, configuration, record, ChainKeys);
    int devices = cfg->CountKeys(configuration, "Device");
    // The record's own devices give way only when the configuration has some to put in their
    // place.
    if (devices > 0)
        cfg->RemoveKey(record, "Device", -1);
    for (int i = 0; i < devices; ++i) {
        JtagCfgRecord* from = cfg->GetRecord(configuration, "Device", i);
        JtagCfgRecord* to = from ? cfg->AddRecord(record, "Device", -1) : nullptr;
        if (to)
            copyTexts(cfg, from, to, DeviceKeys);
    }
    // Removed after the copying above, which still reads these keys and devices.
    for (const char* key : ChainKeys)
        cfg->RemoveKey(configuration, key, -1);
    cfg->RemoveKey(configuration, "Device", -1);
    return record;
}

} // namespace jtag_files
