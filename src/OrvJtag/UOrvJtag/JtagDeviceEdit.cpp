/*
 * Holds an editable copy of one device record and the rules between its values. setRecords fills
 * the values and the family list, the methods for the user's actions adjust the values and the
 * enabled flags, and accept checks the values and writes them to the record. Until then the
 * database is only read, so abandoning the edit needs no undo. The saved name, model and family
 * carry the state from before a switch to Bypass.
 */
#include "JtagDeviceEdit.h"

#include "JtagDeviceNaming.h"

#include <strings.h>

namespace {

bool isBypassName(const std::string& name) {
    return strcasecmp(name.c_str(), "BYPASS") == 0;
}

} // namespace

std::string JtagDeviceEdit::text(JtagCfgRecord* record, const char* key) const {
    const char* value = cfg->GetText(record, key, "", 0);
    return value ? value : "";
}

void JtagDeviceEdit::setRecords(IOrvJtagCfg* database, JtagCfgRecord* chainRecord,
                                JtagCfgRecord* deviceRecord) {
    cfg = database;
    chain = chainRecord;
    device = deviceRecord;
    values = {};
    families.clear();
    if (!cfg || !device)
        return;
    values.name = text(device, "Name");
    values.description = text(device, "Description");
    values.irLength = text(device, "IRLength");
    values.id = text(device, "ID");
    values.manufacturer = text(device, "Manufacturer");
    values.part = text(device, "Part");
    values.model = text(device, "Model");
    values.family = text(device, "Family");
    // No key tells of Bypass: a record without a model counts as bypassed.
    values.bypass = values.model.empty();
    // Must be set before setBypass runs below, which in the off case copies these back over the
    // values.
    savedName = values.name;
    savedModel = values.model;
    savedFamily = values.family;
    JtagCfgRecord* devices = cfg->GetRecord(cfg->GetRoot(), "Devices", 0);
    int n = devices ? cfg->CountKeys(devices, "Family") : 0;
    for (int i = 0; i < n; ++i) {
        JtagCfgRecord* family = cfg->GetRecord(devices, "Family", i);
        if (!family)
            break;
        families.push_back(text(family, "Name"));
    }
    setBypass(values.bypass);
}

int JtagDeviceEdit::familyIndex() const {
    for (size_t i = 0; i < families.size(); ++i)
        if (families[i] == values.family)
            return static_cast<int>(i);
    return -1;
}

// Switching on remembers name, model and family; switching off puts them back, so a filled-in
// "BYPASS" gives way to the name from before.
void JtagDeviceEdit::setBypass(bool on) {
    values.bypass = on;
    if (on) {
        savedName = values.name;
        savedModel = values.model;
        savedFamily = values.family;
        if (values.name.empty())
            values.name = "BYPASS";
        enabled.part = enabled.model = enabled.family = false;
        enabled.irLength = true;
    } else {
        values.name = savedName;
        values.model = savedModel;
        values.family = savedFamily;
        enabled.part = enabled.model = enabled.family = true;
        // A valid length is locked here; the field opens when the user still has to supply one.
        enabled.irLength = !isValidIrLength(values.irLength);
    }
    enabled.browse = true;
}

void JtagDeviceEdit::familyChosen(const std::string& family) {
    values.family = family;
    // " 007" becomes "7", "12x" becomes "12", and an empty or negative text becomes "0", which
    // check then refuses.
    values.irLength = isValidIrLength(values.irLength) ? std::to_string(irLengthValue(values.irLength)) : "0";
}

JtagCfgRecord* JtagDeviceEdit::browseParent() const {
    return cfg ? cfg->GetRecord(cfg->GetRoot(), "Devices", 0) : nullptr;
}

void JtagDeviceEdit::modelChosen(JtagCfgRecord* model,
                                 const std::function<std::string(const std::string&)>& proposeName) {
    if (!cfg || !model)
        return;
    // A model without a part leaves the part already entered.
    std::string part = text(model, "Part");
    if (!part.empty())
        values.part = part;
    values.model = text(model, "Model");
    values.family = text(model, "Family");
    values.irLength = text(model, "IRLength");
    values.bypass = false;
    enabled.part = enabled.model = enabled.family = true;
    enabled.irLength = !isValidIrLength(values.irLength);
    // A name the user chose is kept; just the placeholder BYPASS is replaced, and only when the
    // family yields a proposal.
    if (proposeName && isBypassName(values.name) && !values.family.empty()) {
        std::string proposal = proposeName(values.family);
        if (!proposal.empty())
            values.name = proposal;
    }
}

// Compares without regard to case and skips self, so a device does not clash with its own stored
// name. BYPASS may occur many times in a chain, and without a chain there is nothing to clash
// with.
bool JtagDeviceEdit::isNameUnique(const std::string& name, JtagCfgRecord* self) const {
    if (name.empty())
        return false;
    if (isBypassName(name))
        return true;
    if (!cfg || !chain)
        return true;
    int n = cfg->CountKeys(chain, "Device");
    for (int i = 0; i < n; ++i) {
        JtagCfgRecord* other = cfg->GetRecord(chain, "Device", i);
        if (other && other != self && strcasecmp(text(other, "Name").c_str(), name.c_str()) == 0)
            return false;
    }
    return true;
}

const char* JtagDeviceEdit::check() const {
    if (!isValidIrLength(values.irLength))
        return NeedIrLength;
    // Needed as a test of its own, because isNameUnique accepts BYPASS for every device.
    if (!values.bypass && isBypassName(values.name))
        return ReservedName;
    if (values.name.empty() || !isNameUnique(values.name, device))
        return NeedUniqueName;
    return nullptr;
}

// Nothing is written unless all checks pass. Null also comes back when there is no record to write
// to.
const char* JtagDeviceEdit::accept() {
    if (const char* message = check())
        return message;
    if (!cfg || !device)
        return nullptr;
    const std::pair<const char*, const std::string*> keys[] = {{"Name", &values.name},
                                                               {"Description", &values.description},
                                                               {"IRLength", &values.irLength},
                                                               {"ID", &values.id},
                                                               {"Manufacturer", &values.manufacturer},
                                                               {"Part", &values.part},
                                                               {"Model", &values.model},
                                                               {"Family", &values.family}};
    for (const auto& [key, value] : keys)
        cfg->SetText(device, key, value->c_str(), 0);
    return nullptr;
}
