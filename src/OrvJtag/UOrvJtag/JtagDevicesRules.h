#pragma once
// The devices page's rules over a configuration's "JTAG" record that need no window: the texts of the
// chain boxes and the status line, the SWD check and duplicating a device.

#include "interfaces/IOrvJtagCfg.h"

#include <cstdint>
#include <string>
#include <vector>

class BoxListModel;

namespace jtag_devices {

constexpr const char* NoAccess = "No access to JTAG - certain functions/buttons are disabled.";
constexpr const char* DebuggingActive = "Debugging session is now active - most options are disabled.";
constexpr const char* SwdCaption = "SWD Mode Limitation";
constexpr const char* SwdNotAllowed = "SWD mode is not allowed in this configuration.";
constexpr const char* SwdAdaptive = "Adaptive clock is not allowed in SWD mode.\nChange JTAG Clock first.";
constexpr const char* SwdProbe = "Only ARM-SWD and ETM probes support SWD mode.\nChange JTAG Probe first.";

// The lines of one device's box: name, part (or family), model, description, IR, ID, manufacturer.
std::string deviceBoxText(IOrvJtagCfg* cfg, JtagCfgRecord* device);
std::string swdBoxText(uint32_t identity);
// Empties the model and fills it from the record (one box in SWD mode); returns the device count.
int fillChain(BoxListModel& model, IOrvJtagCfg* cfg, JtagCfgRecord* record, bool swd, uint32_t identity);
std::string countStatus(IOrvJtagCfg* cfg, JtagCfgRecord* record, bool swd, int deviceCount);
// The status line with its clock prefix: " - OK", " - FAILED" or " - NOT TESTED" after the clock text's
// first word, replacing an earlier prefix.
std::string clockStatus(const std::string& clockText, int testedSpeed, int jtagSpeed,
                        const std::string& status);
// Null when SWD mode may be turned on, else the refusal. hasJtag: a chain object is there to ask.
const char* swdRefusal(bool swdAllowed, bool hasJtag, int headerIndex, int jtagSpeed);

// The "Name" texts of the chain's devices but one (-1: all).
std::vector<std::string> deviceNames(IOrvJtagCfg* cfg, JtagCfgRecord* record, int except);

struct Duplicate {
    int index = -1;           // the copy's index; -1 when the database refused
    bool needsEditor = false; // no name could be proposed: the user names the copy
};
// Adds a copy of the selected device behind it (texts, not "IsID") and names it when its family allows.
Duplicate duplicateDevice(IOrvJtagCfg* cfg, JtagCfgRecord* record, int selected);

// The sum of the positive IR lengths, and the indices of the devices without one.
int totalIr(IOrvJtagCfg* cfg, JtagCfgRecord* record, std::vector<int>* missing);

} // namespace jtag_devices
