/*
 * Turns the "Device" records of a JTAG configuration into the boxes and status texts of the
 * devices page, and edits those records when a device is duplicated. Nothing is kept between
 * calls: the functions read the database anew each time. A device's index among the records is
 * also the position of its box, which ties the selection, the copy's index and the missing IR
 * lengths together. The count returned by fillChain is the one countStatus expects.
 */
#include "JtagDevicesRules.h"

#include "BoxListModel.h"
#include "JtagDeviceNaming.h"

#include <cstdio>

namespace jtag_devices {

namespace {

// A null from the database becomes an empty text, because a std::string must not be built from a
// null pointer.
std::string ruleText(IOrvJtagCfg* cfg, JtagCfgRecord* record, const char* key) {
    const char* value = cfg->GetText(record, key, "", 0);
    return value ? value : "";
}

} // namespace

// Empty fields still take up their line, so the rows of neighbouring boxes stay level. The ID line
// is the exception: it appears only when "IsID" is set.
std::string deviceBoxText(IOrvJtagCfg* cfg, JtagCfgRecord* device) {
    std::string name = ruleText(cfg, device, "Name");
    std::string part = ruleText(cfg, device, "Part");
    std::string lines = (name.empty() ? "BYPASS" : name) + "\n";
    lines += (part.empty() ? ruleText(cfg, device, "Family") : part) + "\n";
    lines += ruleText(cfg, device, "Model") + "\n";
    lines += ruleText(cfg, device, "Description") + "\n";
    lines +=
        cfg->GetNumber(device, "IRLength", 0, 0) >= 1 ? "IR=" + ruleText(cfg, device, "IRLength") : "IR=?";
    if (cfg->GetNumber(device, "IsID", 0, 0) != 0)
        lines += "\nID=" + ruleText(cfg, device, "ID");
    lines += "\n" + ruleText(cfg, device, "Manufacturer");
    return lines;
}

std::string swdBoxText(uint32_t identity) {
    // The mask drops the top four bits and bits 12 to 19, so variants of one part compare equal:
    // 0x2BA01477 masks to 0x0BA00477 and is shown as Cortex-M3.
    const char* model = (identity & 0x0FF00FFF) == 0x0BA00477   ? "Cortex-M3\n"
                        : (identity & 0x0FF00FFF) == 0x0BB00477 ? "Cortex-M0\n"
                                                                : "Cortex-M?\n";
    char id[16] = "???";
    if (identity != 0)
        std::snprintf(id, sizeof id, "0x%08X", identity);
    return std::string("Cortex\n") + "\n" + model + "\n" + "ID=" + id;
}

// The model is emptied before the checks, so a page without a configuration shows no stale boxes.
// SWD mode shows one box and leaves the chain's records alone.
int fillChain(BoxListModel& model, IOrvJtagCfg* cfg, JtagCfgRecord* record, bool swd, uint32_t identity) {
    model.RemoveAll();
    if (!cfg || !record)
        return 0;
    if (swd) {
        model.InsertBox(-1, swdBoxText(identity), "");
        model.SetLabel(0, "SWD");
        model.SetLabel(-1, BoxListModel::NoLeadOut);
        return 1;
    }
    int count = cfg->CountKeys(record, "Device");
    for (int i = 0; i < count; ++i)
        model.InsertBox(-1, deviceBoxText(cfg, cfg->GetRecord(record, "Device", i)), "");
    model.SetLabel(0, "TDI");
    model.SetLabel(-1, "TDO");
    // The selection comes after the boxes are in, since it refers to one of them; without a stored
    // value the first is chosen.
    model.Select(static_cast<int>(cfg->GetLong(record, "SelectedDevice", 0, 0)));
    return count;
}

std::string countStatus(IOrvJtagCfg* cfg, JtagCfgRecord* record, bool swd, int deviceCount) {
    // Tested before the configuration, so SWD mode has its text even without a record.
    if (swd)
        return "SWD Mode - Only one device.";
    if (!cfg || !record)
        return {};
    if (deviceCount == 0)
        return "No device in the JTAG chain.";
    if (deviceCount == 1)
        return "Single device in the JTAG chain.";
    char line[256];
    std::snprintf(line, sizeof line, "%d devices in the JTAG chain. Total IR length: %s bits.", deviceCount,
                  ruleText(cfg, record, "TotalIR").c_str());
    return line;
}

// With clock "10 MHz", both speeds equal and status "Clock 5 - FAILED, 2 devices", the old prefix
// is cut after its comma and the result is "Clock 10 - OK, 2 devices". An old prefix without a
// comma is dropped whole, and a status that does not begin with "Clock" is kept whole.
std::string clockStatus(const std::string& clockText, int testedSpeed, int jtagSpeed,
                        const std::string& status) {
    std::string prefix = "Clock " + clockText.substr(0, clockText.find(' '));
    prefix += testedSpeed == jtagSpeed ? " - OK" : testedSpeed == -1 ? " - FAILED" : " - NOT TESTED";
    std::string old = status;
    if (old.rfind("Clock", 0) == 0) {
        size_t comma = old.find(',');
        if (comma == std::string::npos) {
            old.clear();
        } else {
            size_t rest = old.find_first_not_of(' ', comma + 1);
            old = rest == std::string::npos ? "" : old.substr(rest);
        }
    }
    return old.empty() ? prefix : prefix + ", " + old;
}

const char* swdRefusal(bool swdAllowed, bool hasJtag, int headerIndex, int jtagSpeed) {
    if (!swdAllowed)
        return SwdNotAllowed;
    if (!hasJtag)
        return nullptr;
    int tag = probeHeaderTag(headerIndex);
    // These two probe tags can run SWD, but not with speed 0, which stands for the adaptive clock.
    if (tag == 6 || tag == 5)
        return jtagSpeed == 0 ? SwdAdaptive : nullptr;
    return SwdProbe;
}

std::vector<std::string> deviceNames(IOrvJtagCfg* cfg, JtagCfgRecord* record, int except) {
    std::vector<std::string> names;
    int count = cfg->CountKeys(record, "Device");
    for (int i = 0; i < count; ++i)
        if (i != except)
            names.push_back(ruleText(cfg, cfg->GetRecord(record, "Device", i), "Name"));
    return names;
}

Duplicate duplicateDevice(IOrvJtagCfg* cfg, JtagCfgRecord* record, int selected) {
    Duplicate result;
    int count = cfg->CountKeys(record, "Device");
    JtagCfgRecord* source = cfg->GetRecord(record, "Device", selected);
    if (!source)
        return result;
    // Of three devices, copying index 1 inserts at 2. Copying index 2 gives 3, which is past the
    // end, so the record is appended with -1 while the result still reports 3.
    int at = selected + 1 < count ? selected + 1 : count;
    JtagCfgRecord* copy = cfg->AddRecord(record, "Device", at < count ? at : -1);
    if (!copy)
        return result;
    result.index = at;
    static constexpr const char* Keys[] = {"Name",        "Family",       "Model",    "Part",
                                           "Description", "Manufacturer", "IRLength", "ID"};
    for (const char* key : Keys)
        cfg->SetText(copy, key, ruleText(cfg, source, key).c_str(), 0);
    std::string family = ruleText(cfg, copy, "Family");
    // The copy is left out of the names because it carries its source's name at this point. The
    // source stays in the list, so the proposal has to differ from it.
    std::string name = family.empty() ? "" : proposeUniqueName(family, deviceNames(cfg, record, at));
    // A copy that keeps its source's name would not be unique: the user names it.
    result.needsEditor = name.empty();
    if (!name.empty())
        cfg->SetText(copy, "Name", name.c_str(), 0);
    return result;
}

// The list of missing devices may be null when the sum alone is wanted. Indices are appended, so
// the caller passes an empty list.
int totalIr(IOrvJtagCfg* cfg, JtagCfgRecord* record, std::vector<int>* missing) {
    int total = 0;
    int count = cfg->CountKeys(record, "Device");
    for (int i = 0; i < count; ++i) {
        int ir = cfg->GetNumber(cfg->GetRecord(record, "Device", i), "IRLength", 0, 0);
        if (ir >= 1)
            total += ir;
        else if (missing)
            missing->push_back(i);
    }
    return total;
}

} // namespace jtag_devices
