/*
 * Keeps a tree of configuration records read from definition files and gives typed access to its
 * keys. LoadDatabases empties the root and refills it from the databases and the predefined
 * configurations; each definition file passes through Load, which compiles the text and appends
 * the result to a record. Values are held as text, so the number methods convert on the way in and
 * out. Clearing the root destroys the records below it, so record and text pointers fetched before
 * a load into the root must be fetched again.
 */
#include "OrvJtagCfg.h"

#include "IniConfigFile.h"
#include "core/DefComp.h"
#include "core/PathFunctions.h"
#include "core/TxtScan.h"
#include "interfaces/IOrvAPIBase.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>

namespace {

IOrvAPIBase*& moduleRecord() {
    static IOrvAPIBase* record = nullptr;
    return record;
}

bool isNamed(const char* name, const char* expected) {
    return name && strcasecmp(name, expected) == 0;
}

void copyField(char* buffer, const std::string& text) {
    if (buffer)
        std::snprintf(buffer, ORV_TEXT_BUFFER_SIZE, "%s", text.c_str());
}

bool isFile(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file counts as a file, while a folder or
    // a FIFO does not.
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// One database: the name of its record under the root and the two files that fill it, the maker's
// before the user's.
struct DatabasePair {
    const char* name;
    const char* maker;
    const char* user;
};

constexpr DatabasePair DATABASES[] = {{"JEDEC", "OrvaneJEDEC.def", "OrvaneUserJEDEC.def"},
                                      {"Parts", "OrvaneParts.def", "OrvaneUserParts.def"},
                                      {"Devices", "OrvaneDevices.def", "OrvaneUserDevices.def"}};

} // namespace

void OrvJtagCfg::setModuleRecord(IOrvAPIBase* record) {
    moduleRecord() = record;
}

OrvJtagCfg::OrvJtagCfg() {
    setInterface(IORV_JTAG_CFG_NAME, IORV_JTAG_CFG_VERSION);
    setName("OrvJtagCfg");
    setVersion(105);
    // The folder is read only once, so setModuleRecord has to run before the object is made.
    // Without a record or a path, rootDir_ stays empty until "RootDir" is set.
    const char* path = moduleRecord() ? moduleRecord()->PathGet() : nullptr;
    if (path)
        rootDir_ = directoryPart(path);
}

// ---- the common slots

int OrvJtagCfg::ParamGetName(int index, char* buffer) {
    if (index != 0)
        return 0;
    copyField(buffer, "RootDir");
    return 1;
}

int OrvJtagCfg::ParamGetValue(const char* name, char* buffer) {
    if (!isNamed(name, "RootDir"))
        return 0;
    copyField(buffer, rootDir_);
    return 1;
}

int OrvJtagCfg::ParamSet(const char* name, const char* value) {
    if (!isNamed(name, "RootDir") || !value)
        return 0;
    // An empty folder stays empty (names then stand as they are) rather than becoming the file system's root.
    rootDir_ = value;
    // File names are joined to this text, so "/opt/defs" is kept as "/opt/defs/".
    if (!rootDir_.empty() && !isPathSeparator(rootDir_.back()))
        rootDir_ += '/';
    return 1;
}

int OrvJtagCfg::LinkAttach(const char* linkName, void*) {
    if (!isNamed(linkName, "ShMem"))
        return -1;
    root_.keys.clear();
    return 1;
}

// ---- records and keys

int OrvJtagCfg::CountKeys(JtagCfgRecord* record, const char* pattern) {
    return record ? record->count(pattern) : 0;
}

JtagCfgRecord* OrvJtagCfg::GetRecord(JtagCfgRecord* record, const char* pattern, int n) {
    return jtagCfgSubRecord(record, pattern, n);
}

int OrvJtagCfg::HasKey(JtagCfgRecord* record, const char* pattern) {
    return record && record->find(pattern, 0) ? 1 : 0;
}

int OrvJtagCfg::GetNumber(JtagCfgRecord* record, const char* pattern, int defaultValue, int n) {
    // The long is narrowed to int, so only values within the range of int come through unchanged.
    return int(GetLong(record, pattern, defaultValue, n));
}

long OrvJtagCfg::GetLong(JtagCfgRecord* record, const char* pattern, long defaultValue, int n) {
    JtagCfgRecord::Key* key = record ? record->find(pattern, n) : nullptr;
    long value = 0;
    // The default stands in for a missing key, for a key that holds a record and for text that
    // does not read as a number.
    return key && !key->record && jtagCfgNumber(key->text, value) ? value : defaultValue;
}

const char* OrvJtagCfg::GetText(JtagCfgRecord* record, const char* pattern, const char* defaultText, int n) {
    JtagCfgRecord::Key* key = record ? record->find(pattern, n) : nullptr;
    if (!key)
        return defaultText;
    // A key that holds a record gives empty text rather than the default, which is kept for a
    // missing key. The pointer leads into the key's own text and is valid only until that key is
    // changed or removed.
    return key->record ? "" : key->text.c_str();
}

int OrvJtagCfg::SetHex(JtagCfgRecord* record, const char* name, unsigned long value, int n) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return SetText(record, name, text, n);
}

int OrvJtagCfg::SetLong(JtagCfgRecord* record, const char* name, long value, int n) {
    // The longest 64-bit value takes a sign, 19 digits and the closing zero, 21 bytes in all;
    // SetHex needs at most 19.
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return SetText(record, name, text, n);
}

int OrvJtagCfg::SetText(JtagCfgRecord* record, const char* name, const char* text, int n) {
    return record && record->setText(name, text, n) ? 1 : 0;
}

JtagCfgRecord* OrvJtagCfg::AddRecord(JtagCfgRecord* record, const char* name, int n) {
    return record ? record->addRecord(name, n) : nullptr;
}

int OrvJtagCfg::RemoveKey(JtagCfgRecord* record, const char* pattern, int n) {
    return record && record->removeKey(pattern, n) ? 1 : 0;
}

int OrvJtagCfg::RemoveRecord(JtagCfgRecord* record) {
    if (!record)
        return 0;
    // The root has no key that owns it, so it can only be emptied, not removed.
    if (!record->parent) {
        record->keys.clear();
        return 1;
    }
    auto& siblings = record->parent->keys;
    for (auto key = siblings.begin(); key != siblings.end(); ++key) {
        // The match is by address, as several keys may share a name. Erasing the key destroys the
        // record with all below it, so the caller's pointer is dead afterwards.
        if (key->record.get() == record) {
            siblings.erase(key);
            return 1;
        }
    }
    return 0;
}

// ---- files

std::string OrvJtagCfg::inRoot(const char* file) const {
    return platform::toHostPath(joinPath(rootDir_.c_str(), file));
}

bool OrvJtagCfg::existsInRoot(const char* file) const {
    return isFile(inRoot(file));
}

const char* OrvJtagCfg::Load(const char* file, JtagCfgRecord* record) {
    // Without a name there is nothing to load, which counts as success and leaves the tree as it
    // was.
    if (!file)
        return nullptr;
    // Only a file: a FIFO would hold the JTAG layer until something wrote to it.
    std::ifstream in;
    if (!platform::openFileForReading(in, inRoot(file), std::ios::binary))
        return "Cannot open file to load";
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    TxtScan scan(text.c_str(), int32_t(text.size()));
    DefComp compiled;
    if (const char* error = compiled.Compile(&scan)) {
        // The text is copied into the object, so the returned pointer does not depend on
        // `compiled`, which ends with this call. It holds until the next error replaces it.
        lastError_ = error;
        return lastError_.c_str();
    }
    // The root is emptied only once the file has compiled, so a faulty file leaves the loaded tree
    // as it was. A record given by the caller is never emptied: the new keys join those it has.
    if (!record) {
        record = &root_;
        root_.keys.clear();
    }
    record->appendCompiled(compiled, compiled.getRoot());
    return nullptr;
}

const char* OrvJtagCfg::Save(const char* file, JtagCfgRecord* record) {
    if (!file)
        return "Database record update is not implemented - please save to new file.";
    std::string text = "// Configuration file " + std::string(file) + "\n\n";
    (record ? record : &root_)->writeDefinition(text, 0);
    text += "\n// End of " + std::string(file) + " file\n";
    // Written whole where a link leads, and never in place of a folder, a FIFO or a device.
    return platform::replaceFileContent(inRoot(file), text) ? nullptr : "Cannot create file to save";
}

// ---- the databases

JtagCfgRecord* OrvJtagCfg::rootRecord(const char* name) {
    // An existing record is used again, so that all files of one database gather in a single
    // record.
    if (JtagCfgRecord* record = jtagCfgSubRecord(&root_, name, 0))
        return record;
    return root_.addRecord(name, -1);
}

const char* OrvJtagCfg::loadPair(const char* name, const char* maker, const char* user, bool always) {
    const bool hasMaker = existsInRoot(maker);
    const bool hasUser = existsInRoot(user);
    // When neither file exists, no empty record is left behind. A missing file is not an error
    // here, only one that cannot be opened or compiled.
    if (!always && !hasMaker && !hasUser)
        return nullptr;
    JtagCfgRecord* record = rootRecord(name);
    if (hasMaker) {
        if (const char* error = Load(maker, record))
            return error;
    }
    // The user file comes second and goes into the same record; it is not reached if the maker's
    // file fails.
    return hasUser ? Load(user, record) : nullptr;
}

const char* OrvJtagCfg::loadDatabases(const char* databases) {
    // A leading '@' names a list of files: "@my.ini" opens my.ini in the root folder, or in the
    // program's folder when no root folder is set.
    if (databases && databases[0] == '@') {
        const std::string folder = rootDir_.empty() ? platform::programFolder() + "/" : rootDir_;
        IniConfigFile list;
        if (list.Open(platform::toHostPath(joinPath(folder.c_str(), databases + 1)).c_str(), 1)) {
            for (const char* name : {"JEDEC", "Parts", "Devices", "UserData"}) {
                bool listed = false;
                bool missing = false;
                if (list.SelectSection(("DB_" + std::string(name)).c_str())) {
                    // Section "DB_Parts" lists its files as File_1, File_2 and so on without a
                    // gap: with File_1 and File_3 only the first is loaded.
                    for (unsigned number = 1;; ++number) {
                        char value[512];
                        if (!list.GetString(("File_" + std::to_string(number)).c_str(), value, sizeof value))
                            break;
                        listed = true;
                        const std::string path = platform::toHostPath(joinPath(folder.c_str(), value));
                        if (!isFile(path)) {
                            // An absent file ends the section, but those loaded before it stay,
                            // and the standard pair is then added to the same record.
                            missing = true;
                            break;
                        }
                        // Load joins a name to the root folder itself.
                        if (const char* error =
                                Load(rootDir_.empty() ? path.c_str() : value, rootRecord(name)))
                            return error;
                    }
                }
                for (const DatabasePair& pair : DATABASES) {
                    // The standard pair steps in for a section that is absent, lists nothing or
                    // names an absent file. "UserData" has no pair, so nothing replaces it.
                    if (std::string(pair.name) == name && (!listed || missing)) {
                        if (const char* error = loadPair(pair.name, pair.maker, pair.user, false))
                            return error;
                    }
                }
            }
            return nullptr;
        }
        // The list could not be opened, so the standard pairs are loaded as if no name had been
        // given; the '@' name must not reach the "UserData" step below.
        databases = nullptr;
    }
    for (const DatabasePair& pair : DATABASES) {
        if (const char* error = loadPair(pair.name, pair.maker, pair.user, false))
            return error;
    }
    // A name without '@' is one more definition file, loaded after the standard pairs; if it does
    // not exist, it is passed over silently.
    if (databases && *databases && existsInRoot(databases)) {
        if (const char* error = Load(databases, root_.addRecord("UserData", -1)))
            return error;
    }
    return nullptr;
}

const char* OrvJtagCfg::LoadDatabases(const char* databases) {
    root_.keys.clear();
    const char* error = loadDatabases(databases);
    // Predefined configurations lie in the root folder, whatever the working folder is.
    const std::pair<const char*, const char*> predefined[] = {
        {"OrvaneConfigs.def", "Orvane pre-defined configurations"},
        {"OrvaneUserConfigs.def", "User pre-defined configurations"}};
    for (const auto& [file, title] : predefined) {
        // An earlier error turns the remaining rounds into no-ops, so the first error is the one
        // reported.
        if (error || !existsInRoot(file))
            continue;
        // rootRecord would hand the second file the record of the first, so each file asks for a
        // record of its own, with its own title.
        JtagCfgRecord* record = root_.addRecord("Configurations", -1);
        record->setText("Title", title, 0);
        error = Load(file, record);
    }
    if (error) {
        // A failure at any point leaves an empty tree rather than one that is half filled.
        root_.keys.clear();
        // A compile error already points into lastError_ and needs no copy; other texts are
        // copied, so the caller gets the object's own text either way.
        if (error != lastError_.c_str())
            lastError_ = error;
        return lastError_.c_str();
    }
    return nullptr;
}

const char* OrvJtagCfg::DumpDatabase(const char* file) {
    // Without a name the whole tree goes to a fixed file; with a name only "UserData" is written.
    // If that record does not exist, no file is made and the call still returns null, the value
    // for success.
    if (!file)
        return Save("OrvaneDump.def", &root_);
    JtagCfgRecord* userData = jtagCfgSubRecord(&root_, "UserData", 0);
    return userData ? Save(file, userData) : nullptr;
}
