// The JTAG configurations of the database: finding, creating, describing and applying them.

#include "OrvJtagCfg.h"

#include <cstdio>
#include <strings.h>

namespace {

// A position in this table is the number stored under JtagHeader, so inserting or reordering names
// changes what existing configurations mean.
constexpr const char* PROBE_NAMES[] = {"ARM20", "TI", "ARM14", "OCDS1", "cTI", "ARM-SWD", "ETM"};

// Looks only at the holder's direct keys and returns the first match, so of two configurations
// with the same title the earlier one wins. A null or empty title takes the first configuration
// there is. The record returned stays owned by its key.
JtagCfgRecord* configurationIn(JtagCfgRecord* holder, const char* title) {
    if (!holder)
        return nullptr;
    for (JtagCfgRecord::Key& key : holder->keys) {
        if (!key.record || !JtagCfgRecord::matches("Configuration", key.name))
            continue;
        if (!title || !*title)
            return key.record.get();
        JtagCfgRecord::Key* name = key.record->find("Title", 0);
        // A Title that is itself a record is not compared, so such a configuration, like one with
        // no Title, is found only through an empty title.
        if (name && !name->record && strcasecmp(name->text.c_str(), title) == 0)
            return key.record.get();
    }
    return nullptr;
}

// A null label becomes a tab, so the line starts with two tabs and its value falls in the value
// column under the labelled line above.
void addLine(std::string& text, const char* label, const std::string& value) {
    text += std::string(label ? label : "\t") + "\t" + value + "\r\n";
}

} // namespace

const char* OrvJtagCfg::probeName(int kind) {
    // Both ends are checked because callers pass -1 for a missing JtagHeader; -1 and 7 both give
    // null.
    return kind >= 0 && kind < int(std::size(PROBE_NAMES)) ? PROBE_NAMES[kind] : nullptr;
}

std::string OrvJtagCfg::clockText(int kHz) {
    if (kHz == 0)
        return "Adaptive/RTCK";
    char text[32];
    if (kHz < 1000) {
        std::snprintf(text, sizeof text, "%dKHz", kHz);
        return text;
    }
    // The fewest decimals that show the clock exactly.
    const int decimals = kHz % 1000 == 0 ? 0 : kHz % 100 == 0 ? 1 : kHz % 10 == 0 ? 2 : 3;
    // For 7350 the remainder is 50 by 100 and 0 by 10, so two decimals are used and the text is
    // "7.35MHz"; 10000 needs none and gives "10MHz".
    std::snprintf(text, sizeof text, "%1.*fMHz", decimals, kHz / 1000.0);
    return text;
}

JtagCfgRecord* OrvJtagCfg::FindConfiguration(const char* title) {
    // The user's data is searched first, so a user's configuration hides a predefined one with the
    // same title.
    if (JtagCfgRecord* found = configurationIn(jtagCfgSubRecord(&root_, "UserData", 0), title))
        return found;
    // An empty title can only mean the user's first configuration; it never falls through to a
    // predefined one.
    if (!title || !*title)
        return nullptr;
    for (JtagCfgRecord::Key& key : root_.keys) {
        if (key.record && JtagCfgRecord::matches("Configurations", key.name)) {
            if (JtagCfgRecord* found = configurationIn(key.record.get(), title))
                return found;
        }
    }
    return nullptr;
}

// Without a parent the configuration goes under UserData. The title is not checked against
// existing ones. No Device record is made, so ApplyConfiguration refuses the result until a device
// is added or SwdMode is set.
JtagCfgRecord* OrvJtagCfg::NewConfiguration(int kind, JtagCfgRecord* parent, const char* title) {
    if (!parent)
        parent = rootRecord("UserData");
    JtagCfgRecord* configuration = parent->addRecord("Configuration", -1);
    if (kind < 0)
        kind = 0;
    configuration->setText("Title", title ? title : "New configuration", 0);
    JtagCfgRecord* jtag = configuration->addRecord("JTAG", -1);
    const std::pair<const char*, std::string> keys[] = {{"JtagHeader", std::to_string(kind)},
                                                        {"JtagSpeed", "10000"},
                                                        {"XPinFixedMask", "0x0"},
                                                        {"XPinFixedValue", "0xFF"},
                                                        {"PinFixedMask", "0x0"},
                                                        {"PinFixedValue", "0xFF"},
                                                        {"XPinReset", kind == 1 ? "0x0" : "0x4"},
                                                        {"XPinPowerUp", "0xFF"},
                                                        {"PinPowerUp", "0xFF"},
                                                        {"TrstMode", "0x1"},
                                                        {"PinDefaults", "1"},
                                                        {"JtagSpeedAuto", "0"},
                                                        {"ResetTime", "100"},
                                                        {"TrstTime", "10"},
                                                        {"InitDelay", "200"},
                                                        {"ExtraOptions", ""}};
    // The null record marks each key as a plain value, which is how the searches above tell values
    // from nested records.
    for (const auto& [name, value] : keys)
        jtag->keys.push_back(JtagCfgRecord::Key{name, value, nullptr});
    return configuration;
}

// The text is built in description_, so the returned pointer holds only until the next call that
// builds a description. The two failure texts come back the same way as a description, with
// nothing to tell them apart but their wording.
const char* OrvJtagCfg::DescribeConfiguration(const char* title) {
    JtagCfgRecord* configuration = FindConfiguration(title);
    if (!configuration)
        return "No configuration";
    JtagCfgRecord* jtag = jtagCfgSubRecord(configuration, "JTAG", 0);
    if (!jtag)
        return "No JTAG configuration";
    std::string& text = description_;
    text.clear();
    if (const char* probe = probeName(GetNumber(jtag, "JtagHeader", -1, 0)))
        addLine(text, "JTAG Probe:", probe);
    addLine(text, "JTAG Clock:", clockText(GetNumber(jtag, "JtagSpeed", 10000, 0)));
    // SWD has no scan chain to describe, so the text ends here without initialization or chain
    // lines.
    if (GetNumber(jtag, "SwdMode", 0, 0) != 0) {
        addLine(text, "JTAG Mode:", "SWD");
        return text.c_str();
    }
    addLine(text, "JTAG Mode:", "JTAG");
    const int mode = GetNumber(jtag, "JtagInitMode", 0, 0);
    addLine(text, "JTAG Initialization:",
            mode == 0   ? "Standard (without TRST)"
            : mode == 1 ? "Standard (using TRST)"
                        : "Custom");
    const int count = jtag->count("Device");
    // This heading is for several devices only. A single device gets its whole line in the loop
    // below, and with none there is no chain line at all.
    if (count > 1)
        addLine(text, "JTAG Chain:", std::to_string(count) + " devices:");
    // The default of -1 equals no index, so without SelectedDevice no device is marked.
    const int selected = GetNumber(jtag, "SelectedDevice", -1, 0);
    for (int i = 0; i < count; ++i) {
        JtagCfgRecord* device = jtagCfgSubRecord(jtag, "Device", i);
        std::string name = GetText(device, "Model", "", 0);
        if (name.empty())
            name = GetText(device, "Family", "", 0);
        // The name falls back from Model to Family to the IR length: a device with neither name
        // and IRLength 4 reads "4-bit BYPASS". A name that starts with BYPASS is replaced the same
        // way.
        if (name.empty() || strncasecmp(name.c_str(), "BYPASS", 6) == 0)
            name = std::to_string(GetNumber(device, "IRLength", 0, 0)) + "-bit BYPASS";
        if (count == 1)
            addLine(text, "JTAG Chain:", "Single " + name);
        else
            addLine(text, nullptr, "    " + name + (i == selected ? " (selected)" : ""));
    }
    return text.c_str();
}

// Returns null on success and a message otherwise. Checks and settings are interleaved, and
// parameters set before a late error are not put back.
const char* OrvJtagCfg::ApplyConfiguration(IOrvIParam* emulator, const char* title) {
    JtagCfgRecord* configuration = emulator ? FindConfiguration(title) : nullptr;
    if (!configuration)
        return "No configuration";
    JtagCfgRecord* jtag = jtagCfgSubRecord(configuration, "JTAG", 0);
    if (!jtag)
        return "No JTAG configuration";
    const bool swd = GetNumber(jtag, "SwdMode", 0, 0) != 0;
    // These values stand as they are for SWD, where no Device record is read.
    std::string processor = "Cortex-M3";
    int count = 1;
    int selected = 0;
    if (!swd) {
        // A DeviceCount below 1 or missing gives way to the number of Device records.
        count = GetNumber(jtag, "DeviceCount", 0, 0);
        if (count < 1)
            count = jtag->count("Device");
        if (count == 0)
            return "No JTAG devices are defined";
        if (count > 1) {
            // Only a chain of several devices needs SelectedDevice; a single device is index 0. A
            // missing value reads as -1 and is refused.
            selected = GetNumber(jtag, "SelectedDevice", -1, 0);
            if (selected < 0 || selected >= count)
                return "No selected device";
        }
        JtagCfgRecord* device = jtagCfgSubRecord(jtag, "Device", selected);
        // DeviceCount may be larger than the number of Device records, so an index within the
        // count can still have no record.
        if (!device)
            return "Cannot access selected device description";
        processor = GetText(device, "Model", "", 0);
    }
    // Only these two exact names, in any case, are mapped; a fuller name such as Cortex-M4 is
    // passed on unchanged.
    if (strcasecmp(processor.c_str(), "Cortex") == 0 || strcasecmp(processor.c_str(), "Cortex-M") == 0)
        processor = "Cortex-M3";

    emulator->ParamSet("Emulator", "STROVIK");
    const int clock = GetNumber(jtag, "JtagSpeed", 10000, 0);
    emulator->ParamSet("JtagSpeed", clock == 0 ? "adaptive" : std::to_string(clock).c_str());
    if (emulator->ParamSet("Processor", processor.c_str()) <= 0)
        return "Selected processor is not supported";
    // Empty values replace a chain description that an earlier configuration may have set.
    if (count == 1 || swd) {
        emulator->ParamSet("BoardCfg", "");
        emulator->ParamSet("BoardDID", "");
    } else {
        // The chain is listed in device order, with the IR length of each other device and the
        // quoted name of the selected one: lengths 4 and 5 around a selected Cortex-M3 give ! 4
        // "Cortex-M3" 5.
        std::string board = "!";
        for (int i = 0; i < count; ++i) {
            if (i == selected) {
                board += " \"" + processor + "\"";
                continue;
            }
            const int length = GetNumber(jtagCfgSubRecord(jtag, "Device", i), "IRLength", 0, 0);
            if (length == 0)
                return "Not all IR values are known";
            board += " " + std::to_string(length);
        }
        emulator->ParamSet("BoardCfg", board.c_str());
        emulator->ParamSet("BoardDID", processor.c_str());
    }
    // A missing or unknown header leaves the emulator's own JtagHeader setting as it was.
    if (const char* probe = probeName(GetNumber(jtag, "JtagHeader", -1, 0)))
        emulator->ParamSet("JtagHeader", probe);
    emulator->ParamSet("CoreSightSWJ", swd ? "SWD" : "JTAG");
    return nullptr;
}
