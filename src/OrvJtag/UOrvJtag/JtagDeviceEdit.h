#pragma once
// What the device properties dialog does to one "Device" record of a chain, without the window: the
// values it shows, the Bypass rules, the choice of a known model and the checks before writing.

#include "interfaces/IOrvJtagCfg.h"

#include <functional>
#include <string>
#include <vector>

struct JtagDeviceValues {
    std::string name, description, irLength, id, manufacturer, part, model, family;
    bool bypass = false;
};

class JtagDeviceEdit {
public:
    static constexpr const char* ErrorCaption = "Device Edit Error";
    static constexpr const char* NeedIrLength = "Positive IR Length required.";
    static constexpr const char* ReservedName = "The name BYPASS is reserved for unknown devices.\nUse a "
                                                "unique name for the device you do not want to "
                                                "bypass.";
    static constexpr const char* NeedUniqueName = "Unique device name required.";
    static constexpr const char* CannotAdd = "Cannot add new devices to the JTAG chain.";
    static constexpr const char* BrowseTitle = "Select the Processor Model";

    // Which controls the dialog enables.
    struct Enabled {
        bool part = true, model = true, family = true, irLength = true, browse = true;
    };

    // Reads the record's texts; without a database or a device record everything stays empty.
    void setRecords(IOrvJtagCfg* database, JtagCfgRecord* chain, JtagCfgRecord* device);
    JtagCfgRecord* deviceRecord() const { return device; }
    IOrvJtagCfg* database() const { return cfg; }

    JtagDeviceValues values;
    Enabled enabled;
    // The names of the "Family" records under the database's "Devices" record, and the one shown.
    std::vector<std::string> families;
    int familyIndex() const;

    // Runs on every click of the check box (and once when the dialog opens).
    void setBypass(bool on);
    // A family chosen in the list: the IR length text becomes a clean number, or "0".
    void familyChosen(const std::string& family);
    // The record under "Devices" to browse, and what choosing a known model does. proposeName gives
    // the devices page's name for a copy of the family (empty when it has none).
    JtagCfgRecord* browseParent() const;
    void modelChosen(JtagCfgRecord* model, const std::function<std::string(const std::string&)>& proposeName);
    // Null when the values may be written, else the message that keeps the dialog open.
    const char* check() const;
    // Checks and writes the keys; returns the message when it refused.
    const char* accept();

    bool isNameUnique(const std::string& name, JtagCfgRecord* self) const;

private:
    IOrvJtagCfg* cfg = nullptr;
    JtagCfgRecord* chain = nullptr;
    JtagCfgRecord* device = nullptr;
    std::string savedName, savedModel, savedFamily;

    std::string text(JtagCfgRecord* record, const char* key) const;
};
